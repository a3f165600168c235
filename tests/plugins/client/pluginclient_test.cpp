// The client library seen from a test host written straight over the
// queues: a real plug-in program (gain.plugin, built on the library) in a
// child process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gxkit/sema.h"
#include "testhome.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/plugin_protocol.h"

using namespace plugin_protocol;

namespace {

std::string plugin_path(const char *name)
{
	return std::string(OSTREL_TEST_PLUGIN_DIR) + "/" + name + ".plugin";
}

// A plug-in child with its command queue and, optionally, a GUI queue.
struct Child
{
	explicit Child(const char *name, bool with_gui = false)
		: queue(new Messages(HOST_READS, HOST_WRITES, -1))
	{
		if(with_gui) gui = new Messages(HOST_READS, HOST_WRITES, -1);
		std::string path = plugin_path(name);
		std::string id = std::to_string(queue->get_id());
		std::string gui_id = gui ? std::to_string(gui->get_id()) : "-1";
		pid = fork();
		if(pid == 0)
		{
			execl(path.c_str(), path.c_str(), id.c_str(), gui_id.c_str(), (char *)nullptr);
			_exit(127);
		}
	}

	~Child()
	{
		if(pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
		}
		delete queue;
		delete gui;
	}

	// Exit status once the child ends (after queue removal or EXIT_PLUGIN).
	int wait_exit()
	{
		int status = 0;
		waitpid(pid, &status, 0);
		pid = 0;
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	std::string ask_text(int code)
	{
		queue->write_message(code);
		char *text = queue->read_message_raw();
		return text ? text : "(failed)";
	}

	// The settings text and the report the test plug-in appends to it.
	std::string report() { return ask_text(SAVE_DATA); }

	Messages *queue;
	Messages *gui = nullptr;
	pid_t pid = 0;
};

float report_value(const std::string &report, const std::string &name)
{
	size_t at = report.find(" " + name + "=");
	return at == std::string::npos ? -999 : strtof(report.c_str() + at + name.size() + 2, nullptr);
}

// Serves INIT_REALTIME as a host would; returns the codes the plug-in sent.
std::vector<int> init_realtime(Child &child, Sema &sema, const BufferLayout &layout)
{
	std::vector<int> codes;
	child.queue->write_message(INIT_REALTIME);
	while(true)
	{
		int code = child.queue->read_message();
		codes.push_back(code);
		if(code == GET_GUI_STATUS)
			child.queue->write_message(GUI_OFF);
		else if(code == GET_SAMPLERATE)
			child.queue->write_message(44100);
		else if(code == GET_CPUS)
			child.queue->write_message(4);
		else if(code == GET_BUFFER_INFO)
		{
			BufferLayout sent = layout;
			sent.semaphore_id = sema.get_id();
			write_layout(*child.queue, sent);
		}
		else
			break;
	}
	return codes;
}

struct Fragment
{
	int64_t size;
	int64_t in_offset, in_slot, out_offset, out_slot;
	std::vector<AutomationPoint> points;
};

int process(Child &child, const Fragment &f)
{
	child.queue->write_message(PROCESS_REALTIME);
	child.queue->write_message(f.size, (int64_t)1000, (int64_t)0);
	child.queue->write_message(f.in_offset, f.in_slot);
	child.queue->write_message(f.out_offset, f.out_slot);
	write_points(*child.queue, f.points);
	return child.queue->read_message();
}

TEST(PluginClient, AnswersQuestionsAndPassesUnknownCodesOn)
{
	Child child("gain");
	EXPECT_EQ(child.ask_text(GET_TITLE), "Gain");
	EXPECT_EQ(child.ask_text(GET_REALTIME), "1");
	EXPECT_EQ(child.ask_text(GET_AUDIO), "1");
	EXPECT_EQ(child.ask_text(GET_VIDEO), "0");
	EXPECT_EQ(child.ask_text(GET_SAMPLERATE), "-1");
	// 29.97 x 1000 with the fraction dropped, not rounded down to 29969.
	EXPECT_EQ(child.ask_text(GET_FRAMERATE), "29970");
	EXPECT_EQ(child.ask_text(99), "derived 99");
	EXPECT_EQ(child.ask_text(GET_MULTICHANNEL), "0");
	// Removing the queue ends the program normally.
	delete child.queue;
	child.queue = nullptr;
	EXPECT_EQ(child.wait_exit(), 0);
}

TEST(PluginClient, ArgumentsThatAreNoQueueIdsEndItWithAFailure)
{
	// QUEUE stands for a real command queue, so that only the GUI id is
	// wrong where the message says so.
	struct Case
	{
		const char *arguments;
		const char *message;
	} cases[] = {
		{ "abc -1", "not a command queue id: \"abc\"" },
		{ "12x -1", "not a command queue id: \"12x\"" },
		{ "'' -1", "not a command queue id: \"\"" },
		{ "' 5' -1", "not a command queue id: \" 5\"" },
		{ "+5 -1", "not a command queue id: \"+5\"" },
		{ "-1 -1", "not a command queue id: \"-1\"" },
		{ "2147483648 -1", "not a command queue id: \"2147483648\"" },
		{ "99999999999999999999 -1", "not a command queue id: \"99999999999999999999\"" },
		{ "QUEUE junk", "not a GUI queue id: \"junk\"" },
		{ "QUEUE -2", "not a GUI queue id: \"-2\"" },
		{ "QUEUE 7.5", "not a GUI queue id: \"7.5\"" },
	};
	for(const Case &test : cases)
	{
		SCOPED_TRACE(test.arguments);
		Messages host(HOST_READS, HOST_WRITES, -1);
		ASSERT_TRUE(host.is_valid());
		std::string arguments = test.arguments;
		if(arguments.rfind("QUEUE", 0) == 0) arguments.replace(0, 5, std::to_string(host.get_id()));
		std::string output = testing_support::command_output(plugin_path("gain") + " " + arguments +
															 " 2>&1; echo status $?");
		EXPECT_NE(output.find(std::string("PluginClient::plugin_init: ") + test.message),
				  std::string::npos)
			<< output;
		EXPECT_NE(output.find("status 1\n"), std::string::npos) << output;
		EXPECT_EQ(output.find(BANNER), std::string::npos) << output;
		// Nothing was said on the host's queue.
		struct msqid_ds info;
		ASSERT_EQ(msgctl(host.get_id(), IPC_STAT, &info), 0);
		EXPECT_EQ(info.msg_qnum, 0u);
	}
	// The largest id is still a number: a queue that is not there, as before.
	std::string output = testing_support::command_output(plugin_path("gain") +
														 " 2147483647 -1 2>&1; echo status $?");
	EXPECT_NE(output.find("PluginClient::plugin_init: no command queue 2147483647"),
			  std::string::npos)
		<< output;
}

TEST(PluginClient, ExitPluginCompletesAndEnds)
{
	Child child("gain");
	child.queue->write_message(EXIT_PLUGIN);
	EXPECT_EQ(child.queue->read_message(), COMPLETED);
	EXPECT_EQ(child.wait_exit(), 0);
}

TEST(PluginClient, RealtimeRingsSlotsAutomationAndRefusedFragments)
{
	Child child("gain");
	Sema sema(-1, 1);
	const int64_t units = 64;
	PluginBuffer in0(units, 4), in1(units, 4), out0(units, 4), out1(units, 4);
	for(PluginBuffer *b : { &in0, &in1 })
		for(int i = 0; i < units; i++) ((float *)b->get_data())[i] = i + (b == &in1 ? 1000 : 0);
	BufferLayout layout;
	layout.buffer_units = units;
	layout.in.push_back({ units, { in0.get_id(), in1.get_id() } });
	layout.out.push_back({ units, { out0.get_id(), out1.get_id() } });
	std::vector<int> codes = init_realtime(child, sema, layout);
	EXPECT_EQ(codes, (std::vector<int>{ GET_GUI_STATUS, GET_SAMPLERATE, GET_CPUS, GET_BUFFER_INFO,
										COMPLETED }));

	// Slot 1, offset 3 of both rings: the fragment lands there.
	ASSERT_EQ(process(child, { 10, 3, 1, 3, 1, {} }), COMPLETED);
	float *out = (float *)out1.get_data();
	for(int i = 0; i < 10; i++) EXPECT_EQ(out[3 + i], 1003 + i) << i;
	EXPECT_EQ(out[2], 0);
	EXPECT_EQ(out[13], 0);
	std::string report = child.report();
	EXPECT_EQ(report_value(report, "USED"), 0);
	EXPECT_EQ(report_value(report, "AUTO49"), 0);
	EXPECT_EQ(report_value(report, "SAME"), 0);
	EXPECT_EQ(report_value(report, "CPUS"), 4);

	// Points at 0 and 50: the value at 49 comes from the first.
	ASSERT_EQ(process(child, { 60, 0, 0, 0, 0, { { 0, 1.0f, 0.01f }, { 50, 2.0f, 0 } } }),
			  COMPLETED);
	report = child.report();
	EXPECT_EQ(report_value(report, "USED"), 1);
	EXPECT_FLOAT_EQ(report_value(report, "AUTO0"), 1.0f);
	EXPECT_FLOAT_EQ(report_value(report, "AUTO49"), 1.49f);
	EXPECT_FLOAT_EQ(report_value(report, "AUTO50"), 2.0f);

	// A fragment past its buffer's end, or in a slot the ring lacks, is
	// answered without being processed.
	memset(out0.get_data(), 0, units * 4);
	for(const Fragment &bad : { Fragment{ 10, 60, 0, 0, 0, {} }, Fragment{ 10, 0, 2, 0, 0, {} },
								Fragment{ 10, 0, 0, -1, 0, {} }, Fragment{ -5, 0, 0, 0, 0, {} } })
	{
		EXPECT_EQ(process(child, bad), COMPLETED);
		EXPECT_EQ(((float *)out0.get_data())[0], 0);
	}

	// The same segment in and out: processed in place.
	child.queue->write_message(RESTART_REALTIME);
	BufferLayout same;
	same.semaphore_id = sema.get_id();
	same.buffer_units = units;
	same.in.push_back({ units, { in0.get_id() } });
	same.out.push_back({ units, { in0.get_id() } });
	write_layout(*child.queue, same);
	ASSERT_EQ(process(child, { 4, 0, 0, 0, 0, {} }), COMPLETED);
	EXPECT_EQ(report_value(child.report(), "SAME"), 1);

	child.queue->write_message(REALTIME_STOP);
	child.queue->write_message(EXIT_PLUGIN);
	EXPECT_EQ(child.queue->read_message(), COMPLETED);
	EXPECT_EQ(child.wait_exit(), 0);
}

TEST(PluginClient, RingsThatClaimMoreThanTheirSegmentsAreNotAttached)
{
	// The child writes its messages to the stderr it was started with.
	testing::internal::CaptureStderr();
	std::string reported;
	{
		Child child("gain");
		Sema sema(-1, 1);
		PluginBuffer small(16, 4), out(64, 4);
		BufferLayout layout;
		layout.buffer_units = 64;
		layout.in.push_back({ 64, { small.get_id() } });
		layout.out.push_back({ 64, { out.get_id() } });
		init_realtime(child, sema, layout);
		EXPECT_EQ(process(child, { 32, 0, 0, 0, 0, {} }), COMPLETED);
		child.queue->write_message(EXIT_PLUGIN);
		child.wait_exit();
	}
	reported = testing::internal::GetCapturedStderr();
	EXPECT_NE(reported.find("refused"), std::string::npos) << reported;
	EXPECT_NE(reported.find("not processed"), std::string::npos) << reported;
}

TEST(PluginClient, GuiQueueTitleIsAskedAndCut)
{
	Child child("gain", true);
	// The first message on the GUI queue asks for the title.
	ASSERT_EQ(child.gui->read_message(), GET_GUI_TITLE);
	child.gui->write_message(std::string(3000, 't').c_str());
	// The window's first change arrives on the GUI queue.
	ASSERT_EQ(child.gui->read_message(), CONFIGURE_CHANGE);
	char *text = child.gui->read_message_raw();
	ASSERT_NE(text, nullptr);
	EXPECT_EQ(report_value(text, "TITLE"), 1023);
	// Exit closes the window: COMPLETED on both queues.
	child.queue->write_message(EXIT_PLUGIN);
	EXPECT_EQ(child.gui->read_message(), COMPLETED);
	EXPECT_EQ(child.queue->read_message(), COMPLETED);
	EXPECT_EQ(child.wait_exit(), 0);
}

TEST(PluginClient, NegotiatedBuffersAreCheckedAgainstTheirSegments)
{
	testing::internal::CaptureStderr();
	int code;
	{
		Child child("gain");
		PluginBuffer in(100, 4), out(100, 4);
		child.queue->write_message(NEGOTIATE_BUFFERS);
		child.queue->write_message((int64_t)1, (int64_t)100);
		int64_t out_size = 0, in_size = 0;
		EXPECT_EQ(child.queue->read_message(&out_size, &in_size), 0);
		EXPECT_EQ(out_size, 100);
		EXPECT_EQ(in_size, 100);
		// The output segment is claimed larger than it is.
		child.queue->write_message((int64_t)in.get_id(), (int64_t)400);
		child.queue->write_message((int64_t)out.get_id(), (int64_t)4000);
		child.queue->write_message(SET_RANGE);
		child.queue->write_message((int64_t)0, (int64_t)100);
		child.queue->write_message(START_PLUGIN);
		// Without buffers the run touches no shared memory; its requests
		// still come.
		while((code = child.queue->read_message()) == GET_CPUS) child.queue->write_message(1);
	}
	std::string reported = testing::internal::GetCapturedStderr();
	EXPECT_EQ(code, READ_SAMPLES);
	EXPECT_NE(reported.find("buffers refused"), std::string::npos) << reported;
}

} // namespace
