/*
 * Builds a two-state lock on a semaphore whose count is 1 when free and 0 when taken. Waits cut
 * short by a signal are started again, so a nonzero result means time-out, busy or a real error.
 * Releases and resets share release_guard, because each reads or drains the count before posting.
 */
#include "gxkit/mutex.h"

#include <cerrno>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer knows sem_post but not sem_clockwait: a timed lock tells it
// what it acquired.
extern "C" void __tsan_acquire(void *address);
#endif

Mutex::Mutex(int init_locked)
{
	sem_init(&semaphore, 0, init_locked ? 0 : 1);
	pthread_mutex_init(&release_guard, nullptr);
}

Mutex::~Mutex()
{
	pthread_mutex_destroy(&release_guard);
	sem_destroy(&semaphore);
}

int Mutex::lock()
{
	while(sem_wait(&semaphore) != 0)
	{
		if(errno != EINTR) return 1;
	}
	return 0;
}

int Mutex::unlock()
{
	pthread_mutex_lock(&release_guard);
	int value = 0;
	sem_getvalue(&semaphore, &value);
	if(value <= 0) sem_post(&semaphore);
	pthread_mutex_unlock(&release_guard);
	return 0;
}

int Mutex::trylock()
{
	while(sem_trywait(&semaphore) != 0)
	{
		if(errno != EINTR) return 1;
	}
	return 0;
}

int Mutex::timed_lock(long milliseconds)
{
	if(milliseconds <= 0) return trylock();
	timespec deadline;
	clock_gettime(CLOCK_MONOTONIC, &deadline);
	deadline.tv_sec += milliseconds / 1000;
	deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
	// Carries whole seconds out of the nanoseconds, which must stay below 1000000000: 10.7 s plus
	// 1500 ms gives 11 s and 1200000000 ns, then 12 s and 200000000 ns.
	if(deadline.tv_nsec >= 1000000000L)
	{
		deadline.tv_sec++;
		deadline.tv_nsec -= 1000000000L;
	}
	// The deadline is absolute, so a retry after a signal does not lengthen the wait.
	while(sem_clockwait(&semaphore, CLOCK_MONOTONIC, &deadline) != 0)
	{
		if(errno != EINTR) return 1;
	}
#if defined(__SANITIZE_THREAD__)
	__tsan_acquire(&semaphore);
#endif
	return 0;
}

int Mutex::reset()
{
	pthread_mutex_lock(&release_guard);
	while(sem_trywait(&semaphore) == 0)
	{
	}
	sem_post(&semaphore);
	pthread_mutex_unlock(&release_guard);
	return 0;
}

int Mutex::is_locked()
{
	int value = 0;
	sem_getvalue(&semaphore, &value);
	return value <= 0;
}
