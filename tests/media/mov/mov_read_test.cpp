// Files written by ffmpeg open with the right tracks and parameters, and the
// library decodes their audio to the samples ffmpeg decodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "media/mov/codecs.h"
#include "media/mov/quicktime.h"
#include "mov_helpers.h"
#include "testhome.h"

using namespace mov_test;
using testing_support::make_temp_dir;
using testing_support::run_command;

namespace {

struct AudioCase
{
	const char *name;
	const char *codec; // ffmpeg's encoder
	int channels;
	int rate;
	const char *code; // the sample description's code
	int version;      // of the sound description
	// The compressed codes, ulaw and ima4, are listed with 16, the width they decode to and not
	// what they store per sample.
	int bits;         // quicktime_audio_bits
	int tolerance;    // largest difference to ffmpeg's 16-bit decode
};

// Only the two 24-bit cases may differ from ffmpeg by one; all others must match it exactly. The
// 96000 Hz cases expect a version 2 description, since the 16.16 fixed-point rate field of the
// older versions ends below 65536.
const AudioCase audio_cases[] = {
	{ "twos16_stereo", "pcm_s16be", 2, 44100, "twos", 0, 16, 0 },
	{ "twos16_mono", "pcm_s16be", 1, 22050, "twos", 0, 16, 0 },
	{ "sowt8", "pcm_s8", 2, 11025, "sowt", 0, 8, 0 },
	{ "raw8", "pcm_u8", 1, 8000, "raw ", 0, 8, 0 },
	{ "in24", "pcm_s24be", 2, 48000, "in24", 1, 24, 1 },
	{ "sowt", "pcm_s16le", 2, 32000, "sowt", 0, 16, 0 },
	{ "lpcm_96k", "pcm_s16be", 2, 96000, "lpcm", 2, 16, 0 },
	{ "lpcm_96k_s24le", "pcm_s24le", 1, 96000, "lpcm", 2, 24, 1 },
	{ "ulaw_mono", "pcm_mulaw", 1, 8000, "ulaw", 0, 16, 0 },
	{ "ulaw_stereo", "pcm_mulaw", 2, 44100, "ulaw", 0, 16, 0 },
	{ "ima4_mono", "adpcm_ima_qt", 1, 22050, "ima4", 1, 16, 0 },
	{ "ima4_stereo", "adpcm_ima_qt", 2, 44100, "ima4", 1, 16, 0 },
	{ "ima4_8k", "adpcm_ima_qt", 1, 8000, "ima4", 1, 16, 0 },
};

// Each channel gets its own pitch, 220 Hz, 440 Hz and so on, so swapped channels show as
// differences, and the fade by (1-t) makes a shift in time show too. The fade turns negative after
// one second and the signal passes full scale after about 2.7 seconds, so clips should stay short.
std::string tone(int channels, int rate, double seconds)
{
	std::string exprs;
	for(int c = 0; c < channels; c++)
	{
		if(c) exprs += "|";
		exprs += "0.6*sin(2*PI*" + std::to_string(220 * (c + 1)) + "*t)*(1-t)";
	}
	// The double quotes keep the bars and parentheses from the shell; the single quotes inside
	// them are for ffmpeg's filter parser.
	return "-f lavfi -i \"aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) +
		   ":d=" + std::to_string(seconds) + "\"";
}

// GoogleTest finds this by argument lookup and names the case in a failure message instead of
// dumping the bytes of the struct.
void PrintTo(const AudioCase &c, std::ostream *out) { *out << c.name; }

// The parameterised tests run under the name Codecs/FfmpegAudio, which lets the plain tests
// further down use FfmpegAudio as a separate suite. A filter of FfmpegAudio.* selects only the
// plain ones.
class FfmpegAudio : public testing::TestWithParam<AudioCase>
{};

TEST_P(FfmpegAudio, OpensAndDecodesLikeFfmpeg)
{
	const AudioCase &c = GetParam();
	std::string path = make_temp_dir() + "/in.mov";
	ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y " + tone(c.channels, c.rate, 0.7) +
						  " -c:a " + c.codec + " " + shell_path(path)),
			  0);
	std::vector<int16_t> reference = ffmpeg_decode_s16(path);
	ASSERT_FALSE(reference.empty());
	// The reference is interleaved, so its size counts every channel, while the library counts
	// lengths and positions per channel.
	const int64_t frames = (int64_t)reference.size() / c.channels;

	ASSERT_EQ(quicktime_check_sig(path.c_str()), 1);
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_audio_tracks(file), 1);
	EXPECT_EQ(quicktime_video_tracks(file), 0);
	EXPECT_EQ(quicktime_has_video(file), 0);
	EXPECT_EQ(quicktime_track_channels(file, 0), c.channels);
	EXPECT_EQ(quicktime_sample_rate(file, 0), c.rate);
	EXPECT_EQ(quicktime_audio_bits(file, 0), c.bits);
	// Four characters are taken explicitly, so the comparison includes the trailing space of a
	// code such as "raw ".
	EXPECT_EQ(std::string(quicktime_audio_compressor(file, 0), 4), c.code);
	EXPECT_EQ(file->audio_maps[0].track->mdia.minf.stbl.stsd.table[0].version, c.version);
	EXPECT_EQ(quicktime_supported_audio(file, 0), 1);
	EXPECT_EQ(quicktime_audio_length(file, 0), frames);

	// Each pass seeks back to the start and reads in pieces of 4000 samples. An ima4 packet holds
	// 64 samples, so the first piece ends halfway through its 63rd packet and the next call has to
	// carry on from there.
	for(int ch = 0; ch < c.channels; ch++)
	{
		std::vector<int16_t> ours = library_decode_s16(file, ch, frames);
		// A failed decode comes back as an empty vector; stopping here keeps the loop below from
		// indexing past its end.
		ASSERT_EQ((int64_t)ours.size(), frames) << "channel " << ch;
		// Only the largest difference is kept, which gives one message per channel rather than one
		// per sample.
		int worst = 0;
		int64_t worst_at = 0;
		for(int64_t i = 0; i < frames; i++)
		{
			// In stereo, sample 10 of channel 1 is compared with reference[21].
			int difference = std::abs(ours[i] - reference[i * c.channels + ch]);
			if(difference > worst)
			{
				worst = difference;
				worst_at = i;
			}
		}
		EXPECT_LE(worst, c.tolerance) << "channel " << ch << " sample " << worst_at;
		EXPECT_EQ(quicktime_audio_position(file, 0), frames);
	}

	// The float output carries the same samples.
	std::vector<float> floats(1000);
	// Sample 100 lies inside the second ima4 packet, so this also tests a seek that does not land
	// on a packet boundary.
	quicktime_set_audio_position(file, 100, 0);
	ASSERT_EQ(quicktime_decode_audio(file, nullptr, floats.data(), 1000, 0), 0);
	const bool ulaw = std::string(c.code) == "ulaw";
	// Scales a float back to 16-bit units by the full scale of its stored format. For 8 bits, a
	// stored 64 is 64/127 as a float and 64*256 = 16384 as a 16-bit sample; 64/127 times 127*256
	// gives 16384 again.
	const double to16 = c.bits == 8    ? 127.0 * 256
						: c.bits == 24 ? 8388607.0 / 256
						: ulaw         ? 32768.0
									   : 32767.0;
	for(int i = 0; i < 1000; i += 37)
		EXPECT_NEAR(floats[i] * to16, reference[(100 + i) * c.channels], 1.01)
			<< "sample " << 100 + i;
	EXPECT_EQ(quicktime_close(file), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FfmpegAudio, testing::ValuesIn(audio_cases),
						 [](const testing::TestParamInfo<AudioCase> &info) {
							 // GoogleTest accepts only letters, digits and underscores here, and
							 // each name must be unique within the table.
							 return std::string(info.param.name);
						 });

struct VideoCase
{
	const char *name;
	const char *args;       // ffmpeg's output options
	const char *video_code; // "" for none
	const char *audio_code; // "" for none
	int width, height;
	int frames;
	float rate;
	int mdhd_version; // of the video track's media header
};

// In the last case six frames of one second at a time scale of 2000000000 last 12000000000 units,
// more than 32 bits hold, which forces the version 1 headers.
const VideoCase video_cases[] = {
	{ "raw_video", "-c:v rawvideo -pix_fmt rgb24", "raw ", "", 64, 48, 10, 25, 0 },
	{ "png_video", "-c:v png", "png ", "", 40, 30, 6, 15, 0 },
	{ "jpeg_and_twos", "-c:v mjpeg -c:a pcm_s16be", "jpeg", "twos", 64, 48, 10, 25, 0 },
	{ "raw_and_ima4", "-c:v rawvideo -pix_fmt rgb24 -c:a adpcm_ima_qt", "raw ", "ima4", 32, 16, 12,
	  30, 0 },
	// 64-bit times and durations in the movie, track and media headers
	{ "version1_headers",
	  "-c:v rawvideo -pix_fmt rgb24 -video_track_timescale 2000000000 -movie_timescale 2000000000",
	  "raw ", "", 16, 8, 6, 1, 1 },
};

// The time scale of the file's first video stream, as ffprobe reads it.
int64_t ffprobe_video_time_scale(const std::string &path)
{
	std::string base =
		testing_support::command_output("ffprobe -v error -select_streams v:0 -show_entries "
										"stream=time_base -of default=noprint_wrappers=1:nokey=1 " +
										shell_path(path) + " 2>/dev/null");
	// ffprobe prints a fraction such as 1/12800 and the part after the slash is the time scale.
	// Without a slash the result is -1, which matches no real time scale, so the caller's
	// comparison fails.
	size_t slash = base.find('/');
	return slash == std::string::npos ? -1 : std::stoll(base.substr(slash + 1));
}

void PrintTo(const VideoCase &c, std::ostream *out) { *out << c.name; }

class FfmpegVideo : public testing::TestWithParam<VideoCase>
{};

TEST_P(FfmpegVideo, OpensWithItsTracks)
{
	const VideoCase &c = GetParam();
	std::string path = make_temp_dir() + "/in.mov";
	// The cast drops any fraction, so the rates in the table must be whole numbers.
	std::string rate = std::to_string((int)c.rate);
	std::string input = "-f lavfi -i testsrc=size=" + std::to_string(c.width) + "x" +
						std::to_string(c.height) + ":rate=" + rate;
	bool audio = c.audio_code[0] != 0;
	// The tone lasts as long as the picture: 10 frames at 25 per second give 0.4 seconds.
	if(audio) input += " " + tone(1, 44100, (double)c.frames / c.rate);
	ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y " + input + " -frames:v " +
						  std::to_string(c.frames) + " " + c.args + " " + shell_path(path)),
			  0);

	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_video_tracks(file), 1);
	EXPECT_EQ(quicktime_audio_tracks(file), audio ? 1 : 0);
	EXPECT_EQ(std::string(quicktime_video_compressor(file, 0), 4), c.video_code);
	EXPECT_EQ(quicktime_video_width(file, 0), c.width);
	EXPECT_EQ(quicktime_video_height(file, 0), c.height);
	EXPECT_EQ(quicktime_video_length(file, 0), c.frames);
	EXPECT_FLOAT_EQ(quicktime_frame_rate(file, 0), c.rate);
	// Exactly: through the float frame rate, a time scale one off goes unseen.
	const quicktime_mdhd_record &mdhd = file->video_maps[0].track->mdia.mdhd;
	EXPECT_EQ(mdhd.version, c.mdhd_version);
	EXPECT_EQ(mdhd.time_scale, ffprobe_video_time_scale(path));
	if(audio)
	{
		EXPECT_EQ(std::string(quicktime_audio_compressor(file, 0), 4), c.audio_code);
		EXPECT_EQ(quicktime_sample_rate(file, 0), 44100);
	}

	// Every frame reads back with its stored size.
	std::vector<unsigned char> frame;
	for(int i = 0; i < c.frames; i++)
	{
		int64_t size = quicktime_frame_size(file, i, 0);
		// The size must be positive before it is used to resize the buffer, which then holds
		// exactly one stored frame.
		ASSERT_GT(size, 0);
		frame.resize(size);
		quicktime_set_video_position(file, i, 0);
		EXPECT_EQ(quicktime_read_frame(file, frame.data(), 0), size);
	}
	// Uncompressed RGB has a predictable size: 64 by 48 pixels take 9216 bytes. The raw cases all
	// have even widths, so no row padding enters the sum.
	if(std::string(c.video_code) == "raw ")
	{
		EXPECT_EQ(quicktime_frame_size(file, 0, 0), c.width * c.height * 3);
	}
	quicktime_close(file);
}

INSTANTIATE_TEST_SUITE_P(Tracks, FfmpegVideo, testing::ValuesIn(video_cases),
						 [](const testing::TestParamInfo<VideoCase> &info) {
							 return std::string(info.param.name);
						 });

// Such files still open and report their code and rate; only decoding is refused. The lpcm case
// matters most, because integer lpcm is supported: the code alone cannot decide, and float data
// taken for integers would decode to noise.
TEST(FfmpegAudio, UnsupportedCodesAreReportedNotReadAsPcm)
{
	struct Case
	{
		const char *args;
		const char *code;
		long rate;
	};
	const Case cases[] = {
		{ "-c:a pcm_f32be", "fl32", 44100 },
		{ "-c:a aac", "mp4a", 44100 },
		{ "-c:a pcm_f32le -ar 96000", "lpcm", 96000 },
	};
	for(const Case &c : cases)
	{
		std::string path = make_temp_dir() + "/in.mov";
		ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y " + tone(2, 44100, 0.3) + " " + c.args +
							  " " + shell_path(path)),
				  0);
		quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
		ASSERT_NE(file, nullptr) << c.code;
		EXPECT_EQ(std::string(quicktime_audio_compressor(file, 0), 4), c.code);
		EXPECT_EQ(quicktime_supported_audio(file, 0), 0) << c.code;
		EXPECT_EQ(quicktime_sample_rate(file, 0), c.rate) << c.code;
		int16_t out[16];
		// The stub reports on standard output. Capture lasts until after the close, and the check
		// looks for its line among whatever else was printed.
		testing::internal::CaptureStdout();
		EXPECT_NE(quicktime_decode_audio(file, out, nullptr, 16, 0), 0);
		quicktime_close(file);
		std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_NE(printed.find("quicktime_decode_audio_stub called"), std::string::npos);
	}
}

TEST(FfmpegAudio, FilesWithoutMovieFailToOpen)
{
	std::string dir = make_temp_dir();
	std::string avi = dir + "/in.avi";
	ASSERT_EQ(run_command("ffmpeg -nostdin -v error -y " + tone(1, 8000, 0.2) + " -c:a pcm_s16le " +
						  shell_path(avi)),
			  0);
	// The contents are kept to show that the failed open leaves the file unchanged.
	std::string before = testing_support::read_file(avi);
	EXPECT_EQ(quicktime_check_sig(avi.c_str()), 0);
	testing::internal::CaptureStderr();
	EXPECT_EQ(quicktime_open(avi.c_str(), 1, 0), nullptr);
	// The whole of standard error is compared, so one more message from the open would fail the
	// test.
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "quicktime_open: error in header\n");
	EXPECT_EQ(testing_support::read_file(avi), before);
}

} // namespace
