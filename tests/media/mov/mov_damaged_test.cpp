// Damaged files fail to open with a message, or open and fail their reads;
// they never crash the process (the tests run under AddressSanitizer).
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "media/mov/quicktime.h"
#include "mov_helpers.h"
#include "testhome.h"

using namespace mov_test;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::write_file;

namespace {

// Everything a caller may do with an opened file.
void exercise(quicktime_handle *file)
{
	// Runs one track past the last, so each call is also made with a track that does not exist.
	for(int track = 0; track < quicktime_audio_tracks(file) + 1; track++)
	{
		quicktime_sample_rate(file, track);
		quicktime_audio_bits(file, track);
		quicktime_audio_compressor(file, track);
		quicktime_supported_audio(file, track);
		// A damaged table can claim billions of samples, so the cap keeps the loop below short.
		// The channel loop is limited to 8 for the same reason.
		int64_t length = std::min<int64_t>(quicktime_audio_length(file, track), 30000);
		std::vector<int16_t> out16(4096);
		std::vector<float> outf(4096);
		std::vector<char> raw(4096 * 64);
		for(int ch = 0; ch < quicktime_track_channels(file, track) && ch < 8; ch++)
		{
			quicktime_set_audio_position(file, 0, track);
			for(int64_t done = 0; done < length; done += 4096)
			{
				// The first failure ends this channel: a refused read is an accepted outcome here,
				// and only a crash would be a fault.
				if(quicktime_decode_audio(file, out16.data(), nullptr, 4096, ch)) break;
			}
			quicktime_set_audio_position(file, length / 2, track);
			quicktime_decode_audio(file, nullptr, outf.data(), 1000, ch);
		}
		quicktime_set_audio_position(file, 0, track);
		// quicktime_read_audio is not told the buffer's size, so damaged channel or bit fields
		// could make 1000 samples larger than the buffer; the byte count is checked first. The
		// index check comes before it because the extra track has no map.
		if(track < (int)file->audio_maps.size() &&
		   quicktime_samples_to_bytes(file->audio_maps[track].track, 1000) <= (int64_t)raw.size())
			quicktime_read_audio(file, raw.data(), 1000, track);
	}
	for(int track = 0; track < quicktime_video_tracks(file) + 1; track++)
	{
		quicktime_video_width(file, track);
		quicktime_video_height(file, track);
		quicktime_frame_rate(file, track);
		quicktime_video_depth(file, track);
		int64_t length = std::min<int64_t>(quicktime_video_length(file, track), 20);
		// Starts before the first frame and ends one past the last, to reach the clamping of frame
		// numbers at both ends.
		for(int64_t frame = -1; frame <= length; frame++)
		{
			int64_t size = quicktime_frame_size(file, frame, track);
			// The size comes from the damaged file and is used for the allocation, so nothing
			// above 16 MiB is tried.
			if(size <= 0 || size > (1 << 24)) continue;
			std::vector<unsigned char> buffer(size);
			quicktime_set_video_position(file, frame, track);
			quicktime_read_frame(file, buffer.data(), track);
		}
	}
}

// Opens and uses the damaged file; the messages go to the captured streams.
struct Outcome
{
	// Tells only whether the first open, for reading, succeeded. The errors hold everything sent
	// to stderr, including the messages of the append step.
	bool opened;
	std::string errors;
};

Outcome try_file(const std::string &path, bool append = false)
{
	testing::internal::CaptureStderr();
	testing::internal::CaptureStdout();
	// The result is ignored; the signature check just has to survive the same bytes.
	quicktime_check_sig(path.c_str());
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	bool opened = file != nullptr;
	if(file)
	{
		exercise(file);
		quicktime_close(file);
	}
	// Adding to the damaged movie either is refused or writes a movie that opens.
	if(append && (file = quicktime_open(path.c_str(), 1, 1)))
	{
		// The added track uses the codec of the first audio track if there is one, so the append
		// path runs through the damaged file's own codec.
		quicktime_set_audio(
			file, 2, 8000, 16,
			quicktime_audio_compressor(file, 0) ? quicktime_audio_compressor(file, 0) : "twos");
		// Moves behind the existing content, so the new samples do not overwrite it.
		quicktime_seek_end(file);
		std::vector<int16_t> samples(1000, 7);
		int16_t *inputs[2] = { samples.data(), samples.data() };
		// inputs holds two pointers, so encoding is only tried on exactly two channels; a damaged
		// count above that would read past the array.
		if(quicktime_track_channels(file, 0) == 2)
			quicktime_encode_audio(file, inputs, nullptr, 1000);
		quicktime_close(file);
		file = quicktime_open(path.c_str(), 1, 0);
		EXPECT_NE(file, nullptr);
		if(file)
		{
			exercise(file);
			quicktime_close(file);
		}
	}
	testing::internal::GetCapturedStdout();
	return { opened, testing::internal::GetCapturedStderr() };
}

void put32(std::string &data, size_t at, uint32_t value)
{
	// A place outside the file is passed over silently. The data then stays equal to the original,
	// and the test skips that damage.
	if(at + 4 > data.size()) return;
	for(int i = 0; i < 4; i++) data[at + i] = (char)(value >> (24 - 8 * i));
}

// Offsets of the size fields of every atom of that type.
std::vector<size_t> atoms_of(const std::string &data, const char *type)
{
	std::vector<size_t> found;
	// A plain byte search, not a walk through the atoms, so it also finds sample descriptions,
	// which begin with a size and a code too, as well as chance matches in the media. Starting at
	// 4 keeps at - 4 from going below zero.
	for(size_t at = data.find(type, 4); at != std::string::npos; at = data.find(type, at + 1))
		found.push_back(at - 4);
	return found;
}

struct Damage
{
	std::string name;
	std::function<void(std::string &)> apply;
};

// Each entry changes a copy of the file in one way. The closures hold the type as a pointer to a
// string literal, so they stay valid after this function returns.
std::vector<Damage> damages(const std::string &good)
{
	std::vector<Damage> list;
	const size_t length = good.size();
	// The cuts at 15 and 17 fall on either side of the 16 bytes before the media. In a file
	// shorter than 200 bytes, length - 200 would wrap to a huge number, and the min then leaves
	// the data unchanged.
	for(size_t cut : { (size_t)0, (size_t)4, (size_t)8, (size_t)15, (size_t)17, length / 2,
					   length - 200, length - 60, length - 9, length - 1 })
		list.push_back({ "truncated at " + std::to_string(cut),
						 [cut](std::string &d) { d.resize(std::min(cut, d.size())); } });

	const char *containers[] = { "moov", "trak", "mdia", "minf", "stbl", "stsd", "dinf", "udta",
								 "edts", "mvhd", "tkhd", "mdhd", "hdlr", "dref", "elst", "stts",
								 "stsc", "stsz", "stco", "co64", "ima4", "twos", "ulaw", "raw " };
	// 0 and 1 have a special meaning as atom sizes, 7 is smaller than a header and 9 leaves a
	// single byte of body. The last two reach far past the file, one of them negative if taken as
	// signed.
	const uint32_t sizes[] = { 0, 1, 7, 9, 0xfffffff0u, 0x7fffffffu };
	for(const char *type : containers)
		for(uint32_t size : sizes)
			list.push_back({ std::string(type) + " size " + std::to_string(size),
							 [type, size](std::string &d) {
								 for(size_t at : atoms_of(d, type)) put32(d, at, size);
							 } });

	// Table counts: (type, bytes from the size field to the count).
	const std::pair<const char *, size_t> counts[] = {
		{ "stts", 12 }, { "stsc", 12 }, { "stsz", 16 }, { "stsz", 12 }, { "stco", 12 },
		{ "co64", 12 }, { "stsd", 12 }, { "dref", 12 }, { "elst", 12 }, { "stss", 12 }
	};
	// 0x7fffffff and 0x80000000 lie on either side of the signed 32-bit limit. At offset 12 of
	// "stsz" the value is the uniform sample size and not a count; a nonzero one replaces the
	// table.
	const uint32_t values[] = { 0, 1, 0x7fffffffu, 0x80000000u, 0xffffffffu };
	// Structured bindings cannot be captured by plain name in C++17, hence the copies type = type
	// and offset = offset.
	for(auto [type, offset] : counts)
		for(uint32_t value : values)
			list.push_back(
				{ std::string(type) + " +" + std::to_string(offset) + " = " + std::to_string(value),
				  [type = type, offset = offset, value](std::string &d) {
					  for(size_t at : atoms_of(d, type)) put32(d, at + offset, value);
				  } });

	// Table entries: the first entries of the sample tables.
	const std::pair<const char *, size_t> entries[] = { { "stsc", 16 }, { "stsc", 20 },
														{ "stts", 16 }, { "stts", 20 },
														{ "stco", 16 }, { "co64", 16 },
														{ "co64", 20 }, { "stsz", 20 } };
	// Entries begin 16 bytes after the size field, or 20 in "stsz". For "co64" the two offsets are
	// the upper and lower halves of the same 64-bit chunk offset.
	for(auto [type, offset] : entries)
		for(uint32_t value : { 0u, 0xfffffff0u, 0x7fffffffu })
			list.push_back({ std::string(type) + " entry +" + std::to_string(offset) + " = " +
								 std::to_string(value),
							 [type = type, offset = offset, value](std::string &d) {
								 for(size_t at : atoms_of(d, type)) put32(d, at + offset, value);
							 } });

	// Sound and picture fields of the sample descriptions: channels, bits, sizes.
	for(const char *type : { "ima4", "twos", "ulaw", "raw " })
		for(size_t offset : { (size_t)24, (size_t)26, (size_t)32 })
			for(uint32_t value : { 0u, 0xffffffffu })
				list.push_back({ std::string(type) + " field +" + std::to_string(offset),
								 [type, offset, value](std::string &d) {
									 // Four bytes overwrite more than one 16-bit field: from 24 on
									 // the channels and the bits of a sound description, from 32
									 // on the width and height of a picture description.
									 for(size_t at : atoms_of(d, type))
										 put32(d, at + offset, value);
								 } });
	return list;
}

struct BaseFile
{
	const char *name;
	const char *ffmpeg_args; // empty: written by the library
	// A null code marks a file made by ffmpeg. The test goes by this field, both to create the
	// file and to decide whether to append to it.
	const char *code;
};

const BaseFile bases[] = {
	{ "ffmpeg_raw_ima4",
	  "-f lavfi -i testsrc=size=16x8:rate=10 -f lavfi -i sine=r=8000:d=0.5 -frames:v 5 "
	  "-c:v rawvideo -pix_fmt rgb24 -c:a adpcm_ima_qt",
	  nullptr },
	{ "ffmpeg_twos", "-f lavfi -i sine=r=8000:d=0.5 -ac 2 -c:a pcm_s16be", nullptr },
	{ "ours_ulaw", "", "ulaw" },
	{ "ours_ima4", "", "ima4" },
};

// GoogleTest finds this by the argument's type and uses it in its messages; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const BaseFile &c, std::ostream *out) { *out << c.name; }

class DamagedFile : public testing::TestWithParam<BaseFile>
{};

TEST_P(DamagedFile, FailsCleanly)
{
	const BaseFile &base = GetParam();
	std::string dir = make_temp_dir();
	std::string good_path = dir + "/good.mov";
	if(base.code == nullptr)
	{
		ASSERT_EQ(run_command(std::string("ffmpeg -nostdin -v error -y ") + base.ffmpeg_args + " " +
							  shell_path(good_path)),
				  0);
	}
	else
	{
		quicktime_handle *file = quicktime_open(good_path.c_str(), 0, 1);
		ASSERT_NE(file, nullptr);
		quicktime_set_audio(file, 2, 8000, 16, base.code);
		std::vector<int16_t> left(3000), right(3000);
		// The ramp passes the 16-bit range after i = 1638 and starts again from the negative end,
		// so the samples form a sawtooth.
		for(int i = 0; i < 3000; i++) left[i] = right[i] = (int16_t)(i * 20);
		int16_t *inputs[2] = { left.data(), right.data() };
		quicktime_encode_audio(file, inputs, nullptr, 3000);
		// A second call of another length gives the sample tables more than one chunk to damage.
		quicktime_encode_audio(file, inputs, nullptr, 1000);
		ASSERT_EQ(quicktime_close(file), 0);
	}
	std::string good = read_file(good_path);
	ASSERT_FALSE(good.empty());
	// The untouched file has to open, or the refusals counted below would say nothing about the
	// damage.
	ASSERT_TRUE(try_file(good_path).opened);

	std::string bad_path = dir + "/bad.mov";
	int refused = 0, total = 0;
	for(const Damage &damage : damages(good))
	{
		std::string data = good;
		damage.apply(data);
		// Damage aimed at an atom this file does not have changes nothing, and counting it would
		// inflate the total.
		if(data == good) continue;
		ASSERT_TRUE(write_file(bad_path, data));
		SCOPED_TRACE(damage.name);
		// Appending is tried only on files the library itself wrote.
		Outcome outcome = try_file(bad_path, base.code != nullptr);
		total++;
		if(!outcome.opened)
		{
			refused++;
			EXPECT_NE(outcome.errors.find("quicktime_open: "), std::string::npos) << outcome.errors;
		}
	}
	// Guards against the test passing emptily, for example if the search for atoms stopped finding
	// them.
	EXPECT_GT(total, 100);
	EXPECT_GT(refused, 5);
}

INSTANTIATE_TEST_SUITE_P(Bases, DamagedFile, testing::ValuesIn(bases),
						 [](const testing::TestParamInfo<BaseFile> &info) {
							 // Becomes part of the test's name, so the names in the table must be
							 // unique and made of letters, digits and underscores.
							 return std::string(info.param.name);
						 });

TEST(DamagedFile, TruncatedBeforeTheMovieGivesTheHeaderMessage)
{
	std::string dir = make_temp_dir();
	std::string path = dir + "/cut.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_audio(file, 1, 8000, 16, "ulaw");
	std::vector<int16_t> samples(8000, 100);
	int16_t *inputs[1] = { samples.data() };
	quicktime_encode_audio(file, inputs, nullptr, 8000);
	quicktime_close(file);
	std::string data = read_file(path);
	// Mono ulaw takes one byte per sample, so the 8000 samples end at 8016, and what the close
	// wrote behind them is cut away.
	data.resize(16 + 8000); // the media only: the writer never finished
	write_file(path, data);
	Outcome outcome = try_file(path);
	EXPECT_FALSE(outcome.opened);
	EXPECT_EQ(outcome.errors, "quicktime_open: error in header\n");
}

TEST(DamagedFile, ChunkOffsetsPastTheEndFailTheRead)
{
	std::string path = make_temp_dir() + "/moved.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_audio(file, 1, 8000, 16, "ulaw");
	std::vector<int16_t> samples(800, 100);
	int16_t *inputs[1] = { samples.data() };
	quicktime_encode_audio(file, inputs, nullptr, 800);
	quicktime_close(file);
	std::string data = read_file(path);
	// The first chunk offset starts 16 bytes into the atom, and + 20 is its lower half. The chunk
	// now begins 100 bytes before the end of the file but needs 800.
	for(size_t at : atoms_of(data, "co64")) put32(data, at + 20, (uint32_t)data.size() - 100);
	write_file(path, data);

	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	// The length comes from the sample tables, which are intact, so the file opens normally and
	// the damage shows only when the samples are read.
	EXPECT_EQ(quicktime_audio_length(file, 0), 800);
	int16_t out[800];
	EXPECT_NE(quicktime_decode_audio(file, out, nullptr, 800, 0), 0);
	quicktime_close(file);
}

} // namespace
