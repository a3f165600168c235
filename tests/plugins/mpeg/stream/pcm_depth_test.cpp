// DVD linear PCM of 16, 20 and 24 bits a sample, one and two channels: the
// program streams are written here with known samples (so that the groups
// of 20- and 24-bit samples run across packets), and ffmpeg's decode of the
// same file is the judge; ffmpeg's own 24-bit DVD stream is judged as well.
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using mpeg_test::dir;

const int rate = 48000;

// Samples in the DVD order: for 20 and 24 bits, groups of two sample times,
// the top 16 bits of each sample first, then the rest of each.
std::string pack_samples(const std::vector<int32_t> &v, int bits, int channels)
{
	std::string out;
	const int times = bits == 16 ? 1 : 2;
	const size_t group = (size_t)times * channels;
	for(size_t g = 0; g + group <= v.size(); g += group)
	{
		for(size_t k = 0; k < group; k++)
		{
			const int32_t top = v[g + k] >> (bits - 16);
			out += (char)(top >> 8);
			out += (char)top;
		}
		if(bits == 24)
			for(size_t k = 0; k < group; k++) out += (char)(v[g + k] & 0xff);
		if(bits == 20)
			for(size_t k = 0; k < group; k += 2)
				out += (char)(((v[g + k] & 0xf) << 4) | (v[g + k + 1] & 0xf));
	}
	return out;
}

struct Depth
{
	const char *name;
	int bits, channels;
};

void PrintTo(const Depth &d, std::ostream *out) { *out << d.name; }

// A second of random samples over the whole range, extremes included.
std::vector<int32_t> random_samples(const Depth &d)
{
	std::mt19937 random(d.bits * 10 + d.channels);
	const int32_t top = (1 << (d.bits - 1)) - 1;
	std::uniform_int_distribution<int32_t> any(-top - 1, top);
	std::vector<int32_t> v((size_t)rate * d.channels);
	for(int32_t &s : v) s = any(random);
	v[0] = top;
	v[1] = -top - 1;
	return v;
}

// The program stream: 2013 sample bytes to a pack, so that the groups do
// not end with the packets.
std::string write_stream(const Depth &d, const std::vector<int32_t> &v)
{
	const uint8_t format = (uint8_t)((((d.bits - 16) / 4) << 6) | (d.channels - 1));
	const std::string data = pack_samples(v, d.bits, d.channels);
	const double bytes_per_second = (double)data.size();
	std::string out;
	for(size_t at = 0; at < data.size(); at += 2013)
		mpeg_test::put_lpcm_pack(out, (uint64_t)(0.5 * 90000 + at / bytes_per_second * 90000),
								 format, data.substr(at, 2013));
	const std::string path = dir() + "/" + d.name + ".vob";
	EXPECT_TRUE(testing_support::write_file(path, out));
	return path;
}

// ffmpeg's decode as 32-bit integers, interleaved, brought down to the
// stream's bits.
std::vector<int32_t> judge(const std::string &path, int bits)
{
	const std::string raw = testing_support::command_output("ffmpeg -loglevel error -i '" + path +
															"' -map 0:a -f s32le - 2>/dev/null");
	std::vector<int32_t> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	for(int32_t &s : out) s >>= 32 - bits;
	return out;
}

// Our decode of every channel, interleaved, back to integers at the
// stream's full scale.
std::vector<int32_t> decode(dorv_t *file, int channels, int bits, int64_t start, int64_t length)
{
	std::vector<int32_t> out((size_t)length * channels);
	std::vector<float> one(length);
	const double full = (double)((1 << (bits - 1)) - 1);
	for(int c = 0; c < channels; c++)
	{
		dorv_set_audio_position(file, start, 0);
		EXPECT_EQ(dorv_read_audio(file, one.data(), c, length, 0), 0);
		for(int64_t i = 0; i < length; i++) out[i * channels + c] = (int32_t)lround(one[i] * full);
	}
	return out;
}

class PcmDepth : public ::testing::TestWithParam<Depth>
{};

TEST_P(PcmDepth, SamplesAreThoseWrittenAndFfmpegDecodes)
{
	const Depth &d = GetParam();
	const std::vector<int32_t> v = random_samples(d);
	const std::string path = write_stream(d, v);
	const std::vector<int32_t> ref = judge(path, d.bits);
	ASSERT_EQ(ref.size(), v.size()) << "ffmpeg decodes another count";
	EXPECT_TRUE(ref == v) << "ffmpeg reads other samples than were written";

	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	ASSERT_EQ(dorv_audio_streams(file), 1);
	EXPECT_EQ(dorv_audio_channels(file, 0), d.channels);
	EXPECT_EQ(dorv_sample_rate(file, 0), rate);
	const std::vector<int32_t> got = decode(file, d.channels, d.bits, 0, rate);
	size_t differ = 0;
	for(size_t i = 0; i < got.size(); i++) differ += got[i] != ref[i];
	EXPECT_EQ(differ, 0u);
	// Full scale: the largest value is 1.0 exactly.
	std::vector<float> first(1);
	dorv_set_audio_position(file, 0, 0);
	dorv_read_audio(file, first.data(), 0, 1, 0);
	EXPECT_EQ(first[0], 1.0f);
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(
	Depths, PcmDepth,
	::testing::Values(Depth{ "lpcm16_stereo", 16, 2 }, Depth{ "lpcm20_stereo", 20, 2 },
					  Depth{ "lpcm20_mono", 20, 1 }, Depth{ "lpcm24_stereo", 24, 2 },
					  Depth{ "lpcm24_mono", 24, 1 }),
	[](const ::testing::TestParamInfo<Depth> &info) { return std::string(info.param.name); });

// ffmpeg's own 24-bit DVD multiplex, with its packets of several sizes.
TEST(PcmDepth24, FfmpegsDvdStreamDecodesAsFfmpegDoes)
{
	const std::string path = dir() + "/lpcm24_ffmpeg.vob";
	ASSERT_EQ(testing_support::run_command(
				  std::string(MPEG_FFMPEG) + MPEG_PAL +
				  "-f lavfi -i 'anoisesrc=r=48000:a=0.5:d=3' -ac 2 -c:v mpeg2video -c:a pcm_dvd "
				  "-sample_fmt s32 -bits_per_raw_sample 24 -f dvd '" +
				  path + "'"),
			  0);
	const std::vector<int32_t> ref = judge(path, 24);
	ASSERT_GT(ref.size(), (size_t)rate * 2 * 2);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	ASSERT_EQ(dorv_audio_streams(file), 1);
	const std::vector<int32_t> got = decode(file, 2, 24, 0, rate * 2);
	size_t differ = 0;
	for(size_t i = 0; i < got.size(); i++) differ += got[i] != ref[i];
	EXPECT_EQ(differ, 0u);
	dorv_close(file);
}

} // namespace
