// Writing WAV and raw PCM through the write-behind threads, judged by ffprobe
// and sox; the sample conversions' dither and clipping.

#include "core/asset.h"
#include "media/file.h"
#include "media/filebase.h"
#include "media/filethread.h"
#include "media_support.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace testing_support;
using namespace media_test;

namespace {

// Defines a sine that depends on nothing but frame and channel, so the writer and the checks can
// each compute it afresh. A write opens the File, starts its audio thread, fills and hands over
// buffers in turn, stops the thread and closes the file; the result is judged after that. The
// channels differ in frequency, which exposes swapped ones, and the peak of 0.8 stays clear of
// clipping. The conversion tests further down go through Converter instead and call the format
// base without any thread.
float signal(long i, int channel) { return 0.8f * sinf(i * (0.01f + 0.005f * channel)); }

// Writes `frames` frames of the test signal through the audio thread in
// pieces of `piece` frames.
int write_through_thread(File &file, int channels, long frames, long piece, int ring)
{
	// A slot holds piece frames, which is the most that one write_audio_buffer call below hands
	// over.
	int result = file.start_audio_thread(piece, ring);
	for(long done = 0; !result && done < frames; done += piece)
	{
		float **buffer = file.get_audio_buffer();
		if(!buffer) return 1;
		// The last piece may be shorter: 10000 frames in pieces of 3000 end with one of 1000.
		const long count = std::min(piece, frames - done);
		for(int c = 0; c < channels; c++)
			for(long i = 0; i < count; i++) buffer[c][i] = signal(done + i, c);
		result = file.write_audio_buffer(count);
	}
	// The thread is stopped even after a failed write, and its own result counts too, since
	// writing happens behind the caller's back and an error may surface this late.
	if(file.stop_audio_thread()) result = 1;
	return result;
}

struct WriteCase
{
	const char *name;
	int format;
	int bits;
	int byte_order;
	int channels;
	int rate;
	const char *codec;         // ffprobe's codec_name
	// A raw file doesn't tell its layout, so ffprobe must be told; WAV rows leave this empty and
	// have the header judged. sox_format does the same for sox.
	const char *probe_options; // for headerless files
	const char *sox_format;
	// Covers the lost fraction and the tools' different scale. At 8 bits and a peak of 0.8 that is
	// up to 0.0078 + 0.0063, so 0.016 is enough.
	float tolerance;
};

const WriteCase write_cases[] = {
	{ "WAV 16-bit stereo", FILE_WAV, 16, 1, 2, 44100, "pcm_s16le", "", "", 1e-4f },
	{ "WAV 24-bit 6 channels", FILE_WAV, 24, 1, 6, 48000, "pcm_s24le", "", "", 1e-6f },
	{ "WAV 8-bit mono", FILE_WAV, 8, 1, 1, 8000, "pcm_u8", "", "", 0.016f },
	{ "WAV u-law", FILE_WAV, BITS_ULAW, 1, 1, 8000, "pcm_mulaw", "", "", 0.03f },
	{ "raw 16-bit big-endian", FILE_PCM, 16, 0, 2, 22050, "pcm_s16be", "-f s16be -ar 22050 -ac 2",
	  "-t raw -r 22050 -c 2 -b 16 -e signed -B", 1e-4f },
	{ "raw 24-bit little-endian", FILE_PCM, 24, 1, 1, 96000, "pcm_s24le",
	  "-f s24le -ar 96000 -ac 1", "-t raw -r 96000 -c 1 -b 24 -e signed -L", 1e-6f },
};

} // namespace

TEST(WavWrite, WrittenFilesReadBackInOtherTools)
{
	std::string dir = make_temp_dir("write");
	const long frames = 10000;
	for(const WriteCase &c : write_cases)
	{
		SCOPED_TRACE(c.name);
		std::string path = dir + (c.format == FILE_WAV ? "/out.wav" : "/out.raw");
		// The WAV rows share one name, and so do the raw ones; removing the file keeps an earlier
		// result from being judged in place of this one.
		unlink(path.c_str());
		Asset asset(path.c_str());
		asset.format = c.format;
		asset.audio_data = 1;
		asset.channels = c.channels;
		asset.sample_rate = c.rate;
		asset.bits = c.bits;
		asset.byte_order = c.byte_order;
		// Set for the 8-bit WAV row as well, although its samples are expected to come out
		// unsigned (pcm_u8).
		asset.signed_ = 1;
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_OK);
		EXPECT_EQ(write_through_thread(file, c.channels, frames, 3000, 2), 0);
		EXPECT_EQ(file.close_file(), 0);

		EXPECT_EQ(ffprobe_value(path, "codec_name", c.probe_options), c.codec);
		EXPECT_EQ(ffprobe_value(path, "sample_rate", c.probe_options), std::to_string(c.rate));
		EXPECT_EQ(ffprobe_value(path, "channels", c.probe_options), std::to_string(c.channels));
		if(c.format == FILE_WAV)
		{
			double duration = atof(ffprobe_value(path, "duration").c_str());
			// For a WAV file the duration follows from the sizes in the header, so this fails if
			// they weren't brought up to date: 10000 frames at 8000 Hz are 1.25 s.
			EXPECT_NEAR(duration, (double)frames / c.rate, 0.001);
		}

		// Interleaved by frame, to match the order in which sox delivers the samples.
		std::vector<float> expected(frames * c.channels);
		for(long i = 0; i < frames; i++)
			for(int ch = 0; ch < c.channels; ch++) expected[i * c.channels + ch] = signal(i, ch);
		EXPECT_LE(max_difference(sox_floats(path, c.sox_format), expected), c.tolerance);
	}
}

TEST(WavWrite, HeaderOfANewFile)
{
	std::string dir = make_temp_dir("hdr");
	std::string path = dir + "/h.wav";
	Asset asset(path.c_str());
	asset.format = FILE_WAV;
	asset.channels = 2;
	asset.sample_rate = 44100;
	asset.bits = 16;
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_OK);
	ASSERT_EQ(write_through_thread(file, 2, 1000, 1000, 1), 0);
	ASSERT_EQ(file.close_file(), 0);
	std::string bytes = read_file(path);
	// 44 header bytes plus 1000 frames of two 16-bit samples.
	ASSERT_EQ(bytes.size(), 4044u);
	// memcpy avoids a misaligned read; the value comes out right on a little-endian host, as RIFF
	// numbers are little-endian.
	auto u32 = [&](int at) {
		uint32_t v;
		memcpy(&v, bytes.data() + at, 4);
		return v;
	};
	// The RIFF size leaves out its own eight bytes of name and size: 4044 - 8.
	EXPECT_EQ(u32(4), 4036u);
	// Bytes per second, from 2 channels of 2 bytes; the next check reads the low byte of the frame
	// size, 4.
	EXPECT_EQ(u32(28), 44100u * 4);
	EXPECT_EQ(bytes[32], 4);
	EXPECT_EQ(u32(40), 4000u);

	// Appending keeps the samples that were there.
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 1), TRY_OPEN_OK);
	// New frames are to follow the 1000 already there, so the position moves to the end before the
	// thread starts.
	file.seek_end();
	ASSERT_EQ(write_through_thread(file, 2, 500, 250, 2), 0);
	ASSERT_EQ(file.close_file(), 0);
	// 1500 frames / 44100 Hz, so the header now counts the old and the new frames together.
	EXPECT_EQ(ffprobe_value(path, "duration"), "0.034014");
	// The comparison starts after the header, whose sizes rightly changed.
	EXPECT_EQ(read_file(path).substr(44, 4000), bytes.substr(44, 4000));
}

TEST(WavWrite, CodesTheFormatsCannotHoldAreRefused)
{
	std::string dir = make_temp_dir("refuse");
	for(int bits : { BITS_IMA4, BITS_WMX2, 32 })
	{
		std::string path = dir + "/r.wav";
		Asset asset(path.c_str());
		asset.format = FILE_WAV;
		asset.channels = 1;
		asset.sample_rate = 8000;
		asset.bits = bits;
		File file;
		EXPECT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_FAILED) << bits;
		// access returns 0 for an existing file, so this shows that the refusal came before
		// anything was created.
		EXPECT_NE(access(path.c_str(), F_OK), 0) << "nothing is written for " << bits;
	}
	// Header fields that would not hold their values.
	struct Case
	{
		int channels;
		int rate;
	};
	// 70000 channels exceed a 16-bit field. 200 channels at the highest rate need about 859
	// billion bytes per second, far beyond 32 bits. A rate of 0 is refused as well.
	for(const Case &c : { Case{ 70000, 8000 }, Case{ 200, 0x7fffffff }, Case{ 2, 0 } })
	{
		std::string path = dir + "/h.wav";
		Asset asset(path.c_str());
		asset.format = FILE_WAV;
		asset.channels = c.channels;
		asset.sample_rate = c.rate;
		asset.bits = 16;
		File file;
		EXPECT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_FAILED) << c.channels;
		EXPECT_NE(access(path.c_str(), F_OK), 0);
	}
}

TEST(WavWrite, AFullDiskIsReportedByTheThreadAndTheClose)
{
	// On Linux this device opens normally and then fails writes with a full-disk error, so the
	// open below still succeeds.
	Asset asset("/dev/full");
	asset.format = FILE_PCM;
	asset.channels = 2;
	asset.sample_rate = 48000;
	asset.bits = 16;
	asset.signed_ = 1;
	asset.byte_order = 1;
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_OK);
	ASSERT_EQ(file.start_audio_thread(48000, 2), 0);
	int result = 0;
	// Two slots cannot hold four pieces, so the thread must have tried a write before the loop
	// ends, and the error can reach one of these calls.
	for(int i = 0; i < 4; i++)
	{
		float **buffer = file.get_audio_buffer();
		for(int c = 0; c < 2; c++) std::fill(buffer[c], buffer[c] + 48000, 0.5f);
		result |= file.write_audio_buffer(48000);
	}
	EXPECT_NE(result, 0);
	// The error is not used up by being reported once: the stop and then the close must both still
	// return it.
	EXPECT_NE(file.stop_audio_thread(), 0);
	EXPECT_NE(file.close_file(), 0);
}

TEST(FileThreadTest, StopsWithAHeldBufferAndWithoutWrites)
{
	std::string dir = make_temp_dir("stop");
	std::string path = dir + "/s.raw";
	Asset asset(path.c_str());
	asset.format = FILE_PCM;
	asset.channels = 1;
	asset.bits = 16;
	asset.signed_ = 1;
	asset.byte_order = 1;
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 0, 1), TRY_OPEN_OK);

	// Started and stopped at once: nothing written.
	ASSERT_EQ(file.start_audio_thread(100, 2), 0);
	// The stop must end a thread that is still waiting for its first buffer.
	EXPECT_EQ(file.stop_audio_thread(), 0);

	// A buffer taken and never handed over, with one slot and with two.
	for(int ring : { 1, 2 })
	{
		ASSERT_EQ(file.start_audio_thread(100, ring), 0);
		float **buffer = file.get_audio_buffer();
		std::fill(buffer[0], buffer[0] + 100, 0.25f);
		ASSERT_EQ(file.write_audio_buffer(100), 0);
		// With one slot this returns after the first piece has been written and its slot released.
		// The buffer is then held on purpose.
		ASSERT_NE(file.get_audio_buffer(), nullptr);
		// The stop may neither wait for the held buffer nor write it.
		EXPECT_EQ(file.stop_audio_thread(), 0);
	}
	// A size of 0 hands over a slot that is released unwritten.
	ASSERT_EQ(file.start_audio_thread(100, 1), 0);
	file.get_audio_buffer();
	EXPECT_EQ(file.write_audio_buffer(0), 0);
	// Getting the single slot again shows that the empty hand-over released it.
	EXPECT_NE(file.get_audio_buffer(), nullptr);
	EXPECT_EQ(file.stop_audio_thread(), 0);
	// With no thread running a write is refused instead of being queued.
	EXPECT_EQ(file.write_audio_buffer(10), 1);
	EXPECT_EQ(file.close_file(), 0);
	// Two rounds of 100 frames at 2 bytes each; held and empty buffers have added nothing.
	EXPECT_EQ(read_file(path).size(), 2u * 200);
}

namespace {

// The conversions of the format base on their own.
struct Converter : FileBase
{
	Converter(Asset *asset) : FileBase(asset, nullptr) {}

	std::string raw(float value, int bits, int byte_order = 1, int signed_ = 1)
	{
		float *in[1] = { &value };
		// The widest sample converted here takes 3 bytes.
		char out[4] = {};
		long bytes = samples_to_raw(out, in, 1, bits, 1, byte_order, signed_);
		// Built with its length, because a converted sample may contain zero bytes.
		return std::string(out, bytes);
	}

	int16_t raw16(float value)
	{
		std::string bytes = raw(value, 16);
		int16_t v;
		// Reads the little-endian default of raw in host order, so it expects a little-endian
		// machine.
		memcpy(&v, bytes.data(), 2);
		return v;
	}
};

} // namespace

TEST(SampleConversion, ClippingAndTheEdgesOfEachWidth)
{
	Asset asset;
	Converter conv(&asset);
	struct Case
	{
		float value;
		int bits;
		int byte_order;
		int signed_;
		std::string bytes;
	};
	// Values are clipped to -1..1, scaled by 2^(bits-1) - 1 and cut towards zero: 0.5 at 16 bits
	// is 16383.5 and gives 0x3fff, while -1.0 gives -32767, or 0x8001. Unsigned samples add half
	// the range, so -1.0 at 8 bits is -127 + 128 = 1.
	const Case cases[] = {
		{ 1.0f, 16, 1, 1, std::string("\xff\x7f", 2) },
		{ -1.0f, 16, 1, 1, std::string("\x01\x80", 2) },
		{ 0.5f, 16, 1, 1, std::string("\xff\x3f", 2) },
		{ 1.0f, 16, 0, 1, std::string("\x7f\xff", 2) },
		{ 1.5f, 16, 1, 1, std::string("\xff\x7f", 2) },
		{ -3.0f, 16, 1, 1, std::string("\x01\x80", 2) },
		{ 0.0f, 16, 1, 0, std::string("\x00\x80", 2) },
		{ 1.0f, 8, 1, 1, std::string("\x7f", 1) },
		{ -1.0f, 8, 1, 1, std::string("\x81", 1) },
		{ 1.0f, 8, 1, 0, std::string("\xff", 1) },
		{ -1.0f, 8, 1, 0, std::string("\x01", 1) },
		{ 0.0f, 8, 1, 0, std::string("\x80", 1) },
		{ 2.0f, 8, 1, 0, std::string("\xff", 1) },
		{ 1.0f, 24, 1, 1, std::string("\xff\xff\x7f", 3) },
		{ 1.0f, 24, 0, 1, std::string("\x7f\xff\xff", 3) },
		{ -7.0f, 24, 1, 1, std::string("\x01\x00\x80", 3) },
		{ 0.0f, BITS_ULAW, 1, 1, std::string("\xff", 1) },
		{ 9.0f, BITS_ULAW, 1, 1, std::string("\x80", 1) },
	};
	for(const Case &c : cases)
		EXPECT_EQ(conv.raw(c.value, c.bits, c.byte_order, c.signed_), c.bytes)
			<< c.value << " at " << c.bits;

	// u-law bytes are stored inverted: 0xff is zero, 0x80 the largest positive value and 0x00 the
	// largest negative one. Their scale is 32768, not the 32767 of linear samples.
	EXPECT_FLOAT_EQ(conv.ulawtofloat((char)0xff), 0.0f);
	EXPECT_FLOAT_EQ(conv.ulawtofloat((char)0x80), 32124 / 32768.0f);
	EXPECT_FLOAT_EQ(conv.ulawtofloat(0x00), -32124 / 32768.0f);

	// Codes without a conversion write nothing and count their bytes.
	float value = 0.5f;
	float *in[1] = { &value };
	char out[2] = { 9, 9 };
	EXPECT_EQ(conv.samples_to_raw(out, in, 2, BITS_IMA4, 1, 1, 1), 2);
	// The marker value survives, so the two bytes were counted without being written.
	EXPECT_EQ(out[0], 9);
}

TEST(SampleConversion, DitherAtEightAndSixteenBits)
{
	Asset asset;
	Converter conv(&asset);
	conv.set_dither();
	// A fixed seed makes rand give the same sequence on each run.
	srand(1);
	EXPECT_EQ(conv.raw16(-1.0f), -32767);
	EXPECT_EQ(conv.raw16(0.0f), 0);
	// Dither must not push a clipped value past the limit, where it would wrap to a negative
	// sample.
	EXPECT_EQ(conv.raw16(4.0f), 32767);
	// 0.2 lies between steps: the random term picks one of the two below.
	bool seen[2] = {};
	for(int i = 0; i < 2000; i++)
	{
		int16_t v = conv.raw16(0.2f);
		// 0.2 * 32767 is 6553.4, so the cut value is 6553 and the random term may lower it by one
		// step.
		ASSERT_TRUE(v == 6552 || v == 6553) << v;
		seen[v - 6552] = true;
	}
	// Both values must turn up, or the dither would have no effect.
	EXPECT_TRUE(seen[0] && seen[1]);

	// 8 bits: -1.0 lies below the threshold and keeps -127.
	EXPECT_EQ(conv.raw(-1.0f, 8), std::string("\x81", 1));
	for(int i = 0; i < 200; i++)
	{
		signed char v = conv.raw(0.5f, 8)[0];
		// 0.5 * 127 is 63.5, which gives 63, or 62 with the random term.
		ASSERT_TRUE(v == 62 || v == 63) << (int)v;
	}
}

TEST(SampleConversion, FeatheredReadsAndBuffers)
{
	Asset asset;
	Converter conv(&asset);
	float out[8];
	std::fill(out, out + 8, 1.0f);
	int16_t zero[8] = {};
	// Old and new samples are blended with a weight that starts at 0 and grows by 0.25. Ones
	// fading into zeros give 1, 0.75, 0.5 and 0.25, and the samples after the fourth stay
	// untouched.
	conv.raw_to_samples(out, (const char *)zero, 8, 16, 1, 0, 1, 4, 0, 0.25f);
	const float expected[8] = { 1, 0.75f, 0.5f, 0.25f, 1, 1, 1, 1 };
	for(int i = 0; i < 8; i++) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;

	// A float buffer's capacity is its own, not the last read's length.
	conv.get_float_buffer(&conv.float_buffer, 100);
	// A short last read must not make the buffer look smaller or larger than it is; the writes to
	// the last elements below depend on its true capacity.
	conv.prev_len = 5;
	conv.get_float_buffer(&conv.float_buffer, 50);
	conv.float_buffer[49] = 1;
	conv.get_float_buffer(&conv.float_buffer, 1000);
	conv.float_buffer[999] = 1;
	EXPECT_GE(conv.float_buffer_size, 1000);

	// Just large enough for a three-letter mode and its terminating zero.
	char mode[4] = "x";
	std::string dir = make_temp_dir("mode");
	std::string path = dir + "/m";
	Asset named(path.c_str());
	Converter modes(&named);
	modes.get_mode(mode, 1, 1);
	// Nothing exists at the path yet, so the mode creates the file. Once it exists the mode
	// becomes rb+, because wb+ would empty it.
	EXPECT_STREQ(mode, "wb+");
	write_file(path, "x");
	modes.get_mode(mode, 1, 1);
	EXPECT_STREQ(mode, "rb+");
}

TEST(FileNames, TablesOfFormatsBitsAndCompressions)
{
	File file;
	EXPECT_STREQ(file.formattostr(nullptr, 0), "WAV");
	// An unknown code falls back to WAV, and an unknown name below to code 0, so neither lookup
	// reports an error.
	EXPECT_STREQ(file.formattostr(nullptr, 7), "WAV");
	EXPECT_STREQ(file.formattostr(nullptr, FILE_MOV), "Quicktime");
	EXPECT_EQ(file.strtoformat(nullptr, "JPEG List"), FILE_JPEG_LIST);
	EXPECT_EQ(file.strtoformat(nullptr, "MP3"), 0);
	EXPECT_STREQ(file.bitstostr(32), "");
	EXPECT_EQ(file.strtobits("ULAW"), BITS_ULAW);
	// A code without a known width counts as one byte per sample, so the result is never 0 here.
	EXPECT_EQ(File::bytes_per_sample(255), 1);
	EXPECT_EQ(File::bytes_per_sample(24), 3);
	// The two directions aren't inverse for this name: it gives "raw ", while "yuv4" gives the
	// name. Codes are four characters, with the space included.
	EXPECT_STREQ(file.strtocompression("YUV 4:2:0 Packed"), "raw ");
	EXPECT_STREQ(file.compressiontostr("yuv4"), "YUV 4:2:0 Packed");
	EXPECT_STREQ(file.compressiontostr("xxxx"), "RGB");
	EXPECT_STREQ(file.strtocompression("PNG with Alpha"), "PNG ALPHA");
	EXPECT_EQ(file.supports_audio(nullptr, "JPEG List"), 0);
	EXPECT_EQ(file.supports_video(nullptr, "WAV"), 0);
	EXPECT_EQ(file.supports_audio(nullptr, "Quicktime"), 1);
	// A File that was never opened holds no frame and can still be closed without error.
	EXPECT_EQ(file.get_memory_usage(), 0);
	EXPECT_EQ(file.close_file(), 0);
}
