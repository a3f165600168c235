#ifndef OSTREL_CDROMIO_H
#define OSTREL_CDROMIO_H

// The CD-ROM driver as the ripper reaches it: open read-only, the driver's
// requests of linux/cdrom.h with their own argument structures, close.
// Every call goes through one object so that a drive can be stood in for.
class CdromIo
{
public:
	virtual ~CdromIo() = default;
	// A descriptor, or -1.
	virtual int open_device(const char *path) = 0;
	// The driver's answer: 0 done, -1 failed.
	virtual int control(int fd, unsigned long request, void *argument) = 0;
	virtual void close_device(int fd) = 0;
};

// The program's layer: the kernel's driver in the plug-in, a stand-in in
// the tests' build of it.
CdromIo &cdrom_io();

#endif
