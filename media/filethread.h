#ifndef OSTREL_FILETHREAD_H
#define OSTREL_FILETHREAD_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <memory>
#include <vector>

class File;
class PluginBuffer;
class VFrame;

// Writes the buffers a producer fills to its File in a thread of its own,
// while the producer fills the next one.  The buffers lie in shared memory
// so that a format served by another process can read them.
class FileThread : public Thread
{
public:
	FileThread(File *file, int do_audio, int do_video);
	~FileThread() override;

	int start_writing(long buffer_size, int color_model, int ring_buffers, int compressed);
	float **get_audio_buffer();
	VFrame ***get_video_buffer();
	// Hands the buffer the producer filled to the thread.  Nonzero once any
	// write has failed.
	int write_buffer(long size, int use_alpha, int use_float, int compressed);
	int swap_buffer();
	// Writes what is pending, ends the thread and frees the buffers.
	// Nonzero when any write failed.
	int stop_writing();

	File *file;
	int do_audio;
	int do_video;
	long buffer_size = 0;
	int ring_buffers = 1;
	int color_model = 0;
	int layers = 0;
	int channels = 0;

	float **audio_buffer[2] = {};
	long audio_offset[2] = {};
	VFrame ***video_buffer[2] = {};
	long output_size[2] = {};
	int is_compressed[2] = {};
	Mutex output_lock[2];
	Mutex input_lock[2];
	int last_buffer[2] = {};

	std::unique_ptr<PluginBuffer> shared_audio;
	std::unique_ptr<PluginBuffer> shared_video;
	int local_buffer = 0;
	int current_buffer = 0;
	std::atomic<int> return_value{ 0 };
	// Per slot: the writer reads one slot's while the producer fills the
	// other's.
	int use_alpha[2] = {};
	int use_float[2] = {};

protected:
	void run() override;

private:
	int write_slot(int slot);
	void free_buffers();

	// The first failed write; it stays until the thread is stopped.
	std::atomic<int> first_error{ 0 };
	// Set while the producer holds a slot it took with get_..._buffer.
	int held[2] = {};
	int started = 0;
};

#endif
