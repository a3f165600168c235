// The DV glue on streams that ffmpeg writes, and the frame assembly on
// recorded DIF packets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"
#include "libdv_reference.h"
#include "testhome.h"
#include "wait_until.h"

using namespace testing_support;

namespace {

// Decoded pictures are compared with ffmpeg's within this bound.
constexpr double MIN_PSNR = 30.0;

// One kind of DV that the tests run on. The recipe holds the ffmpeg inputs and output options, and
// make_stream adds the program name before it and the output path after it.
struct Stream
{
	const char *name;
	int width, height, frame_bytes;
	const char *recipe;
};

// The order matters: tests that need one kind take index 0 for 525 lines and index 1 for 625
// lines. At 0.2 seconds a stream holds about six or five frames, and SoundMatchesOtherDecoder
// needs at least four.
const Stream STREAMS[] = {
	{ "ntsc", 720, 480, DV_NTSC_SIZE,
	  "-f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi -i "
	  "sine=frequency=440:sample_rate=48000 -t 0.2 -target ntsc-dv" },
	{ "pal", 720, 576, DV_PAL_SIZE,
	  "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=frequency=660:sample_rate=48000 "
	  "-t 0.2 -target pal-dv" },
};

std::string make_stream(const std::string &dir, const Stream &s)
{
	std::string path = dir + "/" + s.name + ".dv";
	// EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot
	// stand in a function that returns a string. The -y option lets a test write the same path
	// twice, as SoundMatchesOtherDecoder does in its second pass.
	EXPECT_EQ(run_command(std::string("ffmpeg -v error -y ") + s.recipe + " " + path), 0);
	return read_file(path);
}

// Peak signal-to-noise ratio of two buffers of n bytes, 10 * log10(255² / mean squared error). A
// difference of 1 in all bytes gives about 48.1.
double psnr(const unsigned char *a, const unsigned char *b, size_t n)
{
	double sum = 0;
	for(size_t i = 0; i < n; i++)
	{
		double d = double(a[i]) - b[i];
		sum += d * d;
	}
	// Equal buffers have no error to divide by, so they get 99, which is above any bound used
	// here.
	return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// The pointer is into the string itself, so it holds only as long as the string lives unchanged.
const unsigned char *bytes(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

// Ties dv_delete to the scope, so the decoder is also freed when a failed ASSERT leaves the test
// early.
struct DecoderDeleter
{
	void operator()(dv_decoder *d) const { dv_delete(d); }
};
using Decoder = std::unique_ptr<dv_decoder, DecoderDeleter>;

} // namespace

// Checks that size and header must agree: a refused buffer gives 1 from the video call and 0
// samples from the audio call, and leaves the picture untouched.
TEST(DvDecode, RejectsWhatIsNotAFrame)
{
	std::string dir = make_temp_dir();
	std::string ntsc = make_stream(dir, STREAMS[0]).substr(0, DV_NTSC_SIZE);
	std::string pal = make_stream(dir, STREAMS[1]).substr(0, DV_PAL_SIZE);
	std::string zero_first = ntsc;
	zero_first[0] = 0;
	struct Case
	{
		const char *name;
		std::string data;
	} cases[] = { { "one byte short", ntsc.substr(0, DV_NTSC_SIZE - 1) },
				  { "first byte 0", zero_first },
				  { "525-line size, 625-line header", pal.substr(0, DV_NTSC_SIZE) },
				  { "625-line size, 525-line header",
					ntsc + std::string(DV_PAL_SIZE - DV_NTSC_SIZE, '\0') },
				  { "empty", std::string() } };
	Decoder d(dv_new());
	// Filled with a known pattern, and large enough for the bigger of the two pictures, so that a
	// write by a refused call shows in the comparison at the end.
	std::vector<unsigned char> picture(720 * 576 * 3, 0x5a);
	// The packed models take one pointer to the whole picture, where CMODEL_YUV422P takes three,
	// one for each plane.
	unsigned char *rows[1] = { picture.data() };
	// Room for interleaved stereo at the largest count expected in these tests: 48000 / 25 = 1920
	// samples per channel.
	std::vector<int16_t> sound(2 * 1920);
	for(const Case &c : cases)
	{
		EXPECT_EQ(dv_read_video(d.get(), rows, bytes(c.data), c.data.size(), CMODEL_RGB888), 1)
			<< c.name;
		EXPECT_EQ(dv_read_audio(d.get(), sound.data(), bytes(c.data), c.data.size()), 0) << c.name;
	}
	EXPECT_EQ(picture, std::vector<unsigned char>(720 * 576 * 3, 0x5a));
}

// Each model against ffmpeg's decode of the same frame: YUV planes directly,
// RGB with the full-range formula the converter uses.
TEST(DvDecode, PicturesMatchOtherDecoder)
{
	std::string dir = make_temp_dir();
	for(const Stream &s : STREAMS)
	{
		std::string stream = make_stream(dir, s);
		std::string path = dir + "/" + s.name + ".dv";
		std::string yuv = command_output("ffmpeg -v error -i " + path +
										 " -frames:v 1 -f rawvideo -pix_fmt yuv422p -");
		std::string rgb = command_output(
			"ffmpeg -v error -i " + path +
			" -frames:v 1 -vf scale=in_range=full:out_range=full -f rawvideo -pix_fmt rgb24 -");
		size_t luma = size_t(s.width) * s.height;
		// 4:2:2 planes are a full luma plane and two chroma planes of half its width, so luma + 2
		// * luma / 2 bytes. For 720x480 that is 345600 + 2 * 172800 = 691200. The offsets into yuv
		// below rest on this layout.
		ASSERT_EQ(yuv.size(), luma * 2) << s.name;
		ASSERT_EQ(rgb.size(), luma * 3) << s.name;

		Decoder d(dv_new());
		std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
		unsigned char *planes[3] = { y.data(), u.data(), v.data() };
		// The stream holds several frames, but the size passed is that of one, so the first is
		// decoded, as with -frames:v 1 above.
		ASSERT_EQ(dv_read_video(d.get(), planes, bytes(stream), s.frame_bytes, CMODEL_YUV422P), 0);
		EXPECT_GT(psnr(y.data(), bytes(yuv), luma), MIN_PSNR) << s.name;
		EXPECT_GT(psnr(u.data(), bytes(yuv) + luma, luma / 2), MIN_PSNR) << s.name;
		EXPECT_GT(psnr(v.data(), bytes(yuv) + luma + luma / 2, luma / 2), MIN_PSNR) << s.name;

		std::vector<unsigned char> picture(luma * 3);
		unsigned char *rows[1] = { picture.data() };
		ASSERT_EQ(dv_read_video(d.get(), rows, bytes(stream), s.frame_bytes, CMODEL_RGB888), 0);
		EXPECT_GT(psnr(picture.data(), bytes(rgb), luma * 3), MIN_PSNR) << s.name;

		std::vector<unsigned char> packed(luma * 3);
		rows[0] = packed.data();
		ASSERT_EQ(dv_read_video(d.get(), rows, bytes(stream), s.frame_bytes, CMODEL_YUV888), 0);
		// A sample of pixels is enough here. The step is odd, so even and odd pixels are both met,
		// and 997 is no multiple of the width, so the column changes too.
		for(size_t i = 0; i < luma; i += 997)
		{
			EXPECT_EQ(packed[3 * i], y[i]);
			// Two neighbouring pixels share a chroma sample. Halving the index into the whole
			// picture works because the width is even: pixel 723 is row 1, column 3, and 723 / 2 =
			// 361 is row 1, column 1 of a plane 360 wide.
			EXPECT_EQ(packed[3 * i + 1], u[i / 2]);
			EXPECT_EQ(packed[3 * i + 2], v[i / 2]);
		}
	}
}

// Every frame of undamaged DV that ffmpeg wrote, as raw DIF, against libdv's
// decode of the same frame: 525 lines with 4:1:1 chroma, 625 lines with 4:2:0.
TEST(DvDecode, RawDifFramesMatchLibdv)
{
	std::string dir = make_temp_dir();
	for(const Stream &s : STREAMS)
	{
		SCOPED_TRACE(s.name);
		std::string stream = make_stream(dir, s);
		const size_t luma = size_t(s.width) * s.height, frames = stream.size() / s.frame_bytes;
		ASSERT_GE(frames, 2u);
		// One decoder takes all frames of the stream in turn, so anything it carries over from one
		// frame to the next would show in the comparison.
		Decoder d(dv_new());
		for(size_t f = 0; f < frames; f++)
		{
			const unsigned char *frame = bytes(stream) + f * s.frame_bytes;
			// The reference comes back as one buffer with the Y, U and V planes one after another,
			// hence the offsets luma and luma + luma / 2 below.
			std::vector<unsigned char> reference = dv_reference::libdv_planes(frame, s.height);
			ASSERT_EQ(reference.size(), luma * 2) << f;
			std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
			unsigned char *planes[3] = { y.data(), u.data(), v.data() };
			ASSERT_EQ(dv_read_video(d.get(), planes, frame, s.frame_bytes, CMODEL_YUV422P), 0);
			EXPECT_GT(dv_reference::psnr(y.data(), reference.data(), luma), MIN_PSNR) << f;
			EXPECT_GT(dv_reference::psnr(u.data(), reference.data() + luma, luma / 2), MIN_PSNR)
				<< f;
			EXPECT_GT(dv_reference::psnr(v.data(), reference.data() + luma + luma / 2, luma / 2),
					  MIN_PSNR)
				<< f;
		}
	}
}

// Damaged frames (bytes flipped in the AC data of many blocks, runs of
// dropout bytes) decode what they can: the call returns and the rest of the
// picture is still the picture.
TEST(DvDecode, DamagedFramesDecodeWhatTheyCan)
{
	std::string dir = make_temp_dir();
	for(const Stream &s : STREAMS)
	{
		SCOPED_TRACE(s.name);
		std::string clean = make_stream(dir, s).substr(0, s.frame_bytes);
		const size_t luma = size_t(s.width) * s.height;
		Decoder d(dv_new());
		std::vector<unsigned char> y0(luma), u0(luma / 2), v0(luma / 2);
		unsigned char *planes0[3] = { y0.data(), u0.data(), v0.data() };
		// The undamaged decode is kept as the reference for the last check of the loop.
		ASSERT_EQ(dv_read_video(d.get(), planes0, bytes(clean), s.frame_bytes, CMODEL_YUV422P), 0);
		struct Damage
		{
			const char *name;
			int stride, run;
			unsigned char value;
		} damages[] = { { "flipped bytes", 97, 1, 0xff },
						{ "dropouts", 12000, 800, 0x00 },
						{ "noise", 13, 3, 0x5a } };
		for(const Damage &damage : damages)
		{
			SCOPED_TRACE(damage.name);
			// Each kind of damage starts from a fresh copy, so the kinds do not add up.
			std::string frame = clean;
			// The header block of the first sequence stays, so that the
			// frame is still a frame of its size.
			for(size_t at = 480; at + damage.run < frame.size(); at += damage.stride)
				for(int i = 0; i < damage.run; i++) frame[at + i] ^= damage.value;
			std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
			unsigned char *planes[3] = { y.data(), u.data(), v.data() };
			int result =
				dv_read_video(d.get(), planes, bytes(frame), s.frame_bytes, CMODEL_YUV422P);
			// Either result is accepted for a damaged frame; what counts is that the call comes
			// back with one of the two defined values.
			EXPECT_TRUE(result == 0 || result == 1);
		}
		// The decoder still decodes a clean frame as before.
		std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
		unsigned char *planes[3] = { y.data(), u.data(), v.data() };
		ASSERT_EQ(dv_read_video(d.get(), planes, bytes(clean), s.frame_bytes, CMODEL_YUV422P), 0);
		// Exact equality, not a PSNR bound: the same decoder on the same bytes must give the same
		// planes, whatever the frames in between left in it.
		EXPECT_TRUE(y == y0 && u == u0 && v == v0);
	}
}

// The three models hold the same picture to the byte: YUV-8 Bit is the
// planes interleaved, RGB-8 Bit the planes through the tables, pixel by
// pixel; and the vector rows give what the plain rows give.
TEST(DvDecode, PictureModelsAgreeByteForByte)
{
	std::string dir = make_temp_dir();
	cmodel_yuv_tables t;
	cmodel_init_yuv(&t);
	// Luma plus a chroma term can fall below 0 or above 255, and a plain cast to a byte would wrap
	// it around.
	auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
	for(const Stream &s : STREAMS)
	{
		SCOPED_TRACE(s.name);
		std::string stream = make_stream(dir, s);
		size_t luma = size_t(s.width) * s.height;
		Decoder d(dv_new());
		std::vector<unsigned char> y(luma), u(luma / 2), v(luma / 2);
		unsigned char *planes[3] = { y.data(), u.data(), v.data() };
		ASSERT_EQ(dv_read_video(d.get(), planes, bytes(stream), s.frame_bytes, CMODEL_YUV422P), 0);

		std::vector<unsigned char> expected_yuv(luma * 3), expected_rgb(luma * 3);
		for(size_t i = 0; i < luma; i++)
		{
			// Luma is scaled by 65536 to 16.16 fixed point, to be added to the table entries and
			// shifted back by 16. Chroma is centred on 128, so the tables are indexed from -128 to
			// 127 and their pointers must allow negative indexes.
			int cu = u[i / 2], cv = v[i / 2], l = y[i] * 65536;
			unsigned char *q = &expected_yuv[3 * i], *p = &expected_rgb[3 * i];
			q[0] = y[i];
			q[1] = static_cast<unsigned char>(cu);
			q[2] = static_cast<unsigned char>(cv);
			p[0] = static_cast<unsigned char>(clamp((l + t.v_to_r[cv - 128]) >> 16));
			p[1] = static_cast<unsigned char>(
				clamp((l + t.u_to_g[cu - 128] + t.v_to_g[cv - 128]) >> 16));
			p[2] = static_cast<unsigned char>(clamp((l + t.u_to_b[cu - 128]) >> 16));
		}
		for(int level : { CMODEL_ROWS_AVX512, CMODEL_ROWS_SSSE3, CMODEL_ROWS_PLAIN })
		{
			SCOPED_TRACE(level);
			// The limit is not tied to the decoder and outlasts this call, so the former level is
			// kept and put back below.
			int was = cmodel_limit_rows(level);
			std::vector<unsigned char> rgb(luma * 3), yuv(luma * 3), y2(luma), u2(luma / 2),
				v2(luma / 2);
			unsigned char *rgb_rows[1] = { rgb.data() }, *yuv_rows[1] = { yuv.data() };
			unsigned char *planes2[3] = { y2.data(), u2.data(), v2.data() };
			// These are EXPECTs on purpose of the order: an ASSERT that failed here would leave
			// the test before the row limit is restored, and later tests would run with it.
			EXPECT_EQ(dv_read_video(d.get(), rgb_rows, bytes(stream), s.frame_bytes, CMODEL_RGB888),
					  0);
			EXPECT_EQ(dv_read_video(d.get(), yuv_rows, bytes(stream), s.frame_bytes, CMODEL_YUV888),
					  0);
			EXPECT_EQ(dv_read_video(d.get(), planes2, bytes(stream), s.frame_bytes, CMODEL_YUV422P),
					  0);
			cmodel_limit_rows(was);
			EXPECT_TRUE(rgb == expected_rgb);
			EXPECT_TRUE(yuv == expected_yuv);
			EXPECT_TRUE(y2 == y && u2 == u && v2 == v);
		}
	}
}

// Sound must equal ffmpeg's to the bit, unlike the pictures, which are compared within a bound.
TEST(DvDecode, SoundMatchesOtherDecoder)
{
	std::string dir = make_temp_dir();
	Decoder d(dv_new());
	// Alternating kinds rebuild the tables each time.
	for(int pass = 0; pass < 2; pass++)
		for(const Stream &s : STREAMS)
		{
			std::string stream = make_stream(dir, s);
			std::string path = dir + "/" + s.name + ".dv";
			std::string pcm = command_output("ffmpeg -v error -i " + path + " -f s16le -ac 2 -");
			size_t frames = stream.size() / s.frame_bytes;
			ASSERT_GE(frames, 4u);
			std::vector<int16_t> all;
			for(size_t f = 0; f < frames; f++)
			{
				std::vector<int16_t> sound(2 * 1920);
				// The result counts samples per channel, so a frame fills 2 * n values of the
				// buffer.
				int n = dv_read_audio(d.get(), sound.data(), bytes(stream) + f * s.frame_bytes,
									  s.frame_bytes);
				// At 48000 Hz a 625-line frame holds 1920 samples. At 30000/1001 frames a second
				// the share is 1601.6, which no frame can hold, so counts of 1600 and 1602 are
				// mixed: 1600 + 4 * 1602 = 8008 over five frames.
				EXPECT_TRUE(s.frame_bytes == DV_PAL_SIZE ? n == 1920 : (n == 1600 || n == 1602))
					<< n;
				all.insert(all.end(), sound.begin(), sound.begin() + 2 * n);
			}
			// Counted in 16-bit values of both channels. The two decodes may differ in length, so
			// the common part is compared, and the next check keeps that part from being trivially
			// short.
			size_t n = std::min(all.size(), pcm.size() / 2);
			ASSERT_GT(n, 2000u);
			EXPECT_EQ(std::memcmp(all.data(), pcm.data(), n * 2), 0) << s.name;
		}
}

// Patches the sample count code in a real frame and checks the count the audio call returns. Codes
// 20 to 23 mean the same for both kinds, 24 depends on the kind of frame, and 25 gives no sound.
TEST(DvDecode, AnnouncedSampleCounts)
{
	std::string dir = make_temp_dir();
	std::string pal = make_stream(dir, STREAMS[1]).substr(0, DV_PAL_SIZE);
	std::string ntsc = make_stream(dir, STREAMS[0]).substr(0, DV_NTSC_SIZE);
	Decoder d(dv_new());
	std::vector<int16_t> sound(2 * 1920);
	struct Case
	{
		int code;
		int pal_count;
		int ntsc_count;
	} cases[] = { { 20, 1600, 1600 }, { 21, 1600, 1600 }, { 22, 1602, 1602 },
				  { 23, 1602, 1602 }, { 24, 1920, 1620 }, { 25, 0, 0 } };
	for(const Case &c : cases)
	{
		// The code takes the low six bits, and the mask keeps the upper two as ffmpeg wrote them.
		// It also clears the code of the previous case: 0xd4 with code 24 becomes 0xc0 | 0x18 =
		// 0xd8.
		pal[4324] = static_cast<char>((pal[4324] & 0xc0) | c.code);
		ntsc[4324] = static_cast<char>((ntsc[4324] & 0xc0) | c.code);
		EXPECT_EQ(dv_read_audio(d.get(), sound.data(), bytes(pal), DV_PAL_SIZE), c.pal_count)
			<< c.code;
		EXPECT_EQ(dv_read_audio(d.get(), sound.data(), bytes(ntsc), DV_NTSC_SIZE), c.ntsc_count)
			<< c.code;
	}
}

// A frame with damaged blocks still decodes within the picture.
TEST(DvDecode, DamagedBlocksStayInside)
{
	std::string dir = make_temp_dir();
	std::string frame = make_stream(dir, STREAMS[0]).substr(0, DV_NTSC_SIZE);
	// Starting at 600 keeps the first header intact, so the frame is still accepted. The step is
	// shorter than an 80-byte block, so no whole block after that point escapes damage.
	for(size_t i = 600; i < frame.size(); i += 53) frame[i] = static_cast<char>(frame[i] ^ 0xa5);
	Decoder d(dv_new());
	// Exactly one 525-line picture, with no slack behind the last row.
	std::vector<unsigned char> picture(720 * 480 * 3);
	unsigned char *rows[1] = { picture.data() };
	EXPECT_EQ(dv_read_video(d.get(), rows, bytes(frame), DV_NTSC_SIZE, CMODEL_RGB888), 0);
	// Random bytes everywhere after the first header.
	uint32_t seed = 3;
	std::vector<int16_t> sound(2 * 1920);
	for(int round = 0; round < 20; round++)
	{
		for(int k = 0; k < 2000; k++)
		{
			// A linear congruential generator that wraps modulo 2^32. The fixed seed makes a
			// failure repeatable.
			seed = seed * 1664525 + 1013904223;
			// The index runs from 80 to the last byte, so the first block is spared. The value
			// comes from the top eight bits, and damage adds up from round to round.
			frame[80 + seed % (frame.size() - 80)] = static_cast<char>(seed >> 24);
		}
		frame[3] = static_cast<char>(frame[3] & 0x7f);
		dv_read_video(d.get(), rows, bytes(frame), DV_NTSC_SIZE, CMODEL_RGB888);
		// The announced count may now be anything, but it must not exceed 1620, the largest count
		// a 525-line frame gives in AnnouncedSampleCounts.
		EXPECT_LE(dv_read_audio(d.get(), sound.data(), bytes(frame), DV_NTSC_SIZE), 1620);
	}
}

namespace {

// The DIF stream as a bus delivers it: 8-byte CIP header, six blocks.
std::vector<std::string> packets_of(const std::string &stream)
{
	// Both frame sizes are multiples of 480, so a frame always begins at the start of a packet:
	// 250 packets for 525 lines, 300 for 625. A remainder shorter than 480 bytes is dropped.
	std::vector<std::string> packets;
	for(size_t at = 0; at + 480 <= stream.size(); at += 480)
		packets.push_back(std::string(8, '\x01') + stream.substr(at, 480));
	return packets;
}

// Hands over one packet as the bus would. The call can block while the ring is full, as
// FullRingWaitsForTheReader shows.
void feed(dv_grabber_state *g, const std::string &packet)
{
	dv_grabber_packet(g, bytes(packet), static_cast<unsigned int>(packet.size()));
}

// Frees the grabber on each way out of a test, failed ASSERTs included.
struct GrabberDeleter
{
	void operator()(dv_grabber_state *g) const { dv_grabber_delete(g); }
};
using Grabber = std::unique_ptr<dv_grabber_state, GrabberDeleter>;

} // namespace

TEST(DvGrab, AssemblesRecordedPackets)
{
	std::string dir = make_temp_dir();
	for(const Stream &s : STREAMS)
	{
		std::string stream = make_stream(dir, s);
		Grabber g(dv_grabber_new());
		// All packets are fed before the first frame is read on this same thread, so the ring must
		// have more slots than the stream has frames, or feed would wait for a reader that never
		// comes.
		ASSERT_EQ(dv_grabber_open_ring(g.get(), 8), 0);
		// Packets too short to hold a block are ignored.
		std::string empty(8, '\0');
		feed(g.get(), empty);
		for(const std::string &p : packets_of(stream)) feed(g.get(), p);
		size_t frames = stream.size() / s.frame_bytes;
		for(size_t f = 0; f < frames; f++)
		{
			unsigned char *data = nullptr;
			int size = 0;
			// Frames come out in the order fed. The last one is delivered too although no header
			// follows it, so a frame counts as complete once its own packets are in.
			ASSERT_EQ(dv_grab_frame(g.get(), &data, &size), 0);
			EXPECT_EQ(size, s.frame_bytes);
			EXPECT_EQ(std::memcmp(data, stream.data() + f * s.frame_bytes, s.frame_bytes), 0)
				<< s.name << f;
			// Gives the slot back to the assembly, so data must not be used after this.
			dv_unlock_frame(g.get());
		}
		EXPECT_EQ(dv_stop_grabbing(g.get()), 0);
	}
}

// A header of sequence 0 in the middle of a frame drops the partial frame.
TEST(DvGrab, NewFrameHeaderDiscardsPartialFrame)
{
	std::string dir = make_temp_dir();
	std::string stream = make_stream(dir, STREAMS[0]);
	std::vector<std::string> packets = packets_of(stream);
	size_t per_frame = DV_NTSC_SIZE / 480;
	Grabber g(dv_grabber_new());
	ASSERT_EQ(dv_grabber_open_ring(g.get(), 4), 0);
	// Feeds 125 of the 250 packets of frame 0, then all of frame 1. The first frame to come out
	// must be frame 1, with nothing of frame 0 in it.
	for(size_t i = 0; i < per_frame / 2; i++) feed(g.get(), packets[i]);
	for(size_t i = per_frame; i < 2 * per_frame; i++) feed(g.get(), packets[i]);
	unsigned char *data = nullptr;
	int size = 0;
	ASSERT_EQ(dv_grab_frame(g.get(), &data, &size), 0);
	EXPECT_EQ(std::memcmp(data, stream.data() + DV_NTSC_SIZE, DV_NTSC_SIZE), 0);
	dv_unlock_frame(g.get());
}

// A reader that gives no slot back stops the assembly once the ring is
// full, and no slot it holds is overwritten.
TEST(DvGrab, FullRingWaitsForTheReader)
{
	std::string dir = make_temp_dir();
	std::string stream = make_stream(dir, STREAMS[0]);
	size_t distinct = stream.size() / DV_NTSC_SIZE;
	std::vector<std::vector<std::string>> frames;
	for(size_t f = 0; f < distinct; f++)
		frames.push_back(packets_of(stream.substr(f * DV_NTSC_SIZE, DV_NTSC_SIZE)));
	Grabber g(dv_grabber_new());
	const int slots = 30;
	ASSERT_EQ(dv_grabber_open_ring(g.get(), slots), 0);
	std::atomic<int> fed{ 0 };
	// The source needs its own thread, because feed blocks once the ring is full and the reader
	// below is what releases it.
	std::thread source([&] {
		for(int f = 0; f < slots + 5; f++)
		{
			for(const std::string &p : frames[f % distinct]) feed(g.get(), p);
			// Counted after the last packet of a frame has returned. The packet that completes
			// frame 30 is held up, so the count rests at 29.
			fed.store(f + 1);
		}
	});
	// Frame 30 is complete and the assembly waits for slot 0: the source
	// gets no further until the reader gives a slot back.
	EXPECT_TRUE(wait_until([&] { return fed.load() >= slots - 1; }));
	EXPECT_EQ(fed.load(), slots - 1);
	for(int f = 0; f < slots + 5; f++)
	{
		unsigned char *data = nullptr;
		int size = 0;
		ASSERT_EQ(dv_grab_frame(g.get(), &data, &size), 0);
		// The few distinct frames repeat, so the expected one is found by the remainder: with six
		// of them, frame 34 is a copy of frame 4. A lost, repeated or overwritten slot would break
		// the match.
		EXPECT_EQ(std::memcmp(data, stream.data() + (f % distinct) * DV_NTSC_SIZE, DV_NTSC_SIZE), 0)
			<< f;
		dv_unlock_frame(g.get());
	}
	// The source has finished its 35 frames once this returns, so the count can be checked and the
	// ring stopped without a feed still running.
	source.join();
	EXPECT_EQ(fed.load(), slots + 5);
	dv_stop_grabbing(g.get());
}

// No packet is ever fed, so the reader waits in dv_grab_frame until it is interrupted from this
// thread.
TEST(DvGrab, StoppedSourceIsNoticedAndInterrupted)
{
	Grabber g(dv_grabber_new());
	ASSERT_EQ(dv_grabber_open_ring(g.get(), 4), 0);
	// Starts at -1, a value the test does not expect from the call, so that the 1 checked below
	// must come from the reader.
	std::atomic<int> result{ -1 };
	std::thread reader([&] {
		unsigned char *data = nullptr;
		int size = 0;
		result.store(dv_grab_frame(g.get(), &data, &size));
		dv_unlock_frame(g.get());
	});
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(wait_until([&] { return dv_grabber_crashed(g.get()) == 1; }));
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
	dv_interrupt_grabber(g.get());
	reader.join();
	EXPECT_EQ(result.load(), 1);
	unsigned char *data = nullptr;
	int size = 0;
	// The interruption lasts: a later grab fails at once instead of waiting again, and still does
	// after the ring is stopped.
	EXPECT_EQ(dv_grab_frame(g.get(), &data, &size), 1);
	dv_unlock_frame(g.get());
	dv_stop_grabbing(g.get());
	EXPECT_EQ(dv_grab_frame(g.get(), &data, &size), 1);
}

// No IEEE 1394 bus exists here: starting fails cleanly and leaves no ring.
TEST(DvGrab, StartWithoutABusFails)
{
	Grabber g(dv_grabber_new());
	EXPECT_EQ(dv_start_grabbing(g.get(), 0, 63, 30), 1);
	unsigned char *data = nullptr;
	int size = 0;
	// Without a ring the grab has to fail rather than wait for a frame. Unlocking with no frame
	// held gives 0, and so does asking a null grabber whether it crashed.
	EXPECT_EQ(dv_grab_frame(g.get(), &data, &size), 1);
	EXPECT_EQ(dv_unlock_frame(g.get()), 0);
	EXPECT_EQ(dv_grabber_crashed(nullptr), 0);
}
