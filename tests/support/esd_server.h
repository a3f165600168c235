// A small EsounD server for tests, on a unix socket or on 127.0.0.1: it
// checks the handshake and serves play, record and latency requests.  A play
// stream is kept, and can be closed after some bytes or read no faster than
// a given rate; a record stream sends a pattern in small pieces.
#ifndef OSTREL_TESTS_ESD_SERVER_H
#define OSTREL_TESTS_ESD_SERVER_H

#include "devices/esdclient.h"

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testing_support {

class EsdTestServer
{
public:
	// One connection as the server saw it.
	struct Connection
	{
		std::vector<unsigned char> key;
		int32_t endian = 0;
		int32_t request = -1;
		int32_t format = 0, rate = 0;
		std::string name;
		std::vector<char> pcm;
		int latency_queries = 0;
	};

	// tcp 0: a unix socket at `path`; 1: 127.0.0.1 on a free port.
	explicit EsdTestServer(int tcp = 1, const std::string &path = "")
	{
		if(tcp)
		{
			listener = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in a = {};
			a.sin_family = AF_INET;
			a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
			bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a));
			socklen_t size = sizeof(a);
			getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size);
			port = ntohs(a.sin_port);
		}
		else
		{
			listener = socket(AF_UNIX, SOCK_STREAM, 0);
			sockaddr_un a = {};
			a.sun_family = AF_UNIX;
			snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
			bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof(a));
		}
		listen(listener, 8);
		thread = std::thread([this] { serve(); });
	}
	~EsdTestServer()
	{
		stopping = true;
		thread.join();
		for(std::thread &t : workers) t.join();
		close(listener);
	}
	EsdTestServer(const EsdTestServer &) = delete;
	EsdTestServer &operator=(const EsdTestServer &) = delete;

	// Waits until `count` connections have ended.
	std::vector<Connection> finished(size_t count)
	{
		std::unique_lock<std::mutex> hold(lock);
		changed.wait_for(hold, std::chrono::seconds(20), [&] { return done.size() >= count; });
		return done;
	}

	int port = 0;
	// Set before a client connects.
	std::vector<char> pattern;
	int64_t close_play_after = -1;
	int32_t latency = 1024;
	// Play streams are read no faster than this many bytes a second; 0
	// reads them as fast as they come.
	long pace = 0;

	std::atomic<int> play_streams{ 0 };
	// Play streams whose client has not yet closed them.
	std::atomic<int> open_streams{ 0 };
	// Bytes of every play stream, and the rate of the last one.
	std::atomic<long> bytes{ 0 };
	std::atomic<int> rate{ 0 };

private:
	static int32_t read_word(int fd)
	{
		int32_t word = -1;
		return esd::read_all(fd, &word, 4) == 4 ? word : -1;
	}

	void serve()
	{
		while(!stopping)
		{
			pollfd p = { listener, POLLIN, 0 };
			if(poll(&p, 1, 20) <= 0) continue;
			const int fd = accept(listener, nullptr, nullptr);
			if(fd >= 0) workers.emplace_back([this, fd] { handle(fd); });
		}
	}

	void handle(int fd)
	{
		Connection c;
		c.key.resize(esd::KEY_LENGTH);
		if(read_word(fd) == esd::PROTO_CONNECT &&
		   esd::read_all(fd, c.key.data(), esd::KEY_LENGTH) == esd::KEY_LENGTH)
		{
			c.endian = read_word(fd);
			const int32_t ok = 1;
			esd::write_all(fd, &ok, 4);
			serve_requests(fd, c);
		}
		close(fd);
		std::lock_guard<std::mutex> hold(lock);
		done.push_back(std::move(c));
		changed.notify_all();
	}

	void serve_requests(int fd, Connection &c)
	{
		for(;;)
		{
			const int32_t request = read_word(fd);
			if(request == esd::PROTO_LATENCY)
			{
				c.latency_queries++;
				esd::write_all(fd, &latency, 4);
				continue;
			}
			if(request != esd::PROTO_STREAM_PLAY && request != esd::PROTO_STREAM_REC) return;
			c.request = request;
			c.format = read_word(fd);
			c.rate = read_word(fd);
			char name[esd::STREAM_NAME_LENGTH];
			esd::read_all(fd, name, sizeof(name));
			c.name.assign(name, strnlen(name, sizeof(name)));
			if(request == esd::PROTO_STREAM_REC)
			{
				// Small pieces, so the client has to put fragments together.
				for(size_t at = 0; at < pattern.size(); at += 7)
				{
					const size_t n = std::min<size_t>(7, pattern.size() - at);
					if(esd::write_all(fd, pattern.data() + at, n) != (int64_t)n) return;
				}
				return;
			}
			rate = c.rate;
			play_streams++;
			open_streams++;
			play(fd, c);
			open_streams--;
			return;
		}
	}

	void play(int fd, Connection &c)
	{
		const auto since = std::chrono::steady_clock::now();
		char block[4096];
		while(!stopping)
		{
			if(pace > 0)
			{
				const double seconds =
					std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
				if((long)c.pcm.size() > static_cast<long>(seconds * pace) + 4096)
				{
					std::this_thread::sleep_for(std::chrono::milliseconds(2));
					continue;
				}
			}
			int64_t want = sizeof(block);
			if(close_play_after >= 0)
				want = std::min<int64_t>(want, close_play_after - (int64_t)c.pcm.size());
			if(want <= 0) return;
			pollfd p = { fd, POLLIN, 0 };
			if(poll(&p, 1, 20) <= 0) continue;
			const ssize_t n = read(fd, block, want);
			if(n <= 0) return;
			c.pcm.insert(c.pcm.end(), block, block + n);
			bytes += n;
		}
	}

	int listener = -1;
	std::atomic<bool> stopping{ false };
	std::thread thread;
	std::vector<std::thread> workers;
	std::mutex lock;
	std::condition_variable changed;
	std::vector<Connection> done;
};

} // namespace testing_support

#endif
