// The small layers on their own: the signature test, the bit reader, the
// file layer's paths, and the position arithmetic of several titles.
#include "mpegstream_support.h"

#include <cstring>
#include <thread>
#include <unistd.h>

using namespace mpeg_test;

namespace {

std::string write_bytes(const std::string &name, const std::string &bytes)
{
	std::string path = dir() + "/" + name;
	testing_support::write_file(path, bytes);
	return path;
}

TEST(CheckSig, SignaturesAndFileNames)
{
	// The explicit length matters: the bytes start with zeros, so a plain C string would end
	// before the first of them.
	const std::string pack("\x00\x00\x01\xba\x44\x00\x04\x00\x04\x01", 10);
	struct Case
	{
		// The same pack bytes are accepted or refused by the name alone: a.avi expects 0, while a
		// name without an extension expects 1.
		std::string name, bytes;
		int expected;
	} cases[] = {
		{ "a.MPG", pack, 1 },
		{ "a.mpeg", pack, 1 },
		{ "a.vob", pack, 1 },
		{ "noextension", pack, 1 },
		{ "a.avi", pack, 0 },
		{ "a.ac3", std::string("\x0b\x77\x00\x00", 4), 1 },
		{ "a.mp2", std::string("\xff\xe3\x00\x00", 4), 1 },
		{ "b.mp2", std::string("\xff\xf3\x00\x00", 4), 1 },
		{ "a.ts", std::string("\x47\x40\x00\x10", 4), 1 },
		{ "list.toc", "TOCVERSION 3\n", 1 },
		{ "a.mpg", "hello", 0 },
		{ "dir.with.dots/file", pack, 1 },
	};
	// Makes a directory with dots in its name, so that the last case has dots in its path but none
	// in its file name.
	testing_support::run_command("mkdir -p '" + dir() + "/sig/dir.with.dots'");
	for(const Case &c : cases)
		EXPECT_EQ(dorv_check_sig(write_bytes("sig/" + c.name, c.bytes).c_str()), c.expected)
			<< c.name;
	EXPECT_EQ(dorv_check_sig((dir() + "/missing.mpg").c_str()), 0);
	EXPECT_EQ(dorv_check_sig(write_bytes("empty.mpg", "").c_str()), 0);
	EXPECT_EQ(dorv_open(write_bytes("junk.mpg", "hello world").c_str()), nullptr);
}

// A demultiplexer over one title of elementary bytes.  The bytes are no
// video a decoder takes, so the file has no track: the demultiplexer is the
// test's own, over the handle's titles.
struct Elementary
{
	dorv_t *file;
	dorv_demuxer_t *demuxer = nullptr;
	std::string data;
	explicit Elementary(const std::string &bytes) : data(bytes)
	{
		// The prefix puts data[i] at file offset i + 4, which the tests have to allow for when
		// they seek.
		std::string path = write_bytes("es.m2v", std::string("\x00\x00\x01\xb3", 4) + bytes);
		file = dorv_open(path.c_str());
		// A failed open leaves both pointers null, so a test must check file before it uses
		// demuxer.
		if(!file) return;
		demuxer = dorvdemux_new(file, 0, 1, -1);
		dorvdemux_copy_titles(demuxer, file->demuxer);
		dorvdemux_open_title(demuxer, 0);
	}
	~Elementary()
	{
		if(demuxer) dorvdemux_delete(demuxer);
		if(file) dorv_close(file);
	}
};

TEST(Bits, AlignmentAndGivingBytesBack)
{
	std::string bytes;
	// Since 7 is odd, the values repeat only after 256 bytes, and a read that is off by a few
	// bytes gives a different result.
	for(int i = 0; i < 5000; i++) bytes += (char)(i * 7);
	Elementary es(bytes);
	ASSERT_NE(es.file, nullptr);
	dorv_demuxer_t *demuxer = es.demuxer;
	dorv_bits_t *bits = dorv_bits_new(es.file, demuxer);
	dorv_bits_seek_start(bits);
	EXPECT_EQ(dorv_bits_getbits(bits, 32), 0x000001b3u);
	dorv_bits_refill(bits);
	EXPECT_EQ(dorv_bits_getbits(bits, 12), (0x00u << 4) | (7 >> 4));
	dorv_bits_byte_align(bits);
	// The 12 bits end halfway through bytes[1]. Aligning goes back to the start of that byte, not
	// on to bytes[2], which leaves 24 bits: bytes 1, 2 and 3.
	EXPECT_EQ(bits->bit_number, 24);
	// Three unread bytes go back; the copy starts at the window's second byte.
	uint8_t out[4];
	dorv_bits_read_buffer(bits, out, 4);
	EXPECT_EQ(0, memcmp(out, bytes.data() + 1, 4));
	// Reads run over packet boundaries (2048 bytes each).
	dorv_bits_seek_byte(bits, 2046);
	// Takes file bytes 2046 to 2049, two on each side of the boundary. Less the four-byte prefix,
	// they start at bytes[2042].
	uint32_t word = dorv_bits_getbits(bits, 32);
	uint32_t expected = 0;
	for(int i = 0; i < 4; i++) expected = (expected << 8) | (uint8_t)bytes[2042 + i];
	EXPECT_EQ(word, expected);
	dorv_bits_delete(bits);
}

TEST(Paths, CompletionAndParts)
{
	char out[1024];
	dorvio_complete_path(out, "/abs/file");
	EXPECT_STREQ(out, "/abs/file");
	dorvio_complete_path(out, "rel/file");
	char cwd[1024];
	ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
	EXPECT_EQ(std::string(out), std::string(cwd) + "/rel/file");
	dorvio_get_directory(out, "/a/b/c.vob");
	EXPECT_STREQ(out, "/a/b");
	dorvio_get_filename(out, "/a/b/c.vob");
	EXPECT_STREQ(out, "c.vob");
	dorvio_get_filename(out, "c.vob");
	EXPECT_STREQ(out, "c.vob");
}

TEST(Titles, PercentageAndRegionTables)
{
	// A bare zeroed handle that was never opened, so the test deletes the demultiplexer but does
	// not close the file.
	dorv_t file{};
	file.packet_size = 2048;
	dorv_demuxer_t *demuxer = dorvdemux_new(&file, 0, 1, -1);
	std::string a = write_bytes("t1", std::string(100, 'a')),
				b = write_bytes("t2", std::string(300, 'b'));
	demuxer->titles[0] = dorv_new_title(&file, a.c_str());
	demuxer->titles[1] = dorv_new_title(&file, b.c_str());
	demuxer->titles[0]->total_bytes = 100;
	demuxer->titles[1]->total_bytes = 300;
	demuxer->total_titles = 2;
	ASSERT_EQ(dorvdemux_open_title(demuxer, 1), 0);
	dorvdemux_seek_byte(demuxer, 50);
	// The position counts across titles: all 100 bytes of the first plus 50 of the second, over
	// 400, is 0.375.
	EXPECT_DOUBLE_EQ(dorvdemux_tell_percentage(demuxer), 0.375);
	EXPECT_DOUBLE_EQ(dorvdemux_length(demuxer), 1.0);
	// Growing tables keep their entries.
	for(int i = 0; i < 200; i++)
		dorv_append_region(demuxer->titles[0], i, i, i + 1, i + 1.0, i % 2);
	// This is the room allocated, not the 200 entries in use.
	EXPECT_EQ(demuxer->titles[0]->regions_allocated, 256);
	dorvdemux_program_times(demuxer);
	// The regions alternate between programs 0 and 1, and each program's time runs separately.
	// Region 199 is the hundredth of program 1 and ends at 100; region 198 is the hundredth of
	// program 0 and starts at 99.
	EXPECT_DOUBLE_EQ(demuxer->titles[0]->regions[199].absolute_end_time, 100.0);
	EXPECT_DOUBLE_EQ(demuxer->titles[0]->regions[198].absolute_start_time, 99.0);
	EXPECT_DOUBLE_EQ(dorvdemux_length(demuxer), 100.0);
	dorvdemux_delete(demuxer);
}

TEST(Semaphore, PostIsIdempotentAndWakesAnotherThread)
{
	dorv_sema_t sema;
	dorv_sema_post(&sema);
	dorv_sema_post(&sema);
	// The two posts count as one: the first try takes it and gets 0, the second finds nothing and
	// gets 1.
	EXPECT_EQ(dorv_sema_trywait(&sema), 0);
	EXPECT_EQ(dorv_sema_trywait(&sema), 1);
	std::thread poster([&] { dorv_sema_post(&sema); });
	// Returns whether the post comes before or after the wait begins, and uses it up, so the last
	// try finds nothing.
	dorv_sema_wait(&sema);
	poster.join();
	EXPECT_EQ(dorv_sema_trywait(&sema), 1);
}

TEST(Elementary, LastShortPacketHoldsOnlyItsBytes)
{
	// With the prefix the file has 4200 bytes, two full packets and one of 104. Padding in the
	// last would make the payload too long.
	std::string bytes(2048 * 2 + 100, 'x');
	Elementary es(bytes);
	ASSERT_NE(es.file, nullptr);
	std::string got = payload(es.demuxer);
	EXPECT_EQ(got, std::string("\x00\x00\x01\xb3", 4) + bytes);
}

TEST(Elementary, LargeId3TagIsPassedOver)
{
	std::string mp2 = testing_support::read_file(fixture("a.mp2"));
	// A syncsafe size of 200000 bytes of tag.
	uint32_t size = 200000;
	std::string tag = "ID3\x03";
	tag += '\0';
	tag += '\0';
	// Seven bits go in each byte, highest first: 200000 becomes 0, 12, 26, 64. The size leaves out
	// the ten header bytes, so the audio starts at byte 200010.
	for(int shift : { 21, 14, 7, 0 }) tag += (char)((size >> shift) & 0x7f);
	tag += std::string(size, '\0');
	std::string path = write_bytes("tagged.mp2", tag + mp2);
	dorv_t *plain = dorv_open(fixture("a.mp2").c_str());
	dorv_t *tagged = dorv_open(path.c_str());
	ASSERT_TRUE(plain && tagged);
	// Rules out two equal but empty lengths passing the comparison below.
	EXPECT_GT(dorv_audio_length(plain, 0), 44100 * 4);
	EXPECT_EQ(dorv_audio_length(tagged, 0), dorv_audio_length(plain, 0));
	EXPECT_EQ(dorv_sample_rate(tagged, 0), 44100);
	EXPECT_EQ(dorv_audio_channels(tagged, 0), 2);
	dorv_close(plain);
	dorv_close(tagged);
}

} // namespace
