// AC3 decoded through the audio decoder, judged by ffmpeg's decode of the
// same file (no dynamic range compression, no downmix, the LFE dropped from
// the comparison): every fixture matches it within the difference of the
// two decoders' dither, at one output gain shared by all of them.
#include "ac3.h"
#include "audio.h"
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

using mpeg_test::dir;

struct Ac3Case
{
	const char *name;
	int rate, channels, kbps;
	// Corner of the low-pass filter on the noise, 0 for none.
	int lowpass;
	// The encoder's options after the rate.
	const char *options;
	// The output channels (L, C, R, Ls, Rs order) in ffmpeg's interleave,
	// and ffmpeg's channel count.
	std::vector<int> map;
	int reference_channels;
	// The layout given to the encoder, when the count does not say it.
	const char *layout = nullptr;
};

// Pink noise of its own in each channel, so that no two are alike.  The
// encoder gives quiet upper bins no bits, and both decoders fill those with
// dither of their own; a low-pass keeps that difference small beside the
// signal.
std::string make_ac3(const Ac3Case &c)
{
	std::string path = dir() + "/" + c.name + ".ac3";
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	const int inputs = c.reference_channels;
	std::string graph;
	std::string filter;
	if(c.lowpass)
	{
		const std::string stage = "lowpass=f=" + std::to_string(c.lowpass) + ",";
		filter = "," + stage + stage + stage + "aformat=sample_fmts=flt:channel_layouts=mono";
	}
	for(int i = 0; i < inputs; i++)
		graph += "anoisesrc=c=pink:r=" + std::to_string(c.rate) +
				 ":a=0.25:d=2:seed=" + std::to_string(i + 7) + filter + "[n" + std::to_string(i) +
				 "];";
	for(int i = 0; i < inputs; i++) graph += "[n" + std::to_string(i) + "]";
	graph += inputs > 1 ? "amerge=inputs=" + std::to_string(inputs) : "anull";
	const char *layout = c.layout      ? c.layout
						 : inputs == 6 ? "5.1"
						 : inputs == 2 ? "stereo"
									   : "mono";
	// Input i becomes channel i of the layout, in ffmpeg's order.
	graph += ",channelmap=map=0";
	for(int i = 1; i < inputs; i++) graph += "|" + std::to_string(i);
	graph += std::string(":channel_layout=") + layout;
	std::string command = std::string(MPEG_FFMPEG) + "-filter_complex '" + graph +
						  "' -c:a ac3 -b:a " + std::to_string(c.kbps) + "k " + c.options + " '" +
						  path + "'";
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

std::vector<float> reference(const std::string &path)
{
	std::string raw = testing_support::command_output(
		"ffmpeg -loglevel error -drc_scale 0 -cons_noisegen 1 -c:a ac3 -i '" + path +
		"' -f f32le - 2>/dev/null");
	std::vector<float> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	return out;
}

// Every channel of a file through the library.
std::vector<std::vector<float>> decode(const std::string &path, int64_t frames)
{
	dorv_t *file = dorv_open(path.c_str());
	EXPECT_NE(file, nullptr);
	std::vector<std::vector<float>> got;
	if(!file) return got;
	for(int ch = 0; ch < dorv_audio_channels(file, 0); ch++)
	{
		got.emplace_back(frames);
		dorv_set_audio_position(file, 0, 0);
		EXPECT_EQ(dorv_read_audio(file, got.back().data(), ch, frames, 0), 0);
	}
	dorv_close(file);
	return got;
}

class Ac3 : public ::testing::TestWithParam<Ac3Case>
{};

// The gain that the output takes to ffmpeg's full scale: one constant.
constexpr double output_gain = 2.0;

TEST_P(Ac3, SamplesMatchTheReferenceDecode)
{
	const Ac3Case &c = GetParam();
	std::string path = make_ac3(c);
	std::vector<float> ref = reference(path);
	const int64_t frames = ref.size() / c.reference_channels;
	ASSERT_GT(frames, c.rate);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(dorv_audio_channels(file, 0), (int)c.map.size());
	EXPECT_EQ(dorv_sample_rate(file, 0), c.rate);
	// Every frame counts, also where the sizes alternate.
	EXPECT_EQ(dorv_audio_length(file, 0), frames);
	dorv_close(file);
	std::vector<std::vector<float>> got = decode(path, frames);
	ASSERT_EQ(got.size(), c.map.size());
	for(size_t ch = 0; ch < c.map.size(); ch++)
	{
		double cross = 0, power = 0, signal = 0;
		for(int64_t i = 0; i < frames; i++)
		{
			const double want = ref[i * c.reference_channels + c.map[ch]];
			cross += got[ch][i] * want;
			power += (double)got[ch][i] * got[ch][i];
			signal += want * want;
		}
		const double fitted = cross / std::max(power, 1e-30);
		double noise = 0;
		for(int64_t i = 0; i < frames; i++)
		{
			const double d = output_gain * got[ch][i] - ref[i * c.reference_channels + c.map[ch]];
			noise += d * d;
		}
		const double snr = 10 * std::log10(signal / std::max(noise, 1e-30));
		EXPECT_NEAR(fitted, output_gain, 0.01 * output_gain) << "channel " << ch;
		EXPECT_GT(snr, 30) << "channel " << ch << " fitted gain " << fitted;
	}
}

TEST_P(Ac3, DecodesIdenticallyTwice)
{
	const Ac3Case &c = GetParam();
	std::string path = make_ac3(c);
	std::vector<std::vector<float>> first = decode(path, c.rate), second = decode(path, c.rate);
	ASSERT_EQ(first.size(), c.map.size());
	EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(
	Files, Ac3,
	::testing::Values(Ac3Case{ "ac3_51_48k", 48000, 6, 448, 8000, "", { 0, 2, 1, 4, 5 }, 6 },
					  Ac3Case{ "ac3_stereo_44k", 44100, 2, 192, 8000, "", { 0, 1 }, 2 },
					  Ac3Case{ "ac3_mono_32k", 32000, 1, 96, 8000, "", { 0 }, 1 },
					  // 3/0, 3/1, 2/2, and 2/0 with its LFE.
					  Ac3Case{ "ac3_30_48k", 48000, 3, 384, 8000, "", { 0, 2, 1 }, 3, "3.0" },
					  Ac3Case{ "ac3_31_48k", 48000, 4, 384, 8000, "", { 0, 2, 1, 3 }, 4, "4.0" },
					  Ac3Case{ "ac3_22_48k", 48000, 4, 384, 8000, "", { 0, 1, 2, 3 }, 4, "quad" },
					  Ac3Case{ "ac3_20_lfe_48k", 48000, 2, 192, 8000, "", { 0, 1 }, 3, "2.1" },
					  // Coupled from 5.3 kHz up (band 3), full-band noise.
					  Ac3Case{ "ac3_coupled_48k",
							   48000,
							   2,
							   96,
							   0,
							   "-channel_coupling 1 -cpl_start_band 3",
							   { 0, 1 },
							   2 },
					  // From bin 37 and from bin 49: two and three rematrixing bands.
					  Ac3Case{ "ac3_coupled_band0_48k",
							   48000,
							   2,
							   96,
							   0,
							   "-channel_coupling 1 -cpl_start_band 0",
							   { 0, 1 },
							   2 },
					  Ac3Case{ "ac3_coupled_band1_48k",
							   48000,
							   2,
							   96,
							   0,
							   "-channel_coupling 1 -cpl_start_band 1",
							   { 0, 1 },
							   2 }),
	[](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// AC3 inside a DVD program stream: private stream 1, sub-stream 0x80.
TEST(Ac3, DvdProgramStreamSoundMatchesTheReferenceDecode)
{
	// The DVD muxer and the plain VOB muxer.
	for(const char *name : { "ac3.vob", "ac3_vob.vob" })
	{
		SCOPED_TRACE(name);
		std::string path = mpeg_test::fixture(name);
		std::vector<float> ref = reference(path);
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_NE(file, nullptr);
		ASSERT_EQ(dorv_audio_streams(file), 1);
		ASSERT_EQ(dorv_audio_channels(file, 0), 2);
		EXPECT_EQ(dorv_sample_rate(file, 0), 48000);
		const int64_t frames = ref.size() / 2;
		ASSERT_GT(frames, 48000);
		for(int ch = 0; ch < 2; ch++)
		{
			std::vector<float> got(frames);
			dorv_set_audio_position(file, 0, 0);
			ASSERT_EQ(dorv_read_audio(file, got.data(), ch, frames, 0), 0);
			double signal = 0, noise = 0;
			for(int64_t i = 0; i < frames; i++)
			{
				const double want = ref[i * 2 + ch];
				signal += want * want;
				noise += (output_gain * got[i] - want) * (output_gain * got[i] - want);
			}
			EXPECT_GT(10 * std::log10(signal / std::max(noise, 1e-30)), 30) << "channel " << ch;
		}
		dorv_close(file);
	}
}

TEST(Ac3Tables, FrameSizes)
{
	struct Case
	{
		int fscod, frmsizecod, words, kbps;
	} cases[] = {
		{ 0, 0, 64, 32 },     { 0, 1, 64, 32 },     { 0, 37, 1280, 640 }, { 1, 0, 69, 32 },
		{ 1, 1, 70, 32 },     { 1, 36, 1393, 640 }, { 1, 37, 1394, 640 }, { 2, 0, 96, 32 },
		{ 2, 37, 1920, 640 }, { 1, 20, 417, 192 },  { 1, 21, 418, 192 },  { 0, 30, 896, 448 },
		{ 3, 0, 0, 32 },      { 0, 38, 0, 0 },      { 2, 63, 0, 0 },
	};
	for(const Case &c : cases)
	{
		EXPECT_EQ(dorvaudio_ac3_frame_words(c.fscod, c.frmsizecod), c.words)
			<< c.fscod << " " << c.frmsizecod;
		EXPECT_EQ(dorvaudio_ac3_bitrate(c.frmsizecod), c.kbps) << c.frmsizecod;
	}
	// The largest frame fits the frame buffer.
	for(int fscod = 0; fscod < 3; fscod++)
		for(int code = 0; code < 38; code++)
			EXPECT_LE(2 * dorvaudio_ac3_frame_words(fscod, code), AC3_MAX_FRAME);
}

TEST(Ac3Tables, WindowIsPowerComplementaryWithItsKnownValues)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	for(int n = 0; n < 256; n++)
	{
		EXPECT_NEAR(t.window[n] * t.window[n] + t.window[255 - n] * t.window[255 - n], 1.0, 1e-6);
		if(n)
		{
			EXPECT_GE(t.window[n], t.window[n - 1]);
		}
	}
	const float first[] = { 0.00014f, 0.00024f, 0.00037f, 0.00051f, 0.00067f };
	for(int n = 0; n < 5; n++) EXPECT_NEAR(t.window[n], first[n], 5e-6);
	EXPECT_NEAR(t.window[255], 1.0, 1e-5);
}

TEST(Ac3Tables, BandsCoverTheBinsInOrder)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	EXPECT_EQ(t.band_start[0], 0);
	for(int band = 1; band < 50; band++)
		EXPECT_EQ(t.band_start[band], t.band_start[band - 1] + t.band_size[band - 1]);
	EXPECT_EQ(t.band_start[49] + t.band_size[49], 253);
	for(int bin = 0; bin < 253; bin++)
	{
		const int band = t.mask_band[bin];
		EXPECT_GE(bin, t.band_start[band]);
		EXPECT_LT(bin, t.band_start[band] + t.band_size[band]);
		if(bin)
		{
			EXPECT_GE(t.mask_band[bin], t.mask_band[bin - 1]);
		}
	}
	// The log addition of equal powers adds 3 dB (64 units) and falls
	// towards nothing; the pointers rise from 0 to 15.
	EXPECT_EQ(t.log_add[0], 64);
	EXPECT_EQ(t.log_add[255], 0);
	for(int i = 1; i < 256; i++)
	{
		EXPECT_LE(t.log_add[i], t.log_add[i - 1]);
		EXPECT_NEAR(t.log_add[i], 64 * std::log2(1 + std::exp2(-i / 32.0)), 1.0) << i;
	}
	EXPECT_EQ(t.bap[0], 0);
	EXPECT_EQ(t.bap[63], 15);
	for(int i = 1; i < 64; i++) EXPECT_LE(t.bap[i - 1], t.bap[i]);
}

// The inverse transform of one coefficient is the transform's basis
// function under the window: a cosine, at one gain for every bin.
TEST(Ac3Transform, LongBlocksAreTheWindowedCosines)
{
	const dorvaudio_ac3_tables_t &t = dorvaudio_ac3_tables();
	for(int k : { 0, 1, 17, 100, 200, 255 })
	{
		float coef[256] = {}, delay[256] = {}, out[256];
		coef[k] = 1;
		dorvaudio_ac3_imdct(coef, delay, 0, out, 1);
		double worst = 0;
		for(int n = 0; n < 512; n++)
		{
			const double x = n < 256 ? out[n] : delay[n - 256];
			const double w = n < 256 ? t.window[n] : t.window[511 - n];
			const double basis = -w * std::cos(M_PI / 1024 * (2 * n + 1 + 256) * (2 * k + 1));
			worst = std::max(worst, std::fabs(x - basis));
		}
		EXPECT_LT(worst, 1e-5) << "bin " << k;
	}
}

} // namespace

namespace {

// Damaged AC3: truncated frames, garbage between frames, flipped bits and
// headers with codes outside their tables decode what they can, within the
// buffers (the sanitizers watch), and keep the frames after the damage.
TEST(Ac3, DamagedStreamsDecodeWhatTheyCan)
{
	const Ac3Case c{ "ac3_damage_source", 48000, 2, 192, 8000, "", { 0, 1 }, 2 };
	const std::string original = testing_support::read_file(make_ac3(c));
	const size_t frame = 768;
	ASSERT_GT(original.size(), 40 * frame);
	std::mt19937 random(31);
	struct Damage
	{
		const char *name;
		std::function<std::string(std::string)> apply;
	} damages[] = {
		{ "truncated mid-frame", [&](std::string s) { return s.substr(0, 20 * frame + 333); } },
		{ "garbage between frames",
		  [&](std::string s) {
			  std::string junk(777, 0);
			  for(char &b : junk) b = (char)random();
			  return s.insert(10 * frame, junk);
		  } },
		{ "bit flips",
		  [&](std::string s) {
			  for(int i = 0; i < 200; i++) s[random() % s.size()] ^= (char)(1 << (random() % 8));
			  return s;
		  } },
		// Every frame's size and rate codes outside their tables but one.
		{ "codes outside the tables",
		  [&](std::string s) {
			  for(size_t at = 0; at + frame <= s.size(); at += frame)
				  if(at != 5 * frame) s[at + 4] = (char)(at & frame ? 0xc0 : 0x3f);
			  return s;
		  } },
		{ "sync words in garbage",
		  [&](std::string s) {
			  std::string junk(4096, 0);
			  for(size_t i = 0; i < junk.size(); i++)
				  junk[i] = i % 7 == 0 ? 0x0b : i % 7 == 1 ? 0x77 : (char)random();
			  return s.insert(3 * frame, junk);
		  } },
	};
	for(const Damage &damage : damages)
	{
		SCOPED_TRACE(damage.name);
		const std::string path = dir() + "/damaged.ac3";
		ASSERT_TRUE(testing_support::write_file(path, damage.apply(original)));
		dorv_t *file = dorv_open(path.c_str());
		if(!file) continue;
		if(dorv_audio_streams(file))
		{
			const int64_t length = std::max<int64_t>(dorv_audio_length(file, 0), 0) + 4096;
			std::vector<float> got(length);
			for(int ch = 0; ch < dorv_audio_channels(file, 0); ch++)
			{
				dorv_set_audio_position(file, 0, 0);
				dorv_read_audio(file, got.data(), ch, length, 0);
				for(float v : got) ASSERT_TRUE(std::isfinite(v));
			}
			if(std::string(damage.name) == "garbage between frames")
			{
				// The frames after the garbage are found again.
				double energy = 0;
				for(int64_t i = 30 * 1536; i < 31 * 1536 && i < length; i++)
					energy += got[i] * got[i];
				EXPECT_GT(energy, 0);
			}
		}
		dorv_close(file);
	}
}

} // namespace

namespace {

// 512 samples of each of the 256 coefficients of one block kind.
std::vector<double> basis(int short_blocks)
{
	std::vector<double> m(512 * 256);
	for(int k = 0; k < 256; k++)
	{
		float coef[256] = {}, delay[256] = {}, out[256];
		coef[k] = 1;
		dorvaudio_ac3_imdct(coef, delay, short_blocks, out, 1);
		for(int n = 0; n < 256; n++)
		{
			m[n * 256 + k] = out[n];
			m[(256 + n) * 256 + k] = delay[n];
		}
	}
	return m;
}

// Coefficients taken from a signal by the forward transforms (the transpose
// of each kind's inverse, scaled 2/N for its N-sample transforms) decode,
// through the overlap with the neighbouring blocks, to half the signal (the
// standard's output doubles it): the short blocks cancel the aliasing of
// the long ones beside them.
TEST(Ac3Transform, SwitchedBlocksReconstructTheSignal)
{
	const std::vector<double> kinds[2] = { basis(0), basis(1) };
	const int pattern[] = { 0, 0, 1, 0, 1, 1, 0, 0, 1, 0 };
	const int blocks = sizeof(pattern) / sizeof(pattern[0]);
	std::mt19937 random(5);
	std::normal_distribution<double> normal;
	std::vector<double> signal(256 * (blocks + 1));
	for(double &v : signal) v = normal(random);
	std::vector<float> out(256 * blocks);
	float delay[256] = {};
	for(int b = 0; b < blocks; b++)
	{
		const std::vector<double> &m = kinds[pattern[b]];
		const double scale = pattern[b] ? 2.0 / 256 : 2.0 / 512;
		float coef[256];
		for(int k = 0; k < 256; k++)
		{
			double sum = 0;
			for(int n = 0; n < 512; n++) sum += m[n * 256 + k] * signal[256 * b + n];
			coef[k] = (float)(scale * sum);
		}
		dorvaudio_ac3_imdct(coef, delay, pattern[b], out.data() + 256 * b, 1);
	}
	// The even coefficients of a short block make its first half, the odd
	// ones its second: a transient stays in its half.
	const std::vector<double> &short_blocks = kinds[1];
	for(int n = 0; n < 512; n++)
		for(int k = 0; k < 256; k++)
			if((n < 256) != (k % 2 == 0))
			{
				ASSERT_EQ(short_blocks[n * 256 + k], 0.0) << "sample " << n << " bin " << k;
			}
	// The first block has no predecessor to cancel its aliasing.
	double worst = 0;
	for(int n = 256; n < 256 * blocks; n++)
		worst = std::max(worst, std::fabs(out[n] - 0.5 * signal[n]));
	EXPECT_LT(worst, 1e-4);
}

} // namespace

namespace {

// A set position lands on the frame that holds it, also where the frame
// sizes alternate; once the overlap of the frame landed on has settled,
// the samples are those of a decode from the start.
TEST(Ac3, SeeksGiveTheStraightDecodeAfterOneBlock)
{
	for(const Ac3Case &c : { Ac3Case{ "ac3_seek_44k", 44100, 2, 192, 8000, "", { 0, 1 }, 2 },
							 Ac3Case{ "ac3_seek_48k", 48000, 2, 192, 8000, "", { 0, 1 }, 2 } })
	{
		SCOPED_TRACE(c.name);
		const std::string path = make_ac3(c);
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_NE(file, nullptr);
		const int64_t total = c.rate;
		std::vector<float> straight(total + 8000);
		dorv_set_audio_position(file, 0, 0);
		ASSERT_EQ(dorv_read_audio(file, straight.data(), 1, straight.size(), 0), 0);
		for(int64_t at : { total / 2, total / 7, total / 4 + 1, (int64_t)1536 * 20 })
		{
			std::vector<float> got(6000);
			dorv_set_audio_position(file, at, 0);
			ASSERT_EQ(dorv_read_audio(file, got.data(), 1, got.size(), 0), 0);
			// The frame landed on holds at most 1536 samples before the
			// position, and its first block lacks the previous overlap.
			double worst = 0;
			for(size_t i = 1536; i < got.size(); i++)
				worst = std::max(worst, (double)std::fabs(got[i] - straight[at + i]));
			EXPECT_LT(worst, 1e-6) << "at " << at;
		}
		dorv_close(file);
	}
}

} // namespace

namespace {

std::vector<float> reference_with(const std::string &path, const std::string &options)
{
	std::string raw = testing_support::command_output(
		"ffmpeg -loglevel error " + options + " -c:a ac3 -i '" + path + "' -f f32le - 2>/dev/null");
	std::vector<float> out(raw.size() / 4);
	std::memcpy(out.data(), raw.data(), out.size() * 4);
	return out;
}

// Dynamic range words are read and not applied: a stream whose first blocks
// carry one decodes as before, while ffmpeg, which applies them unless told
// not to, turns those blocks down.
TEST(Ac3, DynamicRangeWordsAreNotApplied)
{
	const Ac3Case c{ "ac3_drc_source", 48000, 2, 192, 8000, "", { 0, 1 }, 2 };
	const std::string plain_path = make_ac3(c);
	const std::string plain = testing_support::read_file(plain_path);
	const size_t frame = 768;
	// The bit stream information of these frames has no optional field, so
	// the first block's dynamic range flag is bit 71: after 67 bits of
	// header and the two channels' block switch and dither flags.
	const size_t flag = 71;
	auto bit = [](const std::string &s, size_t i) { return (s[i / 8] >> (7 - i % 8)) & 1; };
	std::string patched = plain;
	int frames_patched = 0;
	for(size_t at = 0; at + frame <= plain.size(); at += frame)
	{
		const std::string f = plain.substr(at, frame);
		ASSERT_EQ(bit(f, flag), 0);
		// Room for the 8 bits: the bits before the check word are padding.
		bool room = true;
		for(size_t i = 8 * frame - 24; i < 8 * frame - 16; i++) room = room && !bit(f, i);
		if(!room) continue;
		std::string bits;
		for(size_t i = 0; i < 8 * frame; i++) bits += (char)('0' + bit(f, i));
		bits = bits.substr(0, flag) + "1" + "11100000" +
			   bits.substr(flag + 1, 8 * frame - 24 - flag - 1) + bits.substr(8 * frame - 16);
		ASSERT_EQ(bits.size(), 8 * frame);
		for(size_t i = 0; i < frame; i++)
			patched[at + i] = (char)std::stoi(bits.substr(8 * i, 8), nullptr, 2);
		frames_patched++;
	}
	ASSERT_GT(frames_patched, 5);
	const std::string patched_path = dir() + "/ac3_drc_patched.ac3";
	ASSERT_TRUE(testing_support::write_file(patched_path, patched));
	// The judge: without compression the patched stream is the plain one;
	// with it, it is not.
	EXPECT_EQ(reference_with(patched_path, "-drc_scale 0"),
			  reference_with(plain_path, "-drc_scale 0"));
	EXPECT_NE(reference_with(patched_path, "-drc_scale 1"),
			  reference_with(plain_path, "-drc_scale 0"));
	std::vector<std::vector<float>> a = decode(plain_path, c.rate),
									b = decode(patched_path, c.rate);
	ASSERT_EQ(a.size(), 2u);
	EXPECT_EQ(a, b);
}

} // namespace
