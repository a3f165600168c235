// The plugin server driving real plug-in programs built on the client
// library, over real queues and shared memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "gxkit/vframe.h"
#include "ipc_helpers.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "wait_until.h"

using namespace plugin_protocol;

namespace {

// Gives the tests the figures their checks count on: a frame of 8 x 6 at four bytes a pixel is 192
// bytes, 44100 is the rate a copy reports back, and one CPU shows up as CPUS=1 in the saved text.
PluginHostSettings small_project()
{
	PluginHostSettings project;
	project.sample_rate = 44100;
	project.frame_rate = 25;
	project.track_w = 8;
	project.track_h = 6;
	project.smp = 1;
	return project;
}

// A server of one test plug-in, queried, with the small project.
std::unique_ptr<PluginServer> queried(const char *name)
{
	auto server = std::make_unique<PluginServer>(test_plugin(name).c_str());
	// Set before any copy is made: the tests copy this server and expect the project's 44100 from
	// the copy.
	server->set_settings(small_project());
	// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and this function
	// has one to return.
	EXPECT_EQ(server->query_plugin(), 0);
	return server;
}

// Objects of one run: check that none is left once it is over.
struct RunObjects
{
	// Taken when the object is constructed, so a test declares its RunObjects before it creates
	// the buffers and programs it wants checked.
	IpcSnapshot before = IpcSnapshot::take();
	std::set<pid_t> children;
	std::vector<int> queues, semaphores, segments;

	// Reads the ids from a live server, so call it after opening and once the buffers are set up,
	// but before closing. Ids below zero mean the object does not exist and are skipped. The
	// command queue goes in first and the GUI queue second, and a later test relies on queues[1]
	// being the GUI queue.
	void note(PluginServer &server)
	{
		children.insert(server.get_pid());
		queues.push_back(server.get_command_queue_id());
		if(server.get_gui_queue_id() >= 0) queues.push_back(server.get_gui_queue_id());
		if(server.get_semaphore_id() >= 0) semaphores.push_back(server.get_semaphore_id());
		for(int i = 0; i < server.data_in.total; i++)
			segments.push_back(server.data_in.values[i]->get_id());
		for(int i = 0; i < server.data_out.total; i++)
			segments.push_back(server.data_out.values[i]->get_id());
	}

	// Call this last, after the servers are closed and the test's own buffers deleted, since
	// anything still alive counts as left behind.
	void expect_gone()
	{
		for(int id : queues) EXPECT_FALSE(queue_exists(id)) << "queue " << id;
		for(int id : semaphores) EXPECT_FALSE(semaphore_exists(id)) << "semaphore " << id;
		for(int id : segments) EXPECT_FALSE(segment_exists(id)) << "segment " << id;
		// The comparison with the first snapshot also catches objects that were never noted; an
		// empty string means nothing new remains.
		EXPECT_EQ(IpcSnapshot::take(children).new_since(before), "");
	}
};

TEST(PluginServer, ProgramWithoutQueuesPrintsTheBanner)
{
	// Without arguments, or with only one, the program prints its banner and ends with status 0.
	// With three it takes them as queue ids and must still end by itself.
	for(const char *arguments : { "", " 5", " 5 6 7" })
	{
		SCOPED_TRACE(arguments);
		// The shell's echo puts the exit status into the captured text, so one string shows both
		// what was printed and how the program ended.
		std::string output =
			testing_support::command_output(test_plugin("gain") + arguments + "; echo status $?");
		if(std::string(arguments) == " 5 6 7")
		{
			// Three arguments name queues; a queue that is not there ends it.
			EXPECT_NE(output.find("status 0"), std::string::npos);
			continue;
		}
		EXPECT_EQ(output, "This is a plugin for Ostrel.  Grow a mane.\nstatus 0\n");
	}
}

TEST(PluginServer, ScanFindsAndQueriesThePlugins)
{
	std::string dir = testing_support::make_temp_dir("plugins");
	// Links put the built programs into the scanned directory under the suffix the scan looks for,
	// without copying them.
	symlink(test_plugin("gain").c_str(), (dir + "/gain.plugin").c_str());
	symlink(test_plugin("vgain").c_str(), (dir + "/vgain.plugin").c_str());
	// This entry has the suffix and the execute bit but plain text inside, so only trying to use
	// it can show that it is no plug-in.
	testing_support::write_file(dir + "/broken.plugin", "not a program\n");
	chmod((dir + "/broken.plugin").c_str(), 0755);
	testing_support::write_file(dir + "/notes.txt", "");
	// A directory with the right suffix must be passed over as well.
	mkdir((dir + "/folder.plugin").c_str(), 0700);
	RunObjects objects;

	ArrayList<PluginServer *> list;
	ASSERT_EQ(PluginServer::scan_directory(dir.c_str(), &list), 0);
	// Of the five entries two are plug-ins. The table below is matched by index, so "gain" has to
	// come before "vgain" in the list.
	ASSERT_EQ(list.total, 2);
	struct Expect
	{
		const char *title;
		int realtime, audio, video, fileio, multichannel;
	} expected[] = { { "Gain", 1, 1, 0, 0, 0 }, { "Video Gain", 1, 0, 1, 0, 1 } };
	for(int i = 0; i < 2; i++)
	{
		PluginServer *server = list.values[i];
		EXPECT_STREQ(server->title, expected[i].title);
		EXPECT_EQ(server->realtime, expected[i].realtime);
		EXPECT_EQ(server->audio, expected[i].audio);
		EXPECT_EQ(server->video, expected[i].video);
		EXPECT_EQ(server->fileio, expected[i].fileio);
		EXPECT_EQ(server->multichannel, expected[i].multichannel);
		EXPECT_FALSE(server->is_running());
		// The scan hands its servers to the caller, which has to delete them.
		delete server;
	}
	EXPECT_EQ(PluginServer::scan_directory((dir + "/missing").c_str(), &list), 1);
	objects.expect_gone();
}

TEST(PluginServer, RunningProgramAnswersItsFlagsAndTitleIntoTheGivenSize)
{
	struct Expect
	{
		const char *name;
		const char *title;
		int realtime, audio, video, fileio, multichannel;
	} expected[] = { { "gain", "Gain", 1, 1, 0, 0, 0 }, { "vgain", "Video Gain", 1, 0, 1, 0, 1 } };
	for(const Expect &plugin : expected)
	{
		SCOPED_TRACE(plugin.name);
		auto server = queried(plugin.name);
		char title[32];
		// The filler makes any write visible: while the program is not running, the first byte
		// must stay '#'.
		memset(title, '#', sizeof(title));
		// Not running: nothing is asked and nothing written.
		EXPECT_EQ(server->get_title(title, sizeof(title)), 0);
		EXPECT_EQ(title[0], '#');
		EXPECT_EQ(server->get_realtime(), 0);
		ASSERT_EQ(server->open_plugin(), 0);
		EXPECT_EQ(server->get_realtime(), plugin.realtime);
		EXPECT_EQ(server->get_audio(), plugin.audio);
		EXPECT_EQ(server->get_video(), plugin.video);
		EXPECT_EQ(server->get_fileio(), plugin.fileio);
		EXPECT_EQ(server->get_multichannel(), plugin.multichannel);
		EXPECT_EQ(server->get_title(title, sizeof(title)), 0);
		EXPECT_STREQ(title, plugin.title);
		memset(title, '#', sizeof(title));
		testing::internal::CaptureStderr();
		// Three bytes hold two characters and the terminator, so "Gain" arrives as "Ga". The call
		// returns 1 and says so on stderr, and the byte after the given size must keep its '#'.
		EXPECT_EQ(server->get_title(title, 3), 1);
		std::string said = testing::internal::GetCapturedStderr();
		EXPECT_NE(said.find("cut to 2"), std::string::npos) << said;
		// The string is built with an explicit length so that the terminator takes part in the
		// comparison.
		EXPECT_EQ(std::string(title, 3), std::string(plugin.title, 2) + '\0');
		EXPECT_EQ(title[3], '#');
		// The conversation goes on after a cut.
		EXPECT_EQ(server->get_audio(), plugin.audio);
		server->close_plugin();
	}
}

TEST(PluginServer, CopiesRunTheirOwnChild)
{
	auto server = queried("gain");
	PluginServer first(*server), second(*server);
	ASSERT_EQ(first.open_plugin(), 0);
	ASSERT_EQ(second.open_plugin(), 0);
	EXPECT_NE(first.get_pid(), second.get_pid());
	EXPECT_NE(first.get_command_queue_id(), second.get_command_queue_id());
	EXPECT_STREQ(first.title, "Gain");
	EXPECT_EQ(first.get_samplerate(), 44100);
	EXPECT_FLOAT_EQ(first.get_framerate(), 44100 ? 25 : 0);
	first.close_plugin();
	// A second close of the same server must do no harm.
	first.close_plugin();
	EXPECT_FALSE(first.is_running());
	EXPECT_TRUE(second.is_running());
	// The server that was copied only answered the query; opening its copies must not start a
	// child for it.
	EXPECT_FALSE(server->is_running());
	second.close_plugin();
	// Closing a server that was never opened succeeds too.
	PluginServer never(*server);
	EXPECT_EQ(never.close_plugin(), 0);
}

TEST(PluginServer, ParametersOfAPluginWithoutADialog)
{
	auto server = queried("gain");
	PluginServer copy(*server);
	ASSERT_EQ(copy.open_plugin(), 0);
	copy.load_defaults();
	EXPECT_EQ(copy.get_parameters(), 0);
	// The program built as "gain" does not override get_samplerate, and the answer is the
	// project's rate.
	EXPECT_EQ(copy.get_samplerate(), 44100);
	copy.save_defaults();
	EXPECT_TRUE(copy.is_running());
	copy.close_plugin();
}

// The project runs at 25 frames a second, so 29.97 can only come from the program's own
// get_framerate.
TEST(PluginServer, VideoPluginAnswersItsFrameRateInThousandths)
{
	auto server = queried("vgain");
	PluginServer copy(*server);
	ASSERT_EQ(copy.open_plugin(), 0);
	// 29.97 x 1000 with the fraction dropped.
	EXPECT_FLOAT_EQ(copy.get_framerate(), 29.97f);
	copy.close_plugin();
}

// Audio rings of two buffers; three fragments, one with automation.
TEST(PluginServer, RealtimeAudioOverRingsWithAutomation)
{
	auto queried_server = queried("gain");
	PluginServer server(*queried_server);
	RunObjects objects;
	const int64_t units = 4096;
	// Each unit is one float of four bytes.
	PluginBuffer *in_ring[2] = { new PluginBuffer(units, 4), new PluginBuffer(units, 4) };
	PluginBuffer *out_ring[2] = { new PluginBuffer(units, 4), new PluginBuffer(units, 4) };
	for(int b = 0; b < 2; b++)
	{
		// The second buffer rises twice as fast as the first, so reading from the wrong slot gives
		// wrong samples. At i = 100 the first holds -0.15 and the second -0.05.
		float *samples = (float *)in_ring[b]->get_data();
		for(int64_t i = 0; i < units; i++) samples[i] = (b + 1) * 0.001f * (i % 500) - 0.25f;
	}

	ASSERT_EQ(server.open_plugin(), 0);
	EXPECT_EQ(server.attach_input_buffer(in_ring, 2, units, units), 0);
	EXPECT_EQ(server.attach_output_buffer(out_ring, 2, units, units), 0);
	ASSERT_EQ(server.init_realtime(1), 0);
	objects.note(server);
	// Realtime scheduling lands on the child only (where it is allowed).
	int policy = sched_getscheduler(server.get_pid());
	// Run as root, the child must have SCHED_RR; an ordinary user may be refused and keep
	// SCHED_OTHER.
	EXPECT_TRUE(policy == SCHED_RR || (geteuid() != 0 && policy == SCHED_OTHER)) << policy;
	// Process id 0 means the caller, so this checks that the test itself kept normal scheduling.
	EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
	server.send_gui_status(0);
	// The text reaches the program's read_data, which takes 2 as the gain for all the fragments
	// below.
	server.get_configuration_change("<GAIN VALUE=2.000000>");

	PluginAutomation fade;
	// The automated fragment covers positions 500 to 2547, so the key at 1000 falls inside it, at
	// unit 500, and the slope has to change in the middle of the fragment.
	fade.keys = { { 0, 0.0f }, { 1000, 1.0f } };
	// The cases differ in slot and offset on both sides, so mixing up input and output shows. The
	// last one ends at 3072 + 1024 = 4096, exactly the end of the ring.
	struct Fragment
	{
		int64_t in_offset, out_offset;
		int in_slot, out_slot;
		int64_t size, position;
		bool automated;
	} fragments[] = { { 0, 100, 0, 1, 1024, 0, false },
					  { 512, 0, 1, 0, 2048, 500, true },
					  { 3072, 3072, 1, 1, 1024, 0, false } };
	for(const Fragment &f : fragments)
	{
		SCOPED_TRACE(f.size);
		// Cleared first, so that samples of an earlier fragment cannot pass for this one's result.
		memset(out_ring[f.out_slot]->get_data(), 0, units * 4);
		server.arm_buffer(0, f.in_offset, f.out_offset, f.in_slot, f.out_slot);
		// The null pointer also has to take away the fade of the fragment before, which the third
		// case checks.
		server.set_automation(f.automated ? &fade : nullptr, 0);
		ASSERT_EQ(server.process_realtime(100000, f.position, f.size), 0);
		float *in = (float *)in_ring[f.in_slot]->get_data() + f.in_offset;
		float *out = (float *)out_ring[f.out_slot]->get_data() + f.out_offset;
		std::vector<AutomationPoint> points = automation_points(fade, f.position, f.size, 0);
		int errors = 0;
		// For each unit the last point at or before it applies: with slope 0.001 and intercept 0.5
		// at unit 0, unit 200 gets 0.7. Slope and intercept go through to_string and stof to lose
		// the same digits as the sent text, because the samples are compared for exact equality.
		for(int64_t i = 0; i < f.size; i++)
		{
			float add = 0;
			if(f.automated)
			{
				// The sent points carry six decimals.
				for(const AutomationPoint &p : points)
					if(p.position <= i)
						add = (i - p.position) * std::stof(std::to_string(p.slope)) +
							  std::stof(std::to_string(p.intercept));
			}
			if(out[i] != in[i] * 2 + add) errors++;
		}
		EXPECT_EQ(errors, 0);
	}
	// Settings text as the plug-in reports it.
	EXPECT_EQ(std::string(server.save_data()).substr(0, 22), "<GAIN VALUE=2.000000> ");

	// A rebuilt console: the same rings swapped around.
	server.detach_buffers();
	// The former output ring now feeds the program. The gain of 2 is not sent again, so the check
	// below also shows that it survives the restart.
	server.attach_input_buffer(out_ring, 2, units, units);
	server.attach_output_buffer(in_ring, 2, units, units);
	ASSERT_EQ(server.restart_realtime(), 0);
	server.arm_buffer(0, 0, 0, 0, 0);
	server.set_automation(nullptr, 0);
	// Sample 10 was written by the second fragment from input sample 522: -0.206 x 2 plus a fade
	// of 0.51 gives about 0.098. The result should therefore be about 0.196, well apart from the
	// -0.24 that the target holds beforehand.
	float expected = ((float *)out_ring[0]->get_data())[10] * 2;
	ASSERT_EQ(server.process_realtime(1, 0, 16), 0);
	EXPECT_EQ(((float *)in_ring[0]->get_data())[10], expected);

	EXPECT_EQ(server.realtime_stop(), 0);
	EXPECT_EQ(server.close_plugin(), 0);
	for(PluginBuffer *buffer : { in_ring[0], in_ring[1], out_ring[0], out_ring[1] })
	{
		// The id has to be read before the delete, as expect_gone asks for it afterwards.
		objects.segments.push_back(buffer->get_id());
		delete buffer;
	}
	objects.expect_gone();
}

// Two channels of video through one multichannel instance, in place in one
// ring and across another, with automation per frame.
TEST(PluginServer, RealtimeVideoMultichannelPixelForPixel)
{
	auto queried_server = queried("vgain");
	PluginServer server(*queried_server);
	RunObjects objects;
	const int w = 8, h = 6;
	const int64_t frame_bytes = w * h * 4, frames = 3;
	PluginBuffer *ring_a[2] = { new PluginBuffer(frames, frame_bytes),
								new PluginBuffer(frames, frame_bytes) };
	PluginBuffer *ring_b_in[1] = { new PluginBuffer(frames, frame_bytes) };
	PluginBuffer *ring_b_out[1] = { new PluginBuffer(frames, frame_bytes) };
	// Bytes run from 0 to 199. At a gain of 1.5 the highest would reach 298, so the upper clamp is
	// exercised as well.
	auto fill = [&](PluginBuffer *buffer, int seed) {
		for(int64_t i = 0; i < frames * frame_bytes; i++)
			buffer->get_data()[i] = (i * 7 + seed) % 200;
	};
	fill(ring_a[1], 3);
	fill(ring_b_in[0], 11);
	// Channel 0 is processed in place, so its input is overwritten and the check needs this copy.
	std::vector<unsigned char> a_before(ring_a[1]->get_data(),
										ring_a[1]->get_data() + frames * frame_bytes);

	ASSERT_EQ(server.open_plugin(), 0);
	// The order of the calls gives the channels: the first input and output become channel 0, the
	// second ones channel 1.
	server.attach_input_buffer(ring_a, 2, frames, frames);
	server.attach_input_buffer(ring_b_in, 1, frames, frames);
	server.attach_output_buffer(ring_a, 2, frames, frames);
	server.attach_output_buffer(ring_b_out, 1, frames, frames);
	ASSERT_EQ(server.init_realtime(0), 0);
	objects.note(server);
	server.get_configuration_change("<GAIN VALUE=1.500000>");
	// Channel 0 reads and writes slot 1 from frame 1 on. Channel 1 reads from frame 0 but writes
	// from frame 1, so its two offsets cannot be swapped unnoticed.
	server.arm_buffer(0, 1, 1, 1, 1);
	server.arm_buffer(1, 0, 1, 0, 0);
	PluginAutomation ramp;
	ramp.keys = { { 10, 0.0f }, { 12, 20.0f } };
	server.set_automation(&ramp, 0);
	ASSERT_EQ(server.process_realtime(2, 10, 2), 0);

	// Counts the bytes that differ from the expected ones. Every fourth byte is alpha and stays as
	// it was; the others are scaled, shifted, clamped and cut to whole numbers, so 101 with an add
	// of 10 becomes 161.5 and is stored as 161.
	auto expect_frame = [&](const unsigned char *in, const unsigned char *out, float add) {
		int errors = 0;
		for(int64_t i = 0; i < frame_bytes; i++)
		{
			float value =
				(i % 4 == 3) ? in[i] : std::min(255.0f, std::max(0.0f, in[i] * 1.5f + add));
			if(out[i] != (unsigned char)value) errors++;
		}
		return errors;
	};
	// Frame k of the fragment gets the ramp's value at k: 0 and 10.
	for(int k = 0; k < 2; k++)
	{
		EXPECT_EQ(expect_frame(a_before.data() + (1 + k) * frame_bytes,
							   ring_a[1]->get_data() + (1 + k) * frame_bytes, k * 10.0f),
				  0);
		EXPECT_EQ(expect_frame(ring_b_in[0]->get_data() + k * frame_bytes,
							   ring_b_out[0]->get_data() + (1 + k) * frame_bytes, k * 10.0f),
				  0);
	}
	// The frame before the fragment is untouched.
	EXPECT_EQ(memcmp(a_before.data(), ring_a[1]->get_data(), frame_bytes), 0);

	// A fragment that does not fit its ring is refused before it is sent.
	server.arm_buffer(1, 2, 0, 0, 0);
	// Input offset 2 plus two frames needs four, and the ring has three. The refusal must leave
	// the program running.
	EXPECT_NE(server.process_realtime(2, 0, 2), 0);
	EXPECT_TRUE(server.is_running());

	server.realtime_stop();
	server.close_plugin();
	// These go before expect_gone, whose snapshot would otherwise report their segments.
	for(PluginBuffer *buffer : { ring_a[0], ring_a[1], ring_b_in[0], ring_b_out[0] }) delete buffer;
	objects.expect_gone();
}

TEST(PluginServer, OneChannelVideoClientGetsChannelZeroOnly)
{
	auto queried_server = queried("vgain1");
	EXPECT_EQ(queried_server->multichannel, 0);
	PluginServer server(*queried_server);
	const int64_t frame_bytes = 8 * 6 * 4;
	// Two channels are attached although the program takes one, each with a ring of a single
	// one-frame buffer.
	PluginBuffer *in[2][1] = { { new PluginBuffer(1, frame_bytes) },
							   { new PluginBuffer(1, frame_bytes) } };
	PluginBuffer *out[2][1] = { { new PluginBuffer(1, frame_bytes) },
								{ new PluginBuffer(1, frame_bytes) } };
	for(int c = 0; c < 2; c++) memset(in[c][0]->get_data(), 100, frame_bytes);
	ASSERT_EQ(server.open_plugin(), 0);
	for(int c = 0; c < 2; c++)
	{
		server.attach_input_buffer(in[c], 1, 1, 1);
		server.attach_output_buffer(out[c], 1, 1, 1);
	}
	ASSERT_EQ(server.init_realtime(0), 0);
	server.get_configuration_change("<GAIN VALUE=2.000000>");
	ASSERT_EQ(server.process_realtime(1, 0, 1), 0);
	// Colour doubles from 100 to 200 while alpha stays 100. The second channel's output still
	// reads 0, where a processed byte would be 200.
	EXPECT_EQ(out[0][0]->get_data()[0], 200);
	EXPECT_EQ(out[0][0]->get_data()[3], 100);
	EXPECT_EQ(out[1][0]->get_data()[0], 0);
	server.realtime_stop();
	server.close_plugin();
	for(int c = 0; c < 2; c++)
	{
		delete in[c][0];
		delete out[c][0];
	}
}

// Samples of track t at position p.
float track_sample(int track, int64_t position)
{
	// Repeats every 1000 positions: track 1 at position 1234 gives 0.5 + 0.0234. The range 1000 to
	// 1699 used below lies within one period, so no two of its samples are alike and a wrong order
	// shows.
	return track * 0.5f + (position % 1000) * 0.0001f;
}

// Plays the part of the project's tracks for non-realtime runs. Samples and pixels are computed
// from index and position alone, so a test can work out the expected input again without storing
// it.
class TestTracks : public PluginTrackSource
{
public:
	// The offset counts samples within the buffer, the position samples on the track.
	int render_samples(int index, Track *, PluginBuffer *buffer, int64_t offset, int64_t length,
					   int64_t position) override
	{
		float *samples = (float *)buffer->get_data() + offset;
		for(int64_t i = 0; i < length; i++) samples[i] = track_sample(index, position + i);
		calls++;
		return 0;
	}

	// Fills all four bytes of each pixel, alpha included, and wraps at 256. Byte 2 of frame 6 on
	// index 0 is 2 + 18 = 20.
	int render_frame(int index, Track *, VFrame *frame, PluginBuffer *, int64_t,
					 int64_t position) override
	{
		unsigned char *data = frame->get_data();
		for(int64_t i = 0; i < (int64_t)frame->get_w() * frame->get_h() * 4; i++)
			data[i] = (i + position * 3 + index * 50) % 256;
		calls++;
		return 0;
	}

	int calls = 0;
};

TEST(PluginServer, NonrealtimeAudioOverTwoTracks)
{
	auto queried_server = queried("gain");
	RunObjects objects;
	TestTracks tracks;
	// One instance per track, as a menu effect runs them.
	std::vector<std::unique_ptr<PluginServer>> servers;
	// Each instance needs its source, buffers, settings and range in place before start_plugin,
	// since the program then begins to ask for data.
	for(int t = 0; t < 2; t++)
	{
		servers.emplace_back(new PluginServer(*queried_server));
		PluginServer &server = *servers.back();
		server.set_track_source(&tracks);
		server.set_track(nullptr);
		ASSERT_EQ(server.open_plugin(), 0);
		server.load_defaults();
		ASSERT_EQ(server.negotiate_buffers(300), 0);
		server.get_configuration_change(t ? "<GAIN VALUE=3.000000>" : "<GAIN VALUE=1.000000>");
		server.set_range(1000, 1700);
		objects.note(server);
	}
	servers.back()->set_interactive();
	for(auto &server : servers) server->start_plugin();

	// A result of 0 means carry on, 1 that the program has completed, 2 that it wrote a chunk and
	// waits for the answer; below zero is an error.
	int64_t position = 1000, chunks = 0;
	bool completed = false;
	while(!completed)
	{
		// The count starts anew in each pass, which works because both programs make the same
		// requests in step. If only one wrote in a pass, its write would never be answered.
		int writes = 0;
		for(auto &server : servers)
		{
			int result = server->handle_plugin_command();
			ASSERT_GE(result, 0);
			if(result == 1) completed = true;
			if(result == 2) writes++;
		}
		if(writes == 2)
		{
			int64_t length = servers[0]->get_written_samples();
			// The chunks are 300, 300 and 100 long, as the last is cut at the end of the range.
			EXPECT_EQ(length, std::min<int64_t>(300, 1700 - position));
			for(int t = 0; t < 2; t++)
			{
				float *out = (float *)servers[t]->data_out.values[0]->get_data();
				int errors = 0;
				// Each chunk is reversed within itself, so the first output sample is the input at
				// 1299. Both instances expect index 0, because each has a single channel and so
				// asks for its own track as the first.
				for(int64_t i = 0; i < length; i++)
					if(out[i] != track_sample(0, position + length - 1 - i) * (t ? 3 : 1)) errors++;
				EXPECT_EQ(errors, 0);
			}
			// Answered only after the check, as the answer lets the programs go on to fill the
			// same buffers with the next chunk.
			for(auto &server : servers) server->send_write_result(0);
			position += length;
			chunks++;
		}
	}
	EXPECT_EQ(chunks, 3);
	EXPECT_EQ(position, 1700);
	for(auto &server : servers) server->close_plugin();
	objects.expect_gone();
}

// A second negotiation in one open replaces the first one's buffers: a run
// afterwards reads and writes whole frames of the new size.
TEST(PluginServer, ASecondNegotiationReplacesTheBuffers)
{
	auto queried_server = queried("vgain");
	RunObjects objects;
	TestTracks tracks;
	PluginServer server(*queried_server);
	server.set_track_source(&tracks);
	server.set_track(nullptr);
	ASSERT_EQ(server.open_plugin(), 0);
	ASSERT_EQ(server.negotiate_buffers(1), 0);
	// Remembered so that the test can see this segment removed by the second negotiation.
	const int first_in = server.data_in.values[0]->get_id();
	ASSERT_EQ(server.negotiate_buffers(3), 0);
	objects.note(server);
	ASSERT_EQ(server.data_in.total, 1);
	ASSERT_EQ(server.data_out.total, 1);
	// Room for three frames of 192 bytes each, 576 in all.
	EXPECT_EQ(server.data_in.values[0]->get_size(), 3 * 8 * 6 * 4);
	EXPECT_FALSE(segment_exists(first_in));
	server.set_range(5, 8);
	server.start_plugin();
	int result;
	// Serves the program's reads until it reports something other than 0, here its first write.
	while((result = server.handle_plugin_command()) == 0)
	{
	}
	ASSERT_EQ(result, 2);
	ASSERT_EQ(server.get_written_frames(), 3);
	unsigned char *out = server.data_out.values[0]->get_data();
	int errors = 0;
	for(int k = 0; k < 3; k++)
		for(int64_t i = 0; i < 8 * 6 * 4; i++)
		{
			// Frame k of the buffer is frame 5 + k of the track. No settings were sent, so the
			// gain is still 1 and colour is simply inverted: byte 2 of the second frame goes from
			// 20 to 235.
			int in = (i + (5 + k) * 3) % 256;
			int expected = i % 4 == 3 ? in : 255 - in;
			if(out[k * 8 * 6 * 4 + i] != expected) errors++;
		}
	EXPECT_EQ(errors, 0);
	// With 0 the program goes on; its range is used up, so the loop then returns 1 for completion.
	server.send_write_result(0);
	EXPECT_EQ(server.plugin_server_loop(), 1);
	server.close_plugin();
	objects.expect_gone();
}

TEST(PluginServer, NonrealtimeVideoAndAStopAfterTheFirstWrite)
{
	auto queried_server = queried("vgain");
	RunObjects objects;
	TestTracks tracks;
	PluginServer server(*queried_server);
	server.set_track_source(&tracks);
	server.set_track(nullptr);
	ASSERT_EQ(server.open_plugin(), 0);
	ASSERT_EQ(server.negotiate_buffers(2), 0);
	objects.note(server);
	EXPECT_EQ(server.data_in.values[0]->get_size(), 2 * 8 * 6 * 4);
	// Six frames at two per buffer would take three writes, so stopping at the first one leaves
	// work undone.
	server.set_range(5, 11);
	server.start_plugin();
	int result;
	while((result = server.handle_plugin_command()) == 0)
	{
	}
	ASSERT_EQ(result, 2);
	ASSERT_EQ(server.get_written_frames(), 2);
	unsigned char *out = server.data_out.values[0]->get_data();
	int errors = 0;
	for(int k = 0; k < 2; k++)
		for(int64_t i = 0; i < 8 * 6 * 4; i++)
		{
			int in = (i + (5 + k) * 3) % 256;
			int expected = i % 4 == 3 ? in : 255 - in;
			if(out[k * 8 * 6 * 4 + i] != expected) errors++;
		}
	EXPECT_EQ(errors, 0);
	// 1 stops the plug-in at its write; it completes.
	server.send_write_result(1);
	// A refused write makes process_chunks return early, and the host still sees an ordinary
	// completion.
	EXPECT_EQ(server.plugin_server_loop(), 1);
	server.close_plugin();
	objects.expect_gone();
}

// Records what the server reports about a settings window. The calls can arrive while the test is
// waiting, so the texts are kept under a lock and the closed flag is atomic.
class Owner : public PluginGUIOwner
{
public:
	void gui_configuration_change(const char *text) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		texts.push_back(text);
	}
	void gui_closed() override { closed = 1; }

	// Returns a copy, so the caller can look through the texts without holding the lock.
	std::vector<std::string> received()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return texts;
	}

	std::mutex mutex;
	std::vector<std::string> texts;
	std::atomic<int> closed{ 0 };
};

using testing_support::wait_until;

TEST(PluginServer, SettingsWindowInstanceClosedByItsUser)
{
	auto queried_server = queried("gain");
	RunObjects objects;
	Owner owner;
	PluginServer server(*queried_server);
	const char *title = "Audio 1: Gain\n";
	ASSERT_EQ(server.open_plugin(&owner, title), 0);
	objects.note(server);
	server.get_configuration_change("<GAIN VALUE=0.500000>");
	// The window's first change came on the GUI queue, with the title known.
	ASSERT_TRUE(wait_until([&] { return !owner.received().empty(); }));
	// The title has 13 visible characters and a newline, hence 14. Finding it in the very first
	// text shows that the title arrived before the window sent its settings.
	EXPECT_NE(owner.received()[0].find("TITLE=14 "), std::string::npos) << owner.received()[0];
	EXPECT_NE(std::string(server.save_data()).find("<GAIN VALUE=0.500000> TITLE=14 CPUS=1 GUI=0"),
			  std::string::npos);
	// The user closes the window: the host closes the instance.
	server.get_configuration_change("<GAIN VALUE=0.500000 CLOSE=1>");
	ASSERT_TRUE(wait_until([&] { return !server.is_running(); }));
	EXPECT_EQ(owner.closed, 1);
	server.close_plugin();
	// Index 1 is the GUI queue, which note stores after the command queue. It may outlast the
	// close for a moment.
	EXPECT_TRUE(wait_until([&] { return !queue_exists(objects.queues[1]); }));
	objects.expect_gone();
}

TEST(PluginServer, SettingsWindowInstanceClosedByTheHost)
{
	auto queried_server = queried("gain");
	RunObjects objects;
	Owner owner;
	{
		// The inner block destroys the server before expect_gone looks for leftovers.
		PluginServer server(*queried_server);
		ASSERT_EQ(server.open_plugin(&owner, "Ostrel: Gain"), 0);
		objects.note(server);
		server.set_string("Audio 2: Gain\n");
		// The opening title is 12 characters long and the new one 14, so this proves that the
		// program took the change.
		EXPECT_NE(std::string(server.save_data()).find("TITLE=14 "), std::string::npos);
		server.close_plugin();
		// A close by the host is not reported to the owner as one by the user.
		EXPECT_EQ(owner.closed, 0);
	}
	objects.expect_gone();
}

// Gone, or a zombie that nobody reaps (an orphan whose new parent does not).
bool process_ended(pid_t pid)
{
	// An empty text means that there is no such process any more.
	std::string stat = testing_support::read_file("/proc/" + std::to_string(pid) + "/stat");
	// The program name stands in brackets and may itself contain brackets or spaces, so the search
	// runs from the end. The state letter follows the last one, Z for a zombie.
	size_t end = stat.rfind(')');
	return stat.empty() || (end != std::string::npos && stat.compare(end, 4, ") Z ") == 0);
}

TEST(PluginServer, AKilledEditorTakesItsPluginsAndQueuesWithIt)
{
	int report[2];
	ASSERT_EQ(pipe(report), 0);
	// Flushed before the fork, as text still buffered would be copied into the child and could be
	// printed twice.
	fflush(stdout);
	fflush(stderr);
	pid_t editor = fork();
	if(editor == 0)
	{
		// A stand-in editor with one running instance, killed outright.
		PluginServer server(test_plugin("gain").c_str());
		// Stays at -1 if the open fails, which the parent's check for a positive process id then
		// catches.
		int values[2] = { -1, -1 };
		if(server.open_plugin() == 0)
		{
			values[0] = server.get_pid();
			values[1] = server.get_command_queue_id();
			// An answer: the program runs its command loop.
			server.audio = 1;
			// This server was given no project settings, and 48000 is what it is expected to
			// answer without them.
			if(server.get_samplerate() != 48000) values[0] = -1;
		}
		if(write(report[1], values, sizeof(values)) < 0) _exit(1);
		// Keeps the instance open until the kill arrives. The _exit after it would skip the
		// destructors and the rest of the test run.
		pause();
		_exit(0);
	}
	// While the parent holds its own writing end, a read could wait forever for a child that died
	// without reporting.
	close(report[1]);
	int values[2] = { -1, -1 };
	ASSERT_EQ(read(report[0], values, sizeof(values)), (ssize_t)sizeof(values));
	close(report[0]);
	ASSERT_GT(values[0], 0);
	// SIGKILL cannot be caught, so no cleanup of the editor runs and the plug-in's side has to do
	// it all.
	kill(editor, SIGKILL);
	waitpid(editor, nullptr, 0);
	// The plug-in ends, and its registry removes the editor's queue.
	EXPECT_TRUE(wait_until([&] { return process_ended(values[0]); }));
	EXPECT_TRUE(wait_until([&] { return !queue_exists(values[1]); }));
}

} // namespace
