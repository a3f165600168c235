#ifndef OSTREL_FILEMOV_THREAD_H
#define OSTREL_FILEMOV_THREAD_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <vector>

class FileMOV;
class VFrame;
struct mjpeg_t;

// One frame of a parallel compression batch.
class ThreadStruct
{
public:
	ThreadStruct() = default;
	~ThreadStruct();
	ThreadStruct(const ThreadStruct &) = delete;
	ThreadStruct &operator=(const ThreadStruct &) = delete;

	VFrame *input = nullptr;
	unsigned char *output = nullptr;
	int output_size = 0;
	int output_allocated = 0;
	// Set by the compressor when the frame could not be compressed.
	int failed = 0;
	// Taken by the writer when the frame is handed out, freed by the
	// compressor when output holds it.
	Mutex completion_lock;
};

// A compressor thread of FileMOV's parallel motion-JPEG writes, with its own
// engine.  It sleeps on input_lock between batches and takes frames from the
// owner's batch until none is left.
class FileMOVThread : public Thread
{
public:
	FileMOVThread(FileMOV *owner, int fields);
	~FileMOVThread() override;

	int start_encoding();
	int encode_buffer();
	int stop_encoding();
	void run() override;

	ThreadStruct *current = nullptr;
	std::atomic<int> done{ 0 };
	FileMOV *owner;
	Mutex input_lock;
	mjpeg_t *mjpeg = nullptr;
	int fields;

private:
	int compress(ThreadStruct *job);
	// Three-byte rows of a four-byte-pixel frame.
	std::vector<unsigned char> raw_frame;
	std::vector<unsigned char *> raw_rows;
};

#endif
