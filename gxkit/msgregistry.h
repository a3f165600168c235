#ifndef GXKIT_MSGREGISTRY_H
#define GXKIT_MSGREGISTRY_H

// A process-wide registry of System V IPC ids that are removed (IPC_RMID)
// when the program ends without removing them itself: on SIGINT, SIGTERM,
// SIGHUP, SIGSEGV and SIGABRT (each taken over only while it has its default
// action, which then follows), and at exit.  Owners remove their ids from
// the registry when they remove the objects themselves.
//
// The registry holds at most GX_MSG_REGISTRY_SIZE ids of each kind; the
// signal handlers touch only its fixed arrays and call msgctl/semctl.

#define GX_MSG_REGISTRY_SIZE 256

// Message queues.  0 when registered, 1 when the registry is full or the
// id is negative.
int gx_enter_msg_id(int id);
int gx_remove_msg_id(int id);

// Semaphore sets (used by Sema for the sets it creates).
int gx_enter_sem_id(int id);
int gx_remove_sem_id(int id);

// Removes every registered object now and empties the registry.  Safe in
// a signal handler.
void gx_remove_all_ipc();

#endif
