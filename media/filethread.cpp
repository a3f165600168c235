/*
 * Passes buffers from a producer to a writer thread through one or two slots, used in turn. The
 * producer takes a slot's input_lock before filling it and releases its output_lock to hand it
 * over; the writer takes output_lock, writes the slot and releases input_lock. The order of calls
 * is start_writing, then get_audio_buffer or get_video_buffer and write_buffer repeated, then
 * stop_writing. A failed write reaches the producer later, through first_error.
 */
#include "media/filethread.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/pluginhost/pluginbuffer.h"

#include <cstdio>

FileThread::FileThread(File *file, int do_audio, int do_video)
	: Thread(1, 0), file(file), do_audio(do_audio), do_video(do_video)
{
	// Both start locked so that run waits until a slot is handed over.
	output_lock[0].lock();
	output_lock[1].lock();
}

FileThread::~FileThread()
{
	if(started) stop_writing();
	free_buffers();
}

int FileThread::start_writing(long buffer_size, int color_model, int ring_buffers, int compressed)
{
	if(started || buffer_size <= 0) return 1;
	this->buffer_size = buffer_size;
	this->color_model = color_model;
	// With one slot the producer waits for each write to end before it can fill again.
	this->ring_buffers = ring_buffers == 2 ? 2 : 1;
	Asset *asset = file->asset;
	channels = asset ? asset->channels : 0;
	layers = asset ? asset->layers : 0;

	if(do_audio)
	{
		if(channels <= 0) return 1;
		shared_audio =
			std::make_unique<PluginBuffer>((int64_t)this->ring_buffers * channels * buffer_size, 4);
		if(!shared_audio->is_valid())
		{
			shared_audio.reset();
			return 1;
		}
		float *data = (float *)shared_audio->get_data();
		for(int s = 0; s < this->ring_buffers; s++)
		{
			audio_buffer[s] = new float *[channels];
			// With 2 channels of 1000 samples, channel 1 of slot 1 starts at float (1 * 2 + 1) *
			// 1000 = 3000; the slot's own offset is 8000 bytes.
			for(int c = 0; c < channels; c++)
				audio_buffer[s][c] = data + ((long)s * channels + c) * buffer_size;
			audio_offset[s] = (long)s * channels * buffer_size * 4;
		}
	}
	else
	{
		// Without an asset layers is 0, so this also guards the use of asset below.
		if(layers <= 0) return 1;
		const long frame_bytes =
			(long)asset->width * asset->height * VFrame::bytes_per_pixel(color_model) + 4;
		if(!compressed)
		{
			shared_video = std::make_unique<PluginBuffer>(
				(int64_t)this->ring_buffers * layers * buffer_size * frame_bytes, 1);
			if(!shared_video->is_valid())
			{
				shared_video.reset();
				return 1;
			}
		}
		for(int s = 0; s < this->ring_buffers; s++)
		{
			video_buffer[s] = new VFrame **[layers];
			for(int l = 0; l < layers; l++)
			{
				video_buffer[s][l] = new VFrame *[buffer_size];
				for(long j = 0; j < buffer_size; j++)
				{
					if(compressed)
					{
						video_buffer[s][l][j] = new VFrame;
						continue;
					}
					const long offset = (((long)s * layers + l) * buffer_size + j) * frame_bytes;
					VFrame *frame = new VFrame(shared_video->get_data() + offset, asset->width,
											   asset->height, color_model, -1);
					frame->set_shm_offset(offset);
					video_buffer[s][l][j] = frame;
				}
			}
		}
	}

	// This state must be set before start, since the new thread reads it at once.
	last_buffer[0] = last_buffer[1] = 0;
	local_buffer = current_buffer = 0;
	first_error = 0;
	return_value = 0;
	set_synchronous(1);
	if(start())
	{
		free_buffers();
		return 1;
	}
	started = 1;
	return 0;
}

float **FileThread::get_audio_buffer()
{
	if(!started || !do_audio) return nullptr;
	// Taking the lock waits until the writer is done with the slot; held lets repeated calls
	// return the same buffer without locking twice.
	if(!held[local_buffer])
	{
		input_lock[local_buffer].lock();
		held[local_buffer] = 1;
	}
	return audio_buffer[local_buffer];
}

VFrame ***FileThread::get_video_buffer()
{
	if(!started || !do_video) return nullptr;
	if(!held[local_buffer])
	{
		input_lock[local_buffer].lock();
		held[local_buffer] = 1;
	}
	return video_buffer[local_buffer];
}

int FileThread::write_buffer(long size, int use_alpha, int use_float, int compressed)
{
	if(!started) return 1;
	// A buffer handed over without get_..._buffer is taken here, so the
	// slot protocol holds either way.
	if(!held[local_buffer]) input_lock[local_buffer].lock();
	held[local_buffer] = 0;
	this->use_alpha[local_buffer] = use_alpha;
	this->use_float[local_buffer] = use_float;
	// With room for 10, a size of 12 is cut to 10 and -1 becomes 0, which writes nothing.
	output_size[local_buffer] = size < 0 ? 0 : (size > buffer_size ? buffer_size : size);
	is_compressed[local_buffer] = compressed;
	// The writer may read the slot's fields as soon as this lock opens, so they are filled in
	// above.
	output_lock[local_buffer].unlock();
	swap_buffer();
	return first_error ? first_error.load() : return_value.load();
}

int FileThread::swap_buffer()
{
	local_buffer = (local_buffer + 1) % ring_buffers;
	return 0;
}

int FileThread::write_slot(int slot)
{
	const long size = output_size[slot];
	if(size <= 0) return 0;
	if(do_audio)
		return file->write_samples(audio_buffer[slot], shared_audio.get(), audio_offset[slot],
								   buffer_size, size);
	if(is_compressed[slot])
	{
		for(int l = 0; l < layers; l++)
			for(long j = 0; j < size; j++)
				if(int result = file->write_compressed_frame(video_buffer[slot][l][j]))
					return result;
		return 0;
	}
	return file->write_frames(video_buffer[slot], shared_video.get(), (int)size, use_alpha[slot],
							  use_float[slot]);
}

void FileThread::run()
{
	while(true)
	{
		const int slot = current_buffer;
		output_lock[slot].lock();
		return_value = 0;
		const int last = last_buffer[slot];
		if(!last)
		{
			const int result = write_slot(slot);
			return_value = result;
			if(result && !first_error) first_error = result;
		}
		// Released only after the write, because the producer may overwrite the slot from here on.
		input_lock[slot].unlock();
		current_buffer = (current_buffer + 1) % ring_buffers;
		if(last) break;
	}
}

int FileThread::stop_writing()
{
	if(!started) return first_error;
	// The producer may hold the slot it would fill next without having
	// handed it over; it is not taken twice.
	if(!held[local_buffer]) input_lock[local_buffer].lock();
	held[local_buffer] = 0;
	// The slot marked last comes after those still pending, so run writes them first. Whatever a
	// held slot contains without having been handed over is dropped.
	last_buffer[local_buffer] = 1;
	output_lock[local_buffer].unlock();
	swap_buffer();
	// The thread uses the buffers until it ends, so they are freed only after the join.
	join();
	started = 0;
	free_buffers();
	if(first_error) fprintf(stderr, "FileThread::stop_writing: a write failed\n");
	return first_error;
}

void FileThread::free_buffers()
{
	for(int s = 0; s < 2; s++)
	{
		delete[] audio_buffer[s];
		audio_buffer[s] = nullptr;
		if(video_buffer[s])
		{
			for(int l = 0; l < layers; l++)
			{
				// Relies on layers and buffer_size being unchanged since the allocation.
				for(long j = 0; j < buffer_size; j++) delete video_buffer[s][l][j];
				delete[] video_buffer[s][l];
			}
			delete[] video_buffer[s];
			video_buffer[s] = nullptr;
		}
	}
	shared_audio.reset();
	shared_video.reset();
}
