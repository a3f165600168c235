/*
 * Compresses the frames of the owner's batch to JPEG, one at a time in each thread. start_encoding
 * makes the engine and starts the thread with input_lock held, so run blocks until encode_buffer
 * opens it. run then claims jobs by advancing next_job under threads_lock and frees
 * completion_lock once a job has its result. stop_encoding ends that loop and deletes the engine.
 */
#include "media/filemov_thread.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/colormodels/colormodels.h"
#include "media/filemov.h"
#include "media/mov/mjpeg.h"

#include <cstdlib>
#include <cstring>

ThreadStruct::~ThreadStruct() { delete[] output; }

FileMOVThread::FileMOVThread(FileMOV *owner, int fields)
	: Thread(0, 0), owner(owner), fields(fields)
{
}

FileMOVThread::~FileMOVThread() { stop_encoding(); }

int FileMOVThread::start_encoding()
{
	mjpeg = mjpeg_new(owner->asset->width, owner->asset->height, fields);
	if(!mjpeg) return 1;
	mjpeg_set_quality(mjpeg, owner->asset->quality);
	mjpeg_set_float(mjpeg, 0);
	done = 0;
	set_synchronous(1);
	input_lock.lock();
	if(start())
	{
		input_lock.unlock();
		mjpeg_delete(mjpeg);
		mjpeg = nullptr;
		return 1;
	}
	return 0;
}

int FileMOVThread::encode_buffer()
{
	input_lock.unlock();
	return 0;
}

int FileMOVThread::stop_encoding()
{
	if(!mjpeg) return 0;
	// Set before the unlock, so that run, once woken, sees it and leaves before it touches the
	// batch.
	done = 1;
	input_lock.unlock();
	join();
	mjpeg_delete(mjpeg);
	mjpeg = nullptr;
	return 0;
}

void FileMOVThread::run()
{
	while(!done)
	{
		input_lock.lock();
		if(done) break;
		owner->threads_lock.lock();
		// With no job left input_lock stays held, so the next pass blocks on it until
		// encode_buffer unlocks it.
		if(owner->next_job < owner->job_count)
		{
			// Go on taking jobs without waiting to be woken.
			input_lock.unlock();
			current = owner->thread_structs.values[owner->next_job++];
			owner->threads_lock.unlock();
			current->failed = compress(current);
			current->completion_lock.unlock();
		}
		else
			owner->threads_lock.unlock();
	}
}

int FileMOVThread::compress(ThreadStruct *job)
{
	VFrame *frame = job->input;
	const int w = owner->asset->width, h = owner->asset->height;
	if(!frame || frame->get_w() != w || frame->get_h() != h || !frame->get_rows()) return 1;

	unsigned char **rows = frame->get_rows();
	if(frame->get_color_model() == VFRAME_VPIXEL)
	{
		raw_frame.resize((size_t)w * h * 3);
		raw_rows.resize(h);
		for(int y = 0; y < h; y++) raw_rows[y] = raw_frame.data() + (size_t)y * w * 3;
		owner->frame_to_raw(raw_frame.data(), frame, w, h, owner->batch_use_alpha,
							owner->batch_use_float, 3);
		rows = raw_rows.data();
	}
	else if(frame->get_color_model() != VFRAME_RAW)
		return 1;

	if(mjpeg_compress(mjpeg, rows, nullptr, nullptr, nullptr, CMODEL_RGB888, 1)) return 1;
	// Comes before the size is read, since the call gets the buffer, length and capacity by
	// address and may change them.
	if(fields == 2)
		mjpeg_insert_quicktime_markers(&mjpeg->output_buffer, &mjpeg->output_length,
									   &mjpeg->output_capacity, 2, &mjpeg->output_second_field);
	const int size = mjpeg_output_size(mjpeg);
	if(size <= 0) return 1;
	// The job's buffer is reused and only grows: 50000 bytes allocated serve a 40000-byte frame,
	// while a 60000-byte frame replaces them.
	if(job->output_allocated < size)
	{
		delete[] job->output;
		job->output = new unsigned char[size];
		job->output_allocated = size;
	}
	memcpy(job->output, mjpeg_output_buffer(mjpeg), size);
	job->output_size = size;
	return 0;
}
