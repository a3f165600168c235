// An X server of the test's own, so that its windows are the only ones on the
// screen, its input is its own and pixels read back are theirs.
#ifndef OSTREL_TESTS_SUPPORT_OWN_X_SERVER_H
#define OSTREL_TESTS_SUPPORT_OWN_X_SERVER_H

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Xvfb started with -displayfd, so that tests running at once never race for
// a display number, and without resets; name is empty when it did not start.
class OwnXServer
{
public:
	explicit OwnXServer(const char *screen = "800x600x24")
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
			// -noreset: a server whose last client left stays up instead of
			// refusing connections while it resets, so that a program that
			// opens it again at once (a capture after a probe) gets in.
			execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", screen,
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

} // namespace testing_support

#endif
