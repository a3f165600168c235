#include "render/pluginhost/pluginforkthread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "render/pluginhost/messages.h"

PluginForkThread::PluginForkThread() : Thread(1, 0), started(1) {}

PluginForkThread::~PluginForkThread()
{
	kill_child();
	join();
}

pid_t PluginForkThread::fork_plugin(const char *path, char *const *args,
									MessageWatch *command_watch, int command_queue,
									MessageWatch *gui_watch, int gui_queue)
{
	this->path = path;
	this->args = args;
	this->command_watch = command_watch;
	this->command_queue = command_queue;
	this->gui_watch = gui_watch;
	this->gui_queue = gui_queue;
	pid = 0;
	ended = 0;
	status = 0;
	completion_lock.lock();
	if(start())
	{
		completion_lock.unlock();
		return -1;
	}
	// The pid is known before anyone may act on the child.
	started.lock();
	return pid > 0 ? (pid_t)pid : -1;
}

void PluginForkThread::run()
{
	pid_t parent = getpid();
	pid_t child = fork();
	if(child == 0)
	{
		// Only async-signal-safe calls here: the parent has other threads.
		// The program ends with the editor, even when the editor is killed.
		prctl(PR_SET_PDEATHSIG, SIGTERM);
		if(getppid() != parent) _exit(127);
		close_range(3, ~0U, 0);
		execv(path, args);
		_exit(127);
	}
	if(child < 0)
	{
		perror("PluginForkThread::run: fork");
		pid = -1;
		started.unlock();
	}
	else
	{
		pid = child;
		started.unlock();
		watch_child(child);
	}
	ended = 1;
	if(command_watch)
	{
		command_watch->peer_ended = 1;
		wake(command_watch, command_queue, 0);
	}
	if(gui_watch)
	{
		gui_watch->peer_ended = 1;
		wake(gui_watch, gui_queue, 0);
	}
	completion_lock.unlock();
}

void PluginForkThread::watch_child(pid_t child)
{
	while(true)
	{
		int wait_status;
		pid_t result = waitpid(child, &wait_status, WNOHANG);
		if(result == child && (WIFEXITED(wait_status) || WIFSIGNALED(wait_status)))
		{
			status = wait_status;
			break;
		}
		if(result < 0)
		{
			if(errno == EINTR) continue;
			// Someone else reaped it (SIGCHLD ignored): watch it by its pid.
			if(errno == ECHILD && kill(child, 0) == 0)
			{
				check_deadline();
				usleep(2000);
				continue;
			}
			if(errno != ECHILD) perror("PluginForkThread::waitpid");
			break;
		}
		check_deadline();
		usleep(2000);
	}
}

void PluginForkThread::check_deadline()
{
	if(!command_watch) return;
	int64_t deadline = command_watch->deadline;
	int64_t serial = command_watch->wait_serial;
	if(!deadline || MessageWatch::now() < deadline) return;
	if(command_watch->expired_serial == serial) return;
	command_watch->expired_serial = serial;
	wake(command_watch, command_queue, serial);
}

void PluginForkThread::wake(MessageWatch *, int queue, int64_t serial)
{
	if(queue < 0) return;
	struct
	{
		long type;
		char text[32];
	} message;
	message.type = MessageWatch::WAKE_TYPE;
	int length = snprintf(message.text, sizeof(message.text), "%ld", (long)serial);
	if(msgsnd(queue, &message, length + 1, IPC_NOWAIT) == 0) return;
	// A queue too full to take the wake-up is of no use any more: removing
	// it ends every wait on it.
	if(errno == EAGAIN) msgctl(queue, IPC_RMID, nullptr);
}

int PluginForkThread::wait_completion(int64_t milliseconds)
{
	if(milliseconds < 0)
	{
		completion_lock.lock();
		completion_lock.unlock();
		return 0;
	}
	if(completion_lock.timed_lock(milliseconds)) return 1;
	completion_lock.unlock();
	return 0;
}

void PluginForkThread::kill_child()
{
	pid_t child = pid;
	if(child > 0 && !ended) kill(child, SIGKILL);
}
