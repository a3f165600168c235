/*
 * Hands the ripper's drive requests to the system calls through one shared object that keeps no
 * state.
 */
#include "plugins/effects/cdripper/cdromio.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class KernelCdrom : public CdromIo
{
public:
	// O_NONBLOCK lets the drive open even with no disc in it.
	int open_device(const char *path) override { return open(path, O_RDONLY | O_NONBLOCK); }
	int control(int fd, unsigned long request, void *argument) override
	{
		return ioctl(fd, request, argument) < 0 ? -1 : 0;
	}
	void close_device(int fd) override { close(fd); }
};

} // namespace

CdromIo &cdrom_io()
{
	static KernelCdrom kernel;
	return kernel;
}
