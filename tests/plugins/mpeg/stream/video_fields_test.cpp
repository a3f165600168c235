// The video decoder on what ffmpeg's encoder does not write: dual prime
// prediction (from mpeg2enc), field pictures (from a small writer here) and
// pictures shown for more than one frame period (ffmpeg's streams with their
// repeat flags set), each against ffmpeg's decode of the same file.
#include "mpegstream_support.h"
#include "video.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using mpeg_test::dir;

// ffmpeg's 4:2:0 frames, one string per frame.
std::vector<std::string> ffmpeg_frames(const std::string &path, int w, int h)
{
	std::string raw = testing_support::command_output(
		"ffmpeg -loglevel error -threads 1 -i '" + path +
		"' -vsync passthrough -pix_fmt yuv420p -f rawvideo - 2>/dev/null");
	size_t frame = (size_t)w * h * 3 / 2;
	std::vector<std::string> frames;
	for(size_t at = 0; at + frame <= raw.size(); at += frame)
		frames.push_back(raw.substr(at, frame));
	return frames;
}

// Y, Cb and Cr of the decoder's output picture, packed like ffmpeg's.
std::string decoded_planes(dorvvideo_t *v, int w, int h)
{
	std::string out;
	for(int y = 0; y < h; y++)
		out.append((const char *)v->output_frame->y + (size_t)y * v->coded_picture_width, w);
	for(const uint8_t *plane : { v->output_frame->cb, v->output_frame->cr })
		for(int y = 0; y < h / 2; y++)
			out.append((const char *)plane + (size_t)y * v->chroma_width, w / 2);
	return out;
}

double psnr(const std::string &a, const std::string &b, int *max_diff)
{
	double sum = 0;
	for(size_t i = 0; i < a.size() && i < b.size(); i++)
	{
		int d = (uint8_t)a[i] - (uint8_t)b[i];
		sum += d * d;
		*max_diff = std::max(*max_diff, std::abs(d));
	}
	if(sum == 0) return 99;
	return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

struct decode_t
{
	std::vector<std::string> frames;
	int64_t length = 0;
};

decode_t decode(const std::string &path)
{
	decode_t d;
	dorv_t *file = dorv_open(path.c_str());
	EXPECT_NE(file, nullptr) << path;
	if(!file) return d;
	int w = dorv_video_width(file, 0), h = dorv_video_height(file, 0);
	d.length = dorv_video_length(file, 0);
	std::vector<uint8_t> rgb((size_t)w * h * 3);
	std::vector<uint8_t *> rows(h);
	for(int y = 0; y < h; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	while(!dorv_read_frame(file, rows.data(), 0, 0, w, h, w, h, 3, 0) && d.frames.size() < 1000)
		d.frames.push_back(decoded_planes(file->vtrack[0]->video, w, h));
	dorv_close(file);
	return d;
}

// Each of ours against ffmpeg's frame `source[i]`.
void expect_frames(const decode_t &ours, const std::vector<std::string> &theirs,
				   const std::vector<size_t> &source, double min_psnr, const std::string &what)
{
	ASSERT_EQ(ours.frames.size(), source.size()) << what;
	EXPECT_EQ(ours.length, (int64_t)source.size()) << what;
	for(size_t i = 0; i < source.size(); i++)
	{
		ASSERT_LT(source[i], theirs.size());
		int max_diff = 0;
		EXPECT_GE(psnr(ours.frames[i], theirs[source[i]], &max_diff), min_psnr)
			<< what << " frame " << i << " max difference " << max_diff;
	}
}

std::vector<size_t> identity(size_t n)
{
	std::vector<size_t> v(n);
	for(size_t i = 0; i < n; i++) v[i] = i;
	return v;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Interlaced P pictures whose macroblocks mpeg2enc predicts by dual prime
// where that fits best, without B pictures (dual prime allows none).
TEST(VideoDualPrime, MatchesFfmpeg)
{
	const std::string path = dir() + "/dualprime.m2v";
	const std::string cmd = "ffmpeg -loglevel error -f lavfi -i "
							"testsrc2=size=352x288:rate=25:duration=1.2 -vf setfield=tff -pix_fmt "
							"yuv420p -f yuv4mpegpipe - 2>/dev/null | mpeg2enc -v 0 -f 3 -I 1 "
							"--dualprime-mpeg2 -R 0 -b 4000 -o '" +
							path + "' >/dev/null 2>&1";
	ASSERT_EQ(testing_support::run_command(cmd), 0) << cmd;
	auto theirs = ffmpeg_frames(path, 352, 288);
	ASSERT_GE(theirs.size(), 25u);
	decode_t ours = decode(path);
	expect_frames(ours, theirs, identity(theirs.size()), 50.0, "dual prime");
}

// Sets the repeat flags of every picture coding extension: top field first,
// repeat first field, progressive frame.
std::string with_repeat_flags(std::string s, bool tff, bool progressive_frame)
{
	for(size_t i = 0; i + 9 < s.size(); i++)
	{
		if(s[i] || s[i + 1] || s[i + 2] != 1 || (uint8_t)s[i + 3] != 0xb5) continue;
		if(((uint8_t)s[i + 4] >> 4) != 8) continue;
		uint8_t *ext = (uint8_t *)&s[i + 4];
		// The flags after the extension id, four f_codes, the DC precision
		// and the picture structure: bit 24 top_field_first, bit 30
		// repeat_first_field, bit 32 progressive_frame.
		ext[3] = (uint8_t)((ext[3] & ~0x80) | (tff ? 0x80 : 0));
		ext[3] |= 0x02;
		if(progressive_frame) ext[4] |= 0x80;
	}
	return s;
}

struct repeat_case_t
{
	const char *name;
	const char *flags;
	bool tff, progressive_frame;
	// Showings of each picture, in turn.
	std::vector<int> pattern;
};

class VideoRepeat : public ::testing::TestWithParam<repeat_case_t>
{};

// A progressive sequence shows a picture with repeat_first_field for two
// frame periods, three with top_field_first too; an interlaced sequence
// shows a progressive frame with it for three fields, so every other
// picture twice.  The pixels are ffmpeg's, which ignores the flags.
TEST_P(VideoRepeat, PicturesAreShownForTheirDuration)
{
	const repeat_case_t &c = GetParam();
	const std::string plain = dir() + "/" + c.name + ".plain.m2v";
	const std::string cmd = std::string(MPEG_FFMPEG) +
							"-f lavfi -i testsrc2=size=352x288:rate=25:duration=0.8 -c:v "
							"mpeg2video -g 6 -bf 2 -q:v 4 " +
							c.flags + " -f mpeg2video '" + plain + "'";
	ASSERT_EQ(testing_support::run_command(cmd), 0) << cmd;
	auto theirs = ffmpeg_frames(plain, 352, 288);
	ASSERT_GE(theirs.size(), 20u);
	const std::string path = dir() + "/" + c.name + ".m2v";
	std::ofstream(path, std::ios::binary)
		<< with_repeat_flags(read_file(plain), c.tff, c.progressive_frame);
	std::vector<size_t> source;
	for(size_t i = 0; i < theirs.size(); i++)
		for(int k = 0; k < c.pattern[i % c.pattern.size()]; k++) source.push_back(i);
	expect_frames(decode(path), theirs, source, 50.0, c.name);

	// Seeks count the repeats too.
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_NE(file, nullptr);
	auto straight = decode(path);
	std::vector<uint8_t> rgb(352 * 288 * 3);
	std::vector<uint8_t *> rows(288);
	for(int y = 0; y < 288; y++) rows[y] = rgb.data() + (size_t)y * 352 * 3;
	for(int t : { 7, 2, 13, 1, 0, (int)source.size() - 1 })
	{
		dorv_set_video_position(file, t, 0);
		ASSERT_EQ(dorv_read_frame(file, rows.data(), 0, 0, 352, 288, 352, 288, 3, 0), 0) << t;
		EXPECT_TRUE(decoded_planes(file->vtrack[0]->video, 352, 288) == straight.frames[t])
			<< c.name << " frame " << t;
	}
	dorv_close(file);
}

INSTANTIATE_TEST_SUITE_P(
	Flags, VideoRepeat,
	::testing::Values(repeat_case_t{ "twice", "", false, true, { 2 } },
					  repeat_case_t{ "thrice", "", true, true, { 3 } },
					  repeat_case_t{
						  "three_fields", "-flags +ildct+ilme -top 1", true, true, { 1, 2 } }),
	[](const ::testing::TestParamInfo<repeat_case_t> &i) { return std::string(i.param.name); });

// Writes an MPEG-2 stream bit by bit.
class bit_writer_t
{
public:
	void put(uint32_t value, int bits)
	{
		for(int i = bits - 1; i >= 0; i--) bit((value >> i) & 1);
	}
	void put(const char *code)
	{
		for(; *code; code++) bit(*code == '1');
	}
	void start_code(int code)
	{
		align();
		for(int b : { 0, 0, 1, code }) data.push_back((char)b);
	}
	void align()
	{
		while(used) bit(0);
	}
	std::string data;

private:
	void bit(int b)
	{
		if(!used) data.push_back(0);
		if(b) data.back() = (char)(data.back() | (0x80 >> used));
		used = (used + 1) & 7;
	}
	int used = 0;
};

// A small interlaced stream of field pictures: an I field and a P field
// predicted from it, then two P fields and two B fields between, with intra
// blocks of a DC and one AC coefficient, skipped macroblocks, 16x16 and 16x8
// field prediction from either parity (the second field of a frame from the
// first), dual prime, and prediction from either anchor or both.
class field_stream_t
{
public:
	static const int width = 128, height = 64, mb_w = width / 16, field_rows = height / 32;

	std::string make()
	{
		w.start_code(0xb3);
		w.put(width, 12);
		w.put(height, 12);
		w.put(1, 4);
		w.put(3, 4); // 25 frames a second
		w.put(10000, 18);
		w.put(1, 1);
		w.put(112, 10);
		w.put(0, 3); // constrained parameters, no matrices
		w.start_code(0xb5);
		w.put(1, 4);
		w.put(0x48, 8); // main profile, main level
		w.put(0, 1);    // interlaced sequence
		w.put(1, 2);    // 4:2:0
		w.put(0, 4);
		w.put(0, 12);
		w.put(1, 1);
		w.put(0, 8);
		w.put(0, 1);
		w.put(0, 7);
		w.start_code(0xb8);
		w.put(1 << 12, 25); // 00:00:00:00 with its marker bit
		w.put(1, 1);        // closed
		w.put(0, 1);
		picture(0, 1, 1);
		picture(0, 2, 2);
		picture(2, 1, 2);
		picture(2, 2, 2);
		picture(1, 1, 3);
		picture(1, 2, 3);
		w.start_code(0xb7);
		w.align();
		return w.data;
	}

private:
	void picture(int temporal, int structure, int type)
	{
		w.start_code(0x00);
		w.put(temporal, 10);
		w.put(type, 3);
		w.put(0xffff, 16);
		// full_pel 0 and f_code 7 of each direction used.
		if(type >= 2) w.put("0111");
		if(type == 3) w.put("0111");
		w.put(0, 1);
		w.start_code(0xb5);
		w.put(8, 4);
		w.put(type >= 2 ? 1 : 15, 4);
		w.put(type >= 2 ? 1 : 15, 4);
		w.put(type == 3 ? 1 : 15, 4);
		w.put(type == 3 ? 1 : 15, 4);
		w.put(0, 2); // DC precision 8 bits
		w.put(structure, 2);
		w.put(1, 1); // top field first
		w.put(0, 1); // frame_pred_frame_dct
		w.put(0, 6); // concealment, q_scale_type, intra VLC, alternate scan, repeat, 4:2:0 type
		w.put(0, 1); // progressive_frame
		w.put(0, 1);
		for(int row = 0; row < field_rows; row++) slice(row, type, temporal, structure == 2);
	}

	void slice(int row, int type, int second_frame, int parity)
	{
		w.start_code(row + 1);
		w.put(8, 5);
		w.put(0, 1);
		for(int c = 0; c < 3; c++) dc_pred[c] = 128;
		memset(pmvs, 0, sizeof(pmvs));
		int last = -1;
		for(int mb = 0; mb < mb_w; mb++)
		{
			// Skip some between the first and last of P rows, from the
			// second frame on (a skipped macroblock predicts from the field
			// of its own parity in the frame before).
			if(type != 1 && second_frame && skipped(mb)) continue;
			increment(mb - last);
			if(type == 2 && mb - last > 1) memset(pmvs, 0, sizeof(pmvs));
			last = mb;
			pmv = pmvs[0];
			if(type == 1)
				intra_macroblock();
			else if(type == 2)
				predicted_macroblock(mb, row, second_frame, parity);
			else
				bidirectional_macroblock(mb, row);
		}
	}

	static bool skipped(int mb) { return mb % 3 == 1 && mb != mb_w - 1; }

	void increment(int n)
	{
		static const char *codes[] = { "", "1", "011", "010", "0011", "0010" };
		w.put(codes[n]);
	}

	uint32_t next()
	{
		seed = seed * 1103515245u + 12345u;
		return seed >> 16;
	}

	void intra_macroblock()
	{
		w.put("1");
		static const char *luma[] = { "100",  "00",    "01",     "101",    "110",
									  "1110", "11110", "111110", "1111110" };
		static const char *chroma[] = { "00",    "01",     "10",      "110",     "1110",
										"11110", "111110", "1111110", "11111110" };
		for(int b = 0; b < 6; b++)
		{
			int cc = b < 4 ? 0 : b - 3;
			int dc = 40 + (int)(next() % 176);
			int diff = dc - dc_pred[cc];
			dc_pred[cc] = dc;
			int size = 0;
			while((1 << size) <= std::abs(diff)) size++;
			w.put(cc ? chroma[size] : luma[size]);
			if(size) w.put(diff > 0 ? diff : diff + (1 << size) - 1, size);
			// One coefficient after the DC, run 0 level 1, sometimes.
			if(next() & 1) w.put(next() & 1 ? "111" : "110");
			w.put("10");
		}
	}

	void motion_code(int delta)
	{
		static const char *codes[] = { "1", "01", "001", "0001" };
		w.put(codes[std::abs(delta)]);
		if(delta) w.put(delta < 0, 1);
	}

	void vector(int r, int x, int y)
	{
		motion_code(x - pmv[r][0]);
		motion_code(y - pmv[r][1]);
		pmv[r][0] = x;
		pmv[r][1] = y;
	}

	// Whether a w x 16 or 16 x 8 block at luma (x, y) of a field, moved by
	// (mx, my) half samples, stays inside the field: the stream may not
	// point outside it.
	static bool inside(int x, int y, int h, int mx, int my)
	{
		int sx = x + (mx >> 1), sy = y + (my >> 1);
		return sx >= 0 && sy >= 0 && sx + 16 + (mx & 1) <= width && sy + h + (my & 1) <= height / 2;
	}

	// A vector within reach of the predictor that keeps the block inside.
	void pick(int r, int x, int y, int h, int *mx, int *my)
	{
		*mx = std::clamp((int)(next() % 7) - 3, pmv[r][0] - 3, pmv[r][0] + 3);
		*my = std::clamp((int)(next() % 7) - 3, pmv[r][1] - 3, pmv[r][1] + 3);
		if(!inside(x, y, h, *mx, *my))
		{
			// The predictor itself, or failing that no motion, one step
			// of the code at a time.
			*mx = std::clamp(0, pmv[r][0] - 3, pmv[r][0] + 3);
			*my = std::clamp(0, pmv[r][1] - 3, pmv[r][1] + 3);
		}
	}

	// MC, not coded: only the prediction.
	void predicted_macroblock(int mb, int row, int second_frame, int parity)
	{
		w.put("001");
		const int x = mb * 16, y = row * 16;
		int kind = second_frame ? (mb + row) % 3 : (mb + row) % 2;
		if(kind == 2)
		{
			// Dual prime: the vector to the field of the same parity and
			// the one derived from it to the other must both stay inside.
			static const char *dmv_codes[] = { "11", "0", "10" };
			int mx, my, dx = (int)(next() % 3) - 1, dy = (int)(next() % 3) - 1;
			pick(0, x, y, 16, &mx, &my);
			int ox = ((mx + (mx > 0)) >> 1) + dx,
				oy = ((my + (my > 0)) >> 1) + dy + (parity ? 1 : -1);
			if(!inside(x, y, 16, mx, my) || !inside(x, y, 16, ox, oy))
				kind = 0;
			else
			{
				w.put("11");
				motion_code(mx - pmv[0][0]);
				w.put(dmv_codes[dx + 1]);
				motion_code(my - pmv[0][1]);
				w.put(dmv_codes[dy + 1]);
				pmv[0][0] = pmv[1][0] = mx;
				pmv[0][1] = pmv[1][1] = my;
				return;
			}
		}
		// The first frame has only its own first field to refer to.
		if(kind == 0)
		{
			w.put("01");
			w.put(second_frame ? next() & 1 : 0, 1);
			int mx, my;
			pick(0, x, y, 16, &mx, &my);
			if(!inside(x, y, 16, mx, my)) mx = my = 0;
			vector(0, mx, my);
			pmv[1][0] = pmv[0][0];
			pmv[1][1] = pmv[0][1];
			return;
		}
		w.put("10");
		for(int r = 0; r < 2; r++)
		{
			int mx, my;
			pick(r, x, y + 8 * r, 8, &mx, &my);
			if(!inside(x, y + 8 * r, 8, mx, my)) mx = my = 0;
			w.put(second_frame ? next() & 1 : 0, 1);
			vector(r, mx, my);
		}
	}

	// Forward, backward or both, not coded.  A macroblock before a skipped
	// one is predicted 16x16, since the skipped one repeats its first
	// vector over the whole macroblock, which then stays inside too.
	void bidirectional_macroblock(int mb, int row)
	{
		static const char *types[] = { "10", "010", "0010" };
		int dirs = (int)(next() % 3);
		w.put(types[dirs]);
		int kind = skipped(mb + 1) ? 0 : (mb + row) % 2;
		w.put(kind ? "10" : "01");
		const int x = mb * 16, y = row * 16;
		for(int dir = 0; dir < 2; dir++)
		{
			if(dirs == (dir ? 2 : 1)) continue;
			pmv = pmvs[dir];
			for(int r = 0; r < 1 + kind; r++)
			{
				int h = kind ? 8 : 16, mx, my;
				pick(r, x, y + 8 * r, h, &mx, &my);
				if(!inside(x, y + 8 * r, h, mx, my)) mx = my = 0;
				w.put(next() & 1, 1);
				vector(r, mx, my);
			}
			if(!kind)
			{
				pmv[1][0] = pmv[0][0];
				pmv[1][1] = pmv[0][1];
			}
		}
	}

	bit_writer_t w;
	int dc_pred[3];
	// The vector predictors of each direction, and those of the direction
	// being written.
	int pmvs[2][2][2];
	int (*pmv)[2] = pmvs[0];
	uint32_t seed = 12345;
};

TEST(VideoFields, FieldPicturesMatchFfmpeg)
{
	const std::string path = dir() + "/fields.m2v";
	std::ofstream(path, std::ios::binary) << field_stream_t().make();
	auto theirs = ffmpeg_frames(path, field_stream_t::width, field_stream_t::height);
	ASSERT_EQ(theirs.size(), 3u);
	decode_t ours = decode(path);
	expect_frames(ours, theirs, identity(3), 50.0, "field pictures");
}

} // namespace
