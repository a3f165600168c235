// MPEG audio layer 2 decoded through the audio decoder, judged by ffmpeg's
// floating-point decode of the same file.  ffmpeg's encoder makes streams
// of every allocation table: 48, 44.1 and 32 kHz at low and high rates, one
// and two channels, and the low sampling frequencies.
#include "audio.h"
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>

namespace {

using mpeg_test::dir;

struct Layer2Case
{
	const char *name;
	int rate, channels, kbps;
	// The allocation table the stream's frames use.
	int table;
};

std::string make_mp2(const Layer2Case &c)
{
	std::string path = dir() + "/" + c.name + ".mp2";
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	std::string command = std::string(MPEG_FFMPEG) +
						  "-f lavfi -i 'sine=f=997:r=" + std::to_string(c.rate) +
						  ":d=2' -f lavfi -i 'anoisesrc=r=" + std::to_string(c.rate) +
						  ":a=0.2:d=2' -filter_complex 'amerge=inputs=2,pan=" +
						  (c.channels == 1 ? "mono|c0=0.5*c0+c1" : "stereo|c0=c0|c1=c1") +
						  "' -c:a mp2 -b:a " + std::to_string(c.kbps) + "k '" + path + "'";
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

// ffmpeg's float decode, interleaved.
std::vector<float> reference(const std::string &path)
{
	std::string raw = testing_support::command_output("ffmpeg -loglevel error -c:a mp2float -i '" +
													  path + "' -f f32le - 2>/dev/null");
	std::vector<float> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	return out;
}

class Layer2 : public ::testing::TestWithParam<Layer2Case>
{};

TEST_P(Layer2, SamplesEqualTheReferenceDecode)
{
	const Layer2Case &c = GetParam();
	std::string path = make_mp2(c);
	std::vector<float> ref = reference(path);
	ASSERT_GT(ref.size(), (size_t)c.rate * c.channels);
	// The stream exercises the allocation table it was made for.
	std::string bytes = testing_support::read_file(path);
	ASSERT_GT(bytes.size(), 4u);
	dorvaudio_t header{};
	header.header = (uint32_t)(uint8_t)bytes[0] << 24 | (uint32_t)(uint8_t)bytes[1] << 16 |
					(uint32_t)(uint8_t)bytes[2] << 8 | (uint8_t)bytes[3];
	ASSERT_EQ(dorvaudio_decode_mpeg_header(&header), 0);
	EXPECT_EQ(header.layer, 2);
	EXPECT_EQ(dorvaudio_layer2_table(header.lsf, header.sampling_frequency_code,
									 header.frame_channels, header.bitrate_index),
			  c.table);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->total_astreams, 1);
	ASSERT_EQ(dorv_audio_channels(file, 0), c.channels);
	EXPECT_EQ(dorv_sample_rate(file, 0), c.rate);
	const int64_t frames = ref.size() / c.channels;
	EXPECT_NEAR(dorv_audio_length(file, 0), frames, 1152 * 2);
	for(int ch = 0; ch < c.channels; ch++)
	{
		std::vector<float> got(frames);
		dorv_set_audio_position(file, 0, 0);
		ASSERT_EQ(dorv_read_audio(file, got.data(), ch, frames, 0), 0);
		double signal = 0, noise = 0, worst = 0;
		for(int64_t i = 0; i < frames; i++)
		{
			double want = ref[i * c.channels + ch];
			signal += want * want;
			noise += (got[i] - want) * (got[i] - want);
			worst = std::max(worst, std::fabs(got[i] - want));
		}
		int64_t first_wrong = -1;
		for(int64_t i = 0; i < frames && first_wrong < 0; i++)
			if(std::fabs(got[i] - ref[i * c.channels + ch]) > 1e-4) first_wrong = i;
		double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
		EXPECT_GT(snr, 100) << "channel " << ch << ", first wrong sample " << first_wrong;
		EXPECT_LT(worst, 1e-5) << "channel " << ch;
	}
	dorv_close(file);
}

TEST_P(Layer2, SeeksGiveTheStraightDecodeAfterTheFilterSettles)
{
	const Layer2Case &c = GetParam();
	std::string path = make_mp2(c);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	const int64_t total = c.rate;
	std::vector<float> straight(total);
	dorv_set_audio_position(file, 0, 0);
	ASSERT_EQ(dorv_read_audio(file, straight.data(), 0, total, 0), 0);
	for(int64_t at : { (int64_t)c.rate / 2, (int64_t)c.rate / 7, (int64_t)c.rate / 4 + 1 })
	{
		std::vector<float> got(4000);
		dorv_set_audio_position(file, at, 0);
		ASSERT_EQ(dorv_read_audio(file, got.data(), 0, got.size(), 0), 0);
		// The position is right; the history of the filter bank starts
		// empty at the frame landed on, so the first 512 samples after it
		// differ.
		double worst = 0;
		for(size_t i = 1152; i < got.size(); i++)
			worst = std::max(worst, (double)std::fabs(got[i] - straight[at + i]));
		EXPECT_LT(worst, 1e-6) << "at " << at;
	}
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(Files, Layer2,
						 ::testing::Values(Layer2Case{ "l2_48k_stereo_192", 48000, 2, 192, 0 },
										   Layer2Case{ "l2_48k_stereo_64", 48000, 2, 64, 2 },
										   Layer2Case{ "l2_44k_stereo_256", 44100, 2, 256, 1 },
										   Layer2Case{ "l2_44k_mono_64", 44100, 1, 64, 0 },
										   Layer2Case{ "l2_32k_stereo_64", 32000, 2, 64, 3 },
										   Layer2Case{ "l2_32k_mono_160", 32000, 1, 160, 1 },
										   Layer2Case{ "l2_24k_stereo_96", 24000, 2, 96, 4 },
										   Layer2Case{ "l2_16k_mono_32", 16000, 1, 32, 4 }),
						 [](const auto &info) { return std::string(info.param.name); });

// Layer 2 inside program streams: the audio of an MPEG-1 system stream and
// of a DVD-style program stream.
TEST(Layer2, ProgramStreamAudioEqualsTheReferenceDecode)
{
	for(const char *name : { "ps1.mpg", "ps2.vob" })
	{
		SCOPED_TRACE(name);
		std::string path = mpeg_test::fixture(name);
		std::vector<float> ref = reference(path);
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_NE(file, nullptr);
		const int channels = dorv_audio_channels(file, 0);
		ASSERT_GT(channels, 0);
		const int64_t frames = ref.size() / channels;
		ASSERT_GT(frames, 44100);
		std::vector<float> got(frames);
		dorv_set_audio_position(file, 0, 0);
		ASSERT_EQ(dorv_read_audio(file, got.data(), 0, frames, 0), 0);
		double worst = 0;
		for(int64_t i = 0; i < frames; i++)
			worst = std::max(worst, (double)std::fabs(got[i] - ref[i * channels]));
		EXPECT_LT(worst, 1e-5);
		dorv_close(file);
	}
}

TEST(Layer2Tables, TableChoiceAndSubbands)
{
	struct Case
	{
		int lsf, code, channels, index, table, sblimit;
	} cases[] = {
		{ 0, 1, 2, 4, 2, 8 },   // 48 kHz stereo 64 kbit/s
		{ 0, 1, 2, 6, 2, 8 },   // 96 kbit/s
		{ 0, 1, 2, 7, 0, 27 },  // 112 kbit/s
		{ 0, 0, 2, 10, 1, 30 }, // 44.1 kHz stereo 192 kbit/s
		{ 0, 2, 1, 2, 3, 12 },  // 32 kHz mono 48 kbit/s
		{ 1, 4, 2, 3, 4, 30 },  // 24 kHz, any rate
	};
	for(const Case &test : cases)
	{
		int table = dorvaudio_layer2_table(test.lsf, test.code, test.channels, test.index);
		EXPECT_EQ(table, test.table) << test.code << " " << test.index;
		EXPECT_EQ(dorvaudio_layer2_sblimit(table), test.sblimit);
	}
}

} // namespace
