#ifndef GXKIT_SEMA_H
#define GXKIT_SEMA_H

// A System V semaphore that another process can attach by its id.
//
// Sema(-1, init) creates a private set of one semaphore with the value
// init, readable and writable by the owner only (mode 0600), and removes it
// when destroyed (and, through the IPC registry, when the program ends
// abnormally).  Sema(id, init) attaches an existing set and leaves its
// value alone; destroying the attachment leaves the set in place.
//
// Operations carry no undo adjustment: one process may lock and another
// unlock, and an ending process does not change the value.
class Sema
{
public:
	Sema(int id = -1, int init = 1);
	~Sema();

	Sema(const Sema &) = delete;
	Sema &operator=(const Sema &) = delete;

	// Waits until the semaphore is above 0 and decrements it.  0 when done,
	// 1 when the set is gone or was never there.
	int lock(int number = 0);
	// Increments the semaphore.  0 when done.
	int unlock(int number = 0);
	// Decrements only without waiting: 0 when done, 1 when it was 0.
	int trylock(int number = 0);
	// The current value, or -1 when the set is not there.
	int get_value(int number = 0);
	// The set's id, -1 when creating or attaching failed.
	int get_id() const { return id; }
	int is_owner() const { return owner; }

private:
	int operation(int number, int delta, int flags);

	int id;
	int owner;
};

#endif
