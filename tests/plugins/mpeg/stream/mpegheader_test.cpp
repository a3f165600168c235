// MPEG audio frame headers: found one after another through files that
// ffmpeg wrote, with the sizes and rates the header says.
#include "audio.h"
#include "mpegstream_support.h"

#include <sys/stat.h>

namespace {

using mpeg_test::dir;

struct HeaderCase
{
	const char *name;
	const char *options;
	int lsf;
	int layer;
	int rate;
	int channels;
};

std::string make(const HeaderCase &c)
{
	std::string path = dir() + "/" + c.name;
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	std::string command = std::string(MPEG_FFMPEG) + "-f lavfi -i 'sine=f=440:r=48000:d=3' " +
						  c.options + " '" + path + "'";
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

class Headers : public ::testing::TestWithParam<HeaderCase>
{};

// Reads every header of the file's first audio track, skipping each frame's
// bytes, and counts them.
TEST_P(Headers, EveryFrameIsFoundWithItsFields)
{
	const HeaderCase &c = GetParam();
	std::string path = make(c);
	int frames = std::stoi(mpeg_test::ffprobe(path, "-count_frames -select_streams a:0 "
													"-show_entries stream=nb_read_frames"));
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_TRUE(dorv_has_audio(file));
	dorvaudio_t audio{};
	audio.file = file;
	audio.track = file->atrack[0];
	audio.astream = dorv_bits_new(file, audio.track->demuxer);
	dorv_bits_seek_start(audio.astream);
	int found = 0;
	while(!dorvaudio_read_mpeg_header(&audio))
	{
		ASSERT_EQ(audio.layer, c.layer);
		ASSERT_EQ(audio.lsf, c.lsf);
		ASSERT_EQ(audio.sample_rate, c.rate);
		ASSERT_EQ(audio.frame_channels, c.channels);
		// The size follows from the rate and padding alone.
		int per_kbit = (c.layer == 3 && c.lsf ? 72000 : 144000);
		ASSERT_EQ(audio.framesize, audio.bitrate / 1000 * per_kbit / c.rate + audio.padding - 4);
		for(int i = 0; i < audio.framesize; i++) dorv_bits_getbits(audio.astream, 8);
		found++;
	}
	EXPECT_EQ(found, frames);
	dorv_bits_delete(audio.astream);
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(
	Files, Headers,
	::testing::Values(
		HeaderCase{ "h_l2_44.mp2", "-ar 44100 -ac 2 -c:a mp2 -b:a 128k -f mp2", 0, 2, 44100, 2 },
		HeaderCase{ "h_l2_24.mp2", "-ar 24000 -ac 1 -c:a mp2 -b:a 64k -f mp2", 1, 2, 24000, 1 },
		HeaderCase{
			"h_l3_44.mp3",
			"-ar 44100 -ac 2 -c:a libmp3lame -b:a 160k -write_xing 0 -id3v2_version 0 -f mp3", 0, 3,
			44100, 2 },
		HeaderCase{
			"h_l3_22.mp3",
			"-ar 22050 -ac 1 -c:a libmp3lame -b:a 32k -write_xing 0 -id3v2_version 0 -f mp3", 1, 3,
			22050, 1 },
		HeaderCase{ "h_l2_ps.mpg", "-ar 48000 -ac 2 -c:a mp2 -b:a 192k -f mpeg", 0, 2, 48000, 2 }),
	[](const auto &info) {
		std::string n = info.param.name;
		return n.substr(0, n.find('.')) + "_" + n.substr(n.find('.') + 1);
	});

TEST(HeaderParse, SizesAndRejections)
{
	struct Case
	{
		uint32_t header;
		int usable;
		int framesize;
	};
	// MPEG-1 layer 2, 128 kbit/s, 44.1 kHz stereo without and with padding;
	// MPEG-2 layer 3 at 24 kHz; free format and the forbidden bit rate.
	const Case cases[] = {
		{ 0xfffd8000u, 1, 413 },
		{ 0xfffd8200u, 1, 414 },
		{ 0xfff38400u, 1, 64 * 72000 / 24000 - 4 },
		{ 0xfffd0000u, 0, 0 },
		{ 0xfffdf000u, 0, 0 },
	};
	for(const Case &c : cases)
	{
		dorvaudio_t audio{};
		audio.header = c.header;
		int bad = dorvaudio_decode_mpeg_header(&audio);
		EXPECT_EQ(!bad, c.usable) << std::hex << c.header;
		if(c.usable)
		{
			EXPECT_EQ(audio.framesize, c.framesize) << std::hex << c.header;
		}
	}
}

} // namespace
