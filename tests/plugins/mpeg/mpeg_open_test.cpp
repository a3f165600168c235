// MPEG files through the editor's file layer and the "mpeg" plug-in: files
// that ffmpeg made open as assets with one track per stream, at the rates,
// sizes and lengths ffprobe states; broken files fail or read to their end
// without a crash or a hang; reads either deliver or fail with a message.

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/fileplugin.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "tests/plugins/mpeg/stream/mpegstream_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using mpeg_test::ffprobe;
using mpeg_test::fixture;
using testing_support::read_file;
using testing_support::write_file;

namespace {

struct MpegPlugins
{
	MpegPlugins()
	{
		auto *server =
			new PluginServer((std::string(OSTREL_PLUGIN_BUILD_DIR) + "/mpeg.plugin").c_str());
		EXPECT_EQ(server->query_plugin(), 0);
		list.append(server);
	}
	~MpegPlugins()
	{
		for(int i = 0; i < list.total; i++) delete list.values[i];
	}
	ArrayList<PluginServer *> list;
};

// The plug-in's and the library's messages, caught from a file that stands
// in for the standard error the plug-in inherits when it starts.
class CaughtErrors
{
public:
	CaughtErrors() : path(testing_support::make_temp_dir("mpegerr") + "/stderr")
	{
		fflush(stderr);
		saved = dup(2);
		const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		dup2(fd, 2);
		close(fd);
	}
	~CaughtErrors() { restore(); }
	std::string text()
	{
		restore();
		return read_file(path);
	}

private:
	void restore()
	{
		if(saved < 0) return;
		fflush(stderr);
		dup2(saved, 2);
		close(saved);
		saved = -1;
	}
	std::string path;
	int saved = -1;
};

struct Kind
{
	const char *name;
	int audio_streams, video_streams;
	bool elementary;
};

void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.name; }

class MpegOpen : public testing::TestWithParam<Kind>
{};

int probe_int(const std::string &path, const std::string &what)
{
	return std::atoi(ffprobe(path, what).c_str());
}

TEST_P(MpegOpen, OpensAsAnAssetWithTheStreamsTracks)
{
	const Kind &kind = GetParam();
	const std::string path = fixture(kind.name);
	MpegPlugins plugins;
	Asset asset(path.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK) << kind.name;
	EXPECT_STREQ(File::formattostr(&plugins.list, asset.format), "MPEG");
	const double duration = std::stod("0" + ffprobe(path, "-show_entries format=duration"));

	EXPECT_EQ(asset.video_data, kind.video_streams > 0);
	if(kind.video_streams)
	{
		EXPECT_EQ(asset.layers, kind.video_streams);
		EXPECT_EQ(asset.width, probe_int(path, "-select_streams v:0 -show_entries stream=width"));
		EXPECT_EQ(asset.height, probe_int(path, "-select_streams v:0 -show_entries stream=height"));
		const std::string rate =
			ffprobe(path, "-select_streams v:0 -show_entries stream=r_frame_rate");
		const double fps = std::stod(rate) / std::stod(rate.substr(rate.find('/') + 1));
		EXPECT_NEAR(asset.frame_rate, fps, 0.01);
		const long frames = file.get_video_length(asset.frame_rate);
		if(kind.elementary)
			EXPECT_NEAR(frames,
						probe_int(path, "-count_frames -select_streams v:0 -show_entries "
										"stream=nb_read_frames"),
						1);
		else
			// The packs' clock runs ahead of the pictures' by up to about
			// half a second.
			EXPECT_NEAR(frames / fps, duration, 0.6);
	}
	EXPECT_EQ(asset.audio_data, kind.audio_streams > 0);
	if(kind.audio_streams)
	{
		int channels = 0;
		for(int i = 0; i < kind.audio_streams; i++)
			channels += probe_int(path, "-select_streams a:" + std::to_string(i) +
											" -show_entries stream=channels");
		EXPECT_EQ(asset.channels, channels);
		EXPECT_EQ(asset.sample_rate,
				  probe_int(path, "-select_streams a:0 -show_entries stream=sample_rate"));
		EXPECT_NEAR((double)file.get_audio_length() / asset.sample_rate, duration, 0.6);
	}
}

INSTANTIATE_TEST_SUITE_P(Files, MpegOpen,
						 testing::Values(Kind{ "ps1.mpg", 1, 1, false },
										 Kind{ "mp3.mpg", 1, 1, false },
										 Kind{ "ac3.vob", 1, 1, false },
										 Kind{ "two_audio.vob", 2, 1, false },
										 Kind{ "ts.ts", 1, 1, false }, Kind{ "v.m2v", 0, 1, true }),
						 [](const testing::TestParamInfo<Kind> &info) {
							 std::string name = info.param.name;
							 for(char &c : name)
								 if(!isalnum((unsigned char)c)) c = '_';
							 return name;
						 });

// One RGB picture decoded by ffmpeg, as the independent judge.  The
// library turns samples into RGB as they stand, without stretching the
// studio range, so the judge is asked to do the same.
std::string ffmpeg_picture(const std::string &path)
{
	return testing_support::command_output("ffmpeg -loglevel error -i '" + path +
										   "' -frames:v 1 -vf scale=in_range=pc:out_range=pc "
										   "-f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

// A frame read either delivers the whole picture, close to ffmpeg's, or
// fails and says why; a sample read likewise fills the buffer or says why.
TEST(MpegRead, FrameAndSampleReadsDeliverOrSayWhy)
{
	for(const char *name : { "ps1.mpg", "v.m2v", "lpcm.vob" })
	{
		SCOPED_TRACE(name);
		const std::string path = fixture(name);
		MpegPlugins plugins;
		CaughtErrors errors;
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		const int w = asset.width, h = asset.height;
		PluginBuffer buffer(w * h, 4);
		VFrame frame(buffer.get_data(), w, h, VFRAME_VPIXEL, -1);
		file.set_video_position(0, asset.frame_rate);
		const int frame_result =
			file.read_frame(&frame, &buffer, 0, 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0);
		int sample_result = -1;
		std::vector<float> samples;
		if(asset.audio_data)
		{
			PluginBuffer audio(4800, sizeof(float));
			file.set_channel(0);
			file.set_audio_position(0);
			sample_result = file.read_samples(&audio, 0, 4800);
			const float *data = reinterpret_cast<const float *>(audio.get_data());
			samples.assign(data, data + 4800);
		}
		file.close_file();
		const std::string said = errors.text();
		if(frame_result)
			EXPECT_NE(said, "") << "a failed frame read says why";
		else
		{
			const std::string judge = ffmpeg_picture(path);
			ASSERT_EQ(judge.size(), (size_t)w * h * 3);
			double difference = 0;
			const uint8_t *pixels = buffer.get_data();
			for(long i = 0; i < (long)w * h; i++)
				for(int c = 0; c < 3; c++)
					difference += std::abs((int)pixels[i * 4 + c] - (uint8_t)judge[i * 3 + c]);
			EXPECT_LT(difference / (w * h * 3.0), 6.0);
		}
		if(sample_result > 0)
			EXPECT_NE(said, "") << "a failed sample read says why";
		else if(sample_result == 0)
		{
			double energy = 0;
			for(float s : samples) energy += s * s;
			EXPECT_GT(energy, 0) << "the sine is heard";
		}
	}
}

// The plug-in's own shared frame (IO_GET_FRAME) is one segment for the life
// of the open file, and it and raw reads in either colour model hold the
// picture that the library decodes.
TEST(MpegRead, SharedAndRawFramesHoldTheSamePicture)
{
	const std::string path = fixture("v.m2v");
	MpegPlugins plugins;
	Asset asset(path.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
	const int w = asset.width, h = asset.height;
	std::vector<std::vector<uint8_t>> rgb;
	for(int model : { VFRAME_RAW, VFRAME_VPIXEL })
	{
		const int pixel = VFrame::bytes_per_pixel(model);
		PluginBuffer buffer((int64_t)w * h, pixel);
		VFrame frame(buffer.get_data(), w, h, model, -1);
		file.set_video_position(2, asset.frame_rate);
		ASSERT_EQ(file.read_raw_frame(&frame, &buffer, 0), 0) << model;
		std::vector<uint8_t> picture;
		for(long i = 0; i < (long)w * h; i++)
			picture.insert(picture.end(), buffer.get_data() + i * pixel,
						   buffer.get_data() + i * pixel + 3);
		rgb.push_back(picture);
	}
	EXPECT_TRUE(rgb[0] == rgb[1]) << "three- and four-byte raw reads differ";

	file.set_video_position(2, asset.frame_rate);
	VFrame *shared = file.read_frame(0, 0);
	ASSERT_TRUE(shared);
	std::vector<uint8_t> picture;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
			picture.insert(picture.end(), shared->get_rows()[y] + x * 4,
						   shared->get_rows()[y] + x * 4 + 3);
	EXPECT_TRUE(picture == rgb[0]) << "the shared frame differs from the raw read";
	file.set_video_position(0, asset.frame_rate);
	EXPECT_EQ(file.read_frame(0, 0), shared) << "a second segment";
	file.close_file();
}

// Layer 3 sound of a program stream plays through the plug-in with the
// samples of the library's own decode (which the stream library's tests
// hold against mpg123).
TEST(MpegRead, Layer3SoundReadsAsTheLibraryDecodesIt)
{
	const std::string path = fixture("mp3.mpg");
	MpegPlugins plugins;
	Asset asset(path.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
	ASSERT_TRUE(asset.audio_data);
	ASSERT_EQ(asset.channels, 2);
	EXPECT_EQ(asset.sample_rate, 44100);
	dorv_t *direct = dorv_open(path.c_str());
	ASSERT_NE(direct, nullptr);
	const long len = 44100;
	for(int channel = 0; channel < 2; channel++)
	{
		SCOPED_TRACE(channel);
		PluginBuffer audio(len, sizeof(float));
		file.set_channel(channel);
		file.set_audio_position(0);
		ASSERT_EQ(file.read_samples(&audio, 0, len), 0);
		const float *got = reinterpret_cast<const float *>(audio.get_data());
		std::vector<float> want(len);
		dorv_set_audio_position(direct, 0, 0);
		ASSERT_EQ(dorv_read_audio(direct, want.data(), channel, len, 0), 0);
		double energy = 0, worst = 0;
		for(long i = 0; i < len; i++)
		{
			energy += want[i] * want[i];
			worst = std::max(worst, (double)std::fabs(got[i] - want[i]));
		}
		EXPECT_GT(energy / len, 1e-3) << "the sine is heard";
		EXPECT_EQ(worst, 0);
	}
	dorv_close(direct);
	file.close_file();
}

// Broken files named .mpg: each fails to open, or opens and reads to its
// end; after every one, the plug-in still answers for a good file.
TEST(MpegRead, BrokenFilesFailOrReadToTheirEnd)
{
	const std::string good = read_file(fixture("ps1.mpg"));
	ASSERT_GT(good.size(), 100000u);
	std::mt19937 random(7);
	std::string damaged = good;
	for(size_t at = 3000; at < damaged.size(); at += 1500)
		for(int i = 0; i < 40; i++) damaged[at + i < damaged.size() ? at + i : 0] = (char)random();
	std::string noise(200000, 0);
	for(char &c : noise) c = (char)random();
	// Noise that starts like a program stream.
	std::string headed = good.substr(0, 2048) + noise;
	const struct
	{
		const char *name;
		std::string data;
	} cases[] = {
		{ "empty", "" },
		{ "four_bytes", good.substr(0, 4) },
		{ "truncated_head", good.substr(0, 3000) },
		{ "truncated_half", good.substr(0, good.size() / 2) },
		{ "tail_only", good.substr(good.size() / 2) },
		{ "damaged", damaged },
		{ "noise", noise },
		{ "headed_noise", headed },
	};
	const std::string dir = testing_support::make_temp_dir("mpegbroken");
	MpegPlugins plugins;
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir + "/" + c.name + ".mpg";
		ASSERT_TRUE(write_file(path, c.data));
		Asset asset(path.c_str());
		File file;
		const int opened = file.try_to_open_file(&plugins.list, &asset, 1, 0);
		EXPECT_TRUE(opened == TRY_OPEN_OK || opened == TRY_OPEN_FAILED ||
					opened == TRY_OPEN_UNKNOWN)
			<< opened;
		if(opened == TRY_OPEN_OK)
		{
			const long frames = asset.video_data ? file.get_video_length(asset.frame_rate) : 0;
			const long samples = asset.audio_data ? file.get_audio_length() : 0;
			// -1: the file layer's word for a track of no length.
			EXPECT_GE(frames, -1);
			EXPECT_GE(samples, -1);
			if(asset.video_data && asset.width > 0 && asset.height > 0)
			{
				PluginBuffer buffer((long)asset.width * asset.height, 4);
				VFrame frame(buffer.get_data(), asset.width, asset.height, VFRAME_VPIXEL, -1);
				file.set_video_position(0, asset.frame_rate);
				for(long f = 0; f < std::min(frames + 2, 200L); f++)
					file.read_frame(&frame, &buffer, 0, 0, 0, asset.width, asset.height, 0, 0,
									asset.width, asset.height, 255, 0, 0, 0);
			}
			if(asset.audio_data)
			{
				PluginBuffer audio(8192, sizeof(float));
				file.set_audio_position(0);
				for(long at = 0; at < std::min(samples + 8192, 2000000L); at += 8192)
					file.read_samples(&audio, 0, 8192);
			}
			// Still answering: the plug-in lived through the reads.
			if(asset.video_data)
			{
				EXPECT_EQ(file.get_video_length(asset.frame_rate), frames);
			}
			if(asset.audio_data)
			{
				EXPECT_EQ(file.get_audio_length(), samples);
			}
			EXPECT_EQ(file.format->set_channel(asset.channels), 1);
		}
	}
	const std::string path = fixture("ps1.mpg");
	Asset asset(path.c_str());
	File file;
	EXPECT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
}

// The AC3 sound of a DVD program stream through the plug-in: every channel
// carries the samples of the library's own decode.
TEST(MpegRead, DvdAc3SoundIsTheLibrarysDecode)
{
	for(const char *name : { "ac3.vob", "ac3_vob.vob" })
	{
		SCOPED_TRACE(name);
		const std::string path = fixture(name);
		const long length = 48000;
		dorv_t *direct = dorv_open(path.c_str());
		ASSERT_NE(direct, nullptr);
		ASSERT_EQ(dorv_audio_channels(direct, 0), 2);
		MpegPlugins plugins;
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins.list, &asset, 1, 0), TRY_OPEN_OK);
		ASSERT_TRUE(asset.audio_data);
		ASSERT_EQ(asset.channels, 2);
		EXPECT_EQ(asset.sample_rate, 48000);
		for(int channel = 0; channel < 2; channel++)
		{
			SCOPED_TRACE(channel);
			std::vector<float> want(length);
			dorv_set_audio_position(direct, 0, 0);
			ASSERT_EQ(dorv_read_audio(direct, want.data(), channel, length, 0), 0);
			PluginBuffer audio(length, sizeof(float));
			file.set_channel(channel);
			file.set_audio_position(0);
			ASSERT_EQ(file.read_samples(&audio, 0, length), 0);
			const float *got = reinterpret_cast<const float *>(audio.get_data());
			double energy = 0, worst = 0;
			for(long i = 0; i < length; i++)
			{
				energy += (double)want[i] * want[i];
				worst = std::max(worst, (double)std::fabs(got[i] - want[i]));
			}
			EXPECT_GT(energy, 1.0) << "the sine is heard";
			EXPECT_LT(worst, 1e-6);
		}
		file.close_file();
		dorv_close(direct);
	}
}

} // namespace
