// Plug-ins that exit, crash, hang or answer nonsense at each step of the
// conversation: the host reports the failure in bounded time, drops the
// instance and leaves no queue, segment or semaphore behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "ipc_helpers.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"

namespace {

// Starts the fault plug-in with OSTREL_FAULT naming one misbehaviour and checks how PluginServer
// copes. A row of cases pairs a fault with the step of the conversation where it strikes;
// run_until drives a server to that step and notes the child, queue and semaphore on the way, so
// that the test can look for them afterwards. Two further tests cover programs that cannot run and
// a read that the host refuses without ending the run.
enum Step
{
	QUERY,
	REALTIME_INIT,
	REALTIME_FRAGMENT,
	NONREALTIME_NEGOTIATE,
	NONREALTIME_RUN,
	CLOSE
};

struct FaultCase
{
	const char *fault;
	Step step;
	// The message the host prints names this.
	const char *reported;
};

// The exit statuses are those the plug-in passes to _exit for each fault; signals 11 and 6 are
// SIGSEGV and SIGABRT. A start fault strikes before the program reads a message, a query fault
// after the first question.
const FaultCase cases[] = {
	{ "exit_start", QUERY, "exited with status 3" },
	{ "hang_start", QUERY, "no answer in time" },
	{ "exit_query", QUERY, "exited with status 4" },
	{ "hang_query", QUERY, "no answer in time" },
	{ "garbage_query", QUERY, "query_plugin" },
	{ "unterminated_title", QUERY, "query_plugin" },
	{ "oversized_title", QUERY, "query_plugin" },
	{ "exit_init", REALTIME_INIT, "exited with status 5" },
	{ "crash_init", REALTIME_INIT, "killed by signal 11" },
	{ "hang_init", REALTIME_INIT, "no answer in time" },
	{ "exit_process", REALTIME_FRAGMENT, "exited with status 6" },
	{ "crash_process", REALTIME_FRAGMENT, "killed by signal 6" },
	{ "hang_process", REALTIME_FRAGMENT, "no answer in time" },
	{ "garbage_process", REALTIME_FRAGMENT, "handle_plugin_command" },
	{ "huge_buffers", NONREALTIME_NEGOTIATE, "buffers of" },
	{ "exit_run", NONREALTIME_RUN, "exited with status 7" },
	{ "exit_read", NONREALTIME_RUN, "exited with status 8" },
	{ "ignore_exit", CLOSE, "did not exit; killed" },
};

void PrintTo(const FaultCase &c, std::ostream *out) { *out << c.fault; }

class Faults : public testing::TestWithParam<FaultCase>
{
protected:
	// One second per limit keeps the hang cases short. The limits are static members, so the old
	// values are kept and put back for the tests that follow.
	void SetUp() override
	{
		saved_query = PluginServer::query_timeout;
		saved_reply = PluginServer::reply_timeout;
		saved_exit = PluginServer::exit_timeout;
		PluginServer::query_timeout = 1000;
		PluginServer::reply_timeout = 1000;
		PluginServer::exit_timeout = 1000;
	}

	void TearDown() override
	{
		PluginServer::query_timeout = saved_query;
		PluginServer::reply_timeout = saved_reply;
		PluginServer::exit_timeout = saved_exit;
		unsetenv("OSTREL_FAULT");
	}

	int64_t saved_query, saved_reply, saved_exit;
};

// Runs the conversation up to the step where the fault lies; returns the
// result of the operation at that step.
int run_until(PluginServer &server, Step step, std::vector<int> &queues,
			  std::vector<int> &semaphores, pid_t &child, PluginBuffer **in, PluginBuffer **out)
{
	if(step == QUERY) return server.query_plugin();
	server.audio = 1;
	if(server.open_plugin()) return -1;
	// Taken now because a fault in a later step makes the server drop the instance.
	child = server.get_pid();
	queues.push_back(server.get_command_queue_id());
	if(step == REALTIME_INIT || step == REALTIME_FRAGMENT)
	{
		server.attach_input_buffer(in, 1, 64, 64);
		server.attach_output_buffer(out, 1, 64, 64);
		int result = server.init_realtime(0);
		// Read even when init_realtime failed; semaphore_exists counts a negative id as gone.
		semaphores.push_back(server.get_semaphore_id());
		if(step == REALTIME_INIT || result) return result;
		server.arm_buffer(0, 0, 0, 0, 0);
		return server.process_realtime(64, 0, 64);
	}
	if(step == NONREALTIME_NEGOTIATE || step == NONREALTIME_RUN)
	{
		server.set_track(nullptr);
		int result = server.negotiate_buffers(64);
		if(step == NONREALTIME_NEGOTIATE || result) return result;
		server.set_range(0, 64);
		server.start_plugin();
		// A loop that ends well returns 1, which is turned into the 0 that means success at the
		// other steps.
		return server.plugin_server_loop() == 1 ? 0 : 1;
	}
	// Nonzero if closing failed or the instance still counts as running. ignore_exit expects 0:
	// having to kill the child is still a successful close.
	return server.close_plugin() || server.is_running();
}

TEST_P(Faults, HostReportsPromptlyAndLeavesNothingBehind)
{
	const FaultCase &test = GetParam();
	// Set before the server starts a program, as the child inherits the environment and reads the
	// variable once in main.
	setenv("OSTREL_FAULT", test.fault, 1);
	PluginBuffer in(64, 4), out(64, 4);
	PluginBuffer *in_ring[1] = { &in }, *out_ring[1] = { &out };
	// Comes after the two buffers, whose segments would otherwise show up as left behind.
	IpcSnapshot before = IpcSnapshot::take();
	std::vector<int> queues, semaphores;
	pid_t child = 0;

	auto started = std::chrono::steady_clock::now();
	PluginServer server(test_plugin("fault").c_str());
	testing::internal::CaptureStderr();
	int result = run_until(server, test.step, queues, semaphores, child, in_ring, out_ring);
	std::string reported = testing::internal::GetCapturedStderr();
	auto took = std::chrono::steady_clock::now() - started;

	if(test.step == CLOSE)
		EXPECT_EQ(result, 0);
	else
		EXPECT_NE(result, 0);
	EXPECT_FALSE(server.is_running());
	EXPECT_NE(reported.find(test.reported), std::string::npos) << reported;
	EXPECT_NE(reported.find("PluginServer::"), std::string::npos) << reported;
	// Bounded by the one-second limits of the test, with room for a slow
	// machine.
	EXPECT_LT(took, std::chrono::milliseconds(4000));
	// The pid stays 0 in the query cases, and kill(0, 0) would address the test's own process
	// group and succeed. A zombie still accepts signal 0, so the check also demands that the host
	// has reaped the child.
	if(child > 0)
	{
		EXPECT_NE(kill(child, 0), 0) << "the child still runs";
	}
	for(int id : queues) EXPECT_FALSE(queue_exists(id));
	for(int id : semaphores) EXPECT_FALSE(semaphore_exists(id));
	std::set<pid_t> children;
	if(child > 0) children.insert(child);
	EXPECT_EQ(IpcSnapshot::take(children).new_since(before), "");

	// The server can start the program again afterwards.
	unsetenv("OSTREL_FAULT");
	EXPECT_EQ(server.query_plugin(), 0);
	EXPECT_STREQ(server.title, "Fault");
}

INSTANTIATE_TEST_SUITE_P(Steps, Faults, testing::ValuesIn(cases),
						 [](const testing::TestParamInfo<FaultCase> &info) {
							 return std::string(info.param.fault);
						 });

// The script may be executed but names an interpreter that does not exist, so it cannot start.
// Neither file makes the scan itself fail: it still returns 0, with an empty list.
TEST(PluginServerStart, ProgramsThatCannotRunAreNotListed)
{
	std::string dir = testing_support::make_temp_dir("plugins");
	testing_support::write_file(dir + "/script.plugin", "#!/no/such/interpreter\n");
	chmod((dir + "/script.plugin").c_str(), 0755);
	testing_support::write_file(dir + "/data.plugin", "plain data\n");
	IpcSnapshot before = IpcSnapshot::take();
	testing::internal::CaptureStderr();
	ArrayList<PluginServer *> list;
	EXPECT_EQ(PluginServer::scan_directory(dir.c_str(), &list), 0);
	std::string reported = testing::internal::GetCapturedStderr();
	EXPECT_EQ(list.total, 0);
	EXPECT_NE(reported.find("could not be run"), std::string::npos) << reported;
	EXPECT_EQ(IpcSnapshot::take().new_since(before), "");
}

// The plug-in asks for 1 << 40 samples where 64 were negotiated. Unless the answer is 0 it then
// sends COMPLETED, and the loop ends with the ordinary 1.
TEST(PluginServerStart, OverreadIsRefusedAndTheRunGoesOn)
{
	setenv("OSTREL_FAULT", "overread", 1);
	PluginServer server(test_plugin("fault").c_str());
	server.audio = 1;
	ASSERT_EQ(server.open_plugin(), 0);
	server.set_track(nullptr);
	ASSERT_EQ(server.negotiate_buffers(64), 0);
	server.start_plugin();
	testing::internal::CaptureStderr();
	EXPECT_EQ(server.plugin_server_loop(), 1);
	std::string reported = testing::internal::GetCapturedStderr();
	EXPECT_NE(reported.find("samples asked of buffers of 64"), std::string::npos) << reported;
	server.close_plugin();
	unsetenv("OSTREL_FAULT");
}

} // namespace
