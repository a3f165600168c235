// Opening real multiplexes and elementary streams: kinds, track counts,
// sizes, rates and lengths agree with ffprobe; payloads agree byte for byte
// with ffmpeg's stream copy.
#include "mpegstream_support.h"

#include <algorithm>
#include <cmath>

using namespace mpeg_test;

namespace {

// Two parameterised suites run over fixtures that are generated on first use and then shared by
// the whole program, while each test opens and closes its own handle. A Kind row carries expected
// track counts and drives checks of the reported properties against ffprobe. A Copy row picks one
// track, whose demuxer is drained from the start and compared with what ffmpeg extracts. Single
// tests then cover large transport clocks, the first audio packet's presentation time and a
// minimal decode of both tracks.
struct Kind
{
	const char *name;
	int audio, video;
	// Selects the length tolerance: one frame or 0.05 s for a bare stream, 0.6 s for a multiplex
	// timed by its clock.
	bool elementary;
};

class OpenKinds : public ::testing::TestWithParam<Kind>
{};

TEST_P(OpenKinds, TracksAndLengthsAgreeWithFfprobe)
{
	const Kind &kind = GetParam();
	std::string path = fixture(kind.name);
	ASSERT_EQ(dorv_check_sig(path.c_str()), 1);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(dorv_audio_streams(file), kind.audio);
	EXPECT_EQ(dorv_video_streams(file), kind.video);
	// One line per stream: a transport stream lists its streams under their
	// program too.
	std::string streams = testing_support::command_output(
		"ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 '" + path +
		"' 2>/dev/null | sort -u");
	// Lines read like "0,video", so the comma ties the match to the codec type. Stepping at past
	// each hit keeps find from returning the same one forever.
	auto count = [&](const std::string &kind) {
		int n = 0;
		for(size_t at = 0; (at = streams.find("," + kind, at)) != std::string::npos; at++) n++;
		return n;
	};
	EXPECT_EQ(count("audio"), kind.audio) << streams;
	EXPECT_EQ(count("video"), kind.video) << streams;
	// The "0" in front leaves a number unchanged ("03.02" is 3.02) but turns an empty answer into
	// 0, so a failed probe shows up as a length mismatch instead of an exception.
	double duration = std::stod("0" + ffprobe(path, "-show_entries format=duration"));
	if(kind.video)
	{
		EXPECT_EQ(std::to_string(dorv_video_width(file, 0)),
				  ffprobe(path, "-select_streams v:0 -show_entries stream=width"));
		EXPECT_EQ(std::to_string(dorv_video_height(file, 0)),
				  ffprobe(path, "-select_streams v:0 -show_entries stream=height"));
		std::string rate = ffprobe(path, "-select_streams v:0 -show_entries stream=r_frame_rate");
		// stod stops at the slash: "30000/1001" gives 30000 and 1001, about 29.97 frames a second.
		double num = std::stod(rate), den = std::stod(rate.substr(rate.find('/') + 1));
		EXPECT_NEAR(dorv_frame_rate(file, 0), num / den, 0.01);
		if(kind.elementary)
		{
			std::string frames = ffprobe(
				path, "-count_frames -select_streams v:0 -show_entries stream=nb_read_frames");
			EXPECT_NEAR(dorv_video_length(file, 0), std::stoi(frames), 1);
		}
		else
		{
			// The clock of the packs runs ahead of the pictures' by up to
			// about half a second.
			double seconds = dorv_video_length(file, 0) / dorv_frame_rate(file, 0);
			EXPECT_NEAR(seconds, duration, 0.6) << kind.name;
		}
	}
	for(int i = 0; i < kind.audio; i++)
	{
		std::string stream = "-select_streams a:" + std::to_string(i) + " -show_entries stream=";
		EXPECT_EQ(std::to_string(dorv_sample_rate(file, i)), ffprobe(path, stream + "sample_rate"));
		EXPECT_EQ(std::to_string(dorv_audio_channels(file, i)), ffprobe(path, stream + "channels"));
		double seconds = (double)dorv_audio_length(file, i) / dorv_sample_rate(file, i);
		EXPECT_NEAR(seconds, duration, kind.elementary ? 0.05 : 0.6) << kind.name;
	}
	if(!kind.audio)
	{
		// Asking for track 0 when the file has no track of that kind must give -1.
		EXPECT_EQ(dorv_sample_rate(file, 0), -1);
	}
	if(!kind.video)
	{
		EXPECT_EQ(dorv_frame_rate(file, 0), -1.0f);
	}
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(
	Files, OpenKinds,
	::testing::Values(Kind{ "ps1.mpg", 1, 1, false }, Kind{ "ps2.vob", 1, 1, false },
					  Kind{ "ac3.vob", 1, 1, false }, Kind{ "lpcm.vob", 1, 1, false },
					  Kind{ "two_audio.vob", 2, 1, false }, Kind{ "ts.ts", 1, 1, false },
					  Kind{ "tshigh.ts", 1, 1, false }, Kind{ "v.m2v", 0, 1, true },
					  Kind{ "v.m1v", 0, 1, true }, Kind{ "a.mp2", 1, 0, true },
					  Kind{ "a.ac3", 1, 0, true }),
	[](const ::testing::TestParamInfo<Kind> &info) {
		// Test names may hold only letters, digits and underscores, so "ps1.mpg" becomes
		// "ps1_mpg".
		std::string n = info.param.name;
		for(char &c : n)
			if(!isalnum((unsigned char)c)) c = '_';
		return n;
	});

struct Copy
{
	const char *name;
	bool video;
	int stream;
	// The map must name the same track as video and stream do: "0:a:1" goes with stream 1 of the
	// audio tracks.
	const char *map, *format;
};

class ByteExact : public ::testing::TestWithParam<Copy>
{};

TEST_P(ByteExact, PayloadEqualsStreamCopy)
{
	const Copy &c = GetParam();
	std::string path = fixture(c.name);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	std::string expected = ffmpeg_copy(path, c.map, c.format);
	// A failed ffmpeg run yields an empty string, which would equal an empty payload and let the
	// test pass.
	ASSERT_GT(expected.size(), 1000u);
	dorv_demuxer_t *demuxer =
		c.video ? file->vtrack[c.stream]->demuxer : file->atrack[c.stream]->demuxer;
	std::string got = payload(demuxer);
	EXPECT_EQ(got.size(), expected.size());
	// Compared as a bool so that a mismatch does not print megabytes of binary data.
	EXPECT_TRUE(got == expected) << c.name << " " << c.map;
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(Files, ByteExact,
						 ::testing::Values(Copy{ "ps1.mpg", true, 0, "0:v:0", "mpeg1video" },
										   Copy{ "ps1.mpg", false, 0, "0:a:0", "mp2" },
										   Copy{ "ps2.vob", true, 0, "0:v:0", "mpeg2video" },
										   Copy{ "ps2.vob", false, 0, "0:a:0", "mp2" },
										   Copy{ "ac3.vob", false, 0, "0:a:0", "ac3" },
										   Copy{ "lpcm.vob", false, 0, "0:a:0", "s16be" },
										   Copy{ "two_audio.vob", false, 0, "0:a:0", "mp2" },
										   Copy{ "two_audio.vob", false, 1, "0:a:1", "mp2" },
										   Copy{ "ts.ts", true, 0, "0:v:0", "mpeg2video" },
										   Copy{ "ts.ts", false, 0, "0:a:0", "mp2" },
										   Copy{ "tshigh.ts", true, 0, "0:v:0", "mpeg2video" },
										   Copy{ "v.m2v", true, 0, "0:v:0", "mpeg2video" },
										   Copy{ "a.mp2", false, 0, "0:a:0", "mp2" }),
						 [](const ::testing::TestParamInfo<Copy> &info) {
							 // The map is part of the name because one file serves several cases,
							 // and test names must be unique within a suite.
							 std::string n = std::string(info.param.name) + "_" + info.param.map;
							 for(char &c : n)
								 if(!isalnum((unsigned char)c)) c = '_';
							 return n;
						 });

TEST(Transport, ClockAbove32BitsKeepsTheLength)
{
	// The second file is a stream copy of the first, shifted by 50000 s. At 90 kHz that is
	// 4,500,000,000 ticks, above the 32-bit limit of 4,294,967,296.
	dorv_t *low = dorv_open(fixture("ts.ts").c_str());
	dorv_t *high = dorv_open(fixture("tshigh.ts").c_str());
	ASSERT_TRUE(low && high);
	// Four seconds at 29.97 frames a second is about 120 frames; this bound keeps two equally
	// wrong zero lengths from agreeing.
	EXPECT_GT(dorv_video_length(low, 0), 100);
	EXPECT_NEAR(dorv_video_length(high, 0), dorv_video_length(low, 0), 2);
	// 4800 samples are 0.1 s at 48 kHz.
	EXPECT_NEAR(dorv_audio_length(high, 0), dorv_audio_length(low, 0), 4800);
	dorv_close(low);
	dorv_close(high);
}

// The decoders place audio by the presentation time of the payload, which
// the pack clock runs ahead of.
TEST(Timestamps, PayloadKeepsItsPresentationTime)
{
	std::string path = fixture("ps2.vob");
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	dorv_demuxer_t *demuxer = file->atrack[0]->demuxer;
	dorvdemux_seek_start(demuxer);
	ASSERT_EQ(dorvdemux_read_next_packet(demuxer), 0);
	ASSERT_GT(demuxer->pts_count, 0);
	// The interval limits ffprobe to one packet, matching the single read above. The tolerance of
	// 0.1 ms is nine ticks of the 90 kHz clock.
	EXPECT_NEAR(
		demuxer->pts,
		std::stod(ffprobe(
			path, "-select_streams a:0 -show_entries packet=pts_time -read_intervals %+#1")),
		1e-4);
	dorv_close(file);
}

TEST(Decoders, BothTracksOfAnAc3VobRead)
{
	// The AC3 track has its decoder now.
	dorv_t *file = dorv_open(fixture("ac3.vob").c_str());
	ASSERT_NE(file, nullptr);
	float samples[16];
	// Sixteen samples of channel 0 fill the buffer exactly.
	EXPECT_EQ(dorv_read_audio(file, samples, 0, 16, 0), 0);
	// The video track has its decoder now: a one-pixel read succeeds.
	uint8_t row[16], *rows[1] = { row };
	EXPECT_EQ(dorv_read_frame(file, rows, 0, 0, 1, 1, 1, 1, 0, 0), 0);
	dorv_close(file);
}

} // namespace
