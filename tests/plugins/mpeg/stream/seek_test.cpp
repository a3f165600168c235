// Seeking by byte and by time, reading backwards, and streams made of
// several title files (tables of contents and DVD title sets).
#include "mpegstream_support.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace mpeg_test;

namespace {

// Payload offset and time of every packet of one stream, from ffprobe.
struct Packets
{
	std::vector<size_t> offset;
	std::vector<double> time;
	// The time of the packet that holds payload byte o.
	double time_at(size_t o) const
	{
		size_t i = std::upper_bound(offset.begin(), offset.end(), o) - offset.begin();
		return time[i ? i - 1 : 0];
	}
};

Packets probe_packets(const std::string &path, const std::string &stream)
{
	std::string out = testing_support::command_output(
		"ffprobe -v error -select_streams " + stream +
		" -show_entries packet=dts_time,size -of csv=p=0 '" + path + "' 2>/dev/null");
	Packets packets;
	std::istringstream in(out);
	std::string line;
	size_t total = 0;
	while(std::getline(in, line))
	{
		size_t comma = line.find(',');
		if(comma == std::string::npos || line.compare(0, 3, "N/A") == 0) continue;
		packets.offset.push_back(total);
		packets.time.push_back(std::stod(line));
		total += std::stoul(line.substr(comma + 1));
	}
	return packets;
}

// Where the next payload bytes of the demultiplexer lie in the reference;
// enough of them to be found in one place only.
long long landing(dorv_demuxer_t *demuxer, const std::string &reference)
{
	std::string probe;
	while(probe.size() < 8192 && !dorvdemux_read_next_packet(demuxer))
		probe.append((const char *)demuxer->data_buffer, demuxer->data_size);
	if(probe.size() < 8192) return -1;
	size_t at = reference.find(probe);
	return at == std::string::npos ? -1 : (long long)at;
}

struct TimeSeek
{
	const char *name, *map, *format, *stream;
};

class SeekTime : public ::testing::TestWithParam<TimeSeek>
{};

// Forwards, backwards and forwards again: every time lands on payload whose
// packet time is the one asked for, within the skew of the pack clocks.
TEST_P(SeekTime, LandsOnThePayloadOfThatTime)
{
	const TimeSeek &c = GetParam();
	std::string path = fixture(c.name);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	std::string reference = ffmpeg_copy(path, c.map, c.format);
	Packets packets = probe_packets(path, c.stream);
	ASSERT_FALSE(packets.time.empty());
	double start = packets.time.front();
	dorv_demuxer_t *demuxer =
		c.stream[0] == 'v' ? file->vtrack[0]->demuxer : file->atrack[0]->demuxer;
	long long previous = -1;
	for(double t : { 0.5, 2.0, 1.0, 0.2, 2.5 })
	{
		ASSERT_EQ(dorvdemux_seek_time(demuxer, t), 0) << t;
		long long at = landing(demuxer, reference);
		ASSERT_GE(at, 0) << "payload after a seek to " << t << " is not in the stream";
		EXPECT_NEAR(packets.time_at(at) - start, t, 0.7) << c.name << " at " << t;
		EXPECT_NE(at, previous);
		previous = at;
	}
	EXPECT_EQ(dorvdemux_seek_time(demuxer, 1000.0), 1);
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(Files, SeekTime,
						 ::testing::Values(TimeSeek{ "ps2.vob", "0:v:0", "mpeg2video", "v:0" },
										   TimeSeek{ "ps1.mpg", "0:a:0", "mp2", "a:0" },
										   TimeSeek{ "ts.ts", "0:v:0", "mpeg2video", "v:0" },
										   TimeSeek{ "tshigh.ts", "0:a:0", "mp2", "a:0" }),
						 [](const ::testing::TestParamInfo<TimeSeek> &info) {
							 std::string n = std::string(info.param.name) + "_" + info.param.stream;
							 for(char &ch : n)
								 if(!isalnum((unsigned char)ch)) ch = '_';
							 return n;
						 });

TEST(SeekByte, LandsInOrderAndReadsBackwards)
{
	std::string path = fixture("ps2.vob");
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	std::string reference = ffmpeg_copy(path, "0:v:0", "mpeg2video");
	dorv_demuxer_t *demuxer = file->vtrack[0]->demuxer;
	int64_t size = dorvdemux_movie_size(demuxer);
	// Payload offset and file position of every video packet.
	std::string out =
		testing_support::command_output("ffprobe -v error -select_streams v:0 "
										"-show_entries packet=pos,size -of csv=p=0 '" +
										path + "' 2>/dev/null");
	std::vector<size_t> offset, pos;
	std::istringstream in(out);
	size_t total = 0;
	for(std::string line; std::getline(in, line);)
	{
		size_t comma = line.find(',');
		if(comma == std::string::npos) continue;
		offset.push_back(total);
		total += std::stoul(line);
		std::string p = line.substr(comma + 1);
		pos.push_back(isdigit((unsigned char)p[0]) ? std::stoul(p) : pos.empty() ? 0 : pos.back());
	}
	ASSERT_EQ(total, reference.size());
	long long last = -1;
	for(int64_t byte : { size / 8, size / 4, size / 2, 3 * size / 4 })
	{
		ASSERT_EQ(dorvdemux_seek_byte(demuxer, byte + 100), 0);
		long long at = landing(demuxer, reference);
		ASSERT_GE(at, 0);
		EXPECT_GT(at, last);
		// The packet holding the payload found began before the seek point
		// and the next one after it.
		size_t i = std::upper_bound(offset.begin(), offset.end(), (size_t)at) - offset.begin() - 1;
		size_t aligned = (byte + 100) / 2048 * 2048;
		EXPECT_LE(pos[i], aligned + 2048);
		if(i + 1 < pos.size())
		{
			EXPECT_GT(pos[i + 1], aligned);
		}
		last = at;
	}
	// Ten packets forwards, then the same ten backwards, byte for byte.
	dorvdemux_seek_byte(demuxer, size / 2);
	std::vector<std::string> forward;
	for(int i = 0; i < 10; i++)
	{
		ASSERT_EQ(dorvdemux_read_next_packet(demuxer), 0);
		forward.emplace_back((const char *)demuxer->data_buffer, demuxer->data_size);
	}
	for(int i = 8; i >= 0; i--)
	{
		ASSERT_EQ(dorvdemux_read_prev_packet(demuxer), 0);
		EXPECT_EQ(std::string((const char *)demuxer->data_buffer, demuxer->data_size), forward[i])
			<< i;
	}
	// Byte by byte backwards over a packet boundary.
	dorvdemux_seek_byte(demuxer, size / 2);
	dorvdemux_read_next_packet(demuxer);
	dorvdemux_read_next_packet(demuxer);
	demuxer->data_position = 0;
	dorvdemux_read_prev_char(demuxer);
	EXPECT_EQ(demuxer->next_char, (uint8_t)forward[0].back());
	dorv_close(file);
}

std::string write_toc(const std::string &name, const std::string &text)
{
	std::string path = dir() + "/" + name;
	testing_support::write_file(path, text);
	return path;
}

// Two title files in a table of contents: reading runs on from the first
// into the second, and time seeks reach either.
TEST(TableOfContents, ReadsAndSeeksAcrossTitleFiles)
{
	std::string a = fixture("ps2.vob"), b = fixture("two_audio.vob");
	dorv_region_t r[2];
	double first_length = 0, second_length = 0;
	for(int i = 0; i < 2; i++)
	{
		dorv_t *one = dorv_open((i ? b : a).c_str());
		ASSERT_NE(one, nullptr);
		r[i] = one->vtrack[0]->demuxer->titles[0]->regions[0];
		(i ? second_length : first_length) = dorvdemux_length(one->vtrack[0]->demuxer);
		dorv_close(one);
	}
	std::ostringstream toc;
	toc.precision(17);
	toc << "TOCVERSION 3\nPACKETSIZE: 2048\nPATH: " << a
		<< "\nSIZE: " << dorvio_file_size(a.c_str())
		<< "\nvstream: 0 1\nASTREAM: 0 1\nREGION: " << r[0].start_byte << " " << r[0].end_byte
		<< " " << r[0].start_time << " " << r[0].end_time << " 0\nPATH: " << b
		<< "\nSIZE: " << dorvio_file_size(b.c_str()) << "\nregion: " << r[1].start_byte << " "
		<< r[1].end_byte << " " << r[1].start_time << " " << r[1].end_time << " 0\n";
	std::string path = write_toc("two.toc", toc.str());
	ASSERT_EQ(dorv_check_sig(path.c_str()), 1);
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(dorv_video_streams(file), 1);
	ASSERT_EQ(dorv_audio_streams(file), 1);
	dorv_demuxer_t *demuxer = file->vtrack[0]->demuxer;
	EXPECT_NEAR(dorvdemux_length(demuxer), first_length + second_length, 1e-6);
	std::string expected =
		ffmpeg_copy(a, "0:v:0", "mpeg2video") + ffmpeg_copy(b, "0:v:0", "mpeg2video");
	EXPECT_TRUE(payload(demuxer) == expected);

	std::string second = ffmpeg_copy(b, "0:v:0", "mpeg2video");
	ASSERT_EQ(dorvdemux_seek_time(demuxer, first_length + 1.5), 0);
	EXPECT_EQ(demuxer->current_title, 1);
	EXPECT_GE(landing(demuxer, second), 0);
	// Back into the first title, then backwards across the boundary.
	ASSERT_EQ(dorvdemux_seek_time(demuxer, 0.5), 0);
	EXPECT_EQ(demuxer->current_title, 0);
	ASSERT_EQ(dorvdemux_seek_start(demuxer), 0);
	dorvdemux_open_title(demuxer, 1);
	dorvdemux_seek_byte(demuxer, 0);
	demuxer->current_region = 0;
	ASSERT_EQ(dorvdemux_read_prev_packet(demuxer), 0);
	EXPECT_EQ(demuxer->current_title, 0);
	std::string first = ffmpeg_copy(a, "0:v:0", "mpeg2video");
	std::string tail((const char *)demuxer->data_buffer, demuxer->data_size);
	EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
	dorv_close(file);
}

TEST(TableOfContents, RefusesWhatItCannotBound)
{
	std::string ps = fixture("ps2.vob");
	std::string many;
	for(int i = 0; i < 300; i++) many += "PATH: " + ps + "\n";
	const std::vector<std::string> refused = {
		"TOCVERSION 5\nPATH: " + ps + "\n",
		"TOCVERSION 3\nPATH: " + ps + "\nPACKETSIZE: 0\n",
		"TOCVERSION 3\nPATH: " + ps + "\nPACKETSIZE: 1000000\n",
		"TOCVERSION 3\nPATH: " + ps + "\nASTREAM: 0 7\n",
		"TOCVERSION 3\nPATH: " + ps + "\nREGION: 0 100 0.0 1.0 -1\n",
		"TOCVERSION 3\nPATH: " + ps + "\nREGION: 0 100 0.0 1.0 1000000000\n",
		"TOCVERSION 3\n" + many,
		"TOCVERSION 3\n",
	};
	for(size_t i = 0; i < refused.size(); i++)
	{
		std::string path = write_toc("bad" + std::to_string(i) + ".toc", refused[i]);
		EXPECT_EQ(dorv_open(path.c_str()), nullptr) << refused[i].substr(0, 80);
	}
}

// A title set that dvdauthor made: the IFO gives the .vob files, their
// cells give regions with times, so the title has a length and seeks.
TEST(TitleSet, OpensThroughTheIfoWithLengthAndSeeks)
{
	std::string ifo = fixture("dvd/VIDEO_TS/VTS_01_0.IFO");
	ASSERT_EQ(dorv_check_sig(ifo.c_str()), 1);
	dorv_t *file = dorv_open(ifo.c_str());
	ASSERT_NE(file, nullptr);
	EXPECT_TRUE(file->is_ifo);
	ASSERT_EQ(dorv_video_streams(file), 1);
	ASSERT_EQ(dorv_audio_streams(file), 1);
	EXPECT_EQ(dorv_video_width(file, 0), 720);
	EXPECT_EQ(dorv_video_height(file, 0), 576);
	EXPECT_NEAR(dorv_video_length(file, 0), 150, 15);
	EXPECT_EQ(dorv_sample_rate(file, 0), 48000);
	dorv_demuxer_t *demuxer = file->vtrack[0]->demuxer;
	ASSERT_GE(demuxer->total_titles, 1);
	// dvdauthor patches a few header bytes: the judge is ffmpeg's copy of
	// the title file itself.
	std::string vob = ifo.substr(0, ifo.rfind('/')) + "/VTS_01_1.VOB";
	std::string expected = ffmpeg_copy(vob, "0:v:0", "mpeg2video");
	ASSERT_GT(expected.size(), 100000u);
	EXPECT_TRUE(payload(demuxer) == expected);
	long long previous = -1;
	for(double t : { 4.0, 1.0, 3.0 })
	{
		ASSERT_EQ(dorvdemux_seek_time(demuxer, t), 0) << t;
		long long at = landing(demuxer, expected);
		ASSERT_GE(at, 0);
		EXPECT_NEAR((double)at / expected.size(), t / 6.0, 0.15) << t;
		EXPECT_NE(at, previous);
		previous = at;
	}
	dorv_close(file);
}

} // namespace

namespace {

// Where each click starts, in samples from the start of what was read.
std::vector<int64_t> click_onsets(const std::vector<float> &samples)
{
	std::vector<int64_t> onsets;
	int64_t last = -100000;
	for(size_t i = 0; i < samples.size(); i++)
		if(fabsf(samples[i]) > 0.3f)
		{
			if((int64_t)i - last > 24000) onsets.push_back(i);
			last = i;
		}
	return onsets;
}

std::vector<float> read_audio(dorv_t *file, int64_t samples)
{
	std::vector<float> out(samples);
	EXPECT_EQ(dorv_read_audio(file, out.data(), 0, samples, 0), 0);
	return out;
}

} // namespace

// The multiplexer sends sound ahead of its time, by an amount that varies
// through the file, so a seek that went by the pack clock would misplace the
// samples by up to half a second.  Here a click and a flash fall together at
// each second: the clicks are found where the flashes are, and after seeks
// forwards and backwards each click is where the straight decode has it,
// within the rounding of the presentation times that the multiplexer writes.
TEST(AudioSeek, SoundAfterSeeksKeepsItsPresentationTime)
{
	const std::string path = fixture("clicks.vob");
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	ASSERT_EQ(dorv_sample_rate(file, 0), 48000);
	const int64_t rate = 48000;

	// The flashes through the video decoder.
	const int w = dorv_video_width(file, 0), h = dorv_video_height(file, 0);
	std::vector<uint8_t> rgb(w * h * 3);
	std::vector<uint8_t *> rows(h);
	for(int y = 0; y < h; y++) rows[y] = rgb.data() + y * w * 3;
	std::vector<int> flashes;
	for(int frame = 0; !dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 3, 0); frame++)
		if(rgb[(h / 2 * w + w / 2) * 3] > 128) flashes.push_back(frame);
	ASSERT_GE(flashes.size(), 5u);

	std::vector<int64_t> clicks = click_onsets(read_audio(file, 6 * rate));
	ASSERT_EQ(clicks.size(), flashes.size());
	for(size_t i = 0; i < clicks.size(); i++)
		EXPECT_NEAR(clicks[i], flashes[i] * rate / 25, rate / 25) << "click " << i;
	dorv_close(file);

	// A fresh handle, so that nothing decoded before is at hand; each half
	// second read holds one click.
	file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	for(int64_t target : { 130000, 180000, 40000, 230000, 84000 })
	{
		auto next = std::lower_bound(clicks.begin(), clicks.end(), target);
		ASSERT_NE(next, clicks.end());
		dorv_set_audio_position(file, target, 0);
		std::vector<int64_t> after = click_onsets(read_audio(file, rate / 2));
		ASSERT_FALSE(after.empty()) << "no click after a seek to " << target;
		EXPECT_NEAR(after[0], *next - target, rate * 15 / 1000) << "after a seek to " << target;
	}
	dorv_close(file);
}
