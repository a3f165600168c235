#ifndef OSTREL_SYSIO_H
#define OSTREL_SYSIO_H

#include <cstddef>
#include <sys/types.h>

// The system calls a device driver makes, behind one interface so that a
// test can stand in for a device that this machine does not have.
class SysIo
{
public:
	virtual ~SysIo();

	virtual int open(const char *path, int flags) = 0;
	virtual int close(int fd) = 0;
	virtual int fcntl(int fd, int command, int argument) = 0;
	virtual int ioctl(int fd, unsigned long request, void *argument) = 0;
	virtual ssize_t read(int fd, void *buffer, size_t bytes) = 0;
	virtual ssize_t write(int fd, const void *buffer, size_t bytes) = 0;
	// Waits at most `milliseconds` until `events` can happen on fd: above 0
	// when ready, 0 on time-out, -1 on error.
	virtual int poll(int fd, short events, int milliseconds) = 0;
	// Maps device memory; MAP_FAILED on error.  The defaults are the
	// system's, so a stand-in without mappings need not override them.
	virtual void *mmap(size_t length, int protection, int flags, int fd, off_t offset);
	virtual int munmap(void *address, size_t length);

	// The calls of the running system.
	static SysIo *system();
};

#endif
