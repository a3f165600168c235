#ifndef OSTREL_TEST_EFFECT_HOST_H
#define OSTREL_TEST_EFFECT_HOST_H

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/pluginhost/pluginserver.h"

#define OSTREL_TEST_PLUGIN_DIR OSTREL_EFFECT_DIR
#include "ipc_helpers.h"

using Pixel = std::array<unsigned char, 4>;

inline std::string effect_path(const char *name)
{
	return std::string(OSTREL_EFFECT_DIR) + "/" + name + ".plugin";
}

inline PluginHostSettings frame_project(int w, int h)
{
	PluginHostSettings project;
	project.sample_rate = 44100;
	project.frame_rate = 25;
	project.track_w = w;
	project.track_h = h;
	project.smp = 2;
	return project;
}

// A realtime video effect started by the plug-in server: frames of w x h go
// through it one fragment at a time, in a ring of shared memory, and no IPC
// object of the run is left once it is closed.
class VideoEffectRun
{
public:
	// in_place: one ring is both input and output, as a console does.
	VideoEffectRun(const char *name, int w, int h, int frames = 1, bool in_place = false)
		: w(w), h(h), frames(frames), queried(effect_path(name).c_str())
	{
		queried.set_settings(frame_project(w, h));
		EXPECT_EQ(queried.query_plugin(), 0);
		server = std::make_unique<PluginServer>(queried);
		in = new PluginBuffer(frames, frame_bytes());
		out = in_place ? in : new PluginBuffer(frames, frame_bytes());
		EXPECT_EQ(server->open_plugin(), 0);
		server->attach_input_buffer(&in, 1, frames, frames);
		server->attach_output_buffer(&out, 1, frames, frames);
		EXPECT_EQ(server->init_realtime(0), 0);
		pid = server->get_pid();
		queue = server->get_command_queue_id();
	}

	~VideoEffectRun()
	{
		server->realtime_stop();
		server->close_plugin();
		server.reset();
		int in_id = in->get_id(), out_id = out->get_id();
		if(out != in) delete out;
		delete in;
		EXPECT_FALSE(queue_exists(queue));
		EXPECT_FALSE(segment_exists(in_id));
		EXPECT_FALSE(segment_exists(out_id));
		EXPECT_EQ(IpcSnapshot::take({ pid }).new_since(before), "");
	}

	int64_t frame_bytes() const { return (int64_t)w * h * 4; }

	// Frame k of the fragment: pixels row by row.
	std::vector<std::vector<Pixel>> process(const std::vector<std::vector<Pixel>> &input,
											const PluginAutomation *automation = nullptr,
											int64_t position = 0)
	{
		int64_t count = input.size();
		for(int64_t k = 0; k < count; k++)
			memcpy(in->get_data() + k * frame_bytes(), input[k].data(), frame_bytes());
		server->arm_buffer(0, 0, 0, 0, 0);
		server->set_automation(automation, 0);
		EXPECT_EQ(server->process_realtime(count, position, count), 0);
		std::vector<std::vector<Pixel>> result(count, std::vector<Pixel>(w * h));
		for(int64_t k = 0; k < count; k++)
			memcpy(result[k].data(), out->get_data() + k * frame_bytes(), frame_bytes());
		return result;
	}

	std::vector<Pixel> process_one(const std::vector<Pixel> &frame,
								   const PluginAutomation *automation = nullptr)
	{
		return process({ frame }, automation)[0];
	}

	int w, h, frames;
	IpcSnapshot before = IpcSnapshot::take();
	PluginServer queried;
	std::unique_ptr<PluginServer> server;
	PluginBuffer *in, *out;
	pid_t pid = 0;
	int queue = -1;
};

inline std::string pixel_text(const Pixel &p)
{
	return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
		   std::to_string(p[3]);
}

#endif
