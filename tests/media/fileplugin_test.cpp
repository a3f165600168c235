// Formats served by a file-format plug-in: the test plug-in "rawio" is
// asked to probe, open, read at several positions and write its files
// through the file layer, and the results are checked against the file's
// own bytes.  A plug-in that dies or answers out of range fails the
// request without a hang and leaves no IPC object behind.

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/fileplugin.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginioserver.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "tests/plugins/client/rawio_format.h"
#include "tests/render/pluginhost/ipc_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

constexpr int CHANNELS = 2, SAMPLES = 1000, W = 16, H = 12, FRAMES = 5;

rawio::Media test_media()
{
	rawio::Media m;
	m.channels = CHANNELS;
	m.sample_rate = 8000;
	m.samples = SAMPLES;
	m.width = W;
	m.height = H;
	m.frames = FRAMES;
	m.frame_rate = 10;
	for(int c = 0; c < CHANNELS; c++)
		for(int i = 0; i < SAMPLES; i++) m.audio.push_back(std::sin(i * 0.01f * (c + 1)) * 0.5f);
	for(int f = 0; f < FRAMES; f++)
		for(int i = 0; i < W * H * 4; i++) m.video.push_back((uint8_t)(i * 3 + f * 40));
	return m;
}

// The program's plug-in list: an effect first, so that the format's code
// carries an index other than 0; with `declining`, a file-format plug-in
// that reads nothing comes before the one that reads.
struct PluginList
{
	explicit PluginList(bool declining = false)
	{
		std::vector<const char *> names = { "gain", "rawio" };
		if(declining) names.insert(names.begin() + 1, "rawio_declines");
		for(const char *name : names)
		{
			auto *server = new PluginServer(test_plugin(name).c_str());
			EXPECT_EQ(server->query_plugin(), 0) << name;
			list.append(server);
		}
	}
	~PluginList()
	{
		for(int i = 0; i < list.total; i++) delete list.values[i];
	}
	ArrayList<PluginServer *> list;
};

struct Fault
{
	explicit Fault(const char *name)
	{
		if(name) setenv("OSTREL_RAWIO_FAULT", name, 1);
	}
	~Fault() { unsetenv("OSTREL_RAWIO_FAULT"); }
};

std::vector<float> read_samples(File &file, int channel, long position, long length)
{
	PluginBuffer buffer(length, sizeof(float));
	std::vector<float> result;
	file.set_channel(channel);
	file.set_audio_position(position);
	if(file.read_samples(&buffer, 0, length)) return result;
	const float *data = reinterpret_cast<const float *>(buffer.get_data());
	return std::vector<float>(data, data + length);
}

std::vector<uint8_t> read_picture(File &file, long position, float rate)
{
	PluginBuffer buffer(W * H, 4);
	VFrame frame(buffer.get_data(), W, H, VFRAME_VPIXEL, -1);
	file.set_video_position(position, rate);
	if(file.read_frame(&frame, &buffer, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0)) return {};
	return std::vector<uint8_t>(buffer.get_data(), buffer.get_data() + W * H * 4);
}

std::vector<uint8_t> picture_of(const rawio::Media &m, int frame)
{
	auto first = m.video.begin() + (size_t)frame * W * H * 4;
	return std::vector<uint8_t>(first, first + W * H * 4);
}

TEST(FilePlugin, ProbedOpenedAndReadAtSeveralPositions)
{
	PluginList plugins;
	const std::string dir = make_temp_dir("rawio");
	const std::string path = dir + "/media.raw";
	const rawio::Media media = test_media();
	ASSERT_TRUE(write_file(path, rawio::encode(media)));
	const IpcSnapshot before = IpcSnapshot::take();
	{
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		EXPECT_EQ(asset.format, FILE_PLUGIN_FLAG | 1);
		EXPECT_STREQ(File::formattostr(&plugins.list, asset.format), "Raw IO");
		EXPECT_EQ(File::strtoformat(&plugins.list, "Raw IO"), FILE_PLUGIN_FLAG | 1);
		EXPECT_EQ(asset.channels, CHANNELS);
		EXPECT_EQ(asset.sample_rate, 8000);
		EXPECT_EQ(asset.width, W);
		EXPECT_EQ(asset.height, H);
		EXPECT_FLOAT_EQ(asset.frame_rate, 10);
		EXPECT_EQ(file.get_audio_length(), SAMPLES);
		EXPECT_EQ(file.get_video_length(10), FRAMES);

		for(int channel : { 1, 0 })
			for(long position : { 0L, 333L, 990L })
			{
				const std::vector<float> got = read_samples(file, channel, position, 20);
				ASSERT_EQ(got.size(), 20u);
				for(long i = 0; i < 20; i++)
				{
					const long at = position + i;
					const float expected = at < SAMPLES ? media.audio[channel * SAMPLES + at] : 0;
					ASSERT_EQ(got[i], expected) << channel << " " << at;
				}
			}
		for(long position : { 4L, 0L, 2L })
			EXPECT_TRUE(read_picture(file, position, 10) == picture_of(media, (int)position))
				<< position;

		// The plug-in's own frame buffer is attached once and kept.
		file.set_video_position(3, 10);
		VFrame *own = file.read_frame(0, 0);
		ASSERT_TRUE(own);
		std::vector<uint8_t> pixels(own->get_rows()[0], own->get_rows()[0] + W * H * 4);
		EXPECT_TRUE(pixels == picture_of(media, 3));
		file.set_video_position(1, 10);
		EXPECT_EQ(file.read_frame(0, 0), own);

		// A channel the file does not have is refused by both sides.
		EXPECT_EQ(file.set_channel(CHANNELS), 1);
		EXPECT_EQ(file.format->set_channel(CHANNELS), 1);
		EXPECT_EQ(file.format->set_layer(1), 1);
	}
	EXPECT_EQ(IpcSnapshot::take().new_since(before), "");
}

TEST(FilePlugin, WrittenFileHoldsWhatWasWritten)
{
	PluginList plugins;
	const std::string dir = make_temp_dir("rawio-write");
	const std::string path = dir + "/written.raw";
	const rawio::Media media = test_media();
	{
		Asset asset(path.c_str());
		asset.format = FILE_PLUGIN_FLAG | 1;
		asset.audio_data = 1;
		asset.channels = CHANNELS;
		asset.sample_rate = 8000;
		asset.video_data = 1;
		asset.layers = 1;
		asset.width = W;
		asset.height = H;
		asset.frame_rate = 10;
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 0, 1), TRY_OPEN_OK);

		// Samples in two writes, the channels a stride apart.
		const long stride = 600;
		PluginBuffer samples(CHANNELS * stride, sizeof(float));
		float *data = reinterpret_cast<float *>(samples.get_data());
		for(long start : { 0L, 600L })
		{
			const long length = std::min(600L, SAMPLES - start);
			for(int c = 0; c < CHANNELS; c++)
				std::copy_n(media.audio.data() + c * SAMPLES + start, length, data + c * stride);
			ASSERT_EQ(file.write_samples(nullptr, &samples, 0, stride, length), 0);
		}
		// Frames in a shared buffer, each at its own offset.
		PluginBuffer pictures((long)FRAMES * W * H, 4);
		std::vector<std::unique_ptr<VFrame>> frames;
		std::vector<VFrame *> layer;
		for(int f = 0; f < FRAMES; f++)
		{
			const long offset = (long)f * W * H * 4;
			std::copy_n(media.video.data() + offset, W * H * 4, pictures.get_data() + offset);
			frames.push_back(
				std::make_unique<VFrame>(pictures.get_data() + offset, W, H, VFRAME_VPIXEL, -1));
			frames.back()->set_shm_offset(offset);
			layer.push_back(frames.back().get());
		}
		VFrame **layers[] = { layer.data() };
		ASSERT_EQ(file.write_frames(layers, &pictures, FRAMES, 0, 0), 0);
		EXPECT_EQ(file.close_file(), 0);
	}
	rawio::Media written;
	ASSERT_TRUE(rawio::decode(read_file(path), written));
	EXPECT_EQ(written.channels, CHANNELS);
	EXPECT_EQ(written.samples, SAMPLES);
	EXPECT_EQ(written.frames, FRAMES);
	EXPECT_TRUE(written.audio == media.audio);
	EXPECT_TRUE(written.video == media.video);

	// Read back through the plug-in, the file is what was written.
	Asset asset(path.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
	EXPECT_TRUE(read_picture(file, 4, 10) == picture_of(media, 4));
}

// The plug-in misbehaves on purpose; each case says what the editor sees.
TEST(FilePlugin, DeadOrLyingPluginFailsTheRequestAndCleansUp)
{
	PluginList plugins;
	const std::string dir = make_temp_dir("rawio-fault");
	const std::string path = dir + "/media.raw";
	ASSERT_TRUE(write_file(path, rawio::encode(test_media())));
	const IpcSnapshot before = IpcSnapshot::take();

	{
		// Killed in the middle of a read: that read and every later one fail.
		Fault fault("die_on_read");
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		const int queue = static_cast<FilePlugin *>(file.format)->io_server->get_command_queue_id();
		EXPECT_TRUE(queue_exists(queue));
		EXPECT_TRUE(read_samples(file, 0, 0, 10).empty());
		EXPECT_FALSE(queue_exists(queue));
		EXPECT_TRUE(read_picture(file, 0, 10).empty());
		EXPECT_EQ(file.read_frame(0, 0), nullptr);
		EXPECT_EQ(file.get_video_length(10), -1);
		file.close_file();
	}
	{
		// A picture size out of range: the open fails.
		Fault fault("huge_size");
		Asset asset(path.c_str());
		asset.format = FILE_PLUGIN_FLAG | 1;
		File file;
		EXPECT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_FAILED);
		EXPECT_NE(asset.width, 100000);
	}
	{
		// Negative lengths: refused, and the plug-in is stopped.
		Fault fault("bad_length");
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		EXPECT_EQ(file.get_audio_length(), 0);
		EXPECT_EQ(file.get_video_length(10), -1);
		EXPECT_TRUE(read_samples(file, 0, 0, 10).empty());
	}
	{
		// A code that names no file-format plug-in opens nothing.
		for(int code : { FILE_PLUGIN_FLAG | 0, FILE_PLUGIN_FLAG | 5 })
		{
			Asset asset(path.c_str());
			asset.format = code;
			File file;
			EXPECT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_FAILED) << code;
		}
	}
	EXPECT_EQ(IpcSnapshot::take().new_since(before), "");
}

TEST(FilePlugin, ProbeAsksEachFileFormatPluginInTurn)
{
	PluginList plugins(true);
	const std::string dir = make_temp_dir("rawio-probe");
	const std::string path = dir + "/media.raw";
	ASSERT_TRUE(write_file(path, rawio::encode(test_media())));
	const IpcSnapshot before = IpcSnapshot::take();
	{
		Asset asset(path.c_str());
		asset.frame_rate = 29.97f;
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		EXPECT_EQ(asset.format, FILE_PLUGIN_FLAG | 2);
		// A frame rate the asset has already stays.
		EXPECT_FLOAT_EQ(asset.frame_rate, 29.97f);
		EXPECT_FALSE(plugins.list.values[1]->is_running());
	}
	EXPECT_EQ(IpcSnapshot::take().new_since(before), "");
}

TEST(FilePlugin, OtherFilesAreLeftToTheOtherFormats)
{
	PluginList plugins;
	const std::string dir = make_temp_dir("rawio-other");
	write_file(dir + "/text", "no media here\n");
	Asset asset((dir + "/text").c_str());
	File file;
	EXPECT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_UNKNOWN);
	EXPECT_EQ(asset.format, FILE_UNKNOWN);
}

} // namespace
