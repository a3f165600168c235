#ifndef GXKIT_MUTEX_H
#define GXKIT_MUTEX_H

#include <pthread.h>
#include <semaphore.h>

// A binary lock that any thread may release, so that a pair of them serves
// as a signal between two threads: one thread takes it and waits, another
// releases it.  There is no owner and no recursion.  Releasing a Mutex that
// is already free leaves it free (the count never exceeds 1).
class Mutex
{
public:
	// init_locked 1 makes a Mutex that is already taken.
	explicit Mutex(int init_locked = 0);
	~Mutex();

	Mutex(const Mutex &) = delete;
	Mutex &operator=(const Mutex &) = delete;

	// Waits until the lock is free and takes it.  0 when taken.
	int lock();
	// Frees the lock; a waiting thread takes it.  0 always.
	int unlock();
	// Takes the lock only when it is free: 0 when taken, 1 when busy.
	int trylock();
	// Waits at most `milliseconds` (0 or less: no wait): 0 when taken, 1 on
	// time-out.
	int timed_lock(long milliseconds);
	// Leaves the lock free, whatever its state.
	int reset();
	// 1 while taken.  Only a snapshot: another thread may change it at once.
	int is_locked();

private:
	sem_t semaphore;
	// Serialises releases so that two of them never raise the count to 2.
	pthread_mutex_t release_guard;
};

#endif
