// The byte encodings, atom headers, read-ahead ring and sample-table
// arithmetic of the MOV library, and the fixed rules of its codecs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"
#include "media/mov/ima4.h"
#include "media/mov/quicktime.h"
#include "media/mov/ulaw.h"
#include "testhome.h"

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// A handle over a scratch file, for the byte primitives.
struct Scratch
{
	// This handle does not go through quicktime_open; the constructor gives it its stream and
	// length by hand, so only the byte primitives are exercised.
	quicktime_handle file;
	std::string path;

	explicit Scratch(const std::string &contents = "")
	{
		path = make_temp_dir() + "/scratch";
		// The file has to exist before fopen, because mode "rb+" opens but does not create. An
		// empty string still leaves a file of length 0.
		write_file(path, contents);
		quicktime_init(&file);
		file.file = fopen(path.c_str(), "rb+");
		// The readers are checked against this length, so it has to match the bytes just written.
		// In the writer tests it starts at 0 and is expected to grow with each write.
		file.file_length = (int64_t)contents.size();
	}

	~Scratch()
	{
		if(file.file) fclose(file.file);
		// Cleared before quicktime_delete so that the handle does not carry a pointer to a stream
		// that is already closed.
		file.file = nullptr;
		quicktime_delete(&file);
	}

	std::string contents()
	{
		// read_file goes through the path and not through this stream, so bytes still in the stdio
		// buffer would be missing without the flush.
		fflush(file.file);
		return read_file(path);
	}
};

// Builds a string byte by byte, so zeros inside it count. A plain literal such as "\0\1" passed as
// a C string would end at its first zero.
std::string bytes(std::initializer_list<int> values)
{
	std::string s;
	for(int v : values) s += (char)v;
	return s;
}

TEST(MovEncoding, WritersStoreBigEndianAndTruncatedFixedPoint)
{
	struct Case
	{
		std::function<int(quicktime_handle *)> write;
		std::string expected;
	};
	// Fixed point is the value times 65536 (32 bits) or 256 (16 bits), stored high byte first. 1.5
	// gives 0x00018000, and 0.996094 * 256 = 255.00006 is cut to 0x00ff. A pascal string is a
	// length byte and the characters, with no terminator.
	const Case cases[] = {
		{ [](quicktime_handle *f) { return quicktime_write_fixed32(f, 1.5f); },
		  bytes({ 0, 1, 0x80, 0 }) },
		{ [](quicktime_handle *f) { return quicktime_write_fixed32(f, 72.0f); },
		  bytes({ 0, 0x48, 0, 0 }) },
		{ [](quicktime_handle *f) { return quicktime_write_fixed32(f, 16384.0f); },
		  bytes({ 0x40, 0, 0, 0 }) },
		{ [](quicktime_handle *f) { return quicktime_write_fixed16(f, 0.996094f); },
		  bytes({ 0, 0xff }) },
		{ [](quicktime_handle *f) { return quicktime_write_int16(f, 0x1234); },
		  bytes({ 0x12, 0x34 }) },
		{ [](quicktime_handle *f) { return quicktime_write_int24(f, 0xabcdef); },
		  bytes({ 0xab, 0xcd, 0xef }) },
		{ [](quicktime_handle *f) { return quicktime_write_int32(f, -2); },
		  bytes({ 0xff, 0xff, 0xff, 0xfe }) },
		{ [](quicktime_handle *f) { return quicktime_write_int64(f, 0x0102030405060708LL); },
		  bytes({ 1, 2, 3, 4, 5, 6, 7, 8 }) },
		{ [](quicktime_handle *f) { return quicktime_write_pascal(f, "abc"); },
		  bytes({ 3, 'a', 'b', 'c' }) },
		{ [](quicktime_handle *f) { return quicktime_write_char32(f, "moov"); }, "moov" },
	};
	for(const Case &c : cases)
	{
		// A fresh file per case lets the position and the length both be compared with the size of
		// that one encoding.
		Scratch s;
		EXPECT_EQ(c.write(&s.file), 1);
		EXPECT_EQ(s.contents(), c.expected);
		EXPECT_EQ(quicktime_position(&s.file), (int64_t)c.expected.size());
		EXPECT_EQ(s.file.file_length, (int64_t)c.expected.size());
	}
	Scratch s;
	// Writing nothing counts as success and does not move the position; reading nothing, in the
	// next test, yields 0 instead.
	EXPECT_EQ(quicktime_write_data(&s.file, "", 0), 1);
	EXPECT_EQ(quicktime_position(&s.file), 0);
}

TEST(MovEncoding, ReadersDecodeAndFailOutsideTheFile)
{
	// Fourteen bytes, read in order: fixed32 at 0, int16 at 4, char at 6, int24 at 7 and int32 at
	// 10. Each reader has to advance by exactly its own width for the next check to hold.
	Scratch s(bytes({ 0, 1, 0x80, 0, 0xff, 0xff, 0xff, 0x12, 0x34, 0x56, 0x80, 0, 0, 0 }));
	EXPECT_FLOAT_EQ(quicktime_read_fixed32(&s.file), 1.5f);
	// The 16-bit reader yields an unsigned value, 0xffff as 65535, while the char reader below
	// yields a signed one, 0xff as -1.
	EXPECT_EQ(quicktime_read_int16(&s.file), 65535);
	EXPECT_EQ(quicktime_read_char(&s.file), -1);
	EXPECT_EQ(quicktime_read_int24(&s.file), 0x123456);
	EXPECT_EQ(quicktime_read_int32(&s.file), INT32_MIN);
	// Goes back to the last four bytes to read them as unsigned: the same 0x80000000 that was
	// INT32_MIN is now positive, which needs the wider return type.
	quicktime_set_position(&s.file, 10);
	EXPECT_EQ(quicktime_read_uint32(&s.file), 0x80000000LL);
	char buffer[8];
	// Past the end, and before the start, nothing is delivered.
	EXPECT_EQ(quicktime_read_data(&s.file, buffer, 1), 0);
	// The failed read still moved the position, from 14 to 15. A caller that wants to retry has to
	// set the position again.
	EXPECT_EQ(quicktime_position(&s.file), 15);
	quicktime_set_position(&s.file, -4);
	EXPECT_EQ(quicktime_read_data(&s.file, buffer, 4), 0);
	// 12 + 4 = 16 passes the length of 14, so a range that lies only partly inside the file fails
	// as well.
	quicktime_set_position(&s.file, 12);
	EXPECT_EQ(quicktime_read_data(&s.file, buffer, 4), 0);
	quicktime_set_position(&s.file, 0);
	EXPECT_EQ(quicktime_read_data(&s.file, buffer, 0), 0);
}

TEST(MovAtoms, HeaderForms)
{
	struct Case
	{
		// The raw header bytes, followed by the expected return value, type and geometry. The
		// position after the header is listed apart from the start, since the two can differ by 8
		// or by 16.
		std::string data;
		int result;
		const char *type;
		int64_t start, size, position_after;
	};
	const std::string mdat1000 = bytes({ 0, 0, 0x03, 0xe8 }) + "mdat";
	// A 32-bit size of 1 announces a 64-bit size after the type; its value 5 is less than a
	// header, and the size comes out as 8. An 8-byte "wide" is stepped over, so the mdat behind it
	// starts at 8. "co64" gives the result 1, yet its type, start and size are filled in.
	const Case cases[] = {
		{ bytes({ 0, 0, 0, 1 }) + "mdat" + bytes({ 0, 0, 0, 0, 0, 0, 0, 5 }), 0, "mdat", 0, 8, 16 },
		{ bytes({ 0, 0, 0, 8 }) + "wide" + mdat1000, 0, "mdat", 8, 1000, 16 },
		{ bytes({ 0, 0, 0, 24 }) + "co64", 1, "co64", 0, 24, 8 },
		{ bytes({ 0, 0, 0, 24 }) + "moov", 0, "moov", 0, 24, 8 },
		{ bytes({ 0, 0, 0, 0 }) + "free", 0, "free", 0, 0, 8 },
	};
	for(const Case &c : cases)
	{
		// The padding gives the largest atom here, 1000 bytes from offset 8, room inside the file.
		Scratch s(c.data + std::string(1100, 0));
		quicktime_atom_record atom;
		EXPECT_EQ(quicktime_atom_read_header(&s.file, &atom), c.result);
		EXPECT_EQ(std::string(atom.type, 4), c.type);
		EXPECT_EQ(atom.start, c.start);
		EXPECT_EQ(atom.size, c.size);
		EXPECT_EQ(atom.end, c.start + c.size);
		EXPECT_EQ(quicktime_position(&s.file), c.position_after);
	}

	// A size of 0 still moves a walk forward.
	Scratch s(bytes({ 0, 0, 0, 0 }) + "free");
	quicktime_atom_record atom;
	quicktime_atom_read_header(&s.file, &atom);
	quicktime_atom_skip(&s.file, &atom);
	// With size 0 the end equals the start, so going to the end would leave a loop over atoms at
	// the same place. The skip lands on start + 1 instead.
	EXPECT_EQ(quicktime_position(&s.file), 1);

	// A header cut short fails with end 0.
	Scratch cut(bytes({ 0, 0, 0, 9 }) + "mo");
	// Only six of the eight header bytes exist.
	EXPECT_EQ(quicktime_atom_read_header(&cut.file, &atom), 1);
	EXPECT_EQ(atom.end, 0);
}

TEST(MovAtoms, FooterPatchesTheSize)
{
	Scratch s;
	quicktime_atom_record atom;
	// The atom header writer reports success as 0, the opposite of the byte writers above, which
	// report it as 1.
	ASSERT_EQ(quicktime_atom_write_header(&s.file, &atom, "test"), 0);
	quicktime_write_data(&s.file, "0123456789", 10);
	// The size is not known until the body is written, so the footer goes back to the header to
	// store 8 + 10 = 18. It then returns to the end of the atom, which the position of 18 below
	// confirms.
	quicktime_atom_write_footer(&s.file, &atom);
	EXPECT_EQ(s.contents(), bytes({ 0, 0, 0, 18 }) + "test0123456789");
	EXPECT_EQ(quicktime_position(&s.file), 18);

	Scratch wide;
	quicktime_atom_write_header64(&wide.file, &atom, "mdat");
	quicktime_write_data(&wide.file, "ab", 2);
	// For the 64-bit form the header takes 16 bytes: the marker 1, the type and the long size.
	// With two bytes of body the stored size is 18 again, now in the second field.
	quicktime_atom_write_footer(&wide.file, &atom);
	EXPECT_EQ(wide.contents(),
			  bytes({ 0, 0, 0, 1 }) + "mdat" + bytes({ 0, 0, 0, 0, 0, 0, 0, 18 }) + "ab");
}

TEST(MovAtoms, ReadAheadRing)
{
	std::string data(4000, 0);
	// i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each such block by one, so
	// data taken from a wrong multiple of 256 does not compare equal.
	for(size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 + i / 256);
	Scratch s(data);
	quicktime_set_preload(&s.file, 1000);
	std::vector<char> buffer(2000);
	// Checks the delivered bytes as well as the status, so a ring that hands out stale or shifted
	// data fails here even when its bounds look right.
	auto read = [&](int64_t from, int64_t count) {
		quicktime_set_position(&s.file, from);
		EXPECT_EQ(quicktime_read_data(&s.file, buffer.data(), count), 1);
		EXPECT_EQ(std::string(buffer.data(), count), data.substr(from, count))
			<< from << "+" << count;
	};
	read(100, 100); // fills [100, 200)
	// quicktime_ftell shows where the underlying stream stands, not the logical position, and so
	// reveals how much was really read from disk.
	EXPECT_EQ(quicktime_ftell(&s.file), 200);
	read(150, 30); // inside: no stream read
	EXPECT_EQ(quicktime_ftell(&s.file), 200);
	read(150, 100); // only [200, 250) is read
	EXPECT_EQ(quicktime_ftell(&s.file), 250);
	EXPECT_EQ(s.file.preload_limit, 250);
	read(1100, 40); // beyond one capacity: wraps the ring
	// The held range started at 100, and 1140 lies more than 1000 bytes beyond that. The oldest
	// bytes give way and the ring is left holding exactly its capacity.
	EXPECT_EQ(s.file.preload_limit - s.file.preload_first, 1000);
	// Read back after the wrap, to check that bytes kept in the ring are still found at the right
	// place.
	read(300, 20);
	read(50, 10); // before the ring: replaces it
	EXPECT_EQ(s.file.preload_first, 50);
	// One byte short of the capacity, so it still goes through the ring. The held range now starts
	// at 3000, and the last check relies on the larger read leaving it alone.
	read(3000, 999);
	read(0, 2000); // larger than the ring: straight from the stream
	EXPECT_EQ(s.file.preload_first, 3000);
}

// Builds the least a track needs for the sample arithmetic: one sound description and a uniform
// sample size of 1, which makes a table of single sizes unnecessary. The code must have four
// characters, since exactly four are copied without a terminator.
quicktime_trak_record audio_track(const char *code, int channels, int bits)
{
	quicktime_trak_record trak;
	trak.mdia.minf.is_audio = 1;
	quicktime_stsd_entry entry;
	memcpy(entry.format, code, 4);
	entry.channels = channels;
	entry.sample_size = bits;
	trak.mdia.minf.stbl.stsd.table.assign(1, entry);
	trak.mdia.minf.stbl.stsz.sample_size = 1;
	return trak;
}

TEST(MovTables, ChunksOfSamples)
{
	quicktime_trak_record trak;
	// Each entry is the first chunk of a run, the samples per chunk and the description. Chunks 1
	// and 2 hold four samples each, and from chunk 3 on each holds two.
	trak.mdia.minf.stbl.stsc.table = { { 1, 4, 1 }, { 3, 2, 1 } };
	struct Case
	{
		int64_t sample, chunk, chunk_sample;
	};
	// chunk_sample is the first sample of the chunk found, not an offset within it. Samples 0-3,
	// 4-7, 8-9 and 10-11 fill chunks 1 to 4, so sample 11 gives chunk 4 and 10. A negative sample
	// counts as the start of the track.
	const Case cases[] = { { 0, 1, 0 }, { 5, 2, 4 }, { 8, 3, 8 }, { 11, 4, 10 }, { -3, 1, 0 } };
	for(const Case &c : cases)
	{
		int64_t chunk, chunk_sample;
		quicktime_chunk_of_sample(&chunk_sample, &chunk, &trak, c.sample);
		EXPECT_EQ(chunk, c.chunk) << c.sample;
		EXPECT_EQ(chunk_sample, c.chunk_sample) << c.sample;
	}
	// The chunks before the fourth hold 4 + 4 + 2 = 10 samples.
	EXPECT_EQ(quicktime_sample_of_chunk(&trak, 4), 10);
	EXPECT_EQ(quicktime_sample_of_chunk(&trak, 1), 0);
	EXPECT_EQ(quicktime_chunk_samples(&trak, 2), 4);
	// The last run has no end in the table, so chunk 5 still gets its count of 2.
	EXPECT_EQ(quicktime_chunk_samples(&trak, 5), 2);

	// Empty and contradicting tables read nothing outside themselves.
	quicktime_trak_record empty;
	int64_t chunk, chunk_sample;
	quicktime_chunk_of_sample(&chunk_sample, &chunk, &empty, 10);
	EXPECT_EQ(chunk, 0);
	// With no offset table there is nothing to look up, and the answer is 16, the offset at which
	// media begins in the files written by the tests below.
	EXPECT_EQ(quicktime_chunk_to_offset(&empty, 0), 16);
	EXPECT_EQ(quicktime_chunk_samples(&empty, 3), 0);
	quicktime_trak_record broken;
	// The first run starts at chunk 5 with no samples, and the next goes backwards to chunk 2, so
	// neither a division by the count nor a difference of chunks can be relied on. Whatever chunk
	// comes out, the lookup stays on the single offset entry.
	broken.mdia.minf.stbl.stsc.table = { { 5, 0, 1 }, { 2, 3, 1 } };
	broken.mdia.minf.stbl.stco.table = { 100 };
	quicktime_chunk_of_sample(&chunk_sample, &chunk, &broken, 1000);
	EXPECT_EQ(quicktime_chunk_to_offset(&broken, chunk), 100);
	EXPECT_EQ(quicktime_chunk_to_offset(&broken, -7), 100);

	// Counts at their largest do not wrap: IMA4 tables counted in packets.
	quicktime_handle reader;
	quicktime_init(&reader);
	quicktime_trak_record huge = audio_track("ima4", 2, 16);
	quicktime_stsd_entry &entry = huge.mdia.minf.stbl.stsd.table[0];
	entry.version = 1;
	entry.samples_per_packet = 64;
	huge.mdia.minf.stbl.stsc.table = { { 1, 0xffffffffLL, 1 }, { 0xffffffffLL, 0xffffffffLL, 1 } };
	// One entry already stands for 0xffffffff squared, about 1.8e19, while int64_t ends near
	// 9.2e18. The products therefore have to be limited, not just the sum over the three entries.
	huge.mdia.minf.stbl.stts.table.assign(3, quicktime_stts_entry{ 0xffffffffLL, 0xffffffffLL });
	huge.mdia.minf.stbl.stco.table = { 16, 0xffffffffLL };
	quicktime_chunk_of_sample(&chunk_sample, &chunk, &huge, INT64_MAX / 3);
	// The checks from here on look only at the sign or lower bound: a wrapped result would tend to
	// show up as a negative number, and the exact limit is left open.
	EXPECT_GE(chunk, 1);
	EXPECT_GT(quicktime_sample_of_chunk(&huge, 0xffffffffLL), 0);
	EXPECT_GT(quicktime_track_samples(&reader, &huge), 0);
	EXPECT_GT(quicktime_sample_to_offset(&huge, INT64_MAX / 3), 0);
	int64_t duration, scale;
	quicktime_trak_duration(&huge, &duration, &scale);
	EXPECT_GT(duration, 0);
}

TEST(MovTables, OffsetsOfFramesAndSamples)
{
	quicktime_trak_record video;
	video.mdia.minf.is_video = 1;
	auto &stbl = video.mdia.minf.stbl;
	// One frame per chunk, so the chunk offsets are running sums of the sizes: 16, 16 + 100 and
	// 116 + 200.
	stbl.stsc.table = { { 1, 1, 1 } };
	stbl.stsz.table = { 100, 200, 300 };
	stbl.stco.table = { 16, 116, 316 };
	EXPECT_EQ(quicktime_sample_to_offset(&video, 2), 316);
	int64_t chunk_offset;
	// Byte 150 lies between 116 and 316, which is chunk 2. Chunks count from 1 and samples from 0,
	// so the same byte belongs to sample 1.
	EXPECT_EQ(quicktime_offset_to_chunk(&chunk_offset, &video, 150), 2);
	EXPECT_EQ(chunk_offset, 116);
	EXPECT_EQ(quicktime_offset_to_sample(&video, 150), 1);
	EXPECT_EQ(quicktime_offset_to_sample(&video, 120), 1);
	// The end is the last chunk's offset plus its only frame, 316 + 300.
	EXPECT_EQ(quicktime_track_end(&video), 616);

	quicktime_trak_record audio = audio_track("twos", 2, 16);
	audio.mdia.minf.stbl.stsc.table = { { 1, 1000, 1 } };
	audio.mdia.minf.stbl.stco.table = { 16 };
	// Two channels of 16 bits make 4 bytes per sample frame, so sample 10 lies at 16 + 10 * 4 =
	// 56.
	EXPECT_EQ(quicktime_sample_to_offset(&audio, 10), 56);
	// For this track the way back is not the inverse: it yields 56 - 16 = 40, the distance in
	// bytes, and not the sample frame 10.
	EXPECT_EQ(quicktime_offset_to_sample(&audio, 56), 40);

	// The codec decides the width, not the bits field: ulaw takes one byte per channel although 16
	// is declared, and in24 below takes three, 10 * 3 * 3 = 90.
	quicktime_trak_record ulaw = audio_track("ulaw", 2, 16);
	EXPECT_EQ(quicktime_samples_to_bytes(&ulaw, 1000), 2000);
	EXPECT_EQ(quicktime_samples_to_bytes(&audio, 1000), 4000);
	quicktime_trak_record ima4 = audio_track("ima4", 2, 16);
	// 128 samples are two blocks of 64 per channel, and a block takes 34 bytes: 2 * 2 * 34 = 136.
	EXPECT_EQ(quicktime_samples_to_bytes(&ima4, 128), 136);
	quicktime_trak_record in24 = audio_track("in24", 3, 16);
	EXPECT_EQ(quicktime_samples_to_bytes(&in24, 10), 90);
}

TEST(MovTables, GrowthAndCompaction)
{
	quicktime_handle file;
	quicktime_init(&file);
	file.writing = 1;
	quicktime_trak_record trak;
	trak.mdia.minf.is_video = 1;
	// Chunk n holds one frame of 10 bytes at offset n * 10. Chunks are passed counted from 1 and
	// samples from 0.
	for(int chunk = 1; chunk <= 2001; chunk++)
		quicktime_update_tables(&file, &trak, chunk * 10, chunk, chunk - 1, 1, 10);
	EXPECT_EQ(trak.mdia.minf.stbl.stco.table.size(), 2001u);
	EXPECT_EQ(trak.mdia.minf.stbl.stsz.table.size(), 2001u);
	EXPECT_EQ(quicktime_track_samples(&file, &trak), 2001);
	// The media size follows the end of the furthest chunk: 2001 * 10 + 10.
	EXPECT_EQ(file.mdat.size, 20020);

	struct Case
	{
		std::vector<quicktime_stsc_entry> before, after;
	};
	// An entry is dropped when its sample count equals that of the run before it, since that run
	// then simply continues. In the last case the third entry equals the first but not its
	// neighbour, so it has to stay.
	const Case cases[] = {
		{ { { 1, 1, 1 }, { 2, 1, 1 }, { 3, 1, 1 } }, { { 1, 1, 1 } } },
		{ { { 1, 10, 1 }, { 2, 10, 1 }, { 3, 4, 1 } }, { { 1, 10, 1 }, { 3, 4, 1 } } },
		{ { { 1, 4, 1 }, { 2, 5, 1 }, { 3, 4, 1 } }, { { 1, 4, 1 }, { 2, 5, 1 }, { 3, 4, 1 } } },
	};
	for(const Case &c : cases)
	{
		quicktime_stsc_record stsc;
		stsc.table = c.before;
		quicktime_compact_stsc(&stsc);
		ASSERT_EQ(stsc.table.size(), c.after.size());
		for(size_t i = 0; i < c.after.size(); i++)
		{
			EXPECT_EQ(stsc.table[i].chunk, c.after[i].chunk);
			EXPECT_EQ(stsc.table[i].samples, c.after[i].samples);
		}
	}
}

TEST(MovInterface, TimeScalesAndChannelLocations)
{
	struct Rate
	{
		float rate;
		int64_t scale;
	};
	// 600 is kept when the rate divides it. 7 does not, so the scale becomes 7 * 100 and a frame
	// still lasts a whole number of units. The two fractional rates use 1000 times the rounded
	// rate.
	for(Rate r : { Rate{ 25, 600 }, Rate{ 30, 600 }, Rate{ 24, 600 }, Rate{ 7, 700 },
				   Rate{ 29.97f, 30000 }, Rate{ 23.976f, 24000 } })
		EXPECT_EQ(quicktime_get_timescale(r.rate), r.scale) << r.rate;

	std::string path = make_temp_dir() + "/v.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	// Capturing starts before the unknown codec "zzzz" is set and ends after the close, so the
	// stub's message is caught wherever in between it is printed.
	testing::internal::CaptureStdout();
	quicktime_set_video(file, 1, 8, 8, 29.97f, "zzzz");
	quicktime_set_framerate(file, 29.97f);
	// 30000 / 1001 = 29.97, so the exact rate is kept as a pair of whole numbers.
	EXPECT_EQ(file->video_maps[0].track->mdia.minf.stbl.stts.table[0].duration, 1001);
	EXPECT_EQ(file->video_maps[0].track->mdia.mdhd.time_scale, 30000);
	EXPECT_EQ(quicktime_track_channels(file, 5), 0);
	EXPECT_EQ(quicktime_frame_rate(file, 5), 0);
	// Frame sizes clamp the frame number.
	unsigned char frame[3] = { 1, 2, 3 };
	quicktime_write_frame(file, frame, 3, 0);
	quicktime_write_frame(file, frame, 2, 0);
	// The frames have 3 and 2 bytes, so the size itself tells which one was chosen: 50 falls back
	// to the last frame and -5 to the first.
	EXPECT_EQ(quicktime_frame_size(file, 50, 0), 2);
	EXPECT_EQ(quicktime_frame_size(file, -5, 0), 3);
	quicktime_close(file);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("quicktime_delete_vcodec_stub called\n"),
			  std::string::npos);

	quicktime_handle two;
	quicktime_init(&two);
	// The maps have no tracks behind them; only their channel counts take part in this lookup.
	two.audio_maps.resize(2);
	two.audio_maps[0].channels = 2;
	two.audio_maps[1].channels = 1;
	struct Location
	{
		int channel, track, within;
	};
	// Channels are numbered through all tracks: 0 and 1 belong to the first, 2 to the second.
	// Channel 5 is beyond both; it stays with the last track and keeps its remainder, 5 - 2 = 3,
	// so the caller can get an index the track does not have.
	for(Location l :
		{ Location{ 0, 0, 0 }, Location{ 1, 0, 1 }, Location{ 2, 1, 0 }, Location{ 5, 1, 3 } })
	{
		int track, within;
		quicktime_channel_location(&two, &track, &within, l.channel);
		EXPECT_EQ(track, l.track) << l.channel;
		EXPECT_EQ(within, l.within) << l.channel;
	}
}

TEST(MovInterface, NewFileLayout)
{
	std::string path = make_temp_dir() + "/v.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	testing::internal::CaptureStdout();
	quicktime_set_video(file, 1, 320, 240, 25, "zzzz");
	quicktime_set_name(file, "x");
	std::vector<unsigned char> frame(100);
	for(int i = 0; i < 10; i++) quicktime_write_frame(file, frame.data(), 100, 0);
	quicktime_set_framerate(file, 25);
	// No channels make no track and still yield 1.
	EXPECT_EQ(quicktime_set_audio(file, 0, 44100, 16, "twos"), 1);
	EXPECT_EQ(quicktime_audio_tracks(file), 0);
	quicktime_close(file);
	testing::internal::GetCapturedStdout();

	// Reopened so that the checks see what was stored on disk, not what the writing handle had in
	// memory.
	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	const quicktime_trak_record *trak = file->moov.trak[0].get();
	EXPECT_EQ(file->moov.mvhd.time_scale, 600);
	// At 25 frames a second in a scale of 600 a frame lasts 24 units, so ten frames last 240. The
	// movie, the track, its media and its edit list have to agree on that.
	EXPECT_EQ(file->moov.mvhd.duration, 240);
	EXPECT_EQ(trak->tkhd.duration, 240);
	EXPECT_EQ(trak->tkhd.track_id, 1);
	EXPECT_FLOAT_EQ(trak->tkhd.volume, 0);
	EXPECT_EQ(trak->mdia.mdhd.time_scale, 600);
	EXPECT_EQ(trak->mdia.mdhd.duration, 240);
	ASSERT_EQ(trak->edts.elst.table.size(), 1u);
	EXPECT_EQ(trak->edts.elst.table[0].duration, 240);
	const quicktime_stsd_entry &entry = trak->mdia.minf.stbl.stsd.table[0];
	EXPECT_EQ(entry.width, 320);
	EXPECT_EQ(entry.height, 240);
	EXPECT_EQ(entry.depth, 24);
	EXPECT_STREQ(entry.compressor_name, "Lirabel");
	// Without a table of key frames every frame counts as one, so the whole atom is left out of
	// the file, as the search for "stss" below confirms.
	EXPECT_TRUE(trak->mdia.minf.stbl.stss.table.empty());
	// Ten frames written one at a time still need only one entry, because equal runs are merged.
	EXPECT_EQ(trak->mdia.minf.stbl.stsc.table.size(), 1u);
	EXPECT_STREQ(quicktime_get_name(file), "x");
	testing::internal::CaptureStdout();
	quicktime_close(file);
	testing::internal::GetCapturedStdout();
	std::string data = read_file(path);
	// Chunk offsets are stored in the 64-bit form even for a file this small.
	EXPECT_NE(data.find("co64"), std::string::npos);
	EXPECT_EQ(data.find("stss"), std::string::npos);
}

TEST(MovCodecs, UlawRules)
{
	EXPECT_EQ(ulaw_bytetoint16(0xff), 0);
	// Codes are stored inverted: 0x00 is the largest negative value, 0x80 the largest positive one
	// and 0xff is zero.
	EXPECT_EQ(ulaw_bytetoint16(0x00), -32124);
	EXPECT_EQ(ulaw_bytetoint16(0x80), 32124);
	EXPECT_FLOAT_EQ(ulaw_bytetofloat(0x80), 32124 / 32768.0f);
	EXPECT_EQ(ulaw_int16tobyte(0), 0xff);
	// Input beyond 32124 in either direction is clipped to the outermost code and does not wrap to
	// the other sign, which also holds for the float 2.0 below.
	EXPECT_EQ(ulaw_int16tobyte(-32768), 0x00);
	EXPECT_EQ(ulaw_int16tobyte(32767), 0x80);
	EXPECT_EQ(ulaw_floattobyte(2.0f), 0x80);
	for(int b = 0; b < 256; b++)
	{
		// 0x7f and 0xff both mean 0; 0xff is the one written.
		int expected = b == 0x7f ? 0xff : b;
		EXPECT_EQ(ulaw_int16tobyte(ulaw_bytetoint16(b)), expected) << b;
	}
}

TEST(MovCodecs, Ima4Blocks)
{
	// The first two bytes are the block's header, 0x12b5: the upper nine bits give the predictor
	// 0x1280 and the lower seven the step index, 0x35 = 53. The other bytes are zero.
	unsigned char block[IMA4_BLOCK_BYTES] = { 0x12, 0xb5 };
	int16_t output[IMA4_BLOCK_SAMPLES];
	int predictor = 0, index = -1;
	ima4_decode_block(output, block, &predictor, &index);
	// A zero code still adds an eighth of the step, so the first sample is not the bare predictor.
	// The values 0 and -1 passed in do not show in the result.
	EXPECT_EQ(output[0], 0x1280 + (quicktime_ima4_step[53] >> 3));

	// A block coded from a ramp decodes close to it.
	int16_t ramp[IMA4_BLOCK_SAMPLES];
	for(int i = 0; i < IMA4_BLOCK_SAMPLES; i++) ramp[i] = (int16_t)(i * 100);
	int last = 0, step_index = 40;
	ima4_encode_block(block, ramp, 1, &last, &step_index);
	// The decoder begins with the same state the encoder was given, 0 and 40.
	predictor = 0;
	index = 40;
	ima4_decode_block(output, block, &predictor, &index);
	// The first eight samples are left out because the step size needs a few codes to adapt to the
	// slope of 100 per sample.
	for(int i = 8; i < IMA4_BLOCK_SAMPLES; i++) EXPECT_NEAR(output[i], ramp[i], 200) << i;
	// The encoder has to end on the decoded value, not on the true input; otherwise its error
	// would grow from block to block.
	EXPECT_EQ(predictor, last);
}

TEST(MovCodecs, Ima4ChunksOfWholeBlocks)
{
	std::string path = make_temp_dir() + "/a.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_audio(file, 2, 44100, 8, "ima4");
	// The 8 bits asked for are not kept: IMA4 samples count as 16 bits.
	EXPECT_EQ(quicktime_audio_bits(file, 0), 16);
	std::vector<int16_t> left(100, 1000), right(100, -1000);
	int16_t *inputs[2] = { left.data(), right.data() };
	ASSERT_EQ(quicktime_encode_audio(file, inputs, nullptr, 100), 0);
	// This refers into the handle, so it follows each encode call but must not be used once the
	// file is closed.
	const quicktime_stbl_record &stbl = file->audio_maps[0].track->mdia.minf.stbl;
	ASSERT_EQ(stbl.stco.table.size(), 1u);
	// Of the 100 samples only one whole block of 64 is written; the other 36 wait for the next
	// call.
	EXPECT_EQ(stbl.stsc.table[0].samples, 64);
	// 68 bytes are one 34-byte block for each of the two channels, behind the 16 bytes in front of
	// the media.
	EXPECT_EQ(quicktime_position(file), 16 + 68);
	// 36 waiting samples and 28 new ones make exactly 64, which completes the second block.
	ASSERT_EQ(quicktime_encode_audio(file, inputs, nullptr, 28), 0);
	ASSERT_EQ(stbl.stco.table.size(), 2u);
	EXPECT_EQ(stbl.stsc.table[1].samples, 64);
	ASSERT_EQ(quicktime_encode_audio(file, inputs, nullptr, 10), 0);
	EXPECT_EQ(stbl.stco.table.size(), 2u);
	// Closing writes the pending samples as a last block.
	ASSERT_EQ(quicktime_close(file), 0);
	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	// 138 samples went in, but the length counts whole blocks: 3 * 64 = 192.
	EXPECT_EQ(quicktime_audio_length(file, 0), 192);
	quicktime_close(file);
}

TEST(MovCodecs, PcmSampleLayouts)
{
	struct Case
	{
		const char *code;
		int bits, channels;
		std::string stored; // one sample frame
		int channel;
		int16_t expected16;
		float expected_float;
	};
	// "twos" is signed and big-endian, "sowt" the same in little-endian, and "raw " is unsigned
	// with its middle as zero, so 0x80 means 0 and 0xff means 127. 8-bit values are multiplied by
	// 256 for 16-bit output. Floats are divided by the largest positive value, so -32768 comes out
	// just below -1.
	const Case cases[] = {
		{ "twos", 16, 1, bytes({ 0x80, 0x00 }), 0, -32768, -32768 / 32767.0f },
		{ "twos", 24, 1, bytes({ 0xff, 0xff, 0xff }), 0, -1, -1 / 8388607.0f },
		{ "twos", 8, 2, bytes({ 0x10, 0xf0 }), 1, -16 * 256, -16 / 127.0f },
		{ "raw ", 8, 1, bytes({ 0x80 }), 0, 0, 0 },
		{ "raw ", 8, 2, bytes({ 0x00, 0xff }), 1, 127 * 256, 127 / 127.0f },
		{ "raw ", 16, 1, bytes({ 0x00, 0x00 }), 0, -32768, -32768 / 32767.0f },
		{ "sowt", 16, 1, bytes({ 0x34, 0x12 }), 0, 0x1234, 0x1234 / 32767.0f },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.bits));
		std::string path = make_temp_dir() + "/p.mov";
		quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
		quicktime_set_audio(file, c.channels, 8000, c.bits, c.code);
		std::string frames;
		for(int i = 0; i < 10; i++) frames += c.stored;
		// The bytes go to the file as they are, with no encoder involved, and the count is in
		// sample frames. This way the decoder is tested against a known layout and not against its
		// own counterpart.
		ASSERT_EQ(quicktime_write_audio(file, frames.data(), 10, 0), 0);
		ASSERT_EQ(quicktime_close(file), 0);

		file = quicktime_open(path.c_str(), 1, 0);
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(quicktime_audio_length(file, 0), 10);
		int16_t out16[10];
		float outf[10];
		ASSERT_EQ(quicktime_decode_audio(file, out16, nullptr, 10, c.channel), 0);
		// Decoding moved the position past the ten samples, so it has to be set back before they
		// are read again as floats.
		quicktime_set_audio_position(file, 0, 0);
		ASSERT_EQ(quicktime_decode_audio(file, nullptr, outf, 10, c.channel), 0);
		for(int i = 0; i < 10; i++)
		{
			EXPECT_EQ(out16[i], c.expected16);
			EXPECT_FLOAT_EQ(outf[i], c.expected_float);
		}
		quicktime_close(file);
	}
}

} // namespace
