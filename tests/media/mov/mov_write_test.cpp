// Files the library writes are read by ffprobe and ffmpeg as they were meant,
// and read back by the library itself.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/mov/codecs.h"
#include "media/mov/quicktime.h"
#include "mov_helpers.h"
#include "testhome.h"

using namespace mov_test;
using testing_support::make_temp_dir;
using testing_support::run_command;

namespace {

const char *const copyright_text = "Made with Ostrel for Linux";
const char *const info_text = "Lirabel";

// Opens for writing only and stamps both strings before any track exists. A failed open comes back
// as null, which callers check before using the handle.
quicktime_handle *create(const std::string &path)
{
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	if(file)
	{
		quicktime_set_copyright(file, copyright_text);
		quicktime_set_info(file, info_text);
	}
	return file;
}

std::vector<std::vector<int16_t>> test_signal(int channels, int64_t frames, int rate)
{
	std::vector<std::vector<int16_t>> signal(channels, std::vector<int16_t>(frames));
	for(int c = 0; c < channels; c++)
		for(int64_t i = 0; i < frames; i++)
			signal[c][i] = (int16_t)(20000 * sin(2 * M_PI * 200 * (c + 1) * i / rate) *
									 (1.0 - (double)i / frames));
	return signal;
}

struct WriteCase
{
	const char *name;
	const char *code; // asked of quicktime_set_audio
	// Together with the code this picks the stored format: "twos" at 24 bits is expected to appear
	// as "in24".
	int bits;
	const char *stored; // the code other tools see
	int channels;
	// Chooses the error bound: exact at 16 and 24 bits and within 256 at 8 bits when true, within
	// 1500 after the first 64 samples when false.
	bool lossless;
	bool ffmpeg_reads = true; // ffmpeg decodes IMA4 of one or two channels only
};

// googletest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }

// Rows that leave out the last field keep its default of true. Only the five- and six-channel IMA4
// rows turn it off, and those are checked through the library alone.
const WriteCase write_cases[] = {
	{ "twos16_mono", "twos", 16, "twos", 1, true },
	{ "twos16_stereo", "twos", 16, "twos", 2, true },
	{ "twos8_three", "twos", 8, "twos", 3, true },
	{ "in24_stereo", "twos", 24, "in24", 2, true },
	{ "raw8_mono", "raw ", 8, "raw ", 1, true },
	{ "ulaw_mono", "ulaw", 16, "ulaw", 1, false },
	{ "ulaw_four", "ulaw", 16, "ulaw", 4, false },
	{ "ulaw_six", "ulaw", 16, "ulaw", 6, false },
	{ "ima4_mono", "ima4", 16, "ima4", 1, false },
	{ "ima4_stereo", "ima4", 16, "ima4", 2, false },
	{ "ima4_five", "ima4", 16, "ima4", 5, false, false },
	{ "ima4_six", "ima4", 16, "ima4", 6, false, false },
};

class WrittenAudio : public testing::TestWithParam<WriteCase>
{};

TEST_P(WrittenAudio, OtherToolsReadWhatWeWrite)
{
	const WriteCase &c = GetParam();
	const int rate = 22050;
	const int64_t frames = 11000; // not a multiple of 64: the last IMA4 block is padded
	std::string path = make_temp_dir() + "/out.mov";
	auto signal = test_signal(c.channels, frames, rate);

	quicktime_handle *file = create(path);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_set_audio(file, c.channels, rate, c.bits, c.code), 1);
	std::vector<int16_t *> inputs(c.channels);
	// In pieces of uneven size, as the file layer writes them.
	for(int64_t done = 0; done < frames;)
	{
		// The pieces are 1000, 3333, 3333, 3333 and 1 frames. As 1000 is 15 * 64 + 40, the first
		// IMA4 call ends inside a block, and the 40 left over must be joined to the next piece
		// rather than padded, or the stored length would come out too large.
		int64_t len = std::min<int64_t>(done == 0 ? 1000 : 3333, frames - done);
		for(int ch = 0; ch < c.channels; ch++) inputs[ch] = signal[ch].data() + done;
		ASSERT_EQ(quicktime_encode_audio(file, inputs.data(), nullptr, len), 0);
		done += len;
	}
	// The file has to be closed before other tools look at it, and the result is checked because
	// closing still writes.
	ASSERT_EQ(quicktime_close(file), 0);

	// Rounds up to whole blocks of 64: (11000 + 63) / 64 is 172, and 172 * 64 gives 11008, so
	// eight frames of padding count towards the length. The other codecs store exactly what was
	// given.
	const int64_t stored_frames = std::string(c.code) == "ima4" ? (frames + 63) / 64 * 64 : frames;
	// Interleaved samples of all channels; stays empty when ffmpeg can't decode the case, so it
	// may be indexed only under the same condition.
	std::vector<int16_t> reference;
	if(c.ffmpeg_reads)
	{
		std::string probe = ffprobe(path, "stream=codec_tag_string,sample_rate,channels,duration_"
										  "ts:format_tags=copyright,comment");
		// The newline in the pattern makes the whole value match; without it "channels=1" would
		// also accept 12 channels.
		EXPECT_NE(probe.find(std::string("codec_tag_string=") + c.stored + "\n"), std::string::npos)
			<< probe;
		EXPECT_NE(probe.find("sample_rate=22050\n"), std::string::npos) << probe;
		EXPECT_NE(probe.find("channels=" + std::to_string(c.channels) + "\n"), std::string::npos)
			<< probe;
		EXPECT_NE(probe.find("duration_ts=" + std::to_string(stored_frames) + "\n"),
				  std::string::npos)
			<< probe;
		EXPECT_NE(probe.find(std::string("TAG:copyright=") + copyright_text + "\n"),
				  std::string::npos)
			<< probe;
		EXPECT_NE(probe.find(std::string("TAG:comment=") + info_text + "\n"), std::string::npos)
			<< probe;

		reference = ffmpeg_decode_s16(path);
		// Must stop the test on a mismatch, since the comparison loop indexes this vector without
		// further checks.
		ASSERT_EQ((int64_t)reference.size(), stored_frames * c.channels);
	}

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_STREQ(quicktime_get_copyright(file), copyright_text);
	EXPECT_STREQ(quicktime_get_info(file), info_text);
	EXPECT_EQ(quicktime_audio_length(file, 0), stored_frames);
	EXPECT_EQ(quicktime_track_channels(file, 0), c.channels);
	EXPECT_EQ(quicktime_sample_rate(file, 0), rate);
	for(int ch = 0; ch < c.channels; ch++)
	{
		std::vector<int16_t> ours = library_decode_s16(file, ch, stored_frames);
		ASSERT_EQ((int64_t)ours.size(), stored_frames);
		// Mismatches are counted, so a broken codec gives one failure per channel and not
		// thousands.
		int64_t differences = 0, far = 0;
		// The library decodes one channel at a time while the reference is interleaved: in stereo,
		// frame 3 of channel 1 is reference[7].
		for(int64_t i = 0; i < stored_frames; i++)
		{
			// ffmpeg's decode of our file equals ours.
			if(c.ffmpeg_reads && ours[i] != reference[i * c.channels + ch]) differences++;
			// And both are near what was written.
			int expected = i < frames ? signal[ch][i] : 0;
			// Division rounds towards zero, so -300 becomes -256, whereas keeping only the high
			// byte gives -512. The bound of 256 for 8-bit cases allows for that gap.
			if(c.bits == 8) expected = expected / 256 * 256;
			int difference = std::abs(ours[i] - expected);
			// IMA4 needs a few samples to reach the signal's step size.
			if(c.lossless ? difference > (c.bits == 8 ? 256 : 0) : i >= 64 && difference > 1500)
				far++;
		}
		EXPECT_EQ(differences, 0) << "channel " << ch;
		EXPECT_EQ(far, 0) << "channel " << ch;
	}
	quicktime_close(file);
}

INSTANTIATE_TEST_SUITE_P(Codecs, WrittenAudio, testing::ValuesIn(write_cases),
						 [](const testing::TestParamInfo<WriteCase> &info) {
							 // Parameter names may hold only letters, digits and underscores and
							 // must be unique, which the name column has to respect.
							 return std::string(info.param.name);
						 });

TEST(WrittenAudio, RawWritesAndHighRates)
{
	// The file layer writes PCM itself; 96 kHz needs the wide sound description.
	std::string path = make_temp_dir() + "/out.mov";
	quicktime_handle *file = create(path);
	ASSERT_NE(file, nullptr);
	quicktime_set_audio(file, 2, 96000, 16, "twos");
	// One second of audio: 96000 frames of two 16-bit channels, four bytes each.
	std::vector<char> bytes(96000 * 4);
	for(size_t i = 0; i < bytes.size(); i += 2)
	{
		// Here i is a byte offset, so sample k has the value 14 * k, wrapped to 16 bits. "twos" is
		// big-endian, hence the high byte first: at i = 200 the value 1400 is stored as 05 78.
		int16_t value = (int16_t)(i * 7);
		bytes[i] = (char)(value >> 8);
		bytes[i + 1] = (char)value;
	}
	ASSERT_EQ(quicktime_write_audio(file, bytes.data(), 48000, 0), 0);
	ASSERT_EQ(quicktime_write_audio(file, bytes.data() + 48000 * 4, 48000, 0), 0);
	ASSERT_EQ(quicktime_close(file), 0);

	std::string probe = ffprobe(path, "stream=codec_tag_string,sample_rate,channels,duration");
	EXPECT_NE(probe.find("sample_rate=96000\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("duration=1.000000\n"), std::string::npos) << probe;
	std::vector<int16_t> reference = ffmpeg_decode_s16(path);
	ASSERT_EQ(reference.size(), bytes.size() / 2);
	// The step is odd, so the samples looked at alternate between left and right.
	for(size_t i = 0; i < reference.size(); i += 1001)
		EXPECT_EQ(reference[i], (int16_t)(i * 2 * 7));

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_sample_rate(file, 0), 96000);
	EXPECT_EQ(quicktime_audio_length(file, 0), 96000);
	// Frame 47999 is the last one of the first write, so reading two frames takes one from each
	// side of the boundary and leaves the position at 48001.
	quicktime_set_audio_position(file, 47999, 0);
	std::vector<char> raw(8);
	// Across the two chunks.
	EXPECT_EQ(quicktime_read_audio(file, raw.data(), 2, 0), 8);
	EXPECT_EQ(0, memcmp(raw.data(), bytes.data() + 47999 * 4, 8));
	EXPECT_EQ(quicktime_audio_position(file, 0), 48001);
	quicktime_close(file);
}

TEST(WrittenMovie, EmptyFilesAreValid)
{
	// The first pass has no track at all, the second an audio track without samples.
	for(bool audio : { false, true })
	{
		std::string path = make_temp_dir() + "/empty.mov";
		quicktime_handle *file = create(path);
		ASSERT_NE(file, nullptr);
		if(audio) quicktime_set_audio(file, 2, 44100, 16, "ima4");
		ASSERT_EQ(quicktime_close(file), 0);
		std::string data = testing_support::read_file(path);
		// Guards the fixed offsets below. A size field of 1 means that a 64-bit size follows the
		// type, and the 16 stored there covers just the header, with no media after it.
		ASSERT_GT(data.size(), 24u);
		// The media data header stays 16 bytes of its own.
		EXPECT_EQ(data.substr(0, 16), std::string("\0\0\0\1mdat\0\0\0\0\0\0\0\x10", 16));
		// The next atom starts at byte 16 with its four-byte size, which puts its type at byte 20.
		EXPECT_EQ(data.substr(20, 4), "moov");
		EXPECT_EQ(run_command("ffprobe -v error " + shell_path(path) + " >/dev/null 2>&1"), 0);
		std::string probe = ffprobe(path, "stream=codec_tag_string,channels:format_tags=copyright");
		EXPECT_NE(probe.find(std::string("TAG:copyright=") + copyright_text), std::string::npos)
			<< probe;
		if(audio)
		{
			EXPECT_NE(probe.find("codec_tag_string=ima4"), std::string::npos) << probe;
		}

		file = quicktime_open(path.c_str(), 1, 0);
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(quicktime_audio_tracks(file), audio ? 1 : 0);
		EXPECT_EQ(quicktime_audio_length(file, 0), 0);
		int16_t out[10];
		if(audio)
		{
			// Asking for samples of an empty track has to be reported as a failure.
			EXPECT_NE(quicktime_decode_audio(file, out, nullptr, 10, 0), 0);
		}
		quicktime_close(file);
	}
}

TEST(WrittenMovie, RawVideoFramesReadByFfmpeg)
{
	const int width = 32, height = 24, frames = 5;
	std::string path = make_temp_dir() + "/video.mov";
	quicktime_handle *file = create(path);
	ASSERT_NE(file, nullptr);
	// Keeps whatever is printed to stdout out of the test log. googletest allows one stdout
	// capture at a time, so each must be ended before the next begins.
	testing::internal::CaptureStdout();
	// Success is 0 here, while quicktime_set_audio answers 1 when it accepts the track.
	EXPECT_EQ(quicktime_set_video(file, 1, width, height, 25, "raw "), 0);
	std::string pictures;
	for(int f = 0; f < frames; f++)
	{
		std::string frame(width * height * 3, 0);
		// Each frame is the same ramp shifted by 40, so frames in the wrong order or rows out of
		// place change the bytes.
		for(size_t i = 0; i < frame.size(); i++) frame[i] = (char)(i * 3 + f * 40);
		pictures += frame;
		ASSERT_EQ(
			quicktime_write_frame(file, (unsigned char *)frame.data(), (int64_t)frame.size(), 0),
			0);
	}
	quicktime_set_framerate(file, 25);
	ASSERT_EQ(quicktime_close(file), 0);
	testing::internal::GetCapturedStdout();

	std::string probe = ffprobe(path, "stream=codec_tag_string,width,height,nb_frames,r_frame_rate,"
									  "duration:format_tags=copyright,comment");
	// The trailing space belongs to the four-character code.
	EXPECT_NE(probe.find("codec_tag_string=raw \n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("width=32\nheight=24\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("r_frame_rate=25/1\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("duration=0.200000\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("nb_frames=5\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find(std::string("TAG:comment=") + info_text), std::string::npos) << probe;

	std::string raw = path + ".rgb";
	// Raw rgb24 output is bare frames one after another, so it can be compared directly with the 5
	// * 2304 bytes collected above.
	ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y -i " + shell_path(path) +
						  " -f rawvideo -pix_fmt rgb24 " + shell_path(raw)),
			  0);
	// Comparing inside EXPECT_TRUE keeps binary data out of a failure message.
	EXPECT_TRUE(testing_support::read_file(raw) == pictures);

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_video_length(file, 0), frames);
	EXPECT_FLOAT_EQ(quicktime_frame_rate(file, 0), 25);
	EXPECT_EQ(quicktime_video_depth(file, 0), 24);
	std::vector<unsigned char> frame(width * height * 3);
	// Positions count from zero: this selects the fourth picture, and reading it moves on to 4.
	quicktime_set_video_position(file, 3, 0);
	EXPECT_EQ(quicktime_read_frame(file, frame.data(), 0), (int64_t)frame.size());
	EXPECT_EQ(0, memcmp(frame.data(), pictures.data() + 3 * frame.size(), frame.size()));
	EXPECT_EQ(quicktime_video_position(file, 0), 4);
	testing::internal::CaptureStdout();
	quicktime_close(file);
	testing::internal::GetCapturedStdout();
}

TEST(WrittenMovie, AppendingContinuesOurTracks)
{
	std::string path = make_temp_dir() + "/movie.mov";
	const int width = 8, height = 4;
	auto signal = test_signal(1, 1500, 8000);
	std::string pictures;
	// With rd unset it creates the movie, otherwise it reopens it for reading and writing and
	// names the same track parameters again. A failed ASSERT leaves only the lambda, so the test
	// body still runs on.
	auto write_part = [&](int rd, int64_t from, int64_t samples, int frames) {
		quicktime_handle *file = rd ? quicktime_open(path.c_str(), 1, 1) : create(path);
		ASSERT_NE(file, nullptr);
		quicktime_set_video(file, 1, width, height, 10, "raw ");
		quicktime_set_audio(file, 1, 8000, 16, "ulaw");
		// Moves to the end before anything new is written; the checks below need the first part's
		// samples and frames intact.
		if(rd) quicktime_seek_end(file);
		int16_t *inputs[1] = { signal[0].data() + from };
		ASSERT_EQ(quicktime_encode_audio(file, inputs, nullptr, samples), 0);
		for(int f = 0; f < frames; f++)
		{
			// A flat picture whose value depends on all bytes collected so far, across both calls.
			// With 96 bytes a frame the five values are 0, 13, 27, 41 and 54, so no two frames
			// look alike.
			std::string frame(width * height * 3, (char)(pictures.size() / 7));
			pictures += frame;
			ASSERT_EQ(quicktime_write_frame(file, (unsigned char *)frame.data(),
											(int64_t)frame.size(), 0),
					  0);
		}
		quicktime_set_framerate(file, 10);
		ASSERT_EQ(quicktime_close(file), 0);
	};
	testing::internal::CaptureStdout();
	write_part(0, 0, 1000, 3);
	write_part(1, 1000, 500, 2);
	testing::internal::GetCapturedStdout();

	std::string probe = ffprobe(path, "stream=codec_tag_string,duration_ts,nb_frames");
	EXPECT_NE(probe.find("duration_ts=1500\n"), std::string::npos) << probe;
	EXPECT_NE(probe.find("nb_frames=5\n"), std::string::npos) << probe;
	std::string raw = path + ".rgb";
	ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y -i " + shell_path(path) +
						  " -f rawvideo -pix_fmt rgb24 " + shell_path(raw)),
			  0);
	EXPECT_TRUE(testing_support::read_file(raw) == pictures);
	std::vector<int16_t> reference = ffmpeg_decode_s16(path);
	ASSERT_EQ(reference.size(), 1500u);

	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_audio_length(file, 0), 1500);
	EXPECT_EQ(quicktime_video_length(file, 0), 5);
	std::vector<int16_t> ours = library_decode_s16(file, 0, 1500);
	EXPECT_EQ(ours, reference);
	for(int i = 0; i < 1500; i += 50) EXPECT_NEAR(ours[i], signal[0][i], 1100) << i;
	testing::internal::CaptureStdout();
	quicktime_close(file);
	testing::internal::GetCapturedStdout();
}

TEST(WrittenMovie, AppendingWithOtherAudioParametersIsRefused)
{
	std::string path = make_temp_dir() + "/movie.mov";
	quicktime_handle *file = create(path);
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(quicktime_set_audio(file, 1, 8000, 16, "ulaw"), 1);
	EXPECT_EQ(quicktime_set_audio(file, 1, 8000, 16, "ulaw"), 0) << "a second track is refused";
	ASSERT_EQ(quicktime_close(file), 0);

	struct Case
	{
		int channels;
		long rate;
		const char *code;
		// What quicktime_set_audio should return: 1 when the track is accepted, 0 when it is
		// refused.
		int result;
	};
	// The first row repeats the stored parameters; each of the others changes exactly one of them.
	const Case cases[] = {
		{ 1, 8000, "ulaw", 1 },
		{ 2, 8000, "ulaw", 0 },
		{ 1, 44100, "ulaw", 0 },
		{ 1, 8000, "ima4", 0 },
	};
	for(const auto &c : cases)
	{
		// Reopened for every case, so each attempt starts from a fresh handle.
		file = quicktime_open(path.c_str(), 1, 1);
		ASSERT_NE(file, nullptr);
		testing::internal::CaptureStderr();
		EXPECT_EQ(quicktime_set_audio(file, c.channels, c.rate, 16, c.code), c.result)
			<< c.channels << " " << c.rate << " " << c.code;
		testing::internal::GetCapturedStderr();
		quicktime_close(file);
	}
}

TEST(WrittenMovie, AppendingToOtherMoviesIsRefused)
{
	std::string path = make_temp_dir() + "/movie.mov";
	// Mono mu-law at 8000 Hz is what the test above appends to successfully, so the audio
	// parameters cannot be the reason for this refusal.
	ASSERT_EQ(
		run_command("ffmpeg -nostdin -v error -y -f lavfi -i sine=r=8000:d=0.2 -c:a pcm_mulaw " +
					shell_path(path)),
		0);
	std::string before = testing_support::read_file(path);
	testing::internal::CaptureStderr();
	EXPECT_EQ(quicktime_open(path.c_str(), 1, 1), nullptr);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("quicktime_open: "), std::string::npos);
	// A refused open must leave the file byte for byte as it was.
	EXPECT_EQ(testing_support::read_file(path), before);
}

} // namespace

namespace {

TEST(WrittenMovie, FailedWritesAreReported)
{
	// On Linux this device opens normally, but every write to it fails as if the disk were full.
	quicktime_handle *file = quicktime_open("/dev/full", 0, 1);
	ASSERT_NE(file, nullptr);
	quicktime_set_audio(file, 1, 8000, 16, "ulaw");
	std::vector<int16_t> samples(100000, 5);
	int16_t *inputs[1] = { samples.data() };
	int result = quicktime_encode_audio(file, inputs, nullptr, 100000);
	testing::internal::CaptureStderr();
	// Buffering decides whether the error surfaces while encoding or only at closing, so the two
	// results are combined. Capturing starts after the encode call, which means the message must
	// come from closing.
	result |= quicktime_close(file);
	std::string errors = testing::internal::GetCapturedStderr();
	EXPECT_NE(result, 0);
	EXPECT_NE(errors.find("quicktime_close: "), std::string::npos) << errors;
}

TEST(WrittenMovie, StreamableCopyPutsTheMovieFirst)
{
	std::string dir = make_temp_dir();
	std::string path = dir + "/in.mov", out = dir + "/out.mov";
	quicktime_handle *file = create(path);
	quicktime_set_audio(file, 2, 8000, 16, "ima4");
	auto signal = test_signal(2, 4000, 8000);
	int16_t *inputs[2] = { signal[0].data(), signal[1].data() };
	quicktime_encode_audio(file, inputs, nullptr, 4000);
	ASSERT_EQ(quicktime_close(file), 0);

	ASSERT_EQ(quicktime_make_streamable(path.c_str(), out.c_str()), 0);
	std::string data = testing_support::read_file(out);
	ASSERT_GT(data.size(), 8u);
	// Bytes 4 to 7 hold the type of the first atom.
	EXPECT_EQ(data.substr(4, 4), "moov");
	// Moving the header to the front shifts the media, so equal samples show that the chunk
	// offsets were adjusted to match.
	EXPECT_EQ(ffmpeg_decode_s16(out), ffmpeg_decode_s16(path));
	testing::internal::CaptureStdout();
	// A file already in this order still counts as success, with a message on stdout.
	EXPECT_EQ(quicktime_make_streamable(out.c_str(), (dir + "/again.mov").c_str()), 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
			  "quicktime_make_streamable: header already at 0 offset\n");
	EXPECT_EQ(quicktime_make_streamable((dir + "/missing.mov").c_str(), out.c_str()), 1);
}

} // namespace
