// DVD linear PCM decoded through the audio decoder, judged by ffmpeg's own
// decode of the same file.
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>

namespace {

using mpeg_test::dir;

// The name doubles as the cache key in the shared directory, so cases with the same name must
// agree on channels and seconds.
struct PcmCase
{
	const char *name;
	int channels;
	int seconds;
};

// Encodes the file on the first call and returns the existing one afterwards, so tests naming the
// same case share one file, whichever runs first.
std::string make_vob(const PcmCase &c)
{
	std::string path = dir() + "/" + c.name;
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	// Channel 0 is a sine and channel 1 noise, so in stereo a swapped or shifted interleave cannot
	// match the reference. Mono sums the two.
	std::string command = std::string(MPEG_FFMPEG) +
						  "-f lavfi -i 'sine=f=997:r=48000:d=" + std::to_string(c.seconds) +
						  "' -f lavfi -i 'anoisesrc=r=48000:a=0.3:d=" + std::to_string(c.seconds) +
						  "' -filter_complex 'amerge=inputs=2,pan=" +
						  (c.channels == 1 ? "mono|c0=c0+c1" : "stereo|c0=c0|c1=c1") +
						  "' -c:a pcm_dvd -f dvd '" + path + "'";
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

// ffmpeg's samples, interleaved.
std::vector<int16_t> reference(const std::string &path)
{
	// A failed decode shows up only as missing output, which callers must catch by checking the
	// size.
	std::string raw = testing_support::command_output("ffmpeg -loglevel error -i '" + path +
													  "' -map 0:a -f s16le - 2>/dev/null");
	std::vector<int16_t> out(raw.size() / 2);
	// The bytes are taken in host order, which matches s16le on a little-endian machine.
	std::memcpy(out.data(), raw.data(), out.size() * 2);
	return out;
}

// Positions and lengths count samples of one channel, not interleaved values. A failed read is
// recorded, but the buffer is still returned.
std::vector<float> read_channel(dorv_t *file, int channel, int64_t start, int64_t len)
{
	std::vector<float> out(len);
	dorv_set_audio_position(file, start, 0);
	EXPECT_EQ(dorv_read_audio(file, out.data(), channel, len, 0), 0);
	return out;
}

class Pcm : public ::testing::TestWithParam<PcmCase>
{};

TEST_P(Pcm, SamplesEqualTheReferenceDecode)
{
	const PcmCase &c = GetParam();
	std::string path = make_vob(c);
	std::vector<int16_t> ref = reference(path);
	// Demands more than one second over all channels (96000 values for stereo), so that an empty
	// reference cannot pass the comparison below.
	ASSERT_GT(ref.size(), 48000u * c.channels);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(dorv_audio_channels(file, 0), c.channels);
	EXPECT_EQ(dorv_sample_rate(file, 0), 48000);
	int64_t frames = ref.size() / c.channels;
	EXPECT_NEAR(dorv_audio_length(file, 0), frames, 48000 / 2);
	for(int ch = 0; ch < c.channels; ch++)
	{
		std::vector<float> got = read_channel(file, ch, 0, frames);
		// Mismatches are counted and reported once per channel instead of once per sample. In
		// stereo, frame 3 of channel 1 is compared with ref[7].
		int64_t wrong = 0;
		for(int64_t i = 0; i < frames; i++)
			if(std::lround(got[i] * 32767.0f) != ref[i * c.channels + ch]) wrong++;
		EXPECT_EQ(wrong, 0) << "channel " << ch;
	}
	dorv_close(file);
}

TEST_P(Pcm, ReadsInPiecesAndSeeksGiveTheStraightDecode)
{
	const PcmCase &c = GetParam();
	std::string path = make_vob(c);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	// Stops a second short of the nominal end: 96000 samples for a 3 second file.
	const int64_t total = 48000 * (c.seconds - 1);
	std::vector<float> straight = read_channel(file, 0, 0, total);
	// Adjacent requests of odd sizes run over frame edges.
	dorv_set_audio_position(file, 0, 0);
	std::vector<float> pieces;
	for(int64_t done = 0; done < total;)
	{
		// No position is set between pieces, so each read has to carry on where the last one
		// ended. 96000 samples make 77 pieces of 1237 and a last one of 751.
		int64_t n = std::min<int64_t>(1237, total - done);
		std::vector<float> part(n);
		EXPECT_EQ(dorv_read_audio(file, part.data(), 0, n, 0), 0);
		pieces.insert(pieces.end(), part.begin(), part.end());
		done += n;
	}
	EXPECT_EQ(pieces, straight);
	// The order jumps back as well as forth. The furthest read ends at 90001 + 4000 = 94001,
	// inside the 96000 samples of straight; a shorter file would need smaller positions.
	for(int64_t at : { (int64_t)40000, (int64_t)7, (int64_t)90001, (int64_t)501 })
	{
		std::vector<float> got = read_channel(file, 0, at, 4000);
		EXPECT_TRUE(std::equal(got.begin(), got.end(), straight.begin() + at)) << "at " << at;
	}
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(Files, Pcm,
						 ::testing::Values(PcmCase{ "pcm_stereo.vob", 2, 3 },
										   PcmCase{ "pcm_mono.vob", 1, 3 }),
						 [](const auto &info) {
							 // The channel count alone names the test, so a second case with the
							 // same count would clash.
							 return std::to_string(info.param.channels) + "ch";
						 });

TEST(PcmDamage, TruncatedAndBeyondTheEndDecodeWhatIsThere)
{
	std::string path = make_vob(PcmCase{ "pcm_cut_src.vob", 2, 3 });
	std::string cut = dir() + "/pcm_cut.vob";
	ASSERT_EQ(testing_support::run_command("head -c 300000 '" + path + "' > '" + cut + "'"), 0);
	dorv_t *file = dorv_open(cut.c_str());
	ASSERT_NE(file, nullptr);
	// Filled with ones, so the zeros found later must have been written by the read. Four seconds
	// is more than even the uncut file holds.
	std::vector<float> all(48000 * 4, 1.0f);
	// A read that gets only part of its samples still counts as a success. Channel 1 is the noise,
	// which makes the end of the sound easy to tell from the zero fill.
	EXPECT_EQ(dorv_read_audio(file, all.data(), 1, all.size(), 0), 0);
	// The cut leaves somewhat under 300000 / 4 samples; the rest are zeros.
	int64_t last = all.size();
	while(last > 0 && all[last - 1] == 0.0f) last--;
	EXPECT_GT(last, 60000);
	EXPECT_LT(last, 75000);
	// A read far past the end finds nothing to decode: zeros and a failure.
	std::vector<float> past(100, 1.0f);
	dorv_set_audio_position(file, 48000 * 10, 0);
	EXPECT_EQ(dorv_read_audio(file, past.data(), 1, past.size(), 0), 1);
	EXPECT_EQ(std::count(past.begin(), past.end(), 0.0f), 100);
	// A channel the track lacks reads as a failure with zeros.
	std::vector<float> none(16, 1.0f);
	EXPECT_EQ(dorv_read_audio(file, none.data(), 5, 16, 0), 1);
	EXPECT_EQ(std::count(none.begin(), none.end(), 0.0f), 16);
	dorv_close(file);
}

// A file whose packets switch from one channel to two keeps the channel
// count it opened with, and the switch neither overruns the buffer nor
// shifts the interleave.
TEST(PcmDamage, ChannelSwitchKeepsTheTrackLayout)
{
	std::string mono = make_vob(PcmCase{ "pcm_mono.vob", 1, 3 });
	std::string stereo = make_vob(PcmCase{ "pcm_stereo.vob", 2, 3 });
	std::string mixed = dir() + "/pcm_mixed.vob";
	ASSERT_EQ(testing_support::run_command("cat '" + mono + "' '" + stereo + "' > '" + mixed + "'"),
			  0);
	// Only the mono part has a reference. The stereo part just has to be read through without
	// disturbing the samples before it.
	std::vector<int16_t> ref = reference(mono);
	dorv_t *file = dorv_open(mixed.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(dorv_audio_channels(file, 0), 1);
	// Seven seconds outlast the two 3 second files, so the read crosses the switch and runs on
	// past the end.
	std::vector<float> all(48000 * 7);
	EXPECT_EQ(dorv_read_audio(file, all.data(), 0, all.size(), 0), 0);
	int64_t wrong = 0;
	for(size_t i = 0; i < ref.size() && i < all.size(); i++)
		if(std::lround(all[i] * 32767.0f) != ref[i]) wrong++;
	EXPECT_EQ(wrong, 0);
	dorv_close(file);
}

} // namespace
