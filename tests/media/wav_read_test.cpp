// Reading WAV and raw PCM files that independent tools wrote.

#include "core/asset.h"
#include "media/file.h"
#include "media_support.h"
#include "render/pluginhost/pluginbuffer.h"
#include "testhome.h"

#include <gtest/gtest.h>

using namespace testing_support;
using namespace media_test;

namespace {

// Reads every channel of an open file whole and interleaves them.
std::vector<float> read_interleaved(File &file, Asset &asset)
{
	// Lengths count frames, that is, samples per channel; the result needs that many times the
	// channels.
	const long length = file.get_audio_length();
	std::vector<float> result(length * asset.channels);
	// Four bytes hold one float. The extra element keeps the buffer from being empty when the file
	// has no samples.
	PluginBuffer buffer(length + 1, 4);
	for(int c = 0; c < asset.channels; c++)
	{
		// The position is shared by the channels, so it goes back to the start before each one is
		// read.
		EXPECT_EQ(file.set_position(0), 0);
		EXPECT_EQ(file.set_channel(c), 0);
		EXPECT_EQ(file.read_samples(&buffer, 0, length), 0) << "channel " << c;
		const float *data = (const float *)buffer.get_data();
		// Frame by frame, the order sox_floats gives: with two channels, sample 3 of channel 1
		// lands at 3 * 2 + 1 = 7.
		for(long i = 0; i < length; i++) result[i * asset.channels + c] = data[i];
	}
	return result;
}

struct WavCase
{
	const char *name;
	// $OUT is replaced by with_output before the shell sees the command; it is no environment
	// variable.
	const char *command; // writes $OUT
	int channels;
	int rate;
	// Either a sample width or a code such as BITS_ULAW, just as the Asset reports it.
	int bits;
	// Largest difference allowed for a single sample. The differing scales alone cost 127/127 -
	// 127/128 = 0.0078 at 8 bits, hence 0.009; at 16 bits they cost about 0.00003.
	float tolerance;
};

// The tools scale by 2^(bits-1), this program by 2^(bits-1) - 1.
const WavCase wav_cases[] = {
	{ "sox 16-bit stereo", "sox -n -r 44100 -c 2 -b 16 $OUT synth 0.2 sine 440 sine 660 vol 0.9", 2,
	  44100, 16, 1e-4f },
	{ "sox 24-bit extensible",
	  "sox -n -r 48000 -c 2 -b 24 $OUT synth 0.2 sine 300 sine 500 vol 0.9", 2, 48000, 24, 1e-6f },
	{ "sox 8-bit unsigned", "sox -n -r 22050 -c 1 -b 8 $OUT synth 0.2 sine 220 vol 0.9", 1, 22050,
	  8, 0.009f },
	{ "sox 6 channels",
	  "sox -n -r 48000 -c 6 -b 16 $OUT synth 0.1 sine 100 sine 200 sine 300 sine 400 "
	  "sine 500 sine 600",
	  6, 48000, 16, 1e-4f },
	{ "ffmpeg mono with a LIST chunk",
	  "ffmpeg -y -v error -f lavfi -i sine=f=440:d=0.2:r=32000 -ac 1 $OUT", 1, 32000, 16, 1e-4f },
	{ "ffmpeg 24-bit stereo",
	  "ffmpeg -y -v error -f lavfi -i sine=f=1000:d=0.2:r=44100 -ac 2 -c:a pcm_s24le $OUT", 2,
	  44100, 24, 1e-6f },
	{ "ffmpeg 8-bit", "ffmpeg -y -v error -f lavfi -i sine=f=500:d=0.2:r=8000 -c:a pcm_u8 $OUT", 1,
	  8000, 8, 0.009f },
	{ "ffmpeg 6 channels", "ffmpeg -y -v error -f lavfi -i sine=f=700:d=0.1:r=48000 -ac 6 $OUT", 6,
	  48000, 16, 1e-4f },
	{ "ffmpeg u-law", "ffmpeg -y -v error -f lavfi -i sine=f=600:d=0.2:r=8000 -c:a pcm_mulaw $OUT",
	  1, 8000, BITS_ULAW, 1e-4f },
};

std::string with_output(const char *command, const std::string &path)
{
	std::string text = command;
	// Replaces the first $OUT, four characters long, and throws if the command has none. The
	// quotes keep a path with spaces in one piece.
	text.replace(text.find("$OUT"), 4, "'" + path + "'");
	return text;
}

} // namespace

TEST(WavRead, FilesOfOtherToolsReadAsTheyDecodeThem)
{
	std::string dir = make_temp_dir("wav");
	for(const WavCase &c : wav_cases)
	{
		SCOPED_TRACE(c.name);
		std::string path = dir + "/in.wav";
		// The cases share one path, so a tool that failed here could leave the previous case's
		// file to be read.
		ASSERT_EQ(run_command(with_output(c.command, path)), 0);
		std::vector<float> expected = sox_floats(path);
		// An empty reference would make the comparison of samples meaningless.
		ASSERT_FALSE(expected.empty());

		// Just the path is given; the format, channels, rate and bits checked below have to come
		// from the file's header.
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
		EXPECT_EQ(asset.format, FILE_WAV);
		EXPECT_EQ(asset.channels, c.channels);
		EXPECT_EQ(asset.sample_rate, c.rate);
		EXPECT_EQ(asset.bits, c.bits);
		// The reference counts samples of all channels together, the File counts frames.
		EXPECT_EQ(file.get_audio_length(), (long)expected.size() / c.channels);
		EXPECT_LE(max_difference(read_interleaved(file, asset), expected), c.tolerance);

		// Opened again by its code, as a project names it, the file reads the same.
		file.close_file();
		ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
		EXPECT_LE(max_difference(read_interleaved(file, asset), expected), c.tolerance);
	}
}

TEST(WavRead, RiffFilesThatAreNotWaveAndDamagedHeaders)
{
	std::string dir = make_temp_dir("riff");
	struct Case
	{
		const char *name;
		std::string bytes;
		int result;
	};
	using namespace std::string_literals;
	// A 16-byte chunk for plain PCM: one channel, 8000 Hz (0x1f40), 16000 bytes per second, 2
	// bytes per frame, 16 bits. The s suffix keeps the zero bytes, at which a plain literal would
	// end.
	const std::string good_fmt = "fmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"s;
	// Data without the WAVE mark is left unknown, so that other formats may be tried. Once RIFF
	// and WAVE are both there, an unusable format chunk is a failure.
	const Case cases[] = {
		{ "AVI", "RIFF\x20\0\0\0AVI LIST\x04\0\0\0hdrl"s, TRY_OPEN_UNKNOWN },
		{ "short RIFF", "RIFF", TRY_OPEN_UNKNOWN },
		{ "no format chunk", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0\0\0\0\0"s, TRY_OPEN_FAILED },
		{ "float samples",
		  "RIFF\x28\0\0\0WAVE"s +
			  "fmt \x10\0\0\0\x03\0\x01\0\x40\x1f\0\0\x00\x7d\0\0\x04\0\x20\0"s +
			  "data\x04\0\0\0\0\0\0\0"s,
		  TRY_OPEN_FAILED },
		{ "huge format chunk", "RIFF\x28\0\0\0WAVE"s + "fmt \xff\xff\xff\x7f"s, TRY_OPEN_FAILED },
		{ "data size past the end",
		  "RIFF\x28\0\0\0WAVE"s + good_fmt + "data\xff\xff\xff\xff\x01\0\x02\0"s, TRY_OPEN_OK },
		{ "project", "<HTAL>\n", TRY_OPEN_PROJECT },
		{ "empty", "", TRY_OPEN_UNKNOWN },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string path = dir + "/file";
		ASSERT_TRUE(write_file(path, c.bytes));
		Asset asset(path.c_str());
		File file;
		EXPECT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), c.result);
		if(c.result == TRY_OPEN_FAILED)
		{
			// Failed opens leave no format behind, for reading and writing alike.
			EXPECT_EQ(file.format, nullptr);
			EXPECT_EQ(file.try_to_open_file(nullptr, &asset, 1, 1), TRY_OPEN_FAILED);
			EXPECT_EQ(file.format, nullptr);
			EXPECT_EQ(file.close_file(), 0);
		}
		if(c.result == TRY_OPEN_OK)
		{
			// The size field claims 0xffffffff bytes but four follow, which make two 16-bit mono
			// samples: the length comes from what the file holds.
			EXPECT_EQ(file.get_audio_length(), 2);
			// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header come before
			// the samples.
			EXPECT_EQ(asset.header, 44);
		}
	}

	Asset missing((dir + "/missing.wav").c_str());
	// One File serves the three opens below, so each failure has to leave it fit for the next.
	File file;
	EXPECT_EQ(file.try_to_open_file(nullptr, &missing, 1, 0), TRY_OPEN_FAILED);
	// A code already set on the Asset changes nothing: the open still fails.
	missing.format = 7;
	EXPECT_EQ(file.try_to_open_file(nullptr, &missing, 1, 0), TRY_OPEN_FAILED);
	missing.format = FILE_PLUGIN_FLAG | 3;
	EXPECT_EQ(file.try_to_open_file(nullptr, &missing, 1, 0), TRY_OPEN_FAILED);
}

TEST(RawRead, EveryWidthSignAndByteOrder)
{
	std::string dir = make_temp_dir("raw");
	for(int bits : { 8, 16, 24 })
		for(int signed_ : { 0, 1 })
			for(int byte_order : { 0, 1 })
			{
				// Single bytes have no order, so one of the two settings is enough; that leaves 10
				// of the 12 combinations.
				if(bits == 8 && byte_order == 0) continue;
				SCOPED_TRACE("bits " + std::to_string(bits) + " signed " + std::to_string(signed_) +
							 " little " + std::to_string(byte_order));
				// The same text is used to write the samples and to have sox read them back, so
				// both sides agree on the layout.
				std::string format = "-r 16000 -c 2 -b " + std::to_string(bits) +
									 (signed_ ? " -e signed" : " -e unsigned") +
									 (byte_order ? " -L" : " -B") + " -t raw";
				std::string path = dir + "/in.raw";
				// The samples without the prefix, because sox is to decode them from the first
				// byte.
				std::string body = dir + "/body.raw";
				ASSERT_EQ(run_command("sox -n " + format + " '" + body +
									  "' synth 0.1 sine 300 sine 500 vol 0.9"),
						  0);
				// 100 bytes of something else before the samples.
				ASSERT_TRUE(write_file(path, std::string(100, 'x') + read_file(body)));
				std::vector<float> expected = sox_floats(body, format);
				ASSERT_FALSE(expected.empty());

				// Raw data describes nothing about itself, so the caller must fill in the layout
				// before the open.
				Asset asset(path.c_str());
				asset.format = FILE_PCM;
				asset.audio_data = 1;
				asset.channels = 2;
				asset.sample_rate = 16000;
				asset.bits = bits;
				asset.signed_ = signed_;
				asset.byte_order = byte_order;
				// Bytes to skip before the first sample. Were they read as samples, 16-bit stereo
				// would gain 100 / 4 = 25 frames of noise at the front.
				asset.header = 100;
				File file;
				ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
				EXPECT_EQ(file.get_audio_length(), (long)expected.size() / 2);
				EXPECT_LE(max_difference(read_interleaved(file, asset), expected),
						  bits == 8 ? 0.009f : 1e-4f);
			}
}

TEST(RawRead, LengthsAndRepeatedReads)
{
	std::string dir = make_temp_dir("len");
	std::string path = dir + "/h.raw";
	ASSERT_TRUE(write_file(path, std::string(100, '\0')));
	Asset asset(path.c_str());
	asset.format = FILE_PCM;
	asset.channels = 2;
	asset.bits = 16;
	asset.signed_ = 1;
	asset.byte_order = 1;
	asset.header = 100;
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
	// The file ends where its header does, which is a valid file of no frames and not an error.
	EXPECT_EQ(file.get_audio_length(), 0);
	// Channels count from 0, so 2 is already out of range for a stereo file.
	EXPECT_EQ(file.set_channel(2), 1);

	// An IMA4 raw file counts whole blocks; its samples aren't decoded.
	file.close_file();
	ASSERT_TRUE(write_file(path, std::string(100 + 4108, '\0')));
	// The other fields, two channels and a header of 100 among them, stay as set for the first
	// open.
	asset.bits = BITS_IMA4;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
	EXPECT_EQ(file.get_audio_length(), 2048);
	PluginBuffer buffer(16, 4);
	// The length is known but the samples can't be had, so the read reports an error.
	EXPECT_EQ(file.read_samples(&buffer, 0, 16), 1);

	// A read past the end of the samples fills what it can, clears the
	// rest and says that it fell short.
	file.close_file();
	std::string samples;
	// Two stereo frames, (1000, -1000) and (2000, -2000). The bytes are copied in the host's
	// order, which matches byte_order 1 on a little-endian machine.
	for(int16_t v : { 1000, -1000, 2000, -2000 }) samples.append((const char *)&v, 2);
	ASSERT_TRUE(write_file(path, std::string(100, '\0') + samples));
	asset.bits = 16;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
	float *data = (float *)buffer.get_data();
	// A value no sample can have, so that the zeros checked below must have been written by the
	// read.
	std::fill(data, data + 16, 5.0f);
	file.set_position(0);
	file.set_channel(1);
	// Four frames are asked for and two exist, so the result is 1 although the first two are good.
	EXPECT_EQ(file.read_samples(&buffer, 0, 4), 1);
	EXPECT_FLOAT_EQ(data[0], -1000 / 32767.0f);
	EXPECT_FLOAT_EQ(data[1], -2000 / 32767.0f);
	EXPECT_EQ(data[2], 0.0f);
	EXPECT_EQ(data[3], 0.0f);
	// A whole read is answered from the buffer for the other channel.
	file.set_position(0);
	file.set_channel(0);
	// Both frames exist this time, so the read succeeds, and data still points at the same buffer
	// memory.
	EXPECT_EQ(file.read_samples(&buffer, 0, 2), 0);
	EXPECT_FLOAT_EQ(data[1], 2000 / 32767.0f);
	// A read that does not fit the buffer is refused.
	EXPECT_EQ(file.read_samples(&buffer, 10, 7), 1);
}
