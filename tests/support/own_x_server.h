// An X server of the test's own, so that its windows are the only ones on the
// screen, its input is its own and pixels read back are theirs.
#ifndef OSTREL_TESTS_SUPPORT_OWN_X_SERVER_H
#define OSTREL_TESTS_SUPPORT_OWN_X_SERVER_H

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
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
		if(pid > 0) stop();
	}
	OwnXServer(const OwnXServer &) = delete;
	OwnXServer &operator=(const OwnXServer &) = delete;

	pid_t pid = -1;
	std::string name;

private:
	// Xvfb takes SIGTERM as a request: its handler only sets a flag, which
	// the server looks at just before it waits for its clients.  A signal
	// that lands between that look and the wait is seen only at the next
	// wake-up, up to ten minutes later when no client is left.  The signal
	// is sent again for as long as the server lives; each one that reaches
	// it inside the wait ends the wait.
	void stop()
	{
		// Readable the moment the server ends (an fd of -1, where pidfd is
		// missing, leaves only the interval).
		const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
		kill(pid, SIGTERM);
		while(waitpid(pid, nullptr, WNOHANG) == 0)
		{
			pollfd pfd = { ended, POLLIN, 0 };
			if(poll(&pfd, 1, 100) <= 0) kill(pid, SIGTERM);
		}
		if(ended >= 0) close(ended);
	}
};

} // namespace testing_support

#endif
