// A FIFO that stands for a sound card in the program tests: the program's
// playback device (OSS_OUT_DEVICE of the rc file) writes into it and the
// test counts the bytes, through every close and reopen of the writer.
#ifndef OSTREL_TESTS_SUPPORT_FIFO_DEVICE_H
#define OSTREL_TESTS_SUPPORT_FIFO_DEVICE_H

#include <gtest/gtest.h>

#include "wait_until.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testing_support {

// It reads no faster than a sound card would play 16-bit stereo at 44100,
// so that a pass lasts as long as its material.
class FifoDevice
{
public:
	explicit FifoDevice(const std::string &path)
	{
		EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
		fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		// A small pipe, so that the writer is held to the reader's pace.
		fcntl(fd, F_SETPIPE_SZ, 4096);
		thread = std::thread([this] { read_all(); });
	}
	~FifoDevice()
	{
		done = true;
		thread.join();
		close(fd);
	}
	FifoDevice(const FifoDevice &) = delete;
	FifoDevice &operator=(const FifoDevice &) = delete;

	// The bytes written into the FIFO and not yet read.
	int pending()
	{
		std::lock_guard<std::mutex> hold(lock);
		int count = 0;
		return ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
	}
	// The count once every byte written has been read.  For a writer that
	// has stopped: the program shows its stop once its device is closed.
	long settled()
	{
		long count = -1;
		EXPECT_TRUE(wait_until([&] {
			std::lock_guard<std::mutex> hold(lock);
			int left = 0;
			if(ioctl(fd, FIONREAD, &left) != 0 || left != 0) return false;
			count = bytes;
			return true;
		}));
		return count;
	}

	std::atomic<long> bytes{ 0 };

private:
	void read_all()
	{
		using clock = std::chrono::steady_clock;
		constexpr double bytes_a_second = 44100 * 4;
		char block[4096];
		bool writing = false;
		clock::time_point since;
		long at_since = 0;
		while(!done)
		{
			pollfd p = { fd, POLLIN, 0 };
			if(poll(&p, 1, 10) <= 0) continue;
			if(!(p.revents & POLLIN))
			{
				// No writer: the next one starts a clock of its own.
				// (Without one poll reports the hang-up at once.)
				writing = false;
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
				continue;
			}
			if(!writing)
			{
				writing = true;
				since = clock::now();
				at_since = bytes;
			}
			const double seconds = std::chrono::duration<double>(clock::now() - since).count();
			const long allowed = at_since + (long)(seconds * bytes_a_second) + 4096 - bytes;
			if(allowed <= 0)
			{
				// The pace of a sound card.
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
				continue;
			}
			std::lock_guard<std::mutex> hold(lock);
			const ssize_t got = read(fd, block, std::min<long>(allowed, sizeof(block)));
			if(got > 0) bytes += got;
			if(got == 0) writing = false;
		}
	}

	int fd = -1;
	std::atomic<bool> done{ false };
	// Held over each read and its count, so that the pipe and the count are
	// seen together.
	std::mutex lock;
	std::thread thread;
};

} // namespace testing_support

#endif
