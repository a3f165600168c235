// Damaged input: truncated, mutated and random files either fail to open or
// read to their end, every track forwards and part of the way backwards.
#include "mpegstream_support.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace mpeg_test;

namespace {

// Opens the bytes as a file and reads every track through; the reads are
// bounded by the size of the input, never by the clock.
void open_and_read(const std::string &path, size_t size)
{
	dorv_t *file = dorv_open(path.c_str());
	if(!file) return;
	size_t limit = size / 16 + 64;
	auto drain = [&](dorv_demuxer_t *demuxer) {
		dorvdemux_seek_start(demuxer);
		size_t packets = 0;
		while(!dorvdemux_read_next_packet(demuxer) && packets < limit) packets++;
		EXPECT_LT(packets, limit) << path;
		for(int i = 0; i < 8 && !dorvdemux_read_prev_packet(demuxer); i++)
		{
		}
		dorvdemux_seek_time(demuxer, 1.0);
		dorvdemux_read_next_packet(demuxer);
	};
	for(int i = 0; i < file->total_vstreams; i++) drain(file->vtrack[i]->demuxer);
	for(int i = 0; i < file->total_astreams; i++) drain(file->atrack[i]->demuxer);
	dorv_close(file);
}

class Damage : public ::testing::TestWithParam<const char *>
{};

TEST_P(Damage, MutatedFilesOpenOrFailCleanly)
{
	std::string original = testing_support::read_file(fixture(GetParam()));
	ASSERT_GT(original.size(), 10000u);
	// A short prefix keeps each round small; the container headers and the
	// first packets, where the parsers work hardest, are all in it.
	original.resize(std::min<size_t>(original.size(), 96 * 1024));
	std::mt19937 random(12345);
	std::string path = dir() + "/damaged_" + std::string(GetParam());
	for(int round = 0; round < 400; round++)
	{
		std::string bytes = original;
		switch(round % 4)
		{
			case 0: bytes.resize(random() % bytes.size()); break;
			case 1:
				for(int i = 0; i < 20; i++) bytes[random() % bytes.size()] = (char)random();
				break;
			case 2:
			{
				size_t at = random() % bytes.size();
				size_t len = std::min<size_t>(random() % 4096, bytes.size() - at);
				for(size_t i = 0; i < len; i++) bytes[at + i] = (char)random();
				break;
			}
			default:
				// Lengths and counts set to their largest values.
				for(int i = 0; i < 40; i++) bytes[random() % bytes.size()] = (char)0xff;
				break;
		}
		testing_support::write_file(path, bytes);
		open_and_read(path, bytes.size());
	}
}

INSTANTIATE_TEST_SUITE_P(Files, Damage,
						 ::testing::Values("ps1.mpg", "ac3.vob", "lpcm.vob", "ts.ts", "v.m2v",
										   "a.mp2", "a.ac3"),
						 [](const ::testing::TestParamInfo<const char *> &info) {
							 std::string n = info.param;
							 for(char &c : n)
								 if(!isalnum((unsigned char)c)) c = '_';
							 return n;
						 });

TEST(Damage, RandomFilesWithEverySignature)
{
	std::mt19937 random(777);
	const std::string signatures[] = { std::string("\x00\x00\x01\xba", 4),
									   "\x47",
									   std::string("\x00\x00\x01\xb3", 4),
									   "\xff\xfb",
									   "\x0b\x77",
									   "DVDVIDEO-VTS",
									   "TOCVERSION 3\n" };
	std::string path = dir() + "/random.bin";
	for(int round = 0; round < 300; round++)
	{
		std::string bytes = signatures[round % 7];
		size_t size = 100 + random() % 20000;
		while(bytes.size() < size) bytes += (char)random();
		testing_support::write_file(path, bytes);
		open_and_read(path, bytes.size());
	}
}

// IFO tables whose lengths and sectors are the largest the fields hold.
TEST(Damage, IfoTablesAreBoundedByTheFile)
{
	std::string set = dir() + "/badset";
	testing_support::run_command("mkdir -p '" + set + "'");
	testing_support::write_file(set + "/VTS_01_1.VOB",
								testing_support::read_file(fixture("ps2.vob")));
	for(uint32_t table_end : { 0xffffffffu, 0xfffffff0u, 20u, 7u, 0u })
	{
		std::string ifo(4096, '\0');
		memcpy(&ifo[0], "DVDVIDEO-VTS", 12);
		ifo[227] = 1; // cell address table in sector 1
		for(int i = 0; i < 4; i++) ifo[2048 + 4 + i] = (char)(table_end >> (24 - 8 * i));
		for(size_t k = 2048 + 8; k + 12 <= ifo.size(); k += 12) ifo[k + 11] = 0x10;
		testing_support::write_file(set + "/VTS_01_0.IFO", ifo);
		dorv_t *file = dorv_open((set + "/VTS_01_0.IFO").c_str());
		ASSERT_NE(file, nullptr) << table_end;
		EXPECT_EQ(dorv_video_streams(file), 1);
		dorv_close(file);
	}
}

} // namespace
