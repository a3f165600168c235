// The packet layer's continuity check and the region scan, on files ffmpeg
// made and on copies of them with packets dropped, repeated or joined.
#include "mpegstream_support.h"

#include <cmath>
#include <cstring>

namespace {

using mpeg_test::dir;
using mpeg_test::fixture;

const char continuity_message[] =
	"demuxer->continuity_counters[table_entry] != demuxer->continuity_counter";

int count_of(const std::string &text, const std::string &what)
{
	int n = 0;
	for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
	return n;
}

int pid_of(const std::string &ts, size_t packet)
{
	return (((uint8_t)ts[packet * 188 + 1] & 0x1f) << 8) | (uint8_t)ts[packet * 188 + 2];
}

// The first packet at or after `from` that continues (no unit start) the
// stream of the packet `from` itself.
size_t continuing_packet(const std::string &ts, size_t from)
{
	const int pid = pid_of(ts, from);
	for(size_t k = from + 1; (k + 1) * 188 <= ts.size(); k++)
		if(pid_of(ts, k) == pid && !((uint8_t)ts[k * 188 + 1] & 0x40)) return k;
	return 0;
}

// Every packet of a track's demultiplexer read from `byte` on, with what
// the reads wrote on standard error.
std::string read_on(dorv_demuxer_t *demuxer, int64_t byte)
{
	testing::internal::CaptureStderr();
	dorvdemux_seek_byte(demuxer, byte);
	while(!dorvdemux_read_next_packet(demuxer))
	{
	}
	return testing::internal::GetCapturedStderr();
}

TEST(Continuity, LostAndRepeatedPacketsAreReportedOnce)
{
	const std::string ts = testing_support::read_file(fixture("ts.ts"));
	ASSERT_GT(ts.size(), 188u * 2000);
	// A packet of the video stream in the middle of the file.
	size_t middle = ts.size() / 188 / 2;
	while(pid_of(ts, middle) != pid_of(ts, 1000)) middle++;
	const size_t k = continuing_packet(ts, middle);
	ASSERT_GT(k, 0u);
	struct Case
	{
		const char *name;
		std::string bytes;
		int64_t from;
		int reports;
	} cases[] = {
		{ "intact", ts, 0, 0 },
		{ "one packet lost", ts.substr(0, k * 188) + ts.substr((k + 1) * 188), 0, 1 },
		{ "one packet sent twice", ts.substr(0, (k + 1) * 188) + ts.substr(k * 188), 0, 1 },
		// A seek leaves the counters of the packets before it behind.
		{ "read from a seek", ts, (int64_t)(ts.size() / 188 / 3) * 188, 0 },
	};
	for(const Case &c : cases)
	{
		const std::string path = dir() + "/continuity.ts";
		ASSERT_TRUE(testing_support::write_file(path, c.bytes));
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_TRUE(file) << c.name;
		ASSERT_EQ(dorv_video_streams(file), 1) << c.name;
		dorv_demuxer_t *demuxer = file->vtrack[0]->demuxer;
		if(c.from) read_on(demuxer, 0);
		EXPECT_EQ(count_of(read_on(demuxer, c.from), continuity_message), c.reports) << c.name;
		dorv_close(file);
	}
}

// Regions begin where the clock jumps and end where the next begins, so
// that reading across them loses no packet; the first region holds the
// packets before the first clock too, and starts at that clock's time.
TEST(RegionScan, RegionsSplitAtClockJumpsAndKeepEveryPacket)
{
	const std::string one = testing_support::read_file(fixture("ps2.vob"));
	const std::string path = dir() + "/twice.vob";
	// The second copy's clock starts again below the first's end.
	ASSERT_TRUE(testing_support::write_file(path, one + one));
	dorv_t *single = dorv_open(fixture("ps2.vob").c_str());
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(single && file);
	dorv_title_t *title = file->vtrack[0]->demuxer->titles[0];
	ASSERT_EQ(title->total_regions, 2);
	const dorv_region_t &a = title->regions[0], &b = title->regions[1];
	const dorv_region_t &whole = single->vtrack[0]->demuxer->titles[0]->regions[0];
	EXPECT_EQ(a.start_byte, 0);
	EXPECT_EQ(a.end_byte, (int64_t)one.size());
	EXPECT_EQ(b.start_byte, (int64_t)one.size());
	EXPECT_EQ(b.end_byte, (int64_t)(2 * one.size()));
	EXPECT_DOUBLE_EQ(a.start_time, whole.start_time);
	EXPECT_DOUBLE_EQ(b.start_time, whole.start_time);
	EXPECT_NEAR(a.end_time, whole.end_time, 0.05);
	EXPECT_DOUBLE_EQ(a.absolute_start_time, 0);
	EXPECT_DOUBLE_EQ(b.absolute_start_time, a.end_time - a.start_time);
	EXPECT_NEAR(dorvdemux_length(file->vtrack[0]->demuxer),
				2 * dorvdemux_length(single->vtrack[0]->demuxer), 0.1);
	// Every payload byte of both copies is read.
	const std::string payload = mpeg_test::payload(single->vtrack[0]->demuxer);
	EXPECT_TRUE(mpeg_test::payload(file->vtrack[0]->demuxer) == payload + payload);
	dorv_close(single);
	dorv_close(file);

	// A transport stream begins with tables that carry no clock.
	const std::string ts = fixture("ts.ts");
	dorv_t *transport = dorv_open(ts.c_str());
	ASSERT_TRUE(transport);
	const dorv_region_t &first = transport->vtrack[0]->demuxer->titles[0]->regions[0];
	EXPECT_EQ(first.start_byte, 0);
	// The first clock reference, which ffmpeg sends ahead of the first
	// presentation time.
	EXPECT_GT(first.start_time, 0.1);
	EXPECT_LE(first.start_time,
			  std::stod(mpeg_test::ffprobe(ts, "-show_entries format=start_time")));
	dorv_close(transport);
}

// A program stream of LPCM packs whose clocks are the times given (in
// seconds), each pack `pack` bytes long.
std::string stream_of(const std::vector<double> &clocks, int pack)
{
	std::string out;
	for(double t : clocks)
		mpeg_test::put_lpcm_pack(out, (uint64_t)llround(t * 90000) + 9000, 0x01,
								 std::string(pack - 35, '\0'));
	return out;
}

std::vector<double> clock_run(double from, double to, double step)
{
	std::vector<double> out;
	for(double t = from; t <= to + 1e-9; t += step) out.push_back(t);
	return out;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double> &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// The region scan: a clock without gaps is one region; a jump of more than
// 10 s or any step back starts another, whose playing time goes on from the
// region before; a jump of exactly 10 s does not.
TEST(RegionScan, ClockJumpsAndRestartsMakeRegions)
{
	struct Expected
	{
		int64_t start_packet, end_packet;
		double start_time, end_time, absolute_start, absolute_end;
	};
	struct Case
	{
		const char *name;
		std::vector<double> clocks;
		std::vector<Expected> regions;
	} cases[] = {
		{ "10 to 40 without gaps", clock_run(10, 40, 0.5), { { 0, 61, 10, 40, 0, 30 } } },
		{ "jump from 20 to 35",
		  joined(clock_run(10, 20, 0.5), clock_run(35, 40, 0.5)),
		  { { 0, 21, 10, 20, 0, 10 }, { 21, 32, 35, 40, 10, 15 } } },
		{ "jump of exactly 10",
		  joined(clock_run(10, 20, 0.5), clock_run(30, 40, 0.5)),
		  { { 0, 42, 10, 40, 0, 30 } } },
		{ "restart at 0.5 after 40",
		  joined(clock_run(10, 40, 0.5), clock_run(0.5, 5.5, 0.5)),
		  { { 0, 61, 10, 40, 0, 30 }, { 61, 72, 0.5, 5.5, 30, 35 } } },
	};
	const int pack = 2048;
	for(const Case &c : cases)
	{
		const std::string path = dir() + "/clocks.mpg";
		ASSERT_TRUE(testing_support::write_file(path, stream_of(c.clocks, pack)));
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_TRUE(file) << c.name;
		dorv_demuxer_t *demuxer = file->demuxer;
		EXPECT_EQ(demuxer->packet_size, pack) << c.name;
		ASSERT_EQ(demuxer->total_titles, 1) << c.name;
		const dorv_title_t *title = demuxer->titles[0];
		ASSERT_EQ(title->total_regions, (int)c.regions.size()) << c.name;
		for(size_t i = 0; i < c.regions.size(); i++)
		{
			SCOPED_TRACE(std::string(c.name) + ", region " + std::to_string(i));
			const dorv_region_t &r = title->regions[i];
			const Expected &e = c.regions[i];
			EXPECT_EQ(r.start_byte, e.start_packet * pack);
			EXPECT_EQ(r.end_byte, e.end_packet * pack);
			EXPECT_NEAR(r.start_time, e.start_time, 1e-6);
			EXPECT_NEAR(r.end_time, e.end_time, 1e-6);
			EXPECT_NEAR(r.absolute_start_time, e.absolute_start, 1e-6);
			EXPECT_NEAR(r.absolute_end_time, e.absolute_end, 1e-6);
		}
		dorv_close(file);
	}
}

// The packet size is the distance between the first two pack starts, and
// 4096 where that is 2047 bytes or less.
TEST(RegionScan, PacketSizeFromTheFirstTwoPacks)
{
	for(int pack : { 2048, 1024, 2324 })
	{
		const std::string path = dir() + "/packs.mpg";
		ASSERT_TRUE(testing_support::write_file(path, stream_of(clock_run(1, 3, 0.1), pack)));
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_TRUE(file) << pack;
		EXPECT_EQ(file->demuxer->packet_size, pack <= 0x7ff ? 4096 : pack) << pack;
		dorv_close(file);
	}
}

} // namespace
