// The audio decoder's frame loop on streams made of frames written here:
// layer 1 tracks open and read as silence, the mean frame size follows the
// two-size count of the first 128 KiB, and a track whose decoder cannot be
// made is left out of the file.
#include "audio.h"
#include "mpegstream_support.h"

#include <algorithm>
#include <cstring>

namespace {

using mpeg_test::dir;

// A frame of the given header whose body is all zero bits: in layers 1 and
// 2 every subband then has no allocation, so the frame is silence.
std::string silent_frame(uint8_t b1, uint8_t b2, uint8_t b3, int bytes)
{
	std::string frame(bytes, '\0');
	frame[0] = (char)0xff;
	frame[1] = (char)b1;
	frame[2] = (char)b2;
	frame[3] = (char)b3;
	return frame;
}

// MPEG-1 layer 2, 44.1 kHz, 192 kbit/s, stereo: 626 bytes a frame, 627
// with the padding bit.
std::string layer2_frame(bool padded)
{
	return silent_frame(0xfd, 0xa0 | (padded ? 2 : 0), 0x00, padded ? 627 : 626);
}

std::string write(const std::string &name, const std::string &data)
{
	const std::string path = dir() + "/" + name;
	EXPECT_TRUE(testing_support::write_file(path, data));
	return path;
}

// An MPEG-2 layer 1 stream (22.05 kHz, 128 kbit/s, stereo, 276 bytes a
// frame): its header is taken, its frames decode to nothing.
TEST(AudioFrames, Layer1TrackOpensAndReadsSilence)
{
	const int frames = 200;
	std::string data;
	for(int i = 0; i < frames; i++) data += silent_frame(0xf7, 0x80, 0x00, 276);
	const std::string path = write("layer1.mp1", data);
	// mpg123 takes the same stream as 384 samples a frame.
	const std::string judged = testing_support::command_output(
		"mpg123 -q --no-gapless -e f32 -s '" + path + "' 2>/dev/null");
	ASSERT_EQ(judged.size(), (size_t)frames * 384 * 2 * 4);

	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	ASSERT_EQ(dorv_audio_streams(file), 1);
	EXPECT_EQ(dorv_sample_rate(file, 0), 22050);
	EXPECT_EQ(dorv_audio_channels(file, 0), 2);
	EXPECT_EQ(dorv_audio_length(file, 0), frames * 384);
	std::vector<float> out(4096, 1.0f);
	for(int64_t at : { 0, 30000, 3000 })
	{
		dorv_set_audio_position(file, at, 0);
		std::fill(out.begin(), out.end(), 1.0f);
		EXPECT_EQ(dorv_read_audio(file, out.data(), 1, (int64_t)out.size(), 0), 0) << at;
		for(float s : out) ASSERT_EQ(s, 0.0f) << at;
	}
	dorv_close(file);
}

// The mean frame size that byte seeks go by, from the frames' sizes: the
// frames of the first size are counted, then those of the second, one
// more frame shows whether a third size exists, and only then are further
// frames summed.
TEST(AudioFrames, MeanFrameSizeCountsTheTwoSizesOfTheStart)
{
	struct Case
	{
		const char *name;
		// Whether frame i is padded, for the first frames; the rest follow
		// `rest`.
		std::vector<bool> start;
		bool rest;
		double average;
	} cases[] = {
		{ "all unpadded", {}, false, 626.0 },
		{ "all padded", {}, true, 627.0 },
		// Alternating at the start: two of each size, the fifth frame
		// confirms; the padded frames after that are not counted.
		{ "alternating at the start", { false, true, false, true }, true, 626.5 },
		// Three unpadded, then padded ones until an unpadded ends the
		// second count.
		{ "three then five",
		  { false, false, false, true, true, true, true, true, false },
		  false,
		  (626.0 * 3 + 627.0 * 5) / 8 },
	};
	for(const Case &c : cases)
	{
		std::string data;
		for(bool padded : c.start) data += layer2_frame(padded);
		while(data.size() < 0x30000) data += layer2_frame(c.rest);
		const std::string path = write("sizes.mp2", data);
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_TRUE(file) << c.name;
		ASSERT_EQ(dorv_audio_streams(file), 1) << c.name;
		EXPECT_NEAR(file->atrack[0]->audio->avg_framesize, c.average, 1e-3) << c.name;
		dorv_close(file);
	}
}

// A stream whose frames no decoder takes gets no track: a program stream
// whose only audio stream carries nothing but damaged headers opens with
// its video alone.
TEST(AudioFrames, TrackWithoutADecoderIsLeftOut)
{
	const std::string source = mpeg_test::fixture("ps2.vob");
	std::string data = testing_support::read_file(source);
	ASSERT_FALSE(data.empty());
	// Every MPEG audio sync word in the payload of the audio packets (stream
	// 0xC0) becomes one that no header test accepts (bit rate index 15).
	size_t patched = 0;
	for(size_t i = 0; i + 6 < data.size(); i++)
	{
		if(data.compare(i, 4, std::string("\0\0\1\xc0", 4))) continue;
		const size_t end =
			std::min(data.size(), i + 6 + (((uint8_t)data[i + 4] << 8) | (uint8_t)data[i + 5]));
		for(size_t j = i + 6; j + 3 < end; j++)
			if((uint8_t)data[j] == 0xff && ((uint8_t)data[j + 1] & 0xe0) == 0xe0)
			{
				data[j + 2] = (char)((uint8_t)data[j + 2] | 0xf0);
				patched++;
			}
	}
	ASSERT_GT(patched, 0u);
	const std::string path = write("noaudio.vob", data);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	EXPECT_EQ(dorv_audio_streams(file), 0);
	EXPECT_EQ(dorv_has_audio(file), 0);
	EXPECT_EQ(dorv_video_streams(file), 1);
	EXPECT_EQ(dorv_audio_channels(file, 0), -1);
	dorv_close(file);
}

// The samples of channel 0 from a fresh open, read in one request.
std::vector<float> straight(const std::string &path, int64_t length)
{
	dorv_t *file = dorv_open(path.c_str());
	std::vector<float> out(length);
	EXPECT_TRUE(file);
	if(!file) return out;
	EXPECT_EQ(dorv_read_audio(file, out.data(), 0, length, 0), 0);
	dorv_close(file);
	return out;
}

std::vector<float> request(dorvaudio_t *audio, int64_t start, int64_t length, int *result)
{
	std::vector<float> out(length, 7.0f);
	*result = dorvaudio_decode(audio, out.data(), 0, start, length);
	return out;
}

// The read requests against the output buffer: a request after the last
// keeps the decoded tail, a request at a position never asked for takes
// the next frames as its samples, a seek into the first two frames decodes
// from the start, and a request over the end gives zeros past it.
TEST(AudioFrames, RequestsAgainstTheBuffer)
{
	const std::string path = mpeg_test::fixture("a.mp2");
	const std::vector<float> ref = straight(path, 44100 * 5);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	dorvaudio_t *audio = file->atrack[0]->audio;
	const int64_t total = dorv_audio_length(file, 0);
	ASSERT_GT(total, 44100 * 4);
	int result = -1;

	// Adjacent requests: the second starts where the first ended, from
	// the buffer's tail moved to the front rather than from a new decode.
	std::vector<float> a = request(audio, 0, 5000, &result);
	EXPECT_EQ(result, 0);
	std::vector<float> b = request(audio, 5000, 5000, &result);
	EXPECT_EQ(result, 0);
	EXPECT_EQ(audio->output_position, 5000);
	EXPECT_TRUE(std::equal(a.begin(), a.end(), ref.begin()));
	EXPECT_TRUE(std::equal(b.begin(), b.end(), ref.begin() + 5000));

	// A position never asked for: the next frames decoded are taken as
	// its samples, not what the buffer held.  The buffer ends with the
	// frame holding sample 9999.
	const int64_t next_frame = (9999 / 1152 + 1) * 1152;
	std::vector<float> c = request(audio, 100000, 3000, &result);
	EXPECT_EQ(result, 0);
	EXPECT_TRUE(std::equal(c.begin(), c.end(), ref.begin() + next_frame));

	// A seek into the second frame decodes from the start of the file.
	dorvaudio_request_seek(audio, 1500);
	std::vector<float> d = request(audio, 1500, 3000, &result);
	EXPECT_EQ(result, 0);
	EXPECT_TRUE(std::equal(d.begin(), d.end(), ref.begin() + 1500));

	// Over the end: the samples that exist, then zeros, and success.
	dorvaudio_request_seek(audio, total - 100);
	std::vector<float> e = request(audio, total - 100, 1000, &result);
	EXPECT_EQ(result, 0);
	double energy = 0;
	for(int i = 0; i < 100; i++) energy += e[i] * e[i];
	EXPECT_GT(energy, 0);
	for(int i = 100; i < 1000; i++) ASSERT_EQ(e[i], 0.0f) << i;
	dorv_close(file);
}

} // namespace
