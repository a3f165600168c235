/*
 * Keeps the ids of System V message queues and semaphore sets and removes those still listed when
 * the process exits or a handled signal ends it, because the kernel would otherwise keep them.
 * Entering an id also installs the handlers, once. The tables are lock-free atomics, so a handler
 * can empty them whatever code it interrupted.
 */
#include "gxkit/msgregistry.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>

namespace {

static_assert(std::atomic<int>::is_always_lock_free,
			  "the registry must be usable in signal handlers");

// A slot holds id + 1, so that the zero-initialised arrays are empty
// before any constructor runs and stay valid after every destructor.
constexpr int empty_slot = 0;

struct Registry
{
	std::atomic<int> ids[GX_MSG_REGISTRY_SIZE];
};

Registry queue_registry;
Registry semaphore_registry;

Registry &queues() { return queue_registry; }

Registry &semaphores() { return semaphore_registry; }

// SIGHUP: the terminal closed or the user logged out.
const int handled_signals[] = { SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT };

void remove_queue(int id) { msgctl(id, IPC_RMID, nullptr); }

void remove_semaphore(int id) { semctl(id, 0, IPC_RMID); }

void remove_registered(Registry &registry, void (*remove)(int))
{
	for(auto &slot : registry.ids)
	{
		// The exchange hands each id to one caller, so a later pass, such as the exit hook, finds
		// the slot empty.
		int stored = slot.exchange(empty_slot);
		if(stored != empty_slot) remove(stored - 1);
	}
}

void abnormal_end(int signal_number)
{
	gx_remove_all_ipc();
	// The default action follows: the process ends as the signal demands.
	struct sigaction action = {};
	action.sa_handler = SIG_DFL;
	sigemptyset(&action.sa_mask);
	sigaction(signal_number, &action, nullptr);
	if(signal_number != SIGSEGV) raise(signal_number);
	// SIGSEGV: returning repeats the faulting access under the default action.
}

void at_exit() { gx_remove_all_ipc(); }

void install_handlers()
{
	static std::once_flag once;
	std::call_once(once, [] {
		for(int signal_number : handled_signals)
		{
			struct sigaction old = {};
			if(sigaction(signal_number, nullptr, &old) != 0) continue;
			if(!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)
			{
				struct sigaction action = {};
				action.sa_handler = abnormal_end;
				sigemptyset(&action.sa_mask);
				// The same signal arriving again during the clean-up gets the default action, and
				// it is not blocked, so raise() in abnormal_end takes effect at once.
				action.sa_flags = SA_RESETHAND | SA_NODEFER;
				sigaction(signal_number, &action, nullptr);
			}
		}
		atexit(at_exit);
	});
}

int enter(Registry &registry, int id)
{
	// INT_MAX is refused because id + 1 would overflow; id 0 is stored as 1.
	if(id < 0 || id == INT_MAX) return 1;
	install_handlers();
	// The whole table is searched before a slot is filled, so an id that lies behind a free slot
	// is not entered twice.
	for(auto &slot : registry.ids)
	{
		if(slot.load() == id + 1) return 0;
	}
	for(auto &slot : registry.ids)
	{
		int expected = empty_slot;
		if(slot.compare_exchange_strong(expected, id + 1)) return 0;
	}
	return 1;
}

// Only forgets the id; the queue or semaphore itself is left alone.
int remove_id(Registry &registry, int id)
{
	if(id < 0 || id == INT_MAX) return 1;
	for(auto &slot : registry.ids)
	{
		// Set again for each slot, because a failed exchange overwrites it.
		int expected = id + 1;
		if(slot.compare_exchange_strong(expected, empty_slot)) return 0;
	}
	return 1;
}

} // namespace

int gx_enter_msg_id(int id) { return enter(queues(), id); }

int gx_remove_msg_id(int id) { return remove_id(queues(), id); }

int gx_enter_sem_id(int id) { return enter(semaphores(), id); }

int gx_remove_sem_id(int id) { return remove_id(semaphores(), id); }

void gx_remove_all_ipc()
{
	remove_registered(queues(), remove_queue);
	remove_registered(semaphores(), remove_semaphore);
}
