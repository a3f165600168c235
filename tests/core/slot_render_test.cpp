// Effect slots driving running copies of real plug-in programs for the
// nodes of a render pass, over real queues and shared memory.
#include "core/atrack.h"
#include "core/attachmentpoint.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/transition.h"
#include "headless_project.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginserver.h"
#include "render/virtualnode.h"

#ifndef OSTREL_TEST_PLUGIN_DIR
#define OSTREL_TEST_PLUGIN_DIR OSTREL_BINARY_DIR "/test-plugins"
#endif
#include "tests/render/pluginhost/ipc_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using testing_support::HeadlessProject;

namespace {

std::string plugin_path(const char *name)
{
	return std::string(OSTREL_BINARY_DIR) + "/test-plugins/" + name + ".plugin";
}

// The ids of every System V object of one kind on the machine.
std::set<int> ipc_ids(const char *table)
{
	std::set<int> ids;
	std::ifstream in(std::string("/proc/sysvipc/") + table);
	std::string line;
	std::getline(in, line);
	while(std::getline(in, line))
	{
		std::istringstream row(line);
		std::string key;
		int id;
		if(row >> key >> id) ids.insert(id);
	}
	return ids;
}

// Objects made since the snapshot and still there.  Other programs may run
// beside the test, so only objects whose ids the test saw are compared.
struct IpcObjects
{
	std::set<int> queues = ipc_ids("msg");
	std::set<int> segments = ipc_ids("shm");
	std::set<int> semaphores = ipc_ids("sem");
	std::vector<int> seen_queues, seen_semaphores;
	std::set<pid_t> children;
	IpcSnapshot before = IpcSnapshot::take();

	void note(PluginServer *copy)
	{
		children.insert(copy->get_pid());
		seen_queues.push_back(copy->get_command_queue_id());
		if(copy->get_semaphore_id() >= 0) seen_semaphores.push_back(copy->get_semaphore_id());
	}

	void expect_gone(const std::vector<int> &segment_ids)
	{
		std::set<int> now_queues = ipc_ids("msg"), now_segments = ipc_ids("shm"),
					  now_semaphores = ipc_ids("sem");
		for(int id : seen_queues)
			EXPECT_TRUE(!now_queues.count(id) || queues.count(id)) << "queue " << id;
		for(int id : seen_semaphores)
			EXPECT_TRUE(!now_semaphores.count(id) || semaphores.count(id)) << "semaphore " << id;
		for(int id : segment_ids)
			EXPECT_TRUE(!now_segments.count(id) || segments.count(id)) << "segment " << id;
		// Nor any queue or segment that this process or a copy's child made.
		EXPECT_EQ(IpcSnapshot::take(children).new_since(before), "");
	}
};

bool process_alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// The two test plug-ins; they outlive the project whose slots use them.
struct TestPlugins
{
	std::unique_ptr<PluginServer> gain =
		std::make_unique<PluginServer>(plugin_path("gain").c_str());
	std::unique_ptr<PluginServer> vgain =
		std::make_unique<PluginServer>(plugin_path("vgain").c_str());
	ArrayList<PluginServer *> plugindb;
};

// A project with the two test plug-ins in its plug-in list.
struct Project : TestPlugins, HeadlessProject
{
	Project()
	{
		EXPECT_EQ(gain->query_plugin(), 0);
		EXPECT_EQ(vgain->query_plugin(), 0);
		plugindb.append(gain.get());
		plugindb.append(vgain.get());
		mwindow.plugindb = &plugindb;
		mwindow.sample_rate = 44100;
		mwindow.frame_rate = 25;
		mwindow.track_w = 4;
		mwindow.track_h = 2;
	}

	// A slot of kind 1 on the named plug-in with the settings text.
	void set_up(AttachmentPoint &slot, const char *title, const char *settings)
	{
		slot.on = 1;
		slot.update(1, 1, 1, title, nullptr, nullptr);
		ASSERT_EQ(slot.attach(0), 0);
		ASSERT_NE(slot.plugin_server, nullptr);
		slot.get_configuration_change(settings);
	}
};

// Buffers of one node; freed with it.
struct Node
{
	std::vector<std::unique_ptr<PluginBuffer>> owned;
	std::unique_ptr<VirtualNode> node;

	// A ring of rings buffers of units, the same for input and output.
	static Node in_place(int rings, long units, int unit_bytes, long fragment)
	{
		Node n;
		PluginBuffer *ring[2] = {};
		for(int i = 0; i < rings; i++)
		{
			n.owned.push_back(std::make_unique<PluginBuffer>(units, unit_bytes));
			ring[i] = n.owned.back().get();
		}
		n.node = std::make_unique<VirtualNode>(ring, ring, units, fragment, rings, 1, 1);
		return n;
	}

	// A one-fragment input buffer of its own and a separate output buffer.
	static Node separate(long fragment, int unit_bytes)
	{
		Node n;
		n.owned.push_back(std::make_unique<PluginBuffer>(fragment, unit_bytes));
		n.owned.push_back(std::make_unique<PluginBuffer>(fragment, unit_bytes));
		PluginBuffer *in[1] = { n.owned[0].get() }, *out[1] = { n.owned[1].get() };
		n.node = std::make_unique<VirtualNode>(in, out, fragment, fragment, 1, 0, 0);
		return n;
	}

	float *samples(int side, int slot)
	{
		return (float *)(side ? node->buffer_out : node->buffer_in)[slot]->get_data();
	}
	unsigned char *bytes(int side, int slot)
	{
		return (side ? node->buffer_out : node->buffer_in)[slot]->get_data();
	}
	void note_segments(std::vector<int> &ids)
	{
		for(auto &b : owned) ids.push_back(b->get_id());
	}
};

// gain's output: input x gain + the automation value at the sample, with
// the sent points' six decimals.
float expected_sample(float in, float gain,
					  const std::vector<plugin_protocol::AutomationPoint> &points, int64_t i)
{
	float add = 0;
	for(const plugin_protocol::AutomationPoint &p : points)
		if(p.position <= i)
			add = (i - p.position) * std::stof(std::to_string(p.slope)) +
				  std::stof(std::to_string(p.intercept));
	return in * gain + add;
}

TEST(SlotRender, SingleChannelPluginRunsOneCopyPerNode)
{
	IpcObjects ipc;
	std::vector<int> segments;
	{
		Project project;
		project.mwindow.tracks->add_audio_track(0);
		FloatAutos *autos = project.mwindow.tracks->first->plugin_autos[0];
		autos->add_auto(100, 0.0f);
		autos->add_auto(300, 1.0f);

		AttachmentPoint slot(&project.mwindow);
		project.set_up(slot, "Gain", "<GAIN VALUE=2.000000>");
		const long units = 1024, fragment = 256;
		Node a = Node::in_place(2, units, 4, fragment);
		Node b = Node::separate(fragment, 4);
		a.note_segments(segments);
		b.note_segments(segments);
		for(int s = 0; s < 2; s++)
			for(long i = 0; i < units; i++) a.samples(0, s)[i] = 0.001f * (i % 300) - 0.1f * s;
		for(long i = 0; i < fragment; i++) b.samples(0, 0)[i] = -0.002f * i;

		EXPECT_EQ(slot.attach_virtual_plugin(a.node.get()), 0);
		EXPECT_EQ(slot.attach_virtual_plugin(b.node.get()), 0);
		EXPECT_EQ(slot.channel_counter, 1);
		EXPECT_EQ(slot.singlechannel(), 1);
		EXPECT_EQ(slot.multichannel_shared(1), 0);
		ASSERT_EQ(slot.render_init(0, 0), 0);
		EXPECT_EQ(slot.channel_counter, 0);
		EXPECT_EQ(slot.render_channels, 1);
		ASSERT_EQ(slot.render_nodes.total, 2);
		EXPECT_EQ(slot.new_nodes.total, 0);
		PluginServer *copy_a = a.node->plugin_server, *copy_b = b.node->plugin_server;
		ASSERT_NE(copy_a, nullptr);
		ASSERT_NE(copy_b, nullptr);
		ASSERT_NE(copy_a, copy_b);
		EXPECT_NE(copy_a, slot.plugin_server);
		EXPECT_TRUE(copy_a->is_running());
		EXPECT_TRUE(copy_b->is_running());
		EXPECT_NE(copy_a->get_pid(), copy_b->get_pid());
		pid_t pids[2] = { copy_a->get_pid(), copy_b->get_pid() };
		ipc.note(copy_a);
		ipc.note(copy_b);

		// Node a in place in ring slot 1 at an offset, without automation.
		std::vector<float> before(a.samples(0, 1), a.samples(0, 1) + units);
		ASSERT_EQ(slot.render_single(a.node.get(), 1, 1, 512, 512, fragment, 0, 10000, nullptr, 0),
				  0);
		int errors = 0;
		for(long i = 0; i < units; i++)
		{
			float want = i >= 512 && i < 512 + fragment ? before[i] * 2 : before[i];
			if(a.samples(0, 1)[i] != want) errors++;
		}
		EXPECT_EQ(errors, 0);

		// Node b from its own input into its output, with the slot's
		// automation; a settings change reaches the running copy.
		slot.get_configuration_change("<GAIN VALUE=0.500000>");
		ASSERT_EQ(slot.render_single(b.node.get(), 0, 0, 0, 0, fragment, 200, 10000, autos, 0), 0);
		PluginAutomation automation;
		plugin_automation_of(autos, automation);
		ASSERT_EQ(automation.keys.size(), 2u);
		EXPECT_EQ(automation.keys[1].position, 300);
		auto points = automation_points(automation, 200, fragment, 0);
		errors = 0;
		for(long i = 0; i < fragment; i++)
			if(b.samples(1, 0)[i] != expected_sample(b.samples(0, 0)[i], 0.5f, points, i)) errors++;
		EXPECT_EQ(errors, 0);
		EXPECT_NE(b.samples(1, 0)[fragment - 1], b.samples(0, 0)[fragment - 1] * 0.5f);

		// A window shown and hidden while the pass runs leaves the copies
		// able to process.
		slot.set_show(1);
		for(PluginServer *copy : { copy_a, copy_b })
			EXPECT_NE(std::string(copy->save_data()).find(" GUI=1 "), std::string::npos);
		slot.set_show(0);
		EXPECT_NE(std::string(copy_a->save_data()).find(" GUI=0 "), std::string::npos);
		ASSERT_EQ(slot.render_single(b.node.get(), 0, 0, 0, 0, fragment, 0, 10000, nullptr, 0), 0);
		EXPECT_EQ(b.samples(1, 0)[7], b.samples(0, 0)[7] * 0.5f);

		// Stopping ends both copies and clears the nodes.
		EXPECT_EQ(slot.render_stop(1), 0);
		EXPECT_TRUE(process_alive(pids[0]));
		EXPECT_EQ(slot.render_stop(0), 0);
		EXPECT_EQ(a.node->plugin_server, nullptr);
		EXPECT_EQ(b.node->plugin_server, nullptr);
		EXPECT_EQ(slot.render_nodes.total, 0);
		EXPECT_FALSE(process_alive(pids[0]));
		EXPECT_FALSE(process_alive(pids[1]));
		EXPECT_FALSE(slot.plugin_server->is_running());
	}
	ipc.expect_gone(segments);
}

// Three video nodes through one multichannel copy: it processes once, when
// the last node's call finds no rendered mark.
TEST(SlotRender, SharedMultichannelPluginProcessesOncePerFragment)
{
	IpcObjects ipc;
	std::vector<int> segments;
	{
		Project project;
		AttachmentPoint slot(&project.mwindow);
		project.set_up(slot, "Video Gain", "<GAIN VALUE=1.500000>");
		const int w = 4, h = 2;
		const long frame_bytes = w * h * 4, frames = 3;
		std::vector<Node> nodes;
		for(int n = 0; n < 3; n++)
		{
			nodes.push_back(n == 2 ? Node::separate(1, frame_bytes)
								   : Node::in_place(n + 1, frames, frame_bytes, 1));
			nodes.back().note_segments(segments);
			for(long i = 0; i < frame_bytes * nodes.back().node->buffer_in[0]->get_units(); i++)
				nodes.back().bytes(0, 0)[i] = (i * 7 + n * 13) % 160;
		}
		for(int n = 0; n < 3; n++)
		{
			EXPECT_EQ(slot.multichannel_shared(1), n > 0);
			EXPECT_EQ(slot.attach_virtual_plugin(nodes[n].node.get()), n);
		}
		EXPECT_EQ(slot.singlechannel(), 0);
		// The sorter waits until every node of the slot was visited.
		EXPECT_EQ(slot.sort(nodes[0].node.get()), 1);
		for(auto &n : nodes) n.node->sort_visited = 1;
		EXPECT_EQ(slot.sort(nodes[0].node.get()), 0);

		ASSERT_EQ(slot.render_init(0, 0), 0);
		EXPECT_EQ(slot.render_channels, 3);
		EXPECT_EQ(slot.multichannel_shared(0), 1);
		PluginServer *shared = nodes[0].node->plugin_server;
		ASSERT_NE(shared, nullptr);
		for(auto &n : nodes) EXPECT_EQ(n.node->plugin_server, shared);
		ASSERT_TRUE(shared->is_running());
		pid_t pid = shared->get_pid();
		ipc.note(shared);

		std::vector<std::vector<unsigned char>> inputs;
		for(auto &n : nodes)
		{
			n.node->sorted = 1;
			inputs.emplace_back(n.bytes(0, 0), n.bytes(0, 0) + frame_bytes);
		}
		// Frame 0 of each node: the first two calls only arm their channel.
		for(int n = 0; n < 3; n++)
		{
			nodes[n].node->sorted = 0;
			ASSERT_EQ(slot.render(0, 0, 0, 0, 1, n, 0, 100, nullptr, nullptr, nullptr, 0), 0);
			if(n < 2)
			{
				EXPECT_EQ(nodes[n].bytes(1, 0)[1], inputs[n][1]) << n;
				EXPECT_EQ(nodes[n].node->sorted, 0);
			}
		}
		for(int n = 0; n < 3; n++)
		{
			EXPECT_EQ(nodes[n].node->sorted, 1);
			int errors = 0;
			for(long i = 0; i < frame_bytes; i++)
			{
				unsigned char want = i % 4 == 3
										 ? inputs[n][i]
										 : (unsigned char)std::min(255.0f, inputs[n][i] * 1.5f);
				if(nodes[n].bytes(1, 0)[i] != want) errors++;
			}
			EXPECT_EQ(errors, 0) << "node " << n;
		}

		// A settings change reaches the shared copy.
		slot.get_configuration_change("<GAIN VALUE=1.250000>");
		EXPECT_EQ(std::string(shared->save_data()).rfind("<GAIN VALUE=1.250000>", 0), 0u);

		// A rebuilt console with as many nodes takes the running copy over.
		std::vector<Node> rebuilt;
		for(int n = 0; n < 3; n++)
		{
			rebuilt.push_back(Node::in_place(1, frames, frame_bytes, 1));
			rebuilt.back().note_segments(segments);
			memset(rebuilt.back().bytes(0, 0), 100, frames * frame_bytes);
			EXPECT_EQ(slot.attach_virtual_plugin(rebuilt.back().node.get()), n);
		}
		EXPECT_EQ(slot.render_stop(1), 0);
		ASSERT_EQ(slot.render_init(0, 1), 0);
		ASSERT_EQ(slot.render_nodes.total, 3);
		for(auto &n : rebuilt) EXPECT_EQ(n.node->plugin_server, shared);
		EXPECT_EQ(shared->get_pid(), pid);
		EXPECT_TRUE(process_alive(pid));
		for(auto &n : rebuilt) n.node->sorted = 1;
		for(int n = 0; n < 3; n++)
		{
			rebuilt[n].node->sorted = 0;
			ASSERT_EQ(slot.render(0, 0, 0, 2, 1, n, 5, 100, nullptr, nullptr, nullptr, 0), 0);
			if(n < 2)
			{
				EXPECT_EQ(rebuilt[n].bytes(1, 0)[2 * frame_bytes], 100);
			}
		}
		// Processed at the third call: frame 0 of each ring, 100 x 1.25, lands
		// in frame 2.
		for(auto &n : rebuilt)
		{
			EXPECT_EQ(n.bytes(1, 0)[2 * frame_bytes], 125);
			EXPECT_EQ(n.bytes(1, 0)[2 * frame_bytes + 3], 100);
			EXPECT_EQ(n.bytes(1, 0)[0], 100);
		}

		// Rebuilt with fewer nodes: a new copy replaces the old one.
		Node alone = Node::in_place(1, frames, frame_bytes, 1);
		alone.note_segments(segments);
		slot.attach_virtual_plugin(alone.node.get());
		ASSERT_EQ(slot.render_init(0, 1), 0);
		ASSERT_NE(alone.node->plugin_server, nullptr);
		EXPECT_NE(alone.node->plugin_server->get_pid(), pid);
		EXPECT_FALSE(process_alive(pid));
		for(auto &n : rebuilt) EXPECT_EQ(n.node->plugin_server, nullptr);
		EXPECT_EQ(slot.render_channels, 1);
		ipc.note(alone.node->plugin_server);
		pid = alone.node->plugin_server->get_pid();

		// A console without nodes of the slot stops the pass.
		ASSERT_EQ(slot.render_init(0, 1), 0);
		EXPECT_EQ(alone.node->plugin_server, nullptr);
		EXPECT_FALSE(process_alive(pid));
	}
	ipc.expect_gone(segments);
}

// A slot whose plug-in is missing renders as bypassed and starts nothing.
TEST(SlotRender, MissingPluginPassesTheSignalThrough)
{
	Project project;
	AttachmentPoint slot(&project.mwindow);
	slot.on = 1;
	slot.update(1, 1, 1, "Not Installed", nullptr, nullptr);
	EXPECT_EQ(slot.attach(0), 1);
	ASSERT_TRUE(slot.is_unresolved());
	Node in_place = Node::in_place(1, 64, 4, 64);
	Node separate = Node::separate(64, 4);
	for(long i = 0; i < 64; i++)
	{
		in_place.samples(0, 0)[i] = i * 0.25f;
		separate.samples(0, 0)[i] = -i * 0.5f;
		separate.samples(1, 0)[i] = 9;
	}
	EXPECT_EQ(slot.attach_virtual_plugin(in_place.node.get()), 0);
	EXPECT_EQ(slot.attach_virtual_plugin(separate.node.get()), 0);
	EXPECT_EQ(slot.singlechannel(), 0);
	EXPECT_EQ(slot.multichannel_shared(1), 0);
	ASSERT_EQ(slot.render_init(0, 0), 0);
	EXPECT_EQ(in_place.node->plugin_server, nullptr);
	// The lists follow the console even though nothing runs.
	EXPECT_EQ(slot.new_nodes.total, 0);
	EXPECT_EQ(slot.render_nodes.total, 2);
	EXPECT_EQ(slot.render_channels, 0);
	EXPECT_EQ(slot.render_single(in_place.node.get(), 0, 0, 8, 8, 16, 0, 64, nullptr, 0), 0);
	EXPECT_EQ(slot.render_single(separate.node.get(), 0, 0, 0, 0, 64, 0, 64, nullptr, 0), 0);
	int errors = 0;
	for(long i = 0; i < 64; i++)
	{
		if(in_place.samples(0, 0)[i] != i * 0.25f) errors++;
		if(separate.samples(1, 0)[i] != -i * 0.5f) errors++;
	}
	EXPECT_EQ(errors, 0);
	// Offsets past the buffers are refused, not copied.
	EXPECT_EQ(slot.render_single(separate.node.get(), 0, 0, 60, 0, 16, 0, 64, nullptr, 0), 0);
	EXPECT_EQ(separate.samples(1, 0)[0], 0.0f);
	EXPECT_EQ(slot.render_stop(0), 0);
	EXPECT_EQ(slot.render_nodes.total, 0);
}

// A slot that was off in a pass starts its copies when it is on in the
// rebuilt one, even with as many nodes.
TEST(SlotRender, SlotTurnedOnBetweenPassesStartsItsCopies)
{
	Project project;
	AttachmentPoint slot(&project.mwindow);
	project.set_up(slot, "Gain", "<GAIN VALUE=2.000000>");
	slot.on = 0;
	Node node = Node::in_place(1, 16, 4, 16);
	EXPECT_EQ(slot.attach_virtual_plugin(node.node.get()), 0);
	EXPECT_EQ(slot.channel_counter, 0);
	ASSERT_EQ(slot.render_init(0, 0), 0);
	EXPECT_EQ(node.node->plugin_server, nullptr);
	slot.on = 1;
	EXPECT_EQ(slot.attach_virtual_plugin(node.node.get()), 0);
	ASSERT_EQ(slot.render_init(0, 1), 0);
	ASSERT_NE(node.node->plugin_server, nullptr);
	EXPECT_TRUE(node.node->plugin_server->is_running());
	for(long i = 0; i < 16; i++) node.samples(0, 0)[i] = i;
	ASSERT_EQ(slot.render_single(node.node.get(), 0, 0, 0, 0, 16, 0, 16, nullptr, 0), 0);
	EXPECT_EQ(node.samples(0, 0)[15], 30.0f);
	pid_t pid = node.node->plugin_server->get_pid();
	slot.detach(1);
	EXPECT_EQ(node.node->plugin_server, nullptr);
	EXPECT_FALSE(process_alive(pid));
}

// The tracks start and stop the running copies of their edits' transitions.
TEST(SlotRender, TracksStartAndStopTheirTransitions)
{
	IpcObjects ipc;
	std::vector<int> segments;
	{
		Project project;
		Tracks *tracks = project.mwindow.tracks;
		tracks->add_audio_track(0);
		tracks->add_video_track(0);
		Track *audio = tracks->first;
		Edit *edit = audio->edits->append_new_edit();
		edit->startproject = 0;
		edit->length = 1000;
		edit->transition = new Transition(&project.mwindow, edit, 1, 0);
		project.set_up(*edit->transition, "Gain", "<GAIN VALUE=3.000000>");
		Node node = Node::in_place(1, 32, 4, 32);
		node.note_segments(segments);
		for(long i = 0; i < 32; i++) node.samples(0, 0)[i] = i;
		edit->transition->attach_virtual_plugin(node.node.get());

		EXPECT_EQ(tracks->vrender_init(0, 10), 0);
		EXPECT_EQ(node.node->plugin_server, nullptr);
		EXPECT_EQ(tracks->arender_init(0, 0, 10), 0);
		EXPECT_EQ(audio->render_transition, edit->transition);
		ASSERT_NE(node.node->plugin_server, nullptr);
		pid_t pid = node.node->plugin_server->get_pid();
		ipc.note(node.node->plugin_server);
		ASSERT_EQ(
			edit->transition->render_single(node.node.get(), 0, 0, 0, 0, 32, 10, 1000, nullptr, 0),
			0);
		EXPECT_EQ(node.samples(1, 0)[5], 15.0f);

		EXPECT_EQ(tracks->arender_stop(1), 0);
		EXPECT_TRUE(process_alive(pid));
		EXPECT_EQ(tracks->vrender_stop(0), 0);
		EXPECT_TRUE(process_alive(pid));
		EXPECT_EQ(tracks->arender_stop(0), 0);
		EXPECT_FALSE(process_alive(pid));
		EXPECT_EQ(node.node->plugin_server, nullptr);

		// A copied transition has a proxy of its own and can run.
		Transition copy(edit->transition, edit);
		ASSERT_NE(copy.plugin_server, nullptr);
		EXPECT_NE(copy.plugin_server, edit->transition->plugin_server);
		EXPECT_FALSE(copy.is_unresolved());
		EXPECT_STREQ(copy.data, "<GAIN VALUE=3.000000>");

		// Outside the edit the track has no transition to render.
		EXPECT_EQ(tracks->arender_init(0, 0, 1500), 0);
		EXPECT_EQ(audio->render_transition, nullptr);
	}
	ipc.expect_gone(segments);
}

// Settings changes from the window thread while the render thread starts,
// uses and ends copies; a slot deleted during a pass ends its copies.
TEST(SlotRender, SettingsChangesDuringRebuiltPasses)
{
	IpcObjects ipc;
	std::vector<int> segments;
	std::vector<pid_t> pids;
	{
		Project project;
		auto slot = std::make_unique<AttachmentPoint>(&project.mwindow);
		project.set_up(*slot, "Gain", "<GAIN VALUE=2.000000>");
		const long fragment = 64;
		std::vector<Node> nodes;
		for(int n = 0; n < 2; n++)
		{
			nodes.push_back(Node::separate(fragment, 4));
			nodes.back().note_segments(segments);
			for(long i = 0; i < fragment; i++) nodes.back().samples(0, 0)[i] = i + n;
		}

		std::atomic<int> done{ 0 };
		std::thread window([&] {
			for(int i = 0; i < 400 && !done; i++)
			{
				slot->get_configuration_change("<GAIN VALUE=2.000000>");
				slot->set_show(i % 2);
			}
		});
		int errors = 0;
		for(int pass = 0; pass < 6; pass++)
		{
			// One node, then two: every pass starts new copies.
			int count = pass % 2 + 1;
			for(int n = 0; n < count; n++) slot->attach_virtual_plugin(nodes[n].node.get());
			slot->render_init(0, 1);
			for(int n = 0; n < count; n++)
			{
				ASSERT_NE(nodes[n].node->plugin_server, nullptr);
				pids.push_back(nodes[n].node->plugin_server->get_pid());
				ipc.note(nodes[n].node->plugin_server);
				for(int f = 0; f < 3; f++)
				{
					memset(nodes[n].samples(1, 0), 0, fragment * 4);
					if(slot->render_single(nodes[n].node.get(), 0, 0, 0, 0, fragment, f * fragment,
										   1000, nullptr, 0))
						errors++;
					for(long i = 0; i < fragment; i++)
						if(nodes[n].samples(1, 0)[i] != (i + n) * 2.0f) errors++;
				}
			}
		}
		done = 1;
		window.join();
		EXPECT_EQ(errors, 0);
		for(size_t i = 0; i + 2 < pids.size(); i++) EXPECT_FALSE(process_alive(pids[i])) << i;
		EXPECT_TRUE(process_alive(pids.back()));
		slot.reset();
		for(pid_t pid : pids) EXPECT_FALSE(process_alive(pid));
	}
	ipc.expect_gone(segments);
}

} // namespace
