/*
 * Creates or attaches a shared memory segment, filling the fields only after every step has
 * succeeded, so a failed constructor leaves the null data pointer that is_valid() tests.
 */
#include "render/pluginhost/sharedmem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

SharedMem::SharedMem(int64_t size)
{
	if(size <= 0)
	{
		fprintf(stderr, "SharedMem::SharedMem: a segment of %ld bytes\n", (long)size);
		return;
	}
	int new_id = shmget(IPC_PRIVATE, (size_t)size, IPC_CREAT | 0600);
	if(new_id < 0)
	{
		perror("SharedMem::SharedMem");
		return;
	}
	void *address = shmat(new_id, nullptr, 0);
	// Marked for removal at once: it goes away with its last user.
	shmctl(new_id, IPC_RMID, nullptr);
	if(address == (void *)-1)
	{
		perror("SharedMem::SharedMem");
		return;
	}
	data = (unsigned char *)address;
	this->size = size;
	id = new_id;
}

// The -1 covers a negative id and a failed query alike; errno is set only by the latter.
int64_t SharedMem::segment_size(int id)
{
	struct shmid_ds info;
	if(id < 0 || shmctl(id, IPC_STAT, &info) < 0) return -1;
	return (int64_t)info.shm_segsz;
}

SharedMem::SharedMem(int id, int64_t size)
{
	client = 1;
	int64_t real = segment_size(id);
	if(real < 0)
	{
		fprintf(stderr, "SharedMem::SharedMem: no segment %d: %s\n", id, strerror(errno));
		return;
	}
	// Zero passes, and a smaller size is kept as given: 1000 of a 4096-byte segment makes
	// get_size() 1000.
	if(size < 0 || size > real)
	{
		fprintf(stderr, "SharedMem::SharedMem: segment %d holds %ld bytes, not %ld\n", id,
				(long)real, (long)size);
		return;
	}
	void *address = shmat(id, nullptr, 0);
	if(address == (void *)-1)
	{
		fprintf(stderr, "SharedMem::SharedMem: segment %d: %s\n", id, strerror(errno));
		return;
	}
	data = (unsigned char *)address;
	this->size = size;
	this->id = id;
}

SharedMem::~SharedMem()
{
	// The segment is already marked for removal, so the last detach frees it.
	if(data) shmdt(data);
	data = nullptr;
	size = 0;
	id = -1;
}
