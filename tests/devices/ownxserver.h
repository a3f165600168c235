#ifndef OSTREL_TESTS_DEVICES_OWNXSERVER_H
#define OSTREL_TESTS_DEVICES_OWNXSERVER_H

// An X server of the test's own, so that its windows are the only ones on
// the screen and pixels read back are theirs.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class OwnXServer
{
public:
	OwnXServer()
	{
		int fds[2];
		if(pipe(fds)) return;
		pid = fork();
		if(pid == 0)
		{
			close(fds[0]);
			int null = open("/dev/null", O_WRONLY);
			dup2(null, 1);
			dup2(null, 2);
			std::string fd = std::to_string(fds[1]);
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
				   "-nolisten", "tcp", static_cast<char *>(nullptr));
			_exit(127);
		}
		close(fds[1]);
		std::string number;
		pollfd pfd = { fds[0], POLLIN, 0 };
		while(poll(&pfd, 1, 30000) > 0)
		{
			char c;
			if(read(fds[0], &c, 1) != 1 || c == '\n') break;
			number += c;
		}
		close(fds[0]);
		if(!number.empty()) name = ":" + number;
	}
	~OwnXServer()
	{
		if(pid > 0)
		{
			kill(pid, SIGTERM);
			waitpid(pid, nullptr, 0);
		}
	}
	OwnXServer(const OwnXServer &) = delete;
	OwnXServer &operator=(const OwnXServer &) = delete;

	pid_t pid = -1;
	std::string name;
};

// Waits (at most 20 s) until the condition holds.
template <class F>
bool wait_until(F condition)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while(!condition())
	{
		if(std::chrono::steady_clock::now() > deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

#endif
