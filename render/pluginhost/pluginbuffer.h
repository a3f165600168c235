#ifndef OSTREL_PLUGINBUFFER_H
#define OSTREL_PLUGINBUFFER_H

#include <cstdint>

#include "render/pluginhost/sharedmem.h"

// The exchange buffer for samples and frames: a shared segment of n units of
// a given byte size.  It has no lock; its users keep reader and writer apart
// by the order of the plugin protocol or by locks of their own.
class PluginBuffer : public SharedMem
{
public:
	// A new buffer of units x word_size bytes.
	PluginBuffer(int64_t units, int word_size);
	// Attaches buffer id, which must hold units x word_size bytes.
	PluginBuffer(int id, int64_t units, int word_size);

	int get_word_size() const { return word_size; }
	void set_word_size(int size) { word_size = size; }
	int64_t get_units() const { return units; }

	// Buffers are kept apart by the protocol: these do nothing.
	int read_lock() { return 0; }
	int read_unlock() { return 0; }
	int write_lock() { return 0; }
	int write_unlock() { return 0; }
	int get_lock_id() { return -1; }

	// units x word_size, or -1 when it does not fit 64 bits.
	static int64_t bytes_of(int64_t units, int64_t word_size);

private:
	int64_t units;
	int word_size;
};

#endif
