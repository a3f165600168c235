// Whether a thread of this process is blocked in the kernel, waiting on a
// device, a lock or a condition: for a test that must know another thread
// has reached its wait before it goes on, without guessing a time.
#ifndef OSTREL_TESTS_SUPPORT_BLOCKED_THREAD_H
#define OSTREL_TESTS_SUPPORT_BLOCKED_THREAD_H

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testing_support {

// The calling thread's id, as the kernel numbers it.
inline pid_t this_thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// True while thread `tid` of this process sits in a futex wait (a mutex or a
// condition variable that no one has released yet).
inline bool waits_on_futex(pid_t tid)
{
	std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
	long number = -1;
	return static_cast<bool>(in >> number) && number == SYS_futex;
}

// True while thread `tid` of this process sleeps in a system call (a read,
// a poll, a lock or a condition): it has reached a wait and not come back.
inline bool waits_in_kernel(pid_t tid)
{
	std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
	long number = -1;
	// A running thread reads "running"; one in user space, -1.
	return static_cast<bool>(in >> number) && number >= 0;
}

} // namespace testing_support

#endif
