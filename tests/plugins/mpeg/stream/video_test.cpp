// The video decoder against ffmpeg's decode of streams that ffmpeg encodes at
// test time.
#include "mpegstream_support.h"
#include "video.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

using mpeg_test::dir;

struct stream_case_t
{
	const char *name;
	// Encoder arguments after the input.
	const char *encode;
	const char *pix_fmt;
	int intra_only;
	int height = 288;
	size_t min_frames = 10;
};

#define SRC "-f lavfi -i testsrc2=size=352x288:rate=25:duration=1.6 "

const stream_case_t cases[] = {
	{ "mpeg1.m1v", SRC "-c:v mpeg1video -g 15 -bf 2 -q:v 4 -f mpeg1video", "yuv420p", 0 },
	{ "progressive.m2v", SRC "-c:v mpeg2video -g 15 -bf 2 -q:v 4 -f mpeg2video", "yuv420p", 0 },
	{ "chroma422.m2v", SRC "-pix_fmt yuv422p -c:v mpeg2video -g 12 -bf 2 -q:v 4 -f mpeg2video",
	  "yuv422p", 0 },
	{ "options.m2v",
	  SRC "-c:v mpeg2video -g 12 -bf 2 -q:v 3 -intra_vlc 1 -non_linear_quant 1 -qmax 28 "
		  "-alternate_scan 1 -dc 10 -f mpeg2video",
	  "yuv420p", 0 },
	{ "slices.m2v", SRC "-c:v mpeg2video -g 12 -bf 2 -q:v 4 -slices 18 -f mpeg2video", "yuv420p",
	  0 },
	{ "intra.m2v", SRC "-c:v mpeg2video -g 1 -q:v 2 -f mpeg2video", "yuv420p", 1 },
	{ "intra.m1v", SRC "-c:v mpeg1video -g 1 -q:v 2 -f mpeg1video", "yuv420p", 1 },
	// 257 macroblock rows, so 257 slices a picture and slice row extensions.
	{ "tall.m2v",
	  "-f lavfi -i testsrc2=size=352x4112:rate=25:duration=0.4 -c:v mpeg2video -g 6 -bf 2 -q:v 4 "
	  "-f mpeg2video",
	  "yuv420p", 0, 4112, 8 },
	// MPEG-1 taller than 2800 lines: its slices have no row extension.
	{ "tall.m1v",
	  "-f lavfi -i testsrc2=size=352x2832:rate=25:duration=0.4 -c:v mpeg1video -g 6 -bf 2 -q:v 4 "
	  "-f mpeg1video",
	  "yuv420p", 0, 2832, 8 },
	{ "program.mpg", SRC "-c:v mpeg2video -g 15 -bf 2 -q:v 4 -f vob", "yuv420p", 0 },
	// Interlaced frame pictures: field DCT, field prediction, and skipped B
	// macroblocks after field-predicted ones.
	{ "interlaced.m2v",
	  SRC "-c:v mpeg2video -g 15 -bf 2 -q:v 4 -flags +ildct+ilme -top 1 -f mpeg2video", "yuv420p",
	  0 },
};

std::string make(const stream_case_t &c)
{
	std::string path = dir() + "/" + c.name;
	std::string cmd = std::string(MPEG_FFMPEG) + c.encode + " '" + path + "'";
	EXPECT_EQ(testing_support::run_command(cmd), 0) << cmd;
	return path;
}

// ffmpeg's frames, planar, one string per frame.
std::vector<std::string> reference(const std::string &path, const char *pix_fmt, int w, int h)
{
	std::string raw = testing_support::command_output("ffmpeg -loglevel error -threads 1 -i '" +
													  path + "' -vsync passthrough -pix_fmt " +
													  pix_fmt + " -f rawvideo - 2>/dev/null");
	int chroma_h = strcmp(pix_fmt, "yuv420p") ? h : h / 2;
	size_t frame = (size_t)w * h + 2 * (size_t)(w / 2) * chroma_h;
	std::vector<std::string> frames;
	for(size_t at = 0; at + frame <= raw.size(); at += frame)
		frames.push_back(raw.substr(at, frame));
	return frames;
}

double psnr(const uint8_t *a, const uint8_t *b, int w, int h, int stride_a, int *max_diff)
{
	double sum = 0;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			int d = a[y * stride_a + x] - b[y * w + x];
			sum += d * d;
			*max_diff = std::max(*max_diff, std::abs(d));
		}
	if(sum == 0) return 99;
	return 10 * std::log10(255.0 * 255.0 * w * h / sum);
}

// The colour formula, written out from its coefficients.
void rgb_of(int y, int cb, int cr, uint8_t *out)
{
	auto clamp = [](int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); };
	int l = y * 65536;
	out[0] = clamp((l + (int)((cr - 128) * 89849.856)) >> 16);
	out[1] = clamp((l + (int)((cr - 128) * -45744.128) + (int)((cb - 128) * -22020.096)) >> 16);
	out[2] = clamp((l + (int)((cb - 128) * 113508.352)) >> 16);
}

struct decoded_t
{
	std::vector<std::vector<uint8_t>> rgb;
	std::vector<double> psnr;
	int max_diff = 0;
	int rgb_mismatch = 0;
	int rgb_max_diff = 0;
};

struct handle_t
{
	dorv_t *file;
	explicit handle_t(const std::string &path) : file(dorv_open(path.c_str())) {}
	~handle_t()
	{
		if(file) dorv_close(file);
	}
};

class VideoDecode : public ::testing::TestWithParam<stream_case_t>
{};

TEST_P(VideoDecode, MatchesFfmpegFrameByFrame)
{
	const stream_case_t &c = GetParam();
	std::string path = make(c);
	handle_t h(path);
	ASSERT_TRUE(h.file);
	ASSERT_EQ(dorv_video_streams(h.file), 1);
	int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
	ASSERT_EQ(w, 352);
	ASSERT_EQ(ht, c.height);
	auto ref = reference(path, c.pix_fmt, w, ht);
	ASSERT_GE(ref.size(), c.min_frames);
	bool chroma422 = !strcmp(c.pix_fmt, "yuv422p");
	int chroma_h = chroma422 ? ht : ht / 2;
	std::vector<uint8_t> rgb((size_t)w * ht * 3);
	std::vector<uint8_t *> rows(ht);
	for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	dorvvideo_t *v = h.file->vtrack[0]->video;
	ASSERT_TRUE(v);
	size_t frames = 0;
	double worst = 99;
	int max_diff = 0, rgb_max = 0;
	while(!dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0))
	{
		ASSERT_LT(frames, ref.size()) << "more frames than ffmpeg";
		const uint8_t *ry = (const uint8_t *)ref[frames].data();
		const uint8_t *rcb = ry + (size_t)w * ht, *rcr = rcb + (size_t)(w / 2) * chroma_h;
		int frame_diff = 0;
		double p = psnr(v->output_frame->y, ry, w, ht, v->coded_picture_width, &frame_diff);
		EXPECT_GE(p, 50.0) << c.name << " frame " << frames;
		worst = std::min(worst, p);
		max_diff = std::max(max_diff, frame_diff);
		for(int y = 0; y < ht; y++)
			for(int x = 0; x < w; x++)
			{
				int cy = chroma422 ? y : y / 2;
				const uint8_t *dec = v->output_frame->y;
				uint8_t own[3], theirs[3];
				rgb_of(dec[y * v->coded_picture_width + x],
					   v->output_frame->cb[(chroma422 ? y : y / 2) * v->chroma_width + x / 2],
					   v->output_frame->cr[(chroma422 ? y : y / 2) * v->chroma_width + x / 2], own);
				rgb_of(ry[y * w + x], rcb[cy * (w / 2) + x / 2], rcr[cy * (w / 2) + x / 2], theirs);
				const uint8_t *out = rows[y] + x * 3;
				ASSERT_EQ(0, memcmp(own, out, 3))
					<< c.name << " frame " << frames << " at " << x << "," << y;
				for(int k = 0; k < 3; k++)
					rgb_max = std::max(rgb_max, std::abs(out[k] - theirs[k]));
			}
		frames++;
	}
	EXPECT_EQ(frames, ref.size()) << c.name;
	EXPECT_EQ(dorv_video_length(h.file, 0) > 0, true);
	if(c.intra_only)
	{
		EXPECT_LE(max_diff, 2) << c.name;
		// Two luma steps and a chroma step through the colour terms.
		EXPECT_LE(rgb_max, 8) << c.name;
	}
	RecordProperty("worst_psnr", std::to_string(worst));
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoDecode, ::testing::ValuesIn(cases),
						 [](const ::testing::TestParamInfo<stream_case_t> &i) {
							 std::string n = i.param.name;
							 for(char &ch : n)
								 if(!isalnum((unsigned char)ch)) ch = '_';
							 return n;
						 });

} // namespace

namespace {

std::vector<std::vector<uint8_t>> straight_decode(const std::string &path, int cpus)
{
	handle_t h(path);
	std::vector<std::vector<uint8_t>> frames;
	if(!h.file) return frames;
	dorv_set_cpus(h.file, cpus);
	int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
	std::vector<uint8_t> rgb((size_t)w * ht * 3);
	std::vector<uint8_t *> rows(ht);
	for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	while(!dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0)) frames.push_back(rgb);
	return frames;
}

TEST(VideoSeek, FramesAfterSeeksEqualAStraightDecode)
{
	std::string path = make(cases[1]);
	auto straight = straight_decode(path, 1);
	ASSERT_GT(straight.size(), 30u);
	handle_t h(path);
	int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
	std::vector<uint8_t> rgb((size_t)w * ht * 3);
	std::vector<uint8_t *> rows(ht);
	for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	// Forwards near and far, backwards, to the start, to the last frame.
	const int targets[] = { 5, 7, 30, 2, 0, 0, 16, 39, 1, 20, 19 };
	for(int t : targets)
	{
		ASSERT_LT((size_t)t, straight.size());
		dorv_set_video_position(h.file, t, 0);
		ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0), 0) << t;
		EXPECT_TRUE(rgb == straight[t]) << "frame " << t;
		// The frame after it follows on.
		if((size_t)t + 1 < straight.size())
		{
			ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0), 0);
			EXPECT_TRUE(rgb == straight[t + 1]) << "frame " << t + 1;
		}
	}
}

TEST(VideoThreads, SliceWorkersGiveTheSamePictures)
{
	std::string path = make(cases[4]);
	auto one = straight_decode(path, 1);
	auto four = straight_decode(path, 4);
	ASSERT_GT(one.size(), 10u);
	EXPECT_TRUE(one == four);
}

// A stream cut short, with bits flipped, or with slices whose addresses lie
// outside the picture: whatever decodes, decodes without harm.
TEST(VideoDamage, DamagedStreamsDecodeWhatTheyCan)
{
	std::string path = make(cases[1]);
	std::ifstream in(path, std::ios::binary);
	std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	ASSERT_GT(good.size(), 1000u);
	std::vector<std::string> damaged;
	damaged.push_back(good.substr(0, good.size() / 2));
	damaged.push_back(good.substr(0, good.size() / 3 + 7));
	for(int seed = 1; seed <= 4; seed++)
	{
		std::string s = good;
		unsigned r = (unsigned)seed * 2654435761u;
		for(int k = 0; k < 200; k++)
		{
			r = r * 1103515245u + 12345u;
			size_t at = 40 + r % (s.size() - 40);
			s[at] = (char)(s[at] ^ (1 << (r >> 16) % 8));
		}
		damaged.push_back(s);
	}
	{
		// Every slice start code moved past the last macroblock row.
		std::string s = good;
		for(size_t i = 0; i + 3 < s.size(); i++)
			if(!s[i] && !s[i + 1] && s[i + 2] == 1 && (uint8_t)s[i + 3] >= 1 &&
			   (uint8_t)s[i + 3] <= 0xaf && (i & 1))
				s[i + 3] = (char)0xaf;
		damaged.push_back(s);
	}
	for(size_t k = 0; k < damaged.size(); k++)
	{
		std::string p = dir() + "/damaged" + std::to_string(k) + ".m2v";
		std::ofstream(p, std::ios::binary) << damaged[k];
		auto frames = straight_decode(p, k % 2 ? 3 : 1);
		EXPECT_LE(frames.size(), 60u) << k;
	}
}

} // namespace

namespace {

// Two elementary streams one after the other, the second with another chroma
// format or size: the stores follow each sequence, and the last picture is
// the second stream's last as ffmpeg decodes it alone.
struct joined_case_t
{
	const char *name;
	const char *first;
	const char *second;
	const char *second_pix_fmt;
	int second_w, second_h;
};

#define JOIN_SRC(size) "-f lavfi -i testsrc2=size=" size ":rate=25:duration=0.6 "

const joined_case_t joined_cases[] = {
	{ "mpeg1_then_422", JOIN_SRC("352x288") "-c:v mpeg1video -g 6 -bf 2 -f mpeg1video",
	  JOIN_SRC("352x288") "-pix_fmt yuv422p -c:v mpeg2video -g 6 -bf 2 -f mpeg2video", "yuv422p",
	  352, 288 },
	{ "422_then_mpeg1",
	  JOIN_SRC("352x288") "-pix_fmt yuv422p -c:v mpeg2video -g 6 -bf 2 -f mpeg2video",
	  JOIN_SRC("352x288") "-c:v mpeg1video -g 6 -bf 2 -f mpeg1video", "yuv420p", 352, 288 },
	{ "large_then_small", JOIN_SRC("352x288") "-c:v mpeg2video -g 6 -bf 2 -f mpeg2video",
	  JOIN_SRC("176x144") "-c:v mpeg2video -g 6 -bf 2 -f mpeg2video", "yuv420p", 176, 144 },
	{ "small_then_large_interlaced", JOIN_SRC("176x144") "-c:v mpeg1video -g 6 -f mpeg1video",
	  JOIN_SRC("352x576") "-pix_fmt yuv422p -c:v mpeg2video -g 6 -bf 2 -flags +ildct+ilme "
						  "-f mpeg2video",
	  "yuv422p", 352, 576 },
};

class VideoJoined : public ::testing::TestWithParam<joined_case_t>
{};

TEST_P(VideoJoined, StoresFollowEachSequence)
{
	const joined_case_t &c = GetParam();
	const std::string first = dir() + "/" + c.name + "_1.m2v",
					  second = dir() + "/" + c.name + "_2.m2v",
					  joined = dir() + "/" + c.name + ".m2v";
	ASSERT_EQ(testing_support::run_command(MPEG_FFMPEG + std::string(c.first) + " '" + first + "'"),
			  0);
	ASSERT_EQ(
		testing_support::run_command(MPEG_FFMPEG + std::string(c.second) + " '" + second + "'"), 0);
	testing_support::write_file(joined, testing_support::read_file(first) +
											testing_support::read_file(second));
	auto ref = reference(second, c.second_pix_fmt, c.second_w, c.second_h);
	ASSERT_GT(ref.size(), 5u);
	for(int cpus : { 1, 2 })
	{
		SCOPED_TRACE(cpus);
		handle_t h(joined);
		ASSERT_TRUE(h.file);
		dorv_set_cpus(h.file, cpus);
		const int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
		std::vector<uint8_t> rgb((size_t)w * ht * 3);
		std::vector<uint8_t *> rows(ht);
		for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
		dorvvideo_t *v = h.file->vtrack[0]->video;
		int frames = 0;
		std::vector<uint8_t> last;
		// Scaled reads as well as straight ones.
		while(!dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, frames % 3 ? w : w / 2, ht, 3, 0))
		{
			frames++;
			ASSERT_TRUE(v->output_frame);
			last.clear();
			for(int y = 0; y < v->vertical_size; y++)
				last.insert(last.end(), v->output_frame->y + (size_t)y * v->coded_picture_width,
							v->output_frame->y + (size_t)y * v->coded_picture_width +
								v->horizontal_size);
		}
		EXPECT_GT(frames, (int)ref.size());
		ASSERT_EQ(v->horizontal_size, c.second_w);
		ASSERT_EQ(last.size(), (size_t)c.second_w * c.second_h);
		int diff = 0;
		EXPECT_GE(psnr(last.data(), (const uint8_t *)ref.back().data(), c.second_w, c.second_h,
					   c.second_w, &diff),
				  50.0);
	}
}

INSTANTIATE_TEST_SUITE_P(Streams, VideoJoined, ::testing::ValuesIn(joined_cases),
						 [](const ::testing::TestParamInfo<joined_case_t> &i) {
							 return std::string(i.param.name);
						 });

} // namespace

namespace {

// The frame-rate code of every sequence header set to each code in turn.
TEST(VideoHeaders, FrameRateCodes)
{
	const std::string good = testing_support::read_file(mpeg_test::fixture("v.m1v"));
	ASSERT_GT(good.size(), 1000u);
	const struct
	{
		int code;
		float rate;
	} rates[] = { { 1, 24000.0f / 1001 },
				  { 3, 25 },
				  { 8, 60 },
				  { 9, 1 },
				  { 10, 5 },
				  { 11, 10 },
				  { 12, 12 },
				  { 13, 15 },
				  { 0, 0 },
				  { 14, 0 },
				  { 15, 0 } };
	for(const auto &r : rates)
	{
		std::string s = good;
		for(size_t i = 0; i + 8 <= s.size(); i++)
			if(!s[i] && !s[i + 1] && s[i + 2] == 1 && (uint8_t)s[i + 3] == 0xb3)
				s[i + 7] = (char)(((uint8_t)s[i + 7] & 0xf0) | r.code);
		const std::string path = dir() + "/rate" + std::to_string(r.code) + ".m1v";
		testing_support::write_file(path, s);
		handle_t h(path);
		ASSERT_TRUE(h.file) << r.code;
		EXPECT_FLOAT_EQ(dorv_frame_rate(h.file, 0), r.rate) << r.code;
	}
}

} // namespace

namespace {

// Bits of a unit in memory, most significant first.
struct bit_cursor_t
{
	const std::string &data;
	size_t pos = 0;
	uint32_t get(int n)
	{
		uint32_t v = 0;
		for(int i = 0; i < n; i++, pos++)
		{
			const size_t byte = pos >> 3;
			v = v << 1 | (byte < data.size() ? ((uint8_t)data[byte] >> (7 - (pos & 7))) & 1 : 0);
		}
		return v;
	}
};

struct bit_writer_t
{
	std::string out;
	int used = 8;
	void put(uint32_t v, int n)
	{
		for(int i = n - 1; i >= 0; i--)
		{
			if(used == 8)
			{
				out += '\0';
				used = 0;
			}
			out.back() = (char)((uint8_t)out.back() | ((v >> i) & 1) << (7 - used));
			used++;
		}
	}
};

// The stream with the matrices of its sequence headers moved into a quant
// matrix extension after each picture coding extension, which loads the
// intra and non-intra matrices of both luma and chroma.
std::string matrices_by_extension(const std::string &s)
{
	std::string out;
	std::string extension;
	size_t at = 0;
	auto next_code = [&](size_t from) {
		for(size_t i = from; i + 3 < s.size(); i++)
			if(!s[i] && !s[i + 1] && s[i + 2] == 1) return i;
		return s.size();
	};
	at = next_code(0);
	out = s.substr(0, at);
	while(at < s.size())
	{
		const size_t end = next_code(at + 4);
		const uint8_t code = (uint8_t)s[at + 3];
		std::string unit = s.substr(at + 4, end - at - 4);
		if(code == 0xb3)
		{
			bit_cursor_t in{ unit };
			bit_writer_t head, ext;
			head.put(in.get(31), 31);
			head.put(in.get(31), 31);
			ext.put(3, 4);
			for(int m = 0; m < 2; m++)
			{
				const uint32_t load = in.get(1);
				ext.put(load, 1);
				if(load)
					for(int i = 0; i < 64; i++) ext.put(in.get(8), 8);
			}
			ext.put(0, 2);
			head.put(0, 2);
			unit = head.out;
			extension = std::string("\0\0\1\xb5", 4) + ext.out;
		}
		out += s.substr(at, 4) + unit;
		if(code == 0xb5 && !unit.empty() && (uint8_t)unit[0] >> 4 == 8) out += extension;
		at = end;
	}
	return out;
}

double plane_psnr(const uint8_t *a, int stride, const uint8_t *b, int w, int h)
{
	int unused = 0;
	return psnr(a, b, w, h, stride, &unused);
}

TEST(VideoMatrices, QuantMatrixExtensionLoadsChromaAsWell)
{
	std::string matrix_intra, matrix_inter;
	for(int i = 0; i < 64; i++)
	{
		matrix_intra += (i ? "," : "") + std::to_string(8 + i);
		matrix_inter += (i ? "," : "") + std::to_string(16 + (i % 8) * 3 + (i / 8) * 2);
	}
	const std::string original = dir() + "/matrices_header.m2v",
					  patched = dir() + "/matrices_extension.m2v";
	ASSERT_EQ(testing_support::run_command(MPEG_FFMPEG SRC
										   "-c:v mpeg2video -g 6 -bf 2 -q:v 4 -intra_matrix " +
										   matrix_intra + " -inter_matrix " + matrix_inter +
										   " -f mpeg2video '" + original + "'"),
			  0);
	const std::string bytes = testing_support::read_file(original);
	testing_support::write_file(patched, matrices_by_extension(bytes));
	const int w = 352, ht = 288;
	auto ref = reference(patched, "yuv420p", w, ht);
	// ffmpeg reads the moved matrices as it read them in the header.
	ASSERT_GT(ref.size(), 20u);
	EXPECT_TRUE(ref == reference(original, "yuv420p", w, ht));
	handle_t h(patched);
	ASSERT_TRUE(h.file);
	std::vector<uint8_t> rgb((size_t)w * ht * 3);
	std::vector<uint8_t *> rows(ht);
	for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	dorvvideo_t *v = h.file->vtrack[0]->video;
	size_t frames = 0;
	while(!dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0))
	{
		ASSERT_LT(frames, ref.size());
		const uint8_t *ry = (const uint8_t *)ref[frames].data();
		const uint8_t *rcb = ry + w * ht, *rcr = rcb + (w / 2) * (ht / 2);
		EXPECT_GE(plane_psnr(v->output_frame->y, v->coded_picture_width, ry, w, ht), 50.0)
			<< frames;
		EXPECT_GE(plane_psnr(v->output_frame->cb, v->chroma_width, rcb, w / 2, ht / 2), 50.0)
			<< frames;
		EXPECT_GE(plane_psnr(v->output_frame->cr, v->chroma_width, rcr, w / 2, ht / 2), 50.0)
			<< frames;
		frames++;
	}
	EXPECT_EQ(frames, ref.size());
}

} // namespace

namespace {

// A macroblock of eight blocks is told of once per decoder, with its size.
TEST(VideoHeaders, ClearBlockLineForOtherThanSixBlocks)
{
	const std::string path = dir() + "/clearblock422.m2v";
	ASSERT_EQ(testing_support::run_command(MPEG_FFMPEG SRC "-pix_fmt yuv422p -c:v mpeg2video "
														   "-g 6 -f mpeg2video '" +
										   path + "'"),
			  0);
	for(const char *name : { "clearblock422.m2v", "v.m2v" })
	{
		const std::string file = name == std::string("v.m2v") ? mpeg_test::fixture(name) : path;
		testing::internal::CaptureStdout();
		{
			auto frames = straight_decode(file, 2);
			EXPECT_GT(frames.size(), 10u);
		}
		const std::string told = testing::internal::GetCapturedStdout();
		EXPECT_EQ(told, file == path ? "dorvvideo_clearblock size = 8\n" : "") << name;
	}
}

} // namespace

namespace {

// The group of pictures header's time code, and a reserved extension told
// of with its identifier while decoding goes on.
TEST(VideoHeaders, GroupTimeCodeAndReservedExtension)
{
	const std::string good = testing_support::read_file(mpeg_test::fixture("v.m2v"));
	const int expected_frames = (int)straight_decode(mpeg_test::fixture("v.m2v"), 1).size();
	ASSERT_EQ(expected_frames, 50);
	{
		handle_t h(mpeg_test::fixture("v.m2v"));
		ASSERT_TRUE(h.file);
		dorvvideo_t *v = h.file->vtrack[0]->video;
		std::vector<uint8_t> rgb(352 * 288 * 3);
		std::vector<uint8_t *> rows(288);
		for(int y = 0; y < 288; y++) rows[y] = rgb.data() + (size_t)y * 352 * 3;
		// Twelve pictures a group at 25 a second: the last group's I picture
		// is picture 48, and the group begins with the two B pictures shown
		// before it, 1 s and 21 pictures in.
		while(!dorv_read_frame(h.file, rows.data(), 0, 0, 352, 288, 352, 288, 3, 0))
		{
		}
		EXPECT_EQ(v->gop_hours, 0);
		EXPECT_EQ(v->gop_minutes, 0);
		EXPECT_EQ(v->gop_seconds, 1);
		EXPECT_EQ(v->gop_pictures, 21);
	}
	// The first and last frame numbers by the first group's time code.
	const std::string coded = dir() + "/timecode.m2v";
	ASSERT_EQ(testing_support::run_command(MPEG_FFMPEG SRC "-c:v mpeg2video -g 12 -timecode "
														   "00:01:10:05 -f mpeg2video '" +
										   coded + "'"),
			  0);
	for(const auto &[path, first] : { std::pair<std::string, int>{ mpeg_test::fixture("v.m2v"), 0 },
									  std::pair<std::string, int>{ coded, (60 + 10) * 25 + 5 } })
	{
		handle_t h(path);
		ASSERT_TRUE(h.file);
		dorvvideo_t *v = h.file->vtrack[0]->video;
		EXPECT_EQ(v->first_frame, first) << path;
		EXPECT_EQ(v->last_frame, first + dorv_video_length(h.file, 0) - 1) << path;
	}
	// The last frame's number comes from the last group's time code, found
	// searching backward from the end, and the pictures after it: with that
	// time code moved to 10 s, the last of its four pictures is frame
	// 10 * 25 + 3, while the length stays the frames read.
	{
		const size_t last = good.rfind(std::string("\0\0\1\xb8", 4));
		ASSERT_NE(last, std::string::npos);
		std::string moved = good;
		uint32_t tc = 0;
		for(int k = 0; k < 4; k++) tc = tc << 8 | (uint8_t)moved[last + 4 + k];
		tc = (tc & 0x7f) | 1u << 19 | 10u << 13;
		for(int k = 0; k < 4; k++) moved[last + 4 + k] = (char)(tc >> (24 - 8 * k));
		const std::string moved_path = dir() + "/last_group_moved.m2v";
		testing_support::write_file(moved_path, moved);
		handle_t h(moved_path);
		ASSERT_TRUE(h.file);
		dorvvideo_t *v = h.file->vtrack[0]->video;
		EXPECT_EQ(v->first_frame, 0);
		EXPECT_EQ(v->last_frame, 10 * 25 + 3);
		EXPECT_EQ(dorv_video_length(h.file, 0), expected_frames);
	}
	// An extension of identifier 4 after the first sequence extension.
	const size_t at = good.find(std::string("\0\0\1\xb5", 4));
	ASSERT_NE(at, std::string::npos);
	const size_t next = good.find(std::string("\0\0\1", 3), at + 4);
	std::string patched =
		good.substr(0, next) + std::string("\0\0\1\xb5\x40\0", 6) + good.substr(next);
	const std::string path = dir() + "/reserved_extension.m2v";
	testing_support::write_file(path, patched);
	testing::internal::CaptureStderr();
	const size_t frames = straight_decode(path, 1).size();
	const std::string told = testing::internal::GetCapturedStderr();
	EXPECT_EQ(frames, (size_t)expected_frames);
	EXPECT_NE(told.find("dorvvideo_ext_user_data: reserved extension start code ID 4\n"),
			  std::string::npos)
		<< told;
}

} // namespace

namespace {

// A digest of each frame a straight decode gives, one thread.
std::vector<std::string> straight_digests(const std::string &path)
{
	std::vector<std::string> digests;
	for(const std::vector<uint8_t> &frame : straight_decode(path, 1))
		digests.push_back(std::string(frame.begin(), frame.end()));
	return digests;
}

class VideoReposition : public ::testing::TestWithParam<const char *>
{};

// Seeks far forward (to places not read yet), backward and near, in every
// kind of stream: each lands on the frame a straight decode gives, and a
// backward seek decodes from the group before its target, not from the
// start.
TEST_P(VideoReposition, SeeksLandOnTheStraightDecodesFrame)
{
	const std::string path = mpeg_test::fixture(GetParam());
	const std::vector<std::string> straight = straight_digests(path);
	const int n = (int)straight.size();
	ASSERT_GE(n, 50);
	handle_t h(path);
	ASSERT_TRUE(h.file);
	dorvvideo_t *v = h.file->vtrack[0]->video;
	const int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
	std::vector<uint8_t> rgb((size_t)w * ht * 3);
	std::vector<uint8_t *> rows(ht);
	for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
	auto frame = [&] { return std::string(rgb.begin(), rgb.end()); };
	const int targets[] = { n - 8, n / 2, n - 3, 20, 45, 2, n - 20, 31, 30, 0, n / 2 + 17 };
	for(int t : targets)
	{
		SCOPED_TRACE(t);
		const int64_t decoded = v->pictures_decoded;
		const int before = v->frame_number;
		dorv_set_video_position(h.file, t, 0);
		ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0), 0);
		EXPECT_TRUE(frame() == straight[t]);
		// Backward: no more than the group before the target is decoded
		// again (from the start it would be 30 pictures and more).
		if(t < before && t > 30)
		{
			EXPECT_LE(v->pictures_decoded - decoded, 16);
		}
		if(t + 1 < n)
		{
			ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0), 0);
			EXPECT_TRUE(frame() == straight[t + 1]);
		}
	}
}

// A skip decodes the I and P pictures it passes (later pictures predict
// from them) and leaves its B pictures undecoded, each shown for one frame
// only: none is still showing when the skip ends.  The frame after the skip
// is the straight decode's.
TEST(VideoSkip, BPicturesOfTheSkipAreNotDecoded)
{
	const std::string path = mpeg_test::fixture("v.m2v");
	const std::vector<std::string> straight = straight_digests(path);
	ASSERT_EQ(straight.size(), 50u);
	handle_t h(path);
	ASSERT_TRUE(h.file);
	dorvvideo_t *v = h.file->vtrack[0]->video;
	std::vector<uint8_t> rgb(352 * 288 * 3);
	std::vector<uint8_t *> rows(288);
	for(int y = 0; y < 288; y++) rows[y] = rgb.data() + (size_t)y * 352 * 3;
	ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, 352, 288, 352, 288, 3, 0), 0);
	const int64_t decoded = v->pictures_decoded;
	// Frames 1 to 30: I B B P B B ..., a third of them anchors.
	ASSERT_EQ(dorvvideo_skip_frames(v, 30), 0);
	EXPECT_EQ(v->frame_number, 31);
	EXPECT_EQ(v->skip_b_frames, 0);
	const int64_t anchors = v->pictures_decoded - decoded;
	EXPECT_GE(anchors, 9);
	EXPECT_LE(anchors, 12);
	ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, 352, 288, 352, 288, 3, 0), 0);
	EXPECT_TRUE(std::string(rgb.begin(), rgb.end()) == straight[31]);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoReposition,
						 ::testing::Values("ps1.mpg", "ps2.vob", "ts.ts", "v.m2v", "v.m1v",
										   "dvd/VIDEO_TS/VTS_01_0.IFO", "dvdsrc.mpg"),
						 [](const ::testing::TestParamInfo<const char *> &info) {
							 std::string name = info.param;
							 for(char &c : name)
								 if(!isalnum((unsigned char)c)) c = '_';
							 return name;
						 });

} // namespace

namespace {

// A multiplexed stream's length is the frames it holds, as ffprobe counts
// them and as many as read, not the time its pack clock runs.
TEST(VideoLength, MultiplexedStreamsCountTheirFrames)
{
	const std::string long_ps = dir() + "/long.mpg";
	ASSERT_EQ(testing_support::run_command(
				  MPEG_FFMPEG "-f lavfi -i testsrc2=size=64x48:rate=25:duration=120 -f lavfi -i "
							  "sine=r=44100:d=120 -c:v mpeg1video -c:a mp2 -f mpeg '" +
				  long_ps + "'"),
			  0);
	for(const std::string &path :
		{ long_ps, mpeg_test::fixture("ps1.mpg"), mpeg_test::fixture("ps2.vob"),
		  mpeg_test::fixture("ts.ts"), mpeg_test::fixture("clicks.vob") })
	{
		SCOPED_TRACE(path);
		const int probed =
			std::atoi(mpeg_test::ffprobe(path, "-count_frames -select_streams v -show_entries "
											   "stream=nb_read_frames")
						  .c_str());
		ASSERT_GT(probed, 0);
		handle_t h(path);
		ASSERT_TRUE(h.file);
		EXPECT_EQ(dorv_video_length(h.file, 0), probed);
		const int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
		std::vector<uint8_t> rgb((size_t)w * ht * 3);
		std::vector<uint8_t *> rows(ht);
		for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
		int frames = 0;
		while(!dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0)) frames++;
		EXPECT_EQ(frames, probed);
	}
}

} // namespace

namespace {

// The processor count changed between pictures: the pool is started anew
// each time and every picture is the one a single worker gives; pictures of
// more than 256 slices and more workers than slices included.
TEST(VideoThreads, ProcessorCountChangesBetweenPictures)
{
	for(const stream_case_t &c : { cases[4], cases[7] })
	{
		SCOPED_TRACE(c.name);
		const std::string path = make(c);
		const auto one = straight_decode(path, 1);
		ASSERT_GT(one.size(), 5u);
		handle_t h(path);
		ASSERT_TRUE(h.file);
		const int w = dorv_video_width(h.file, 0), ht = dorv_video_height(h.file, 0);
		std::vector<uint8_t> rgb((size_t)w * ht * 3);
		std::vector<uint8_t *> rows(ht);
		for(int y = 0; y < ht; y++) rows[y] = rgb.data() + (size_t)y * w * 3;
		const int counts[] = { 2, 3, 1, 8, 300, 4, 0, 2 };
		for(size_t f = 0; f < one.size(); f++)
		{
			dorv_set_cpus(h.file, counts[f % 8]);
			ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, w, ht, w, ht, 3, 0), 0);
			EXPECT_TRUE(rgb == one[f]) << f;
		}
	}
}

} // namespace

namespace {

// An MPEG-1 stream of D pictures, written here bit by bit: 32 x 16 (two
// macroblocks), each macroblock intra with DC terms only and an end of
// macroblock bit.  The first picture's first luma DC difference is +10, the
// second's -20, every other difference 0: the luma is 138, then 108, and the
// chroma 128, everywhere.
TEST(VideoPictures, DPicturesShowTheirDcTerms)
{
	bit_writer_t out;
	auto code = [&](int c) {
		if(out.used != 8) out.put(0, 8 - out.used);
		out.put(1, 24);
		out.put((uint32_t)c, 8);
	};
	code(0xb3);
	out.put(32, 12), out.put(16, 12), out.put(1, 4), out.put(3, 4);
	out.put(0x3ffff, 18), out.put(1, 1), out.put(16, 10), out.put(0, 1), out.put(0, 2);
	code(0xb8);
	out.put(0, 1 + 5 + 6), out.put(1, 1), out.put(0, 12), out.put(1, 1), out.put(0, 1);
	for(int picture = 0; picture < 2; picture++)
	{
		code(0x00);
		out.put((uint32_t)picture, 10), out.put(4, 3), out.put(0xffff, 16), out.put(0, 1);
		code(0x01);
		out.put(8, 5), out.put(0, 1);
		for(int mb = 0; mb < 2; mb++)
		{
			out.put(1, 1); // address increment 1
			out.put(1, 1); // intra
			for(int b = 0; b < 4; b++)
			{
				if(!mb && !b && !picture)
					out.put(6, 3), out.put(10, 4); // size 4, +10
				else if(!mb && !b)
					out.put(0xe, 4), out.put(11, 5); // size 5, -20
				else
					out.put(4, 3); // size 0
			}
			out.put(0, 2), out.put(0, 2); // chroma size 0
			out.put(1, 1);                // end of macroblock
		}
	}
	code(0xb7);
	const std::string path = dir() + "/d_pictures.m1v";
	testing_support::write_file(path, out.out);
	handle_t h(path);
	ASSERT_TRUE(h.file);
	dorvvideo_t *v = h.file->vtrack[0]->video;
	std::vector<uint8_t> rgb(32 * 16 * 3);
	std::vector<uint8_t *> rows(16);
	for(int y = 0; y < 16; y++) rows[y] = rgb.data() + y * 32 * 3;
	for(int luma : { 138, 108 })
	{
		SCOPED_TRACE(luma);
		ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, 32, 16, 32, 16, 3, 0), 0);
		for(int y = 0; y < 16; y++)
			for(int x = 0; x < 32; x++)
				ASSERT_EQ(v->output_frame->y[y * v->coded_picture_width + x], luma)
					<< x << "," << y;
		for(int i = 0; i < 16 * 8; i++)
		{
			ASSERT_EQ(v->output_frame->cb[i], 128);
			ASSERT_EQ(v->output_frame->cr[i], 128);
		}
		EXPECT_EQ(rgb[0], luma);
	}
	EXPECT_NE(dorv_read_frame(h.file, rows.data(), 0, 0, 32, 16, 32, 16, 3, 0), 0);
}

// A 4:4:4 MPEG-2 stream, written here bit by bit (no encoder at hand makes
// one): 32 x 32, two I pictures of intra macroblocks whose blocks hold DC
// terms alone, a different level in every block.  ffmpeg's decode of it and
// the levels written judge the block places (Cb in blocks 4, 6, 8 and 10:
// top left, bottom left, top right, bottom right; Cr likewise in 5, 7, 9
// and 11), and the RGB rows follow the colour formula with a chroma sample
// for every pixel.
struct stream444_t
{
	bit_writer_t out;
	// The level of every sample: [picture][plane Y, Cb, Cr][row][column].
	uint8_t level[2][3][32][32];

	void code(int c)
	{
		if(out.used != 8) out.put(0, 8 - out.used);
		out.put(1, 24);
		out.put((uint32_t)c, 8);
	}
	// A DC differential by its size's code (tables B-12 and B-13).
	void dc(int chroma, int diff)
	{
		static const char *const luma_sizes[] = { "100",  "00",    "01",     "101",    "110",
												  "1110", "11110", "111110", "1111110" };
		static const char *const chroma_sizes[] = { "00",    "01",     "10",      "110",     "1110",
													"11110", "111110", "1111110", "11111110" };
		int size = 0;
		while((1 << size) <= std::abs(diff)) size++;
		for(const char *c = (chroma ? chroma_sizes : luma_sizes)[size]; *c; c++)
			out.put(*c == '1', 1);
		if(size) out.put((uint32_t)(diff < 0 ? diff + (1 << size) - 1 : diff), size);
	}
	stream444_t()
	{
		code(0xb3);
		out.put(32, 12), out.put(32, 12), out.put(1, 4), out.put(3, 4);
		out.put(0x3ffff, 18), out.put(1, 1), out.put(16, 10), out.put(0, 1), out.put(0, 2);
		code(0xb5);
		// Sequence extension: 4:2:2 profile, progressive, chroma format 3,
		// low delay.
		out.put(1, 4), out.put(0x85, 8), out.put(1, 1), out.put(3, 2), out.put(0, 4);
		out.put(0, 12), out.put(1, 1), out.put(0, 8), out.put(1, 1), out.put(0, 7);
		code(0xb8);
		out.put(0, 1 + 5 + 6), out.put(1, 1), out.put(0, 12), out.put(1, 1), out.put(0, 1);
		for(int picture = 0; picture < 2; picture++)
		{
			code(0x00);
			out.put((uint32_t)picture, 10), out.put(1, 3), out.put(0xffff, 16), out.put(0, 1);
			code(0xb5);
			// Picture coding extension: no vectors, DC precision 8 bits, frame
			// picture, frame DCT, progressive frame.
			out.put(8, 4), out.put(0xffff, 16), out.put(0, 2), out.put(3, 2);
			out.put(0, 1), out.put(1, 1), out.put(0, 5), out.put(0, 1), out.put(1, 1);
			out.put(0, 1);
			for(int row = 0; row < 2; row++)
			{
				code(row + 1);
				out.put(8, 5), out.put(0, 1);
				// The DC predictors start at 128 in every slice.
				int predictor[3] = { 128, 128, 128 };
				for(int column = 0; column < 2; column++)
				{
					out.put(1, 1); // address increment 1
					out.put(1, 1); // intra
					const int m = row * 2 + column;
					for(int b = 0; b < 12; b++)
					{
						const int plane = b < 4 ? 0 : 1 + (b & 1);
						int target, x0, y0;
						if(b < 4)
						{
							target = 40 + 40 * b + 10 * m + 5 * picture;
							x0 = 8 * (b & 1), y0 = 8 * (b >> 1);
						}
						else
						{
							const int k = (b - 4) >> 1;
							target = plane == 1 ? 60 + 30 * k + 5 * m + 10 * picture
												: 200 - 30 * k - 5 * m - 10 * picture;
							// As the standard places them.
							x0 = b & 8, y0 = 8 * ((b >> 1) & 1);
						}
						dc(plane, target - predictor[plane]);
						predictor[plane] = target;
						out.put(2, 2); // end of block
						for(int y = 0; y < 8; y++)
							for(int x = 0; x < 8; x++)
								level[picture][plane][row * 16 + y0 + y][column * 16 + x0 + x] =
									(uint8_t)target;
					}
				}
			}
		}
		code(0xb7);
	}
};

TEST(VideoPictures, Chroma444BlocksAndColour)
{
	stream444_t stream;
	const std::string path = dir() + "/chroma444.m2v";
	testing_support::write_file(path, stream.out.out);
	// ffmpeg's decode, planar 4:4:4.
	const std::string theirs =
		testing_support::command_output("ffmpeg -loglevel error -threads 1 -i '" + path +
										"' -pix_fmt yuv444p -f rawvideo - 2>/dev/null");
	ASSERT_EQ(theirs.size(), 2u * 3 * 32 * 32);
	handle_t h(path);
	ASSERT_TRUE(h.file);
	dorvvideo_t *v = h.file->vtrack[0]->video;
	EXPECT_EQ(v->chroma_format, 3);
	EXPECT_EQ(v->blocks_per_macroblock, 12);
	EXPECT_EQ(v->chroma_width, 32);
	std::vector<uint8_t> rgb(32 * 32 * 3, 0xee);
	std::vector<uint8_t *> rows(32);
	for(int y = 0; y < 32; y++) rows[y] = rgb.data() + y * 32 * 3;
	for(int picture = 0; picture < 2; picture++)
	{
		SCOPED_TRACE(picture);
		ASSERT_EQ(dorv_read_frame(h.file, rows.data(), 0, 0, 32, 32, 32, 32, 3, 0), 0);
		const uint8_t *planes[3] = { v->output_frame->y, v->output_frame->cb, v->output_frame->cr };
		for(int p = 0; p < 3; p++)
			for(int y = 0; y < 32; y++)
				for(int x = 0; x < 32; x++)
				{
					const int own = planes[p][y * 32 + x];
					const int ffmpeg =
						(uint8_t)theirs[((size_t)picture * 3 + p) * 32 * 32 + y * 32 + x];
					ASSERT_LE(std::abs(own - ffmpeg), 1)
						<< "plane " << p << " at " << x << "," << y;
					ASSERT_LE(std::abs(own - stream.level[picture][p][y][x]), 1)
						<< "plane " << p << " at " << x << "," << y;
				}
		for(int y = 0; y < 32; y++)
			for(int x = 0; x < 32; x++)
			{
				uint8_t expected[3];
				rgb_of(planes[0][y * 32 + x], planes[1][y * 32 + x], planes[2][y * 32 + x],
					   expected);
				ASSERT_EQ(0, memcmp(expected, rows[y] + x * 3, 3)) << x << "," << y;
			}
	}
	EXPECT_NE(dorv_read_frame(h.file, rows.data(), 0, 0, 32, 32, 32, 32, 3, 0), 0);
}

} // namespace
