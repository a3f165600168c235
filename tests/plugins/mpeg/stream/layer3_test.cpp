// MPEG audio layer 3 decoded through the audio decoder, judged by mpg123's
// floating-point decode of the same file against the full-accuracy bar of
// ISO/IEC 11172-4 (RMS difference below 2^-15 / sqrt(12), largest below
// 2^-14).  The files come from two encoders (through ffmpeg) at every
// sampling frequency family, in mono, plain and joint stereo, with clicks
// for short blocks.  mpg123 without gapless trimming starts at the first
// sample of the first frame, as this decoder does, so the two line up with
// no offset.  The highest long band is not reproduced, so the encoders keep
// their content below it (the cutoff, or a low-pass before the encoder that
// takes no cutoff).
#include "audio.h"
#include "layer3.h"
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>
#include <random>

namespace {

using mpeg_test::dir;

constexpr double rms_bar = 8.8e-6;
constexpr double max_bar = 1.0 / 16384;

struct Layer3Case
{
	const char *name;
	int rate, channels;
	// Samples per channel of one frame.
	int frame;
	// The sound, as ffmpeg input options with a filter graph whose output
	// is named [out].
	const char *sound;
	const char *encoder;
};

// Two channels that differ (pink noise; a tone over quieter noise), so
// that joint stereo has a side channel to code.
#define NOISE_AND_TONE(rate)                                                                       \
	"-f lavfi -i anoisesrc=r=" rate ":c=pink:a=0.3:d=2:seed=7 -f lavfi -i "                        \
	"'sine=f=997:r=" rate ":d=2' -f lavfi -i anoisesrc=r=" rate ":a=0.05:d=2:seed=9 "              \
	"-filter_complex '[1][2]amix=inputs=2:normalize=0[right];[0][right]amerge=inputs=2[out]' "

#define CLICKS(rate)                                                                               \
	"-f lavfi -i \"aevalsrc='0.8*sin(2*PI*3000*t)*lt(mod(t\\,0.25)\\,0.004)|"                      \
	"0.5*sin(2*PI*1500*t)*lt(mod(t+0.1\\,0.25)\\,0.003)':s=" rate ":d=2\" "                        \
	"-filter_complex '[0]anull[out]' "

#define LAME "-c:a libmp3lame -cutoff 15000 -write_xing 0 -id3v2_version 0 "
// The second encoder takes no cutoff: six low-pass stages keep its noise
// below the last band.
#define SHINE_LOWPASS                                                                              \
	",lowpass=f=12000,lowpass=f=12000,lowpass=f=12000,lowpass=f=12000,lowpass=f=12000,"            \
	"lowpass=f=12000"

const Layer3Case cases[] = {
	{ "lame_44k_joint", 44100, 2, 1152, NOISE_AND_TONE("44100"), LAME "-b:a 128k" },
	{ "lame_44k_stereo", 44100, 2, 1152, NOISE_AND_TONE("44100"),
	  LAME "-b:a 160k -joint_stereo 0" },
	{ "lame_48k_mono", 48000, 1, 1152, NOISE_AND_TONE("48000"), LAME "-ac 1 -b:a 64k" },
	{ "lame_48k_joint", 48000, 2, 1152, NOISE_AND_TONE("48000"), LAME "-b:a 256k" },
	{ "lame_32k_joint", 32000, 2, 1152, NOISE_AND_TONE("32000"), LAME "-b:a 96k" },
	{ "lame_44k_clicks", 44100, 2, 1152, CLICKS("44100"), LAME "-b:a 128k" },
	{ "lame_22k_mono", 22050, 1, 576, NOISE_AND_TONE("22050"), LAME "-ac 1 -b:a 48k" },
	{ "lame_24k_joint", 24000, 2, 576, NOISE_AND_TONE("24000"), LAME "-b:a 64k" },
	{ "lame_16k_clicks", 16000, 2, 576, CLICKS("16000"), LAME "-b:a 48k" },
	{ "lame_11k_mono", 11025, 1, 576, NOISE_AND_TONE("11025"), LAME "-ac 1 -b:a 24k" },
	{ "lame_12k_joint", 12000, 2, 576, NOISE_AND_TONE("12000"), LAME "-b:a 32k" },
	{ "lame_8k_stereo", 8000, 2, 576, NOISE_AND_TONE("8000"), LAME "-b:a 24k -joint_stereo 0" },
	{ "lame_8k_clicks", 8000, 2, 576, CLICKS("8000"), LAME "-b:a 16k" },
	{ "shine_44k_stereo", 44100, 2, 1152, NOISE_AND_TONE("44100"),
	  "-c:a libshine -b:a 128k -write_xing 0 -id3v2_version 0" },
	{ "shine_48k_mono", 48000, 1, 1152, NOISE_AND_TONE("48000"),
	  "-c:a libshine -ac 1 -b:a 64k -write_xing 0 -id3v2_version 0" },
};

const Layer3Case &case_named(const std::string &name)
{
	for(const Layer3Case &c : cases)
		if(name == c.name) return c;
	ADD_FAILURE() << "no case " << name;
	return cases[0];
}

std::string make_mp3(const Layer3Case &c)
{
	std::string path = dir() + "/" + c.name + ".mp3";
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	std::string sound = c.sound;
	if(!std::strncmp(c.encoder, "-c:a libshine", 13))
		sound.insert(sound.rfind("[out]"), SHINE_LOWPASS);
	std::string command =
		std::string(MPEG_FFMPEG) + sound + "-map '[out]' " + c.encoder + " '" + path + "'";
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

// mpg123's float decode, interleaved.
std::vector<float> reference(const std::string &path)
{
	std::string raw = testing_support::command_output("mpg123 -q --no-gapless -e f32 -s '" + path +
													  "' 2>/dev/null");
	std::vector<float> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	return out;
}

std::vector<float> decode(dorv_t *file, int channel, int64_t start, int64_t len)
{
	std::vector<float> got(len);
	dorv_set_audio_position(file, start, 0);
	EXPECT_EQ(dorv_read_audio(file, got.data(), channel, len, 0), 0);
	return got;
}

// What the side information of each frame of a file without CRC says:
// the block types its granules use (bit 1 << type) and the main_data_begin
// of every frame.  The fixture with clicks must hold short blocks, and the
// seek test must land on frames that borrow from the reservoir, for their
// tests to mean anything.
struct SideFacts
{
	int block_types = 0;
	std::vector<int> main_data_begin;
};

SideFacts side_facts(const std::string &bytes, int channels)
{
	SideFacts facts;
	size_t at = 0;
	while(at + 40 < bytes.size())
	{
		const uint8_t *h = (const uint8_t *)bytes.data() + at;
		dorvaudio_t header{};
		header.header = (uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
		if(dorvaudio_decode_mpeg_header(&header)) break;
		dorv_l3_bits_t bits{ h + 4, 40, 0 };
		const int granules = header.lsf ? 1 : 2;
		facts.main_data_begin.push_back(bits.get(header.lsf ? 8 : 9));
		bits.get(header.lsf ? (channels == 1 ? 1 : 2) : (channels == 1 ? 5 : 3));
		if(!header.lsf) bits.get(4 * channels);
		for(int gr = 0; gr < granules; gr++)
			for(int ch = 0; ch < channels; ch++)
			{
				bits.get(12 + 9 + 8 + (header.lsf ? 9 : 4));
				if(bits.get(1))
				{
					facts.block_types |= 1 << bits.get(2);
					bits.get(1 + 10 + 9);
				}
				else
				{
					facts.block_types |= 1;
					bits.get(15 + 7);
				}
				bits.get(header.lsf ? 2 : 3);
			}
		at += header.framesize + 4;
	}
	return facts;
}

class Layer3 : public ::testing::TestWithParam<Layer3Case>
{};

TEST_P(Layer3, SamplesMeetTheFullAccuracyBarAgainstTheReference)
{
	const Layer3Case &c = GetParam();
	std::string path = make_mp3(c);
	std::vector<float> ref = reference(path);
	ASSERT_GT(ref.size(), (size_t)c.rate * c.channels);
	if(std::strstr(c.name, "clicks"))
	{
		EXPECT_TRUE(side_facts(testing_support::read_file(path), c.channels).block_types & 1 << 2)
			<< "no short blocks";
	}
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(file->total_astreams, 1);
	ASSERT_EQ(dorv_audio_channels(file, 0), c.channels);
	EXPECT_EQ(dorv_sample_rate(file, 0), c.rate);
	const int64_t frames = ref.size() / c.channels;
	EXPECT_EQ(frames % c.frame, 0);
	EXPECT_NEAR(dorv_audio_length(file, 0), frames, 2 * c.frame);
	for(int ch = 0; ch < c.channels; ch++)
	{
		std::vector<float> got = decode(file, ch, 0, frames);
		double noise = 0, signal = 0, worst = 0;
		int64_t first_wrong = -1;
		for(int64_t i = 0; i < frames; i++)
		{
			const double want = ref[i * c.channels + ch], d = got[i] - want;
			signal += want * want;
			noise += d * d;
			worst = std::max(worst, std::fabs(d));
			if(first_wrong < 0 && std::fabs(d) > max_bar) first_wrong = i;
		}
		EXPECT_GT(signal / frames, 1e-4) << "channel " << ch << " is silent";
		EXPECT_LT(std::sqrt(noise / frames), rms_bar)
			<< "channel " << ch << ", first wrong sample " << first_wrong;
		EXPECT_LT(worst, max_bar) << "channel " << ch << ", first wrong sample " << first_wrong;
	}
	dorv_close(file);
}

// After a seek into an elementary file the frame before the target is
// loaded into the reservoir, so that the first frame decoded, which borrows
// main data from it, comes out right once the filter bank has settled: its
// first granule lacks the overlap of the one before, and the synthesis
// needs 512 samples, so from sample 576 + 512 of that frame on.
TEST_P(Layer3, SeeksLandOnTheStraightDecodeWithThePrimedReservoir)
{
	const Layer3Case &c = GetParam();
	std::string path = make_mp3(c);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	const int64_t total = std::min<int64_t>(dorv_audio_length(file, 0), 3 * c.rate / 2);
	std::vector<float> straight = decode(file, 0, 0, total);
	dorv_close(file);
	// Targets in frames that borrow main data (the second encoder uses no
	// reservoir, so any frame does there).
	const SideFacts facts = side_facts(testing_support::read_file(path), c.channels);
	std::vector<int64_t> targets;
	for(size_t f = 3; f < facts.main_data_begin.size() && targets.size() < 3; f += 5)
		if(facts.main_data_begin[f] > 0 || !std::strncmp(c.name, "shine", 5)) targets.push_back(f);
	ASSERT_FALSE(targets.empty());
	for(int64_t frame : targets)
		for(int64_t into : { 0, 500 })
		{
			const int64_t at = frame * c.frame + into;
			// A third of a second holds at least one click of the click files.
			const int64_t len = std::max<int64_t>(4 * c.frame, c.rate / 3);
			if(at + len > total) continue;
			// A file of its own, so that the read cannot be served from what
			// an earlier one decoded.
			file = dorv_open(path.c_str());
			ASSERT_NE(file, nullptr);
			std::vector<float> got = decode(file, 0, at, len);
			dorv_close(file);
			double worst = 0, energy = 0;
			for(int64_t i = 576 + 512 - into; i < len; i++)
			{
				worst = std::max(worst, (double)std::fabs(got[i] - straight[at + i]));
				energy += straight[at + i] * straight[at + i];
			}
			EXPECT_GT(energy, 0) << "at " << at;
			EXPECT_LT(worst, 1e-6) << "at " << at;
		}
}

INSTANTIATE_TEST_SUITE_P(Files, Layer3, ::testing::ValuesIn(cases),
						 [](const auto &info) { return std::string(info.param.name); });

// Damaged layer 3 files decode what they can, with every read inside its
// buffer (the sanitizer build watches that) and every sample finite.
// Garbage between two frames is passed over without a sample lost, since
// the frame after it still finds its reservoir in the frame before; a cut
// file decodes up to its last whole frame.
TEST(Layer3Streams, DamagedFilesDecodeWhatTheyCan)
{
	const Layer3Case *joint = &case_named("lame_44k_joint");
	const Layer3Case *lsf = &case_named("lame_24k_joint");
	for(const Layer3Case *c : { joint, lsf })
	{
		const std::string original = testing_support::read_file(make_mp3(*c));
		const std::vector<float> ref = reference(make_mp3(*c));
		const SideFacts facts = side_facts(original, c->channels);
		ASSERT_GT(facts.main_data_begin.size(), 40u);
		// Where frame 20 starts: the frames before it are of the sizes their
		// headers give.
		size_t frame20 = 0;
		for(int f = 0; f < 20; f++)
		{
			dorvaudio_t header{};
			const uint8_t *h = (const uint8_t *)original.data() + frame20;
			header.header = (uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
			ASSERT_EQ(dorvaudio_decode_mpeg_header(&header), 0);
			frame20 += header.framesize + 4;
		}
		std::mt19937 random(99);
		std::string garbage(700, 0);
		// No 0xff byte, so nothing in it looks like a header.
		for(char &g : garbage) g = (char)(random() % 255);
		std::string flipped = original;
		for(int i = 0; i < 200; i++)
		{
			const size_t at = 600 + random() % (flipped.size() - 600);
			flipped[at] = (char)(flipped[at] ^ (1 << (random() % 8)));
		}
		std::string zeroed = original;
		std::fill(zeroed.begin() + frame20 + 4, zeroed.begin() + frame20 + 200, '\0');
		const struct
		{
			const char *name;
			std::string bytes;
			// Samples from the start that equal the reference decode.
			int64_t exact;
		} damaged[] = {
			{ "garbage_between_frames",
			  original.substr(0, frame20) + garbage + original.substr(frame20),
			  (int64_t)(ref.size() / c->channels) },
			{ "cut_in_frame_20", original.substr(0, frame20 + 100), 19 * c->frame },
			{ "bit_flips", flipped, 0 },
			{ "zeroed_side_info", zeroed, 19 * c->frame },
		};
		for(const auto &d : damaged)
		{
			SCOPED_TRACE(std::string(c->name) + " " + d.name);
			const std::string path = dir() + "/" + c->name + "_" + d.name + ".mp3";
			ASSERT_TRUE(testing_support::write_file(path, d.bytes));
			dorv_t *file = dorv_open(path.c_str());
			ASSERT_NE(file, nullptr);
			const int64_t len = ref.size() / c->channels + 4 * c->frame;
			std::vector<float> got(len);
			dorv_set_audio_position(file, 0, 0);
			dorv_read_audio(file, got.data(), 0, len, 0);
			dorv_close(file);
			double worst = 0;
			bool finite = true;
			for(int64_t i = 0; i < len; i++)
			{
				finite = finite && std::isfinite(got[i]);
				if(i < d.exact)
					worst = std::max(worst, (double)std::fabs(got[i] - ref[i * c->channels]));
			}
			EXPECT_TRUE(finite);
			EXPECT_LT(worst, max_bar);
		}
	}
}

// Side information that points outside the decoder's tables: region counts
// past the last band and the big-value tables that do not exist (4 and 14).
// The frames carrying them decode to what they can or fail alone; the
// frames before them are untouched and every sample is finite.  (The
// sanitizer build checks the table indexes.)
TEST(Layer3Streams, SideInformationOutsideTheTablesIsBounded)
{
	const Layer3Case &c = case_named("lame_44k_stereo");
	std::string bytes = testing_support::read_file(make_mp3(c));
	const std::vector<float> ref = reference(make_mp3(c));
	auto set_bits = [&](size_t byte, int bit, int n, int value) {
		for(int i = 0; i < n; i++)
		{
			const int at = bit + i;
			char &b = bytes[byte + at / 8];
			const int mask = 0x80 >> (at % 8);
			b = (char)((value >> (n - 1 - i)) & 1 ? b | mask : b & ~mask);
		}
	};
	int changed = 0;
	size_t at = 0;
	for(int frame = 0; at + 40 < bytes.size(); frame++)
	{
		dorvaudio_t header{};
		const uint8_t *h = (const uint8_t *)bytes.data() + at;
		header.header = (uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
		ASSERT_EQ(dorvaudio_decode_mpeg_header(&header), 0);
		ASSERT_FALSE(header.error_protection);
		// Granule 0, channel 0: main_data_begin, private bits and scfsi take
		// 20 bits, then part2_3_length, big_values, global_gain and
		// scalefac_compress 33, then the window switching flag.
		const size_t side = at + 4;
		const int granule = 20;
		const bool switching = (h[4 + (granule + 33) / 8] >> (7 - (granule + 33) % 8)) & 1;
		if(frame >= 10 && frame < 20 && !switching)
		{
			if(frame % 2)
				set_bits(side, granule + 34 + 15, 7, 0x7f);
			else
				set_bits(side, granule + 34, 5, frame % 4 ? 4 : 14);
			changed++;
		}
		at += header.framesize + 4;
	}
	ASSERT_GT(changed, 4);
	const std::string path = dir() + "/out_of_tables.mp3";
	ASSERT_TRUE(testing_support::write_file(path, bytes));
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	const int64_t frames = ref.size() / 2;
	std::vector<float> got = decode(file, 0, 0, frames);
	dorv_close(file);
	double worst = 0;
	bool finite = true;
	for(int64_t i = 0; i < frames; i++)
	{
		finite = finite && std::isfinite(got[i]);
		if(i < 9 * c.frame) worst = std::max(worst, (double)std::fabs(got[i] - ref[2 * i]));
	}
	EXPECT_TRUE(finite);
	EXPECT_LT(worst, max_bar);
}

// A stream whose channel count changes keeps the count of its first frame:
// after a stereo start the mono frames fill channel 0 and leave channel 1
// silent; after a mono start the stereo frames give their channel 0.  Each
// part equals the reference decode of its own file once the filter bank has
// let go of the other part's history (a granule and 512 samples).
TEST(Layer3Streams, ChannelCountChangingMidStream)
{
	const Layer3Case &stereo = case_named("lame_44k_joint");
	const Layer3Case mono44{ "lame_44k_mono",      44100, 1, 1152, NOISE_AND_TONE("44100"),
							 LAME "-ac 1 -b:a 64k" };
	ASSERT_EQ(stereo.rate, mono44.rate);
	const std::string a = make_mp3(stereo), b = make_mp3(mono44);
	const std::vector<float> ref_a = reference(a), ref_b = reference(b);
	const struct
	{
		const char *name;
		std::string first, second;
		const std::vector<float> *ref_first, *ref_second;
		int channels_first, channels_second;
	} orders[] = {
		{ "stereo_then_mono", a, b, &ref_a, &ref_b, 2, 1 },
		{ "mono_then_stereo", b, a, &ref_b, &ref_a, 1, 2 },
	};
	for(const auto &o : orders)
	{
		SCOPED_TRACE(o.name);
		const std::string path = dir() + "/" + o.name + ".mp3";
		ASSERT_TRUE(testing_support::write_file(path, testing_support::read_file(o.first) +
														  testing_support::read_file(o.second)));
		const int64_t first = o.ref_first->size() / o.channels_first;
		const int64_t second = o.ref_second->size() / o.channels_second;
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_NE(file, nullptr);
		ASSERT_EQ(dorv_audio_channels(file, 0), o.channels_first);
		const int settle = 576 + 512;
		for(int ch = 0; ch < o.channels_first; ch++)
		{
			std::vector<float> got = decode(file, ch, 0, first + second);
			double worst = 0;
			for(int64_t i = 0; i < first; i++)
				worst = std::max(
					worst, (double)std::fabs(got[i] - (*o.ref_first)[i * o.channels_first + ch]));
			for(int64_t i = settle; i < second; i++)
			{
				const float want =
					ch < o.channels_second ? (*o.ref_second)[i * o.channels_second + ch] : 0.0f;
				worst = std::max(worst, (double)std::fabs(got[first + i] - want));
			}
			EXPECT_LT(worst, max_bar) << "channel " << ch;
		}
		dorv_close(file);
	}
}

// mpg123's or ffmpeg's float decode, interleaved.
std::vector<float> reference_by(const std::string &path, bool ffmpeg)
{
	if(!ffmpeg) return reference(path);
	std::string raw = testing_support::command_output(
		"ffmpeg -loglevel error -flags2 +skip_manual -c:a mp3float -i '" + path +
		"' -f f32le - 2>/dev/null");
	std::vector<float> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	return out;
}

// The encoders make no intensity stereo, so it is switched on in the joint
// stereo frames of their files.  That keeps a stream valid where the
// right channel's scale factors read the same either way: always at the
// MPEG-1 rates, and at the low rates when that channel is silent (a mono
// sound in joint stereo codes a side channel of zeros).  The intensity
// positions then come from the right channel's scale factors, or are 0.
// mpg123 leaves the lowest band of a silent right channel out of the
// intensity region, unlike ffmpeg and this decoder, so the silent cases are
// judged by ffmpeg.
TEST(Layer3Streams, IntensityStereoAgreesWithTheReference)
{
#define MONO_IN_STEREO(rate)                                                                       \
	"-f lavfi -i anoisesrc=r=" rate ":c=pink:a=0.3:d=2:seed=3 "                                    \
	"-filter_complex '[0]pan=stereo|c0=c0|c1=c0[out]' "
	const struct
	{
		Layer3Case file;
		bool ffmpeg;
	} intensity[] = {
		{ { "is_44k_positions", 44100, 2, 1152, NOISE_AND_TONE("44100"), LAME "-b:a 64k" }, false },
		{ { "is_44k_silent_right", 44100, 2, 1152, MONO_IN_STEREO("44100"), LAME "-b:a 128k" },
		  true },
		{ { "is_22k_silent_right", 22050, 2, 576, MONO_IN_STEREO("22050"), LAME "-b:a 48k" },
		  true },
	};
#undef MONO_IN_STEREO
	for(const auto &c : intensity)
	{
		SCOPED_TRACE(c.file.name);
		const std::string plain = make_mp3(c.file);
		std::string bytes = testing_support::read_file(plain);
		int switched = 0;
		for(size_t at = 0; at + 4 <= bytes.size();)
		{
			dorvaudio_t header{};
			const uint8_t *h = (const uint8_t *)bytes.data() + at;
			header.header = (uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
			ASSERT_EQ(dorvaudio_decode_mpeg_header(&header), 0) << "at byte " << at;
			if(header.mode == 1)
			{
				bytes[at + 3] = (char)(bytes[at + 3] | 0x10);
				switched++;
			}
			at += header.framesize + 4;
		}
		ASSERT_GT(switched, 10);
		const std::string path = dir() + "/" + c.file.name + "_intensity.mp3";
		ASSERT_TRUE(testing_support::write_file(path, bytes));
		const std::vector<float> ref = reference_by(path, c.ffmpeg);
		const int64_t frames = ref.size() / 2;
		ASSERT_GT(frames, c.file.rate);
		dorv_t *file = dorv_open(path.c_str());
		dorv_t *without = dorv_open(plain.c_str());
		ASSERT_TRUE(file && without);
		for(int ch = 0; ch < 2; ch++)
		{
			std::vector<float> got = decode(file, ch, 0, frames);
			std::vector<float> before = decode(without, ch, 0, frames);
			double noise = 0, worst = 0, change = 0;
			for(int64_t i = 0; i < frames; i++)
			{
				const double d = got[i] - ref[2 * i + ch];
				noise += d * d;
				worst = std::max(worst, std::fabs(d));
				change = std::max(change, (double)std::fabs(got[i] - before[i]));
			}
			EXPECT_GT(change, 0.01) << "channel " << ch << ": intensity stereo changed nothing";
			EXPECT_LT(std::sqrt(noise / frames), rms_bar) << "channel " << ch;
			EXPECT_LT(worst, max_bar) << "channel " << ch;
		}
		dorv_close(file);
		dorv_close(without);
	}
}

// Layer 3 inside an MPEG-1 program stream, against ffmpeg's float decoder
// (which starts at the first frame of the stream, as this decoder does).
TEST(Layer3Streams, ProgramStreamSoundMeetsTheBar)
{
	const std::string path = mpeg_test::fixture("mp3.mpg");
	std::string raw = testing_support::command_output(
		"ffmpeg -loglevel error -flags2 +skip_manual -c:a mp3float -i '" + path +
		"' -map 0:a -f f32le - 2>/dev/null");
	std::vector<float> ref(raw.size() / 4);
	std::memcpy(ref.data(), raw.data(), ref.size() * 4);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(dorv_audio_channels(file, 0), 2);
	const int64_t frames = ref.size() / 2;
	ASSERT_GT(frames, 44100);
	for(int ch = 0; ch < 2; ch++)
	{
		std::vector<float> got = decode(file, ch, 0, frames);
		double noise = 0, worst = 0;
		for(int64_t i = 0; i < frames; i++)
		{
			const double d = got[i] - ref[2 * i + ch];
			noise += d * d;
			worst = std::max(worst, std::fabs(d));
		}
		EXPECT_LT(std::sqrt(noise / frames), rms_bar) << "channel " << ch;
		EXPECT_LT(worst, max_bar) << "channel " << ch;
	}
	dorv_close(file);
}

// A full-band tone at 17 kHz lies in the last long band at 44.1 kHz, which
// is not reproduced: the reference decode holds it, this one does not.
TEST(Layer3Quirks, LastLongBandIsNotReproduced)
{
	std::string path = dir() + "/tone17k.mp3";
	std::string command = std::string(MPEG_FFMPEG) +
						  "-f lavfi -i 'sine=f=17000:r=44100:d=1' -af volume=4 -ac 2 -c:a "
						  "libshine -b:a 192k -write_xing 0 -id3v2_version 0 '" +
						  path + "'";
	ASSERT_EQ(testing_support::run_command(command), 0) << command;
	std::vector<float> ref = reference(path);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	const int64_t frames = ref.size() / 2;
	ASSERT_GT(frames, 22050);
	std::vector<float> got = decode(file, 0, 0, frames);
	double want = 0, have = 0;
	for(int64_t i = 0; i < frames; i++)
	{
		want += ref[2 * i] * ref[2 * i];
		have += got[i] * got[i];
	}
	EXPECT_GT(std::sqrt(want / frames), 0.1);
	EXPECT_LT(std::sqrt(have / frames), 0.01 * std::sqrt(want / frames));
	dorv_close(file);
}

// The code tables: each Huffman table is prefix-free and complete (Kraft's
// sum is exactly 1), and decoding each code gives back its own entry.
TEST(Layer3Tables, HuffmanTablesArePrefixFreeCompleteAndDecodeToThemselves)
{
	std::vector<const dorv_l3_huffman_t *> all;
	for(int t = 0; t < 32; t++) all.push_back(&dorv_l3_huffman_tables[t]);
	all.push_back(&dorv_l3_count1_tables[0]);
	all.push_back(&dorv_l3_count1_tables[1]);
	int with_codes = 0;
	for(size_t t = 0; t < all.size(); t++)
	{
		SCOPED_TRACE("table " + std::to_string(t));
		const dorv_l3_huffman_t &table = *all[t];
		if(!table.codes)
		{
			EXPECT_TRUE(t == 0 || t == 4 || t == 14);
			continue;
		}
		with_codes++;
		const int entries = table.xlen * table.xlen;
		double kraft = 0;
		for(int i = 0; i < entries; i++)
		{
			ASSERT_GE(table.lengths[i], 1);
			ASSERT_LE(table.lengths[i], 19);
			ASSERT_LT(table.codes[i], 1u << table.lengths[i]);
			kraft += std::ldexp(1.0, -table.lengths[i]);
			for(int j = 0; j < entries; j++)
			{
				if(i == j || table.lengths[j] < table.lengths[i]) continue;
				const uint32_t prefix = table.codes[j] >> (table.lengths[j] - table.lengths[i]);
				EXPECT_NE(prefix, table.codes[i]) << "code " << i << " begins code " << j;
			}
			// The code at the start of a block of ones, so that a decoder
			// reading past the code's end finds more bits.
			uint8_t bytes[8];
			const uint64_t word =
				(uint64_t)table.codes[i] << (64 - table.lengths[i]) | (~0ull >> table.lengths[i]);
			for(int b = 0; b < 8; b++) bytes[b] = (uint8_t)(word >> (56 - 8 * b));
			dorv_l3_bits_t bits{ bytes, 8, 0 };
			const int index = t < 32 ? (int)t : 32 + (int)(t - 32);
			EXPECT_EQ(dorvaudio_l3_huffman_decode(index, bits), i);
			EXPECT_EQ(bits.position, table.lengths[i]);
		}
		EXPECT_EQ(kraft, 1.0);
	}
	EXPECT_EQ(with_codes, 29 + 2);
	// Linbits of the escape tables.
	const int linbits[32] = { 0, 0, 0, 0, 0, 0, 0,  0,  0, 0, 0, 0, 0, 0, 0,  0,
							  1, 2, 3, 4, 6, 8, 10, 13, 4, 5, 6, 7, 8, 9, 11, 13 };
	for(int t = 0; t < 32; t++) EXPECT_EQ(dorv_l3_huffman_tables[t].linbits, linbits[t]) << t;
}

TEST(Layer3Tables, BandsRiseAndFillTheGranule)
{
	for(int f = 0; f < 9; f++)
	{
		SCOPED_TRACE("frequency code " + std::to_string(f));
		const dorv_l3_bands_t &bands = dorv_l3_bands[f];
		EXPECT_EQ(bands.long_start[0], 0);
		EXPECT_EQ(bands.long_start[22], 576);
		EXPECT_EQ(bands.short_start[0], 0);
		EXPECT_EQ(bands.short_start[13], 192);
		for(int b = 0; b < 22; b++)
		{
			EXPECT_GT(bands.long_start[b + 1], bands.long_start[b]);
			EXPECT_EQ(bands.long_start[b] % 2, 0);
		}
		for(int b = 0; b < 13; b++) EXPECT_GT(bands.short_start[b + 1], bands.short_start[b]);
	}
	// Every partition row covers the bands it codes: 21 long bands, 12
	// short bands of three windows, or 6 long and 9 short bands.
	for(int row = 0; row < 6; row++)
	{
		const int want[3] = { 21, 36, 33 };
		for(int block = 0; block < 3; block++)
		{
			const uint8_t *n = dorv_l3_lsf_partitions[row][block];
			EXPECT_EQ(n[0] + n[1] + n[2] + n[3], want[block]) << row << " " << block;
		}
	}
}

// The low-sampling-frequency length rule at the edges of its ranges: the
// slen values must fit the nine bits they were made from.
TEST(Layer3Tables, LowSamplingFrequencyLengths)
{
	struct Case
	{
		int compress;
		bool intensity;
		dorv_l3_lsf_lengths_t want;
	} cases[] = {
		{ 0, false, { { 0, 0, 0, 0 }, 0, 0 } },   { 399, false, { { 4, 4, 3, 3 }, 0, 0 } },
		{ 400, false, { { 0, 0, 0, 0 }, 1, 0 } }, { 499, false, { { 4, 4, 3, 0 }, 1, 0 } },
		{ 500, false, { { 0, 0, 0, 0 }, 2, 1 } }, { 511, false, { { 3, 2, 0, 0 }, 2, 1 } },
		{ 359, true, { { 4, 5, 5, 0 }, 3, 0 } },  { 360, true, { { 0, 0, 0, 0 }, 4, 0 } },
		{ 487, true, { { 3, 3, 3, 0 }, 4, 0 } },  { 488, true, { { 0, 0, 0, 0 }, 5, 0 } },
		{ 511, true, { { 3, 2, 0, 0 }, 5, 0 } },
	};
	for(const Case &c : cases)
	{
		dorv_l3_lsf_lengths_t got = dorvaudio_l3_lsf_lengths(c.compress, c.intensity);
		for(int i = 0; i < 4; i++) EXPECT_EQ(got.slen[i], c.want.slen[i]) << c.compress;
		EXPECT_EQ(got.partition, c.want.partition) << c.compress;
		EXPECT_EQ(got.preflag, c.want.preflag) << c.compress;
	}
}

} // namespace
