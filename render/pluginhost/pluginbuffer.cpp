/*
 * Sizes a shared memory segment from units and word size, whether it is created or attached.
 */
#include "render/pluginhost/pluginbuffer.h"

#include <limits>

int64_t PluginBuffer::bytes_of(int64_t units, int64_t word_size)
{
	if(units < 0 || word_size < 0) return -1;
	// Dividing the limit tests for overflow without causing it; word size 0 skips the division.
	if(word_size && units > std::numeric_limits<int64_t>::max() / word_size) return -1;
	return units * word_size;
}

PluginBuffer::PluginBuffer(int64_t units, int word_size)
	: SharedMem(bytes_of(units, word_size)), units(units), word_size(word_size)
{
}

PluginBuffer::PluginBuffer(int id, int64_t units, int word_size)
	: SharedMem(id, bytes_of(units, word_size)), units(units), word_size(word_size)
{
}
