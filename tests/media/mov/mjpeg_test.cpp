// The motion-JPEG engine against libjpeg's own tools and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/jpeg.h"
#include "media/mov/mjpeg.h"
#include "media/mov/quicktime.h"
#include "testhome.h"

using namespace testing_support;

namespace {

// A bound for lossy coding, not for equality: the mean squared error per byte may reach about 65.
constexpr double MIN_PSNR = 30.0;

// The entries of rows point into pixels. A move keeps them valid, because the vector hands over
// its storage, but after a copy they would still point into the source picture until make_rows is
// called on the copy.
struct Picture
{
	int w = 0, h = 0;
	std::vector<unsigned char> pixels; // RGB888
	std::vector<unsigned char *> rows;

	Picture(int width, int height) : w(width), h(height), pixels(size_t(width) * height * 3)
	{
		make_rows();
	}
	void make_rows()
	{
		rows.resize(h);
		// Rows are packed at w * 3 bytes, which matches the raw rgb24 that ffmpeg writes. The
		// size_t cast makes the product wider than int.
		for(int i = 0; i < h; i++) rows[i] = pixels.data() + size_t(i) * w * 3;
	}
};

// A smooth test picture: colour ramps with a soft disc.
Picture smooth_picture(int w, int h)
{
	Picture p(w, h);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			unsigned char *px = p.rows[y] + 3 * x;
			double dx = x - w / 2.0, dy = y - h / 2.0;
			// The value is 1 at the centre and falls towards 0 at the edges. The added 1 keeps the
			// divisor above zero for tiny widths.
			double disc = std::exp(-(dx * dx + dy * dy) / (0.05 * w * w + 1));
			px[0] = static_cast<unsigned char>(255.0 * x / w);
			px[1] = static_cast<unsigned char>(255.0 * y / h);
			// Blue runs from 64 to 255 and never below 64; the MOV writing test relies on that
			// when it darkens this channel.
			px[2] = static_cast<unsigned char>(64 + 191 * disc);
		}
	return p;
}

double psnr(const unsigned char *a, const unsigned char *b, size_t n)
{
	double sum = 0;
	for(size_t i = 0; i < n; i++)
	{
		double d = double(a[i]) - b[i];
		sum += d * d;
	}
	// Identical buffers would divide by zero below, so they get a fixed high score.
	if(sum == 0) return 99;
	return 10 * std::log10(255.0 * 255.0 * n / sum);
}

// The pointer is into the string's own storage, so the string must outlive its use.
const unsigned char *bytes_of(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

std::string shell_quote(const std::string &s) { return "'" + s + "'"; }

// The RGB picture ffmpeg decodes from a file.
std::string ffmpeg_rgb(const std::string &path)
{
	return command_output("ffmpeg -v error -i " + shell_quote(path) +
						  " -f rawvideo -pix_fmt rgb24 -");
}

struct EngineDeleter
{
	void operator()(mjpeg_t *e) const { mjpeg_delete(e); }
};
using Engine = std::unique_ptr<mjpeg_t, EngineDeleter>;

// Returns a copy of the engine's output, so it stays good when the engine is used again. The
// offset of the second field is not returned: callers read output_second_field from the engine
// before the next compress.
std::string compress(mjpeg_t *e, Picture &p, int cpus)
{
	// EXPECT and not ASSERT, since the ASSERT macros return without a value and cannot be used in
	// a function that returns one.
	EXPECT_EQ(mjpeg_compress(e, p.rows.data(), nullptr, nullptr, nullptr, CMODEL_RGB888, cpus), 0);
	return std::string(reinterpret_cast<char *>(mjpeg_output_buffer(e)), mjpeg_output_size(e));
}

// The second argument is the byte offset of the second field, or 0 when there is none or it is not
// known. The status is returned unchecked, because some tests want 0 and others want the failure
// value 1.
int decompress(mjpeg_t *e, const std::string &data, int second, Picture &out, int cpus = 1)
{
	return mjpeg_decompress(e, reinterpret_cast<const unsigned char *>(data.data()),
							static_cast<int>(data.size()), second, out.rows.data(), nullptr,
							nullptr, nullptr, CMODEL_RGB888, cpus);
}

} // namespace

TEST(MjpegEngine, PaddedSizes)
{
	struct Case
	{
		int w, h, fields, pw, ph;
	} cases[] = { { 720, 480, 2, 720, 480 },
				  { 352, 240, 1, 352, 240 },
				  { 720, 486, 2, 720, 512 },
				  { 100, 61, 1, 112, 64 },
				  { 720, 576, 2, 720, 576 } };
	for(const Case &c : cases)
	{
		Engine e(mjpeg_new(c.w, c.h, c.fields));
		ASSERT_TRUE(e);
		// Widths go up to a multiple of 16, so 100 becomes 112. Heights do so per field: 61 lines
		// in one field become 64, while 486 lines in two fields are 243 each, padded to 256, which
		// gives 512.
		EXPECT_EQ(e->padded_width, c.pw) << c.w;
		EXPECT_EQ(e->padded_height, c.ph) << c.h;
		EXPECT_EQ(mjpeg_get_fields(e.get()), c.fields);
	}
	// A zero width and a field count of 3 are refused with a null engine.
	EXPECT_EQ(mjpeg_new(0, 480, 1), nullptr);
	EXPECT_EQ(mjpeg_new(720, 480, 3), nullptr);
}

TEST(MjpegEngine, RoundTripThroughTheEngine)
{
	struct Case
	{
		// 100, 61, 62 and 486 are not whole blocks of 16, so these sizes also test that the
		// padding does not show in the decoded picture.
		int w, h, fields;
	} cases[] = {
		{ 720, 480, 2 }, { 352, 240, 1 }, { 100, 61, 1 }, { 100, 62, 2 }, { 720, 486, 2 }
	};
	for(const Case &c : cases)
	{
		Engine e(mjpeg_new(c.w, c.h, c.fields));
		Picture in = smooth_picture(c.w, c.h);
		std::string data = compress(e.get(), in, 1);
		ASSERT_GT(data.size(), 100u);
		// The offset belongs to the engine that compressed, so it is taken from there and handed
		// to the decoder; with one field it is 0.
		int second = c.fields == 2 ? e->output_second_field : 0;
		if(c.fields == 2)
		{
			EXPECT_LT(second, int(data.size()));
		}
		// A fresh engine decodes, so nothing left over from compressing can help it.
		Engine d(mjpeg_new(c.w, c.h, c.fields));
		Picture out(c.w, c.h);
		ASSERT_EQ(decompress(d.get(), data, second, out), 0) << c.w << "x" << c.h;
		EXPECT_GT(psnr(in.pixels.data(), out.pixels.data(), in.pixels.size()), MIN_PSNR)
			<< c.w << "x" << c.h << " fields " << c.fields;
	}
}

// The engine's one-field output is a plain JPEG: libjpeg's djpeg and ffmpeg
// read it at its true size, and its sampling is 4:2:0.
TEST(MjpegEngine, OneFieldOutputReadsInOtherTools)
{
	std::string dir = make_temp_dir();
	Engine e(mjpeg_new(100, 61, 1));
	Picture in = smooth_picture(100, 61);
	std::string data = compress(e.get(), in, 1);
	ASSERT_TRUE(write_file(dir + "/f.jpg", data));
	std::string info = command_output(
		"ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + dir + "/f.jpg");
	// The size must be the true 100 by 61, not the padded 112 by 64.
	EXPECT_EQ(info, "100,61,yuvj420p\n");
	ASSERT_EQ(run_command("djpeg -pnm -outfile " + dir + "/f.ppm " + dir + "/f.jpg"), 0);
	std::string ppm = read_file(dir + "/f.ppm");
	// The PPM has a text header before its pixels. Being longer than the pixels alone keeps the
	// pointer below inside the string.
	ASSERT_GT(ppm.size(), in.pixels.size());
	// Counting back from the end avoids parsing the header: the last 100 * 61 * 3 = 18300 bytes
	// are the pixels.
	const unsigned char *pixels =
		reinterpret_cast<const unsigned char *>(ppm.data()) + ppm.size() - in.pixels.size();
	EXPECT_GT(psnr(in.pixels.data(), pixels, in.pixels.size()), MIN_PSNR);
}

// Two fields with their markers: each field is a JPEG of half the height in
// 4:2:2, and the markers say where the second one starts.
TEST(MjpegEngine, TwoFieldMarkers)
{
	std::string dir = make_temp_dir();
	Engine e(mjpeg_new(720, 480, 2));
	Picture in = smooth_picture(720, 480);
	std::string plain = compress(e.get(), in, 2);
	// Saved now, because inserting the markers updates output_second_field in place.
	int plain_second = e->output_second_field;
	mjpeg_insert_quicktime_markers(&e->output_buffer, &e->output_length, &e->output_capacity, 2,
								   &e->output_second_field);
	// Buffer and length are read from the engine again, since the insertion was given their
	// addresses and may change both.
	std::string data(reinterpret_cast<char *>(e->output_buffer), e->output_length);
	int second = e->output_second_field;
	// A marker segment takes 44 bytes: two for the marker itself and 0x2a = 42 for the length,
	// which counts its own two bytes. Two fields add 88, but just the first segment lies before
	// the second field, so its offset moves by 44.
	EXPECT_EQ(data.size(), plain.size() + 88);
	EXPECT_EQ(second, plain_second + 44);
	const unsigned char head[] = { 0xff, 0xd8, 0xff, 0xe1, 0x00, 0x2a, 0,
								   0,    0,    0,    'm',  'j',  'p',  'g' };
	EXPECT_EQ(std::memcmp(data.data(), head, sizeof(head)), 0);
	EXPECT_EQ(std::memcmp(data.data() + second, head, sizeof(head)), 0);
	auto be32 = [&](int at) {
		const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + at;
		// Big-endian. The first byte is made unsigned before the shift by 24, so that a high value
		// does not run into the sign bit of an int.
		return int(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
	};
	EXPECT_EQ(be32(14), second); // field size
	EXPECT_EQ(be32(22), second); // offset to the next field
	// A zero offset marks the last field; its size below covers the rest of the frame.
	EXPECT_EQ(be32(second + 22), 0);
	EXPECT_EQ(be32(second + 14), int(data.size()) - second);
	// Reading the markers back must give the same offset that the insertion stored.
	EXPECT_EQ(mjpeg_get_quicktime_field2(e->output_buffer, e->output_length), second);

	// Cut at the second field's offset, both halves must stand alone as JPEG files.
	ASSERT_TRUE(write_file(dir + "/f0.jpg", data.substr(0, second)));
	ASSERT_TRUE(write_file(dir + "/f1.jpg", data.substr(second)));
	for(const char *name : { "/f0.jpg", "/f1.jpg" })
	{
		std::string info = command_output(
			"ffprobe -v error -show_entries stream=width,height,pix_fmt -of csv=p=0 " + dir + name);
		EXPECT_EQ(info, "720,240,yuvj422p\n") << name;
	}
	Picture out(720, 480);
	Engine d(mjpeg_new(720, 480, 2));
	ASSERT_EQ(decompress(d.get(), data, second, out, 2), 0);
	EXPECT_GT(psnr(in.pixels.data(), out.pixels.data(), in.pixels.size()), MIN_PSNR);
}

TEST(MjpegEngine, ThreadsGiveTheSameBytes)
{
	Picture in = smooth_picture(720, 480);
	Engine one(mjpeg_new(720, 480, 2)), two(mjpeg_new(720, 480, 2));
	for(int frame = 0; frame < 3; frame++)
	{
		// Alters a different byte for each frame (0, 999, 1998), and the changes add up, so no
		// frame repeats the one before it.
		in.pixels[frame * 999] ^= 0x55;
		std::string a = compress(one.get(), in, 1);
		std::string b = compress(two.get(), in, 4);
		// The number of threads must not affect the stream, so the comparison is exact and not by
		// PSNR.
		ASSERT_EQ(a, b) << frame;
		Picture out1(720, 480), out2(720, 480);
		// The same engine now decompresses and then compresses the next frame, so state carried
		// over between the two directions would show as a difference.
		ASSERT_EQ(decompress(one.get(), a, one->output_second_field, out1, 1), 0);
		ASSERT_EQ(decompress(two.get(), b, two->output_second_field, out2, 2), 0);
		EXPECT_EQ(out1.pixels, out2.pixels);
	}
}

// Planar frames in and out, at padded and unpadded sizes.
TEST(MjpegEngine, PlanarFrames)
{
	struct Case
	{
		// The one-field engine gets 4:2:0 planes in two cases and 4:2:2 planes in the last. 100,
		// 60, 104 and 62 are the sizes that need padding.
		int w, h, fields, model;
	} cases[] = { { 352, 240, 1, CMODEL_YUV420P },
				  { 100, 60, 1, CMODEL_YUV420P },
				  { 720, 480, 2, CMODEL_YUV422P },
				  { 104, 62, 2, CMODEL_YUV422P },
				  { 352, 240, 1, CMODEL_YUV422P } };
	for(const Case &c : cases)
	{
		// Chroma is half as wide in both models and half as high just in 4:2:0: 352 by 240 gives
		// 176 by 120, or 176 by 240 in 4:2:2.
		int cw = c.w / 2, ch = c.model == CMODEL_YUV420P ? c.h / 2 : c.h;
		std::vector<unsigned char> y(size_t(c.w) * c.h), u(size_t(cw) * ch), v(size_t(cw) * ch);
		for(int r = 0; r < c.h; r++)
			for(int x = 0; x < c.w; x++)
				y[r * c.w + x] = static_cast<unsigned char>(16 + (x + r) % 200);
		for(size_t i = 0; i < u.size(); i++)
		{
			// U changes from row to row and V from column to column, in different ranges, so
			// exchanged planes or a wrong stride would not pass unnoticed.
			u[i] = static_cast<unsigned char>(100 + (i / cw) % 50);
			v[i] = static_cast<unsigned char>(150 - (i % cw) % 40);
		}
		Engine e(mjpeg_new(c.w, c.h, c.fields));
		// Planar input goes in through the three plane pointers, with null in place of the rows;
		// decompressing below does the same for its output.
		ASSERT_EQ(mjpeg_compress(e.get(), nullptr, y.data(), u.data(), v.data(), c.model, 1), 0);
		std::string data(reinterpret_cast<char *>(mjpeg_output_buffer(e.get())),
						 mjpeg_output_size(e.get()));
		std::vector<unsigned char> y2(y.size()), u2(u.size()), v2(v.size());
		Engine d(mjpeg_new(c.w, c.h, c.fields));
		ASSERT_EQ(mjpeg_decompress(d.get(), reinterpret_cast<const unsigned char *>(data.data()),
								   int(data.size()), e->output_second_field, nullptr, y2.data(),
								   u2.data(), v2.data(), c.model, 1),
				  0);
		// The planes are judged one by one, so that good luma cannot hide bad chroma.
		EXPECT_GT(psnr(y.data(), y2.data(), y.size()), MIN_PSNR) << c.w;
		EXPECT_GT(psnr(u.data(), u2.data(), u.size()), MIN_PSNR) << c.w;
		EXPECT_GT(psnr(v.data(), v2.data(), v.size()), MIN_PSNR) << c.w;
	}
}

// JPEGs written by ffmpeg in every sampling it makes decode to what ffmpeg
// itself decodes, including layouts that change from one frame to the next
// in the same engine.
TEST(MjpegEngine, DecodesOtherToolsSamplings)
{
	std::string dir = make_temp_dir();
	// One engine serves the whole loop. The list ends with the format it began with, so the engine
	// also has to return to an earlier layout.
	Engine e(mjpeg_new(176, 144, 1));
	for(const char *fmt : { "yuvj420p", "yuvj422p", "yuvj444p", "gray", "yuvj420p" })
	{
		std::string path = dir + "/" + fmt + ".jpg";
		ASSERT_EQ(
			run_command(
				std::string(
					"ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144 -frames:v 1 -pix_fmt ") +
				fmt + " -q:v 2 " + path),
			0);
		std::string expected = ffmpeg_rgb(path);
		// Guards the comparison below, which reads expected.size() bytes from both pictures.
		ASSERT_EQ(expected.size(), 176u * 144 * 3);
		Picture out(176, 144);
		ASSERT_EQ(decompress(e.get(), read_file(path), 0, out), 0) << fmt;
		EXPECT_GT(psnr(reinterpret_cast<const unsigned char *>(expected.data()), out.pixels.data(),
					   expected.size()),
				  MIN_PSNR)
			<< fmt;
	}
}

TEST(MjpegEngine, DamagedFramesFail)
{
	std::string dir = make_temp_dir();
	Picture in = smooth_picture(352, 240);
	Engine e(mjpeg_new(352, 240, 1));
	std::string good = compress(e.get(), in, 1);
	ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480 -frames:v 1 " +
						  dir + "/big.jpg"),
			  0);
	// The "!" makes convert ignore the aspect ratio and give exactly 352 by 240, so the size is no
	// reason to refuse this file and the colour space is what is tested.
	ASSERT_EQ(run_command("convert " + dir + "/big.jpg -colorspace CMYK -resize 352x240! " + dir +
						  "/cmyk.jpg"),
			  0);
	std::string garbage = good;
	// In JPEG data 0xff introduces a marker, so these bytes break up the coded data. The first 700
	// bytes stay as they were.
	for(size_t i = 700; i < garbage.size(); i += 7) garbage[i] = static_cast<char>(0xff);
	struct Case
	{
		const char *name;
		std::string data;
	} cases[] = { { "truncated", good.substr(0, good.size() / 2) },
				  { "header only", good.substr(0, 300) },
				  { "no image", std::string(2000, '\x11') },
				  { "wider than the frame", read_file(dir + "/big.jpg") },
				  { "cmyk", read_file(dir + "/cmyk.jpg") },
				  { "noise in the data", garbage } };
	// Shared by all the cases on purpose: a failed frame must not spoil the engine for the next.
	Engine d(mjpeg_new(352, 240, 1));
	for(const Case &c : cases)
	{
		Picture out(352, 240);
		EXPECT_EQ(decompress(d.get(), c.data, 0, out), 1) << c.name;
	}
	Picture out(352, 240);
	// Empty input is a failed frame too, with the same result of 1.
	EXPECT_EQ(decompress(d.get(), std::string(), 0, out), 1);
	// The engine goes on with good frames after damaged ones.
	ASSERT_EQ(decompress(d.get(), good, 0, out), 0);
	EXPECT_GT(psnr(in.pixels.data(), out.pixels.data(), in.pixels.size()), MIN_PSNR);
}

// Random damage anywhere in one- and two-field frames never takes the
// decoder outside its buffers (run under AddressSanitizer).
TEST(MjpegEngine, RandomDamageStaysInside)
{
	Picture in = smooth_picture(320, 240);
	for(int fields = 1; fields <= 2; fields++)
	{
		Engine e(mjpeg_new(320, 240, fields));
		std::string good = compress(e.get(), in, 1);
		int second = fields == 2 ? e->output_second_field : 0;
		Engine d(mjpeg_new(320, 240, fields));
		// A fixed start makes the damage the same in every run, so a failure can be repeated.
		uint32_t seed = 7;
		// The unsigned arithmetic wraps at 32 bits, which is the modulus of this generator. Its
		// top bits vary best, hence the shift by 24 for byte values.
		auto next = [&seed] { return seed = seed * 1664525 + 1013904223; };
		for(int round = 0; round < 150; round++)
		{
			std::string data = good;
			int flips = 1 + next() % 8;
			for(int k = 0; k < flips; k++)
				data[next() % data.size()] = static_cast<char>(next() >> 24);
			// A third of the rounds also lose their tail, possibly down to no bytes at all.
			if(round % 3 == 0) data.resize(next() % data.size());
			Picture out(320, 240);
			// Every fifth round gives an arbitrary offset, up to and including the end of the
			// data. The added 1 also keeps the modulus from being zero when the data was cut to
			// nothing.
			int offset = round % 5 == 0 ? static_cast<int>(next() % (data.size() + 1)) : second;
			int result = decompress(d.get(), data, offset, out, 2);
			// Damage may still leave a frame that decodes, so both results are accepted; the test
			// is about memory access and not about the picture.
			EXPECT_TRUE(result == 0 || result == 1);
		}
	}
}

// Two-field frames without field markers: two images one after the other,
// or one image of the whole height.
TEST(MjpegEngine, TwoFieldFramesWithoutMarkers)
{
	Picture in = smooth_picture(320, 240);
	Engine two(mjpeg_new(320, 240, 2));
	std::string fields = compress(two.get(), in, 1);
	Engine one(mjpeg_new(320, 240, 1));
	std::string whole = compress(one.get(), in, 1);
	for(const std::string *data : { &fields, &whole })
	{
		Engine d(mjpeg_new(320, 240, 2));
		Picture out(320, 240);
		// The offset is 0 for both inputs, so the engine has to find out from the data alone
		// whether a second image follows or one image holds the full 240 lines.
		ASSERT_EQ(decompress(d.get(), *data, 0, out), 0);
		EXPECT_GT(psnr(in.pixels.data(), out.pixels.data(), in.pixels.size()), MIN_PSNR);
	}
}

TEST(MjpegEngine, FixmarkerFillsTheFieldMarker)
{
	Picture in = smooth_picture(64, 32);
	Engine e(mjpeg_new(64, 32, 2));
	compress(e.get(), in, 1);
	mjpeg_insert_quicktime_markers(&e->output_buffer, &e->output_length, &e->output_capacity, 2,
								   &e->output_second_field);
	std::string frame(reinterpret_cast<char *>(e->output_buffer), e->output_length);
	int second = e->output_second_field;
	std::string field = frame.substr(0, second);
	// Blank the marker's content and let fixmarker fill it again.
	std::string blank = field;
	// The content starts at byte 6, after two bytes each of start marker, segment marker and
	// length, and its 40 bytes end with the segment at byte 46. The length is kept.
	std::memset(blank.data() + 6, 0, 40);
	quicktime_jpeg_markers m{};
	quicktime_fixmarker_jpeg(&m, reinterpret_cast<unsigned char *>(blank.data()), int(blank.size()),
							 1);
	// The buffer holds the first field alone, so its size and the offset to the next field are the
	// same number.
	EXPECT_EQ(m.field_size, second);
	EXPECT_EQ(m.next_offset, second);
	// The tag and sizes agree; so do the frame, scan and data offsets (the
	// table offsets differ: the capture form notes the last table, not the first).
	EXPECT_EQ(blank.substr(6, 20), field.substr(6, 20));
	// Of the 40 bytes, the first 20 and the last 12 are compared; the 8 between them are the two
	// table offsets.
	EXPECT_EQ(blank.substr(6 + 28, 12), field.substr(6 + 28, 12));

	// Without an APP1 segment only the record is filled.
	Engine plain(mjpeg_new(64, 32, 1));
	std::string jpg = compress(plain.get(), in, 1);
	std::string copy = jpg;
	quicktime_jpeg_markers m2{};
	quicktime_fixmarker_jpeg(&m2, reinterpret_cast<unsigned char *>(copy.data()), int(copy.size()),
							 0);
	EXPECT_EQ(copy, jpg);
	EXPECT_EQ(m2.next_offset, 0);
	// The offsets follow the order of a JPEG stream: frame header, scan header, coded data.
	EXPECT_GT(m2.data_offset, m2.scan_offset);
	EXPECT_GT(m2.scan_offset, m2.image_offset);
}

// ---------------------------------------------------------------- through MOV files

namespace {

struct MovCloser
{
	void operator()(quicktime_handle *f) const { quicktime_close(f); }
};
using Mov = std::unique_ptr<quicktime_handle, MovCloser>;

// Our decode of every frame of a MOV file, as RGB888.
std::vector<std::string> decode_mov(const std::string &path, int w, int h, int *failures)
{
	std::vector<std::string> frames;
	Mov file(quicktime_open(path.c_str(), 1, 0));
	EXPECT_TRUE(file) << path;
	// The EXPECT above does not leave the function, so a file that failed to open has to be
	// handled here.
	if(!file) return frames;
	int64_t length = quicktime_video_length(file.get(), 0);
	for(int64_t f = 0; f < length; f++)
	{
		// A new zeroed picture per frame keeps a failed decode from showing the previous frame.
		Picture out(w, h);
		// A failed frame is counted and still stored, so the result has one entry per frame of the
		// track. The counter is added to, never reset.
		if(quicktime_decode_video(file.get(), out.rows.data(), 0)) (*failures)++;
		frames.emplace_back(reinterpret_cast<char *>(out.pixels.data()), out.pixels.size());
	}
	return frames;
}

std::string probe(const std::string &path)
{
	// The count comes from decoding the frames and not from the header. The result is one line
	// such as "jpeg,320,240,25/1,5".
	return command_output(
		"ffprobe -v error -count_frames -select_streams v:0 -show_entries "
		"stream=codec_tag_string,width,height,r_frame_rate,nb_read_frames -of csv=p=0 " +
		path);
}

} // namespace

// Files that ffmpeg writes decode to what ffmpeg decodes from them.
TEST(MjpegMov, ReadsOtherToolsFiles)
{
	std::string dir = make_temp_dir();
	struct Case
	{
		const char *tag, *pix_fmt;
		int w, h;
	} cases[] = { { "jpeg", "yuvj420p", 320, 240 },
				  { "jpeg", "yuvj422p", 320, 240 },
				  { "jpeg", "yuvj444p", 176, 144 },
				  { "mjpa", "yuvj422p", 320, 240 },
				  { "mjpa", "yuvj420p", 720, 480 } };
	for(const Case &c : cases)
	{
		std::string path = dir + "/" + c.tag + c.pix_fmt + ".mov";
		ASSERT_EQ(run_command(
					  "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + std::to_string(c.w) + "x" +
					  std::to_string(c.h) + ":rate=25 -frames:v 4 -c:v mjpeg -q:v 3 -tag:v " +
					  c.tag + " -pix_fmt " + c.pix_fmt + " " + path),
				  0);
		std::string expected = ffmpeg_rgb(path);
		size_t frame_bytes = size_t(c.w) * c.h * 3;
		// ffmpeg writes the frames back to back; this makes sure that frame f can be read at f *
		// frame_bytes.
		ASSERT_EQ(expected.size(), 4 * frame_bytes) << path;
		int failures = 0;
		std::vector<std::string> ours = decode_mov(path, c.w, c.h, &failures);
		EXPECT_EQ(failures, 0) << path;
		ASSERT_EQ(ours.size(), 4u) << path;
		for(size_t f = 0; f < ours.size(); f++)
			EXPECT_GT(psnr(bytes_of(ours[f]), bytes_of(expected) + f * frame_bytes, frame_bytes),
					  MIN_PSNR)
				<< c.tag << " " << c.pix_fmt << " frame " << f;
	}
}

// Files we write are read by ffmpeg: the right tag, size, rate and frame
// count, and pictures close to what we wrote.
TEST(MjpegMov, WrittenFilesReadInOtherTools)
{
	std::string dir = make_temp_dir();
	struct Case
	{
		const char *codec;
		int w, h, threads;
	} cases[] = { { "jpeg", 320, 240, 1 },
				  { "jpeg", 100, 60, 1 },
				  { "mjpa", 720, 480, 2 },
				  { "mjpa", 320, 240, 1 } };
	for(const Case &c : cases)
	{
		std::string path = dir + "/" + c.codec + std::to_string(c.w) + ".mov";
		std::vector<Picture> written;
		{
			// The inner block closes the file before it is probed, while the written pictures
			// outlive it for the comparison.
			Mov file(quicktime_open(path.c_str(), 0, 1));
			ASSERT_TRUE(file);
			quicktime_set_video(file.get(), 1, c.w, c.h, 25, c.codec);
			quicktime_set_jpeg(file.get(), 90, 0);
			quicktime_set_cpus(file.get(), c.threads);
			quicktime_set_cmodel(file.get(), CMODEL_RGB888);
			for(int f = 0; f < 5; f++)
			{
				written.push_back(smooth_picture(c.w, c.h));
				Picture &p = written.back();
				// Starts at the first blue byte and steps by whole pixels. The last frame takes
				// off 48, and blue is at least 64, so nothing wraps below zero.
				for(size_t i = 2; i < p.pixels.size(); i += 3)
					p.pixels[i] = static_cast<unsigned char>(p.pixels[i] - 12 * f);
				ASSERT_EQ(quicktime_encode_video(file.get(), p.rows.data(), 0), 0);
			}
		}
		EXPECT_EQ(probe(path), std::string(c.codec) + "," + std::to_string(c.w) + "," +
								   std::to_string(c.h) + ",25/1,5\n");
		std::string decoded = ffmpeg_rgb(path);
		size_t frame_bytes = size_t(c.w) * c.h * 3;
		ASSERT_EQ(decoded.size(), 5 * frame_bytes) << path;
		for(size_t f = 0; f < 5; f++)
			EXPECT_GT(
				psnr(written[f].pixels.data(), bytes_of(decoded) + f * frame_bytes, frame_bytes),
				MIN_PSNR)
				<< c.codec << " " << c.w << " frame " << f;
		int failures = 0;
		std::vector<std::string> ours = decode_mov(path, c.w, c.h, &failures);
		EXPECT_EQ(failures, 0);
		ASSERT_EQ(ours.size(), 5u);
		// Our own reader is checked against the source on the last frame; the loop above has
		// compared all five through ffmpeg.
		EXPECT_GT(psnr(written[4].pixels.data(), bytes_of(ours[4]), frame_bytes), MIN_PSNR);
	}
}

// A file cut short in its media gives failed reads, not a crash.
TEST(MjpegMov, TruncatedFileFailsTheRead)
{
	std::string dir = make_temp_dir();
	std::string path = dir + "/cut.mov";
	ASSERT_EQ(
		run_command(
			"ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 -c:v mjpeg "
			"-movflags +faststart " +
			path),
		0);
	std::string data = read_file(path);
	// Drops the last fifth. With faststart the movie header is at the front, so the file still
	// opens and still lists four frames.
	ASSERT_TRUE(write_file(path, data.substr(0, data.size() - data.size() / 5)));
	int failures = 0;
	std::vector<std::string> frames = decode_mov(path, 320, 240, &failures);
	EXPECT_EQ(frames.size(), 4u);
	EXPECT_GE(failures, 1);
	// A frame whose bytes are damaged in the middle also fails.
	std::string damaged = data;
	// Works on the full data, not the cut one, and keeps its size, so the failure has to come from
	// the content of a frame.
	for(size_t i = damaged.size() / 2; i < damaged.size() / 2 + 3000; i++)
		damaged[i] = static_cast<char>(0xff);
	ASSERT_TRUE(write_file(path, damaged));
	// decode_mov adds to the counter, so the failures of the first part must be cleared.
	failures = 0;
	decode_mov(path, 320, 240, &failures);
	EXPECT_GE(failures, 1);
}
