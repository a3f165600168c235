/*
 * Wraps one System V semaphore, either created here or attached by id. The constructor settles the
 * id and ownership, lock(), trylock() and unlock() all go through operation(), and the destructor
 * removes only a set it owns. An id of -1 marks a failed object, on which each call returns an
 * error without reaching the kernel.
 */
#include "gxkit/sema.h"

#include "gxkit/msgregistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/sem.h>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer does not know semop: a lock tells it what it acquired and
// an unlock what it released, within this process.
extern "C" void __tsan_acquire(void *address);
extern "C" void __tsan_release(void *address);
#endif

namespace {

// The caller defines this union for semctl.
union semun_value
{
	int val;
	struct semid_ds *buf;
	unsigned short *array;
};

} // namespace

Sema::Sema(int id, int init) : id(-1), owner(0)
{
	if(id < 0)
	{
		this->id = semget(IPC_PRIVATE, 1, IPC_CREAT | IPC_EXCL | 0600);
		if(this->id < 0)
		{
			fprintf(stderr, "Sema::Sema: semget: %s\n", strerror(errno));
			return;
		}
		owner = 1;
		// Registered before the value is set, so the registry knows the set as soon as it exists.
		gx_enter_sem_id(this->id);
		semun_value value;
		value.val = init < 0 ? 0 : init;
		if(semctl(this->id, 0, SETVAL, value) < 0)
			fprintf(stderr, "Sema::Sema: SETVAL: %s\n", strerror(errno));
		return;
	}

	struct semid_ds info;
	semun_value value;
	value.buf = &info;
	// IPC_STAT only proves that the set exists and is readable; the member stays -1 until both
	// checks pass.
	if(semctl(id, 0, IPC_STAT, value) < 0)
	{
		fprintf(stderr, "Sema::Sema: semaphore %d: %s\n", id, strerror(errno));
		return;
	}
	if(info.sem_nsems < 1)
	{
		fprintf(stderr, "Sema::Sema: semaphore %d has no members\n", id);
		return;
	}
	this->id = id;
}

Sema::~Sema()
{
	if(owner && id >= 0)
	{
		semctl(id, 0, IPC_RMID);
		gx_remove_sem_id(id);
	}
}

int Sema::operation(int number, int delta, int flags)
{
	if(id < 0 || number != 0) return 1;
	struct sembuf op;
	op.sem_num = static_cast<unsigned short>(number);
	op.sem_op = static_cast<short>(delta);
	op.sem_flg = static_cast<short>(flags);
	while(semop(id, &op, 1) < 0)
	{
		// A signal can interrupt the wait without the semaphore having changed, so the same
		// operation is tried again.
		if(errno == EINTR) continue;
		if(errno != EAGAIN)
			fprintf(stderr, "Sema::%s: %s\n", delta < 0 ? "lock" : "unlock", strerror(errno));
		return 1;
	}
	return 0;
}

int Sema::lock(int number)
{
	int result = operation(number, -1, 0);
#if defined(__SANITIZE_THREAD__)
	if(!result) __tsan_acquire(this);
#endif
	return result;
}

int Sema::unlock(int number)
{
#if defined(__SANITIZE_THREAD__)
	// Must come before semop, since another thread may get the lock the moment the value rises.
	__tsan_release(this);
#endif
	return operation(number, 1, 0);
}

int Sema::trylock(int number)
{
	int result = operation(number, -1, IPC_NOWAIT);
#if defined(__SANITIZE_THREAD__)
	if(!result) __tsan_acquire(this);
#endif
	return result;
}

int Sema::get_value(int number)
{
	if(id < 0 || number != 0) return -1;
	return semctl(id, number, GETVAL);
}
