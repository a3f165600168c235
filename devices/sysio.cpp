/*
 * Passes each device call to the system call of the same name and returns its result as it is, so
 * errno is still there for the caller to read. SysIo::system() hands out one shared object that
 * callers must not delete.
 */
#include "devices/sysio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

SysIo::~SysIo() = default;

void *SysIo::mmap(size_t length, int protection, int flags, int fd, off_t offset)
{
	return ::mmap(nullptr, length, protection, flags, fd, offset);
}

int SysIo::munmap(void *address, size_t length) { return ::munmap(address, length); }

namespace {

class RealSysIo : public SysIo
{
public:
	int open(const char *path, int flags) override { return ::open(path, flags); }
	int close(int fd) override { return ::close(fd); }
	int fcntl(int fd, int command, int argument) override { return ::fcntl(fd, command, argument); }
	int ioctl(int fd, unsigned long request, void *argument) override
	{
		return ::ioctl(fd, request, argument);
	}
	ssize_t read(int fd, void *buffer, size_t bytes) override { return ::read(fd, buffer, bytes); }
	ssize_t write(int fd, const void *buffer, size_t bytes) override
	{
		return ::write(fd, buffer, bytes);
	}
	int poll(int fd, short events, int milliseconds) override
	{
		// The revents are dropped, so a result above 0 can also mean POLLERR or POLLHUP.
		pollfd entry = { fd, events, 0 };
		return ::poll(&entry, 1, milliseconds);
	}
};

} // namespace

SysIo *SysIo::system()
{
	static RealSysIo real;
	return &real;
}
