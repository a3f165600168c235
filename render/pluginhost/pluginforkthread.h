#ifndef OSTREL_PLUGINFORKTHREAD_H
#define OSTREL_PLUGINFORKTHREAD_H

#include <atomic>
#include <cstdint>
#include <sys/types.h>

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

struct MessageWatch;

// Starts one plug-in program and watches it until it ends.  While the child
// runs the completion lock is held; when the child has ended (or a reply
// wait of the command queue runs out of time) the watched queues get a
// wake-up, so that no reader waits on a dead program.
class PluginForkThread : public Thread
{
public:
	PluginForkThread();
	~PluginForkThread() override;

	// Runs path with args (null-terminated) in a child process.  The queues
	// named are woken when the child ends (-1: none).  Returns the child's
	// pid once it is known, -1 when no child could be made.
	pid_t fork_plugin(const char *path, char *const *args, MessageWatch *command_watch,
					  int command_queue, MessageWatch *gui_watch, int gui_queue);
	// Waits at most milliseconds (negative: no limit) for the child to end:
	// 0 when it has ended or never ran, 1 on time-out.
	int wait_completion(int64_t milliseconds = -1);
	// Kills the child when it still runs.
	void kill_child();
	pid_t get_pid() const { return pid; }
	// 1 once the child has ended and was reaped.
	int has_ended() const { return ended; }
	// The wait status of the ended child.
	int get_status() const { return status; }

	// Held while the child runs.
	Mutex completion_lock;

protected:
	void run() override;

private:
	void watch_child(pid_t child);
	void check_deadline();
	static void wake(MessageWatch *watch, int queue, int64_t serial);

	const char *path = nullptr;
	char *const *args = nullptr;
	MessageWatch *command_watch = nullptr;
	MessageWatch *gui_watch = nullptr;
	int command_queue = -1;
	int gui_queue = -1;
	std::atomic<pid_t> pid{ 0 };
	std::atomic<int> ended{ 0 };
	int status = 0;
	Mutex started;
};

#endif
