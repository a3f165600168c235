#include "gxkit/msgregistry.h"
#include "gxkit/sema.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool queue_exists(int id)
{
	struct msqid_ds info;
	return msgctl(id, IPC_STAT, &info) == 0;
}

bool semaphore_exists(int id)
{
	struct semid_ds info;
	return semctl(id, 0, IPC_STAT, &info) == 0;
}

// A child process makes a queue and a semaphore, registers them, reports
// their ids through a pipe and then ends the way `how` says.
struct ChildIds
{
	int queue;
	int semaphore;
	int status;
};

ChildIds run_child(void (*how)())
{
	int channel[2];
	EXPECT_EQ(pipe(channel), 0);
	pid_t child = fork();
	EXPECT_GE(child, 0);
	if(child == 0)
	{
		close(channel[0]);
		int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
		gx_enter_msg_id(queue);
		// Kept reachable on purpose: the semaphore must outlive every exit
		// path below so that only the registry can remove it.
		static Sema *sema = new Sema(-1, 1);
		int ids[2] = { queue, sema->get_id() };
		if(write(channel[1], ids, sizeof(ids)) != sizeof(ids)) _exit(9);
		close(channel[1]);
		how();
		_exit(0);
	}
	close(channel[1]);
	int ids[2] = { -1, -1 };
	EXPECT_EQ(read(channel[0], ids, sizeof(ids)), static_cast<ssize_t>(sizeof(ids)));
	close(channel[0]);
	int status = 0;
	EXPECT_EQ(waitpid(child, &status, 0), child);
	return { ids[0], ids[1], status };
}

void wait_for_sigterm()
{
	kill(getpid(), SIGTERM);
	pause();
}

// The terminal closed or the user logged out.
void wait_for_sighup()
{
	kill(getpid(), SIGHUP);
	pause();
}

void call_abort() { abort(); }

void plain_exit() { exit(0); }

void sigkill()
{
	kill(getpid(), SIGKILL);
	pause();
}

} // namespace

TEST(MsgRegistry, RemovesQueuesOfAProcessEndedAbnormally)
{
	struct Case
	{
		const char *name;
		void (*how)();
		int signal_number;
	};
	const Case cases[] = {
		{ "SIGTERM", wait_for_sigterm, SIGTERM },
		{ "SIGHUP", wait_for_sighup, SIGHUP },
		{ "abort", call_abort, SIGABRT },
		{ "exit", plain_exit, 0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		ChildIds ids = run_child(c.how);
		ASSERT_GE(ids.queue, 0);
		ASSERT_GE(ids.semaphore, 0);
		if(c.signal_number)
		{
			// The process still ends by the signal.
			ASSERT_TRUE(WIFSIGNALED(ids.status));
			EXPECT_EQ(WTERMSIG(ids.status), c.signal_number);
		}
		else
		{
			ASSERT_TRUE(WIFEXITED(ids.status));
		}
		EXPECT_FALSE(queue_exists(ids.queue));
		EXPECT_FALSE(semaphore_exists(ids.semaphore));
		// Clean up whatever a failure left.
		msgctl(ids.queue, IPC_RMID, nullptr);
		semctl(ids.semaphore, 0, IPC_RMID);
	}
}

TEST(MsgRegistry, NothingRunsOnSigkill)
{
	// The control case: no handler can run, so the objects stay behind.
	ChildIds ids = run_child(sigkill);
	ASSERT_TRUE(WIFSIGNALED(ids.status));
	EXPECT_TRUE(queue_exists(ids.queue));
	EXPECT_TRUE(semaphore_exists(ids.semaphore));
	msgctl(ids.queue, IPC_RMID, nullptr);
	semctl(ids.semaphore, 0, IPC_RMID);
}

TEST(MsgRegistry, RemovedIdIsLeftAlone)
{
	int queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
	ASSERT_GE(queue, 0);
	EXPECT_EQ(gx_enter_msg_id(queue), 0);
	EXPECT_EQ(gx_remove_msg_id(queue), 0);
	EXPECT_EQ(gx_remove_msg_id(queue), 1);
	gx_remove_all_ipc();
	EXPECT_TRUE(queue_exists(queue));
	msgctl(queue, IPC_RMID, nullptr);

	EXPECT_EQ(gx_enter_msg_id(-1), 1);
}

TEST(MsgRegistry, RegistryFullIsReported)
{
	int entered = 0;
	for(int i = 0; i < GX_MSG_REGISTRY_SIZE + 1; i++)
	{
		if(gx_enter_msg_id(1000000 + i) == 0) entered++;
	}
	EXPECT_LE(entered, GX_MSG_REGISTRY_SIZE);
	EXPECT_EQ(gx_enter_msg_id(2000000), 1);
	for(int i = 0; i < GX_MSG_REGISTRY_SIZE + 1; i++) gx_remove_msg_id(1000000 + i);
	EXPECT_EQ(gx_enter_msg_id(2000000), 0);
	gx_remove_msg_id(2000000);
}
