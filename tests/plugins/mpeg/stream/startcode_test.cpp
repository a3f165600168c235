// The video decoder's start-code searches over the bit reader, on an
// elementary stream with bytes that are no start code (near misses among
// them) before the first unit, between every two units and after the last.
#include "mpegstream_support.h"
#include "video.h"

#include <gtest/gtest.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using mpeg_test::dir;

const uint8_t junk[] = { 0xff, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x7f, 0x01, 0x00 };

// The start codes' last bytes in order, found by a plain scan.
std::vector<int> codes_in(const std::vector<uint8_t> &d)
{
	std::vector<int> codes;
	for(size_t i = 0; i + 3 < d.size(); i++)
		if(!d[i] && !d[i + 1] && d[i + 2] == 1)
		{
			codes.push_back(d[i + 3]);
			i += 3;
		}
	return codes;
}

struct junk_stream_t
{
	std::string path;
	std::vector<uint8_t> bytes;
	dorv_t *file = nullptr;
	dorv_bits_t *bits = nullptr;

	junk_stream_t()
	{
		const std::string clean = dir() + "/startcode_clean.m2v";
		path = dir() + "/startcode_junk.m2v";
		const std::string cmd = MPEG_FFMPEG "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 "
											"-c:v mpeg2video -g 6 -bf 2 '" +
								clean + "'";
		EXPECT_EQ(testing_support::run_command(cmd), 0) << cmd;
		std::ifstream in(clean, std::ios::binary);
		std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
		// Junk before every start code but the first (by which the file is
		// known as video), and at the end.
		for(size_t i = 0; i < d.size(); i++)
		{
			if(i > 0 && i + 2 < d.size() && !d[i] && !d[i + 1] && d[i + 2] == 1)
				bytes.insert(bytes.end(), junk, junk + sizeof(junk));
			bytes.push_back(d[i]);
		}
		for(int k = 0; k < 3; k++) bytes.insert(bytes.end(), junk, junk + sizeof(junk));
		std::ofstream out(path, std::ios::binary);
		out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
		out.close();
		file = dorv_open(path.c_str());
		EXPECT_TRUE(file);
		if(file) bits = dorv_bits_new(file, file->vtrack[0]->demuxer);
	}
	~junk_stream_t()
	{
		if(bits) dorv_bits_delete(bits);
		if(file) dorv_close(file);
	}
};

TEST(VideoStartCodes, NextStartCodeFindsEveryCodeInOrder)
{
	junk_stream_t s;
	ASSERT_TRUE(s.bits);
	const std::vector<int> expected = codes_in(s.bytes);
	ASSERT_GT(expected.size(), 20u);
	dorv_bits_seek_start(s.bits);
	std::vector<int> found;
	for(size_t n = 0; n < expected.size() + 10; n++)
	{
		uint32_t code = dorvvideo_next_start_code(s.bits);
		if((code >> 8) != 1) break;
		found.push_back((int)(code & 0xff));
		// Returned without being consumed; reading a bit first leaves the
		// next search to byte-align.
		EXPECT_EQ(dorv_bits_getbits(s.bits, 32), code);
		dorv_bits_getbits(s.bits, 3);
	}
	EXPECT_EQ(found, expected);
}

TEST(VideoStartCodes, FindCodeForwardToEachGroupThenTheEnd)
{
	junk_stream_t s;
	ASSERT_TRUE(s.bits);
	std::vector<int> all = codes_in(s.bytes);
	const long groups = std::count(all.begin(), all.end(), 0xb8);
	ASSERT_GE(groups, 3);
	dorv_bits_seek_start(s.bits);
	long seen = 0;
	while(!dorvvideo_find_code(s.bits, 0x1b8))
	{
		ASSERT_LT(seen, groups) << "a group found twice or in the junk";
		EXPECT_EQ(dorv_bits_showbits(s.bits, 32), 0x1b8u);
		dorv_bits_getbits(s.bits, 8);
		seen++;
	}
	EXPECT_EQ(seen, groups);
	// At the end the search keeps answering the end.
	EXPECT_EQ(dorvvideo_find_code(s.bits, 0x1b3), 1);
}

TEST(VideoStartCodes, FindCodeBackwardFromTheEnd)
{
	junk_stream_t s;
	ASSERT_TRUE(s.bits);
	// The last group header's time code, by a plain scan.
	size_t last = 0;
	for(size_t i = 0; i + 8 < s.bytes.size(); i++)
		if(!s.bytes[i] && !s.bytes[i + 1] && s.bytes[i + 2] == 1 && s.bytes[i + 3] == 0xb8)
			last = i;
	ASSERT_GT(last, 0u);
	dorv_bits_seek_end(s.bits);
	dorv_bits_start_reverse(s.bits);
	ASSERT_EQ(dorvvideo_find_code_backward(s.bits, 0x1b8), 0);
	dorv_bits_start_forward(s.bits);
	// Forward reading resumes at the code's last byte, then the header.
	EXPECT_EQ(dorv_bits_getbits(s.bits, 8), 0xb8u);
	for(int k = 4; k < 8; k++) EXPECT_EQ(dorv_bits_getbits(s.bits, 8), s.bytes[last + k]) << k;
}

TEST(VideoStartCodes, FindCodeBackwardEndsAtTheStart)
{
	junk_stream_t s;
	ASSERT_TRUE(s.bits);
	// No extension code 0x1b6 anywhere: the search runs back to the start
	// and says so.
	for(int c : codes_in(s.bytes)) ASSERT_NE(c, 0xb6);
	dorv_bits_seek_end(s.bits);
	dorv_bits_start_reverse(s.bits);
	EXPECT_EQ(dorvvideo_find_code_backward(s.bits, 0x1b6), 1);
	dorv_bits_start_forward(s.bits);
}

} // namespace
