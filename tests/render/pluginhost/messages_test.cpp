// The IPC primitives between two real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gxkit/sema.h"
#include "ipc_helpers.h"
#include "raw_message.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/pluginbuffer.h"
#include "testhome.h"
#include "wait_until.h"

using namespace plugin_protocol;

namespace {

// Runs body in a child process; its return value is the exit status.
template <class Body>
pid_t in_child(Body body)
{
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if(pid == 0) _exit(body());
	return pid;
}

int wait_status(pid_t pid)
{
	int status = 0;
	waitpid(pid, &status, 0);
	return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(Messages, NumbersCrossToTheOtherEndAndNotBack)
{
	Messages host(HOST_READS, HOST_WRITES, -1);
	ASSERT_TRUE(host.is_valid());
	int id = host.get_id();
	pid_t child = in_child([id] {
		Messages plugin(PLUGIN_READS, PLUGIN_WRITES, id);
		int64_t a = 0, b = 0;
		if(plugin.read_message(&a, &b) || a != 5000000000L || b != -7) return 1;
		int value;
		char text[MESSAGE_MAX];
		if(plugin.read_message(&value, text) || value != 7 || strcmp(text, "two words")) return 2;
		plugin.write_message((int64_t)a + 1, b - 1);
		return 0;
	});
	host.write_message((int64_t)5000000000L, (int64_t)-7);
	host.write_message(7, "two words");
	int64_t a = 0, b = 0;
	// The host reads the child's answer, never its own messages.
	ASSERT_EQ(host.read_message(&a, &b), 0);
	EXPECT_EQ(a, 5000000001L);
	EXPECT_EQ(b, -8);
	EXPECT_EQ(wait_status(child), 0);
}

TEST(Messages, ObjectsAreOwnerOnly)
{
	Messages queue(HOST_READS, HOST_WRITES, -1);
	PluginBuffer buffer(16, 4);
	Sema sema(-1, 1);
	struct msqid_ds queue_info;
	ASSERT_EQ(msgctl(queue.get_id(), IPC_STAT, &queue_info), 0);
	EXPECT_EQ(queue_info.msg_perm.mode & 0777, 0600);
	struct shmid_ds segment_info;
	ASSERT_EQ(shmctl(buffer.get_id(), IPC_STAT, &segment_info), 0);
	EXPECT_EQ(segment_info.shm_perm.mode & 0777, 0600);
	struct semid_ds sema_info;
	union
	{
		int val;
		struct semid_ds *buf;
	} arg;
	arg.buf = &sema_info;
	ASSERT_EQ(semctl(sema.get_id(), 0, IPC_STAT, arg), 0);
	EXPECT_EQ(sema_info.sem_perm.mode & 0777, 0600);
}

// 1 while the process sleeps in msgrcv (system call 70 on x86_64), as its
// /proc/PID/syscall tells; where that is not readable, while it sleeps.
bool in_msgrcv(pid_t pid)
{
	const std::string proc = "/proc/" + std::to_string(pid);
	std::string call = testing_support::read_file(proc + "/syscall");
	if(!call.empty()) return call.rfind("70 ", 0) == 0;
	std::string stat = testing_support::read_file(proc + "/stat");
	size_t end = stat.rfind(") ");
	return end != std::string::npos && stat.compare(end + 2, 1, "S") == 0;
}

TEST(Messages, DeletingTheOwnerEndsAWaitingReader)
{
	Messages *host = new Messages(HOST_READS, HOST_WRITES, -1);
	int id = host->get_id();
	pid_t child = in_child([id] {
		Messages plugin(PLUGIN_READS, PLUGIN_WRITES, id);
		return plugin.read_message() == -1 ? 0 : 1;
	});
	// The client's end leaves the queue in place.
	{
		Messages client(PLUGIN_READS, PLUGIN_WRITES, id);
	}
	EXPECT_TRUE(queue_exists(id));
	// The reader is asleep in its receive before the owner goes.
	EXPECT_TRUE(testing_support::wait_until([child] { return in_msgrcv(child); }));
	auto started = std::chrono::steady_clock::now();
	delete host;
	EXPECT_EQ(wait_status(child), 0);
	// No one-second pause after the failure.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
	EXPECT_FALSE(queue_exists(id));
}

TEST(Messages, TextsWithoutAnEndOrTooLongAreFailures)
{
	struct Case
	{
		size_t bytes;
		int terminated;
	} cases[] = { { 0, 0 }, { 10, 0 }, { MESSAGE_MAX, 0 }, { 6000, 0 }, { 6000, 1 } };
	for(const Case &test : cases)
	{
		SCOPED_TRACE(test.bytes);
		Messages host(HOST_READS, HOST_WRITES, -1);
		ASSERT_EQ(send_raw_text(host.get_id(), HOST_READS, test.bytes, '7', test.terminated), 0);
		host.write_message_flagged(HOST_READS, 12);
		EXPECT_EQ(host.read_message_raw(), nullptr);
		// The conversation can go on with the next message.
		EXPECT_EQ(host.read_message(), 12);
	}
}

TEST(Messages, RecordedMessagesFollowTheRulesOfAQueue)
{
	// A recorded message is read as one received with those bytes: it needs
	// its NUL and fits in MESSAGE_MAX bytes; a failed one leaves the rest.
	const struct
	{
		std::string bytes;
		const char *text;
	} cases[] = {
		{ std::string("12\0", 3), "12" },
		{ std::string("1 -2 3\0tail", 12), "1 -2 3" },
		{ "7", nullptr },
		{ "", nullptr },
		{ std::string(MESSAGE_MAX - 1, '5') + '\0', "" },
		{ std::string(6000, '5') + '\0', nullptr },
		{ std::string("13\0", 3), "13" },
	};
	std::vector<std::string> recorded;
	for(const auto &c : cases) recorded.push_back(c.bytes);
	Messages replay(recorded);
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.bytes.substr(0, 10));
		const char *text = replay.read_message_raw();
		ASSERT_EQ(text != nullptr, c.text != nullptr);
		if(!c.text) continue;
		if(*c.text)
		{
			EXPECT_STREQ(text, c.text);
		}
		else
		{
			EXPECT_EQ(strlen(text), (size_t)MESSAGE_MAX - 1);
		}
	}
	// Past the recording every read fails; writes go nowhere and succeed.
	EXPECT_EQ(replay.read_message(), -1);
	EXPECT_EQ(replay.write_message(5), 0);
}

TEST(Messages, ReadersFailOnTextThatIsNotANumber)
{
	Messages host(HOST_READS, HOST_WRITES, -1);
	int64_t a = 3, b = 4;
	host.write_message_flagged(HOST_READS, 0);
	strcpy(host.get_message_buffer(), "12 apples");
	// Sent with the host's own type it stays for the other end.
	host.write_message_raw();
	Messages peer(PLUGIN_READS, PLUGIN_WRITES, host.get_id());
	EXPECT_EQ(peer.read_message(&a, &b), -1);
	EXPECT_EQ(a, 3);
	EXPECT_EQ(b, 4);
	EXPECT_EQ(host.read_message(), 0);
}

TEST(Messages, LongTextsAreCutToOneMessage)
{
	Messages host(HOST_READS, HOST_WRITES, -1);
	Messages peer(PLUGIN_READS, PLUGIN_WRITES, host.get_id());
	std::string text(5000, 'a');
	ASSERT_EQ(host.write_message(text.c_str()), 0);
	char *received = peer.read_message_raw();
	ASSERT_NE(received, nullptr);
	EXPECT_EQ(strlen(received), (size_t)MESSAGE_MAX - 1);
}

TEST(Messages, TextReadersStayInsideTheBufferAndReportACut)
{
	// "7 hello" read whole, and read as a number and the text after it.
	struct Read
	{
		const char *text;
		int result;
	};
	struct Case
	{
		size_t size;
		Read whole;
		Read after_number;
	} cases[] = {
		{ 100, { "7 hello", 0 }, { "hello", 0 } }, { 8, { "7 hello", 0 }, { "hello", 0 } },
		{ 7, { "7 hell", 1 }, { "hello", 0 } },    { 6, { "7 hel", 1 }, { "hello", 0 } },
		{ 5, { "7 he", 1 }, { "hell", 1 } },       { 1, { "", 1 }, { "", 1 } },
		{ 0, { nullptr, 1 }, { nullptr, 1 } },
	};
	Messages host(HOST_READS, HOST_WRITES, -1);
	Messages peer(PLUGIN_READS, PLUGIN_WRITES, host.get_id());
	for(const Case &test : cases)
	{
		for(int split = 0; split < 2; split++)
		{
			SCOPED_TRACE(std::to_string(test.size) + (split ? " after the number" : " whole"));
			const Read &expected = split ? test.after_number : test.whole;
			char guarded[128];
			memset(guarded, '#', sizeof(guarded));
			ASSERT_EQ(host.write_message(7, "hello"), 0);
			int value = 0;
			testing::internal::CaptureStderr();
			int result = split ? peer.read_message(&value, guarded, test.size)
							   : peer.read_message(guarded, test.size);
			std::string said = testing::internal::GetCapturedStderr();
			EXPECT_EQ(result, expected.result);
			if(expected.text)
			{
				EXPECT_STREQ(guarded, expected.text);
			}
			if(split)
			{
				EXPECT_EQ(value, 7);
			}
			for(size_t i = test.size; i < sizeof(guarded); i++)
				ASSERT_EQ(guarded[i], '#') << "byte " << i << " written";
			EXPECT_EQ(said.find("Messages::read_message: text of ") != std::string::npos,
					  expected.result == 1)
				<< said;
		}
	}
	// The array forms take the array's size.
	char small[4];
	ASSERT_EQ(host.write_message("longer than four"), 0);
	EXPECT_EQ(peer.read_message(small), 1);
	EXPECT_STREQ(small, "lon");
	// A failed read leaves the buffer as it was.
	ASSERT_EQ(send_raw_text(host.get_id(), HOST_WRITES, 10, 'x', false), 0);
	testing::internal::CaptureStderr();
	EXPECT_EQ(peer.read_message(small), -1);
	testing::internal::GetCapturedStderr();
	EXPECT_STREQ(small, "lon");
}

TEST(PluginBuffer, OutlivesItsCreatorInAnotherProcess)
{
	PluginBuffer *buffer = new PluginBuffer(1000, 4);
	ASSERT_TRUE(buffer->is_valid());
	int id = buffer->get_id();
	Messages host(HOST_READS, HOST_WRITES, -1);
	int queue = host.get_id();
	pid_t child = in_child([id, queue] {
		PluginBuffer attached(id, 4000, 1);
		if(!attached.is_valid()) return 1;
		Messages plugin(PLUGIN_READS, PLUGIN_WRITES, queue);
		plugin.write_message(1);
		// Waits until the creator has let go, then writes and reads.
		if(plugin.read_message() != 2) return 2;
		memset(attached.get_data(), 0x5a, 4000);
		return attached.get_data()[3999] == 0x5a ? 0 : 3;
	});
	EXPECT_EQ(host.read_message(), 1);
	delete buffer;
	host.write_message(2);
	EXPECT_EQ(wait_status(child), 0);
	EXPECT_FALSE(segment_exists(id));
}

TEST(PluginBuffer, AttachingMoreThanTheSegmentHoldsIsRefused)
{
	PluginBuffer buffer(100, 4);
	PluginBuffer exact(buffer.get_id(), 100, 4);
	EXPECT_TRUE(exact.is_valid());
	PluginBuffer larger(buffer.get_id(), 101, 4);
	EXPECT_FALSE(larger.is_valid());
	EXPECT_EQ(larger.get_data(), nullptr);
	PluginBuffer overflowing(buffer.get_id(), INT64_MAX / 2, 4);
	EXPECT_FALSE(overflowing.is_valid());
	SharedMem empty((int64_t)0);
	EXPECT_FALSE(empty.is_valid());
	EXPECT_EQ(empty.get_id(), -1);
}

} // namespace
