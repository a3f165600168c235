// The file-format proxy before and after its program runs: idle answers
// come at once without a conversation, and a header check starts and ends
// the program with nothing left behind.

#include "gxkit/vframe.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginioserver.h"
#include "testhome.h"
#include "tests/plugins/client/rawio_format.h"
#include "tests/render/pluginhost/ipc_helpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Checks PluginIOServer as a copy of a server that has already been queried. The first test never
// opens it and compares what its calls return with a table of idle values. The second opens a new
// instance for a readable file and another for a damaged one, asks for a header check and closes
// it, with the IPC objects compared before and after both rounds.
TEST(PluginIOServer, IdleInstanceAnswersAtOnce)
{
	PluginServer queried(test_plugin("rawio").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	PluginIOServer io(queried);
	ASSERT_FALSE(io.is_running());
	PluginBuffer buffer(64, 4);
	VFrame frame(buffer.get_data(), 4, 4, VFRAME_VPIXEL, -1);
	const struct
	{
		const char *name;
		std::function<int64_t()> call;
		// No single value means idle: positions and the video length give -1, the audio length 0,
		// and sample and frame transfers 1. The pointer from get_frame is turned into 0 for null.
		int64_t idle;
	} cases[] = {
		{ "check_header", [&] { return io.check_header("/nowhere"); }, 0 },
		{ "close_file", [&] { return io.close_file(); }, 0 },
		{ "get_audio_length", [&] { return io.get_audio_length(); }, 0 },
		{ "get_video_length", [&] { return io.get_video_length(); }, -1 },
		{ "seek_end", [&] { return io.seek_end(); }, -1 },
		{ "seek_start", [&] { return io.seek_start(); }, -1 },
		{ "get_video_position", [&] { return io.get_video_position(); }, -1 },
		{ "get_audio_position", [&] { return io.get_audio_position(); }, -1 },
		{ "set_video_position", [&] { return io.set_video_position(3); }, 1 },
		{ "set_audio_position", [&] { return io.set_audio_position(3); }, 1 },
		{ "set_channel", [&] { return io.set_channel(0); }, 1 },
		{ "set_layer", [&] { return io.set_layer(0); }, 1 },
		{ "read_samples", [&] { return io.read_samples(&buffer, 0, 16, 0, 0, 0, 0); }, 1 },
		{ "read_frame",
		  [&] { return io.read_frame(&frame, &buffer, 0, 0, 0, 4, 4, 0, 0, 4, 4, 0, 0, 0, 0); },
		  1 },
		{ "get_frame", [&] { return (int64_t)(io.read_frame(0, 0) != nullptr); }, 0 },
		{ "read_raw_frame_possible", [&] { return io.read_raw_frame_possible(); }, 1 },
		{ "set_cpus", [&] { return io.set_cpus(2); }, 0 },
		{ "test_render_strategy 2", [&] { return io.test_render_strategy(2); }, 1 },
		{ "test_render_strategy 4", [&] { return io.test_render_strategy(4); }, 1 },
		{ "write_samples", [&] { return io.write_samples(nullptr, &buffer, 0, 16, 16); }, 1 },
		{ "write_frame", [&] { return io.write_frame(&frame, &buffer, 0, 0, 0); }, 1 },
	};
	for(const auto &c : cases) EXPECT_EQ(c.call(), c.idle) << c.name;
}

TEST(PluginIOServer, HeaderCheckAnswersForTheFileAndLeavesNothing)
{
	PluginServer queried(test_plugin("rawio").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	EXPECT_EQ(queried.fileio, 1);
	EXPECT_STREQ(queried.title, "Raw IO");

	const std::string dir = testing_support::make_temp_dir("iocheck");
	rawio::Media media;
	testing_support::write_file(dir + "/good", rawio::encode(media));
	testing_support::write_file(dir + "/bad", "OSTRAWIO but short");
	// Taken after the query, so that only the two rounds below are measured.
	const IpcSnapshot before = IpcSnapshot::take();
	for(const auto &[name, reads] : { std::pair{ "good", 1 }, std::pair{ "bad", 0 } })
	{
		// A new instance for each file, so the bad one meets a program that has seen no other.
		PluginIOServer io(queried);
		ASSERT_EQ(io.open_plugin(), 0);
		EXPECT_EQ(io.check_header((dir + "/" + name).c_str()), reads) << name;
		// The program still answers after the check.
		EXPECT_EQ(io.test_render_strategy(2), 0) << name;
		EXPECT_EQ(io.close_plugin(), 0);
	}
	EXPECT_EQ(IpcSnapshot::take().new_since(before), "");
}

} // namespace
