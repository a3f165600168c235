#include "gxkit/sema.h"
#include "gxkit/timer.h"

#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int semaphore_exists(int id)
{
	struct semid_ds info;
	return semctl(id, 0, IPC_STAT, &info) == 0;
}

int exit_status(pid_t child)
{
	int status = 0;
	if(waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
	return WEXITSTATUS(status);
}

} // namespace

TEST(Sema, PrivateSetIsOwnerOnlyAndRemovedByItsCreator)
{
	int id;
	{
		Sema sema(-1, 1);
		id = sema.get_id();
		ASSERT_GE(id, 0);
		struct semid_ds info;
		ASSERT_EQ(semctl(id, 0, IPC_STAT, &info), 0);
		EXPECT_EQ(info.sem_perm.mode & 0777, 0600);
		EXPECT_EQ(sema.get_value(), 1);
		EXPECT_EQ(sema.lock(0), 0);
		EXPECT_EQ(sema.trylock(0), 1);
		EXPECT_EQ(sema.unlock(0), 0);
		{
			// An attachment leaves the set alone, value included.
			Sema attached(id, 5);
			EXPECT_EQ(attached.get_id(), id);
			EXPECT_EQ(attached.get_value(), 1);
		}
		EXPECT_TRUE(semaphore_exists(id));
	}
	EXPECT_FALSE(semaphore_exists(id));
}

TEST(Sema, SharedAcrossFork)
{
	// The parent creates it taken; a child process attaches it by id and
	// releases it, which lets the parent through.
	Sema sema(-1, 0);
	ASSERT_GE(sema.get_id(), 0);
	int id = sema.get_id();
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		Sema attached(id, 1);
		if(attached.get_id() != id) _exit(1);
		Timer::delay(50);
		_exit(attached.unlock(0) == 0 ? 0 : 2);
	}
	Timer timer;
	EXPECT_EQ(sema.lock(0), 0);
	EXPECT_GE(timer.get_difference(), 30);
	EXPECT_EQ(exit_status(child), 0);
	// The child's end changed nothing: the parent still holds it.
	EXPECT_EQ(sema.get_value(), 0);

	// And the other way: the child waits until the parent releases.
	child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		Sema attached(id, 1);
		_exit(attached.lock(0) == 0 ? 0 : 1);
	}
	Timer::delay(30);
	sema.unlock(0);
	EXPECT_EQ(exit_status(child), 0);
}

TEST(Sema, AttachingAMissingSetFailsCleanly)
{
	int id;
	{
		Sema gone(-1, 1);
		id = gone.get_id();
	}
	testing::internal::CaptureStderr();
	Sema attached(id, 1);
	std::string message = testing::internal::GetCapturedStderr();
	EXPECT_EQ(attached.get_id(), -1);
	EXPECT_EQ(attached.lock(0), 1);
	EXPECT_EQ(attached.unlock(0), 1);
	EXPECT_NE(message.find("Sema::Sema"), std::string::npos);
}
