// MOV files through the file layer: files of ffmpeg read, files written here
// judged by ffmpeg and ffprobe, audio beside video, the parallel motion-JPEG
// writer, failing targets and damaged frames.
//
// Bound: pictures decoded here are within 28 dB PSNR of ffmpeg's decode of
// the same file (lossless codes must match exactly), and pictures written
// here are decoded by ffmpeg within the same bound of what was written.
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/filemov.h"
#include "media/mov/quicktime.h"
#include "media_support.h"
#include "render/pluginhost/pluginbuffer.h"
#include "tests/media/mov/video_helpers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace video_test;

namespace {

// Chroma subsampling of the test picture alone costs about 30 dB; a picture
// one pixel out of place falls below 20 dB.
constexpr double min_psnr = 28;

std::unique_ptr<Asset> new_asset(const std::string &path)
{
	return std::make_unique<Asset>(path.c_str());
}

// The asset of a video file to write.
std::unique_ptr<Asset> video_asset(const std::string &path, const char *compression, int w, int h)
{
	// The defaults describe a silent movie of one layer at 25 frames a second. Tests that want
	// sound turn audio_data on and fill in channels, rate, bits and signedness before they open
	// the file. The 25 comes back as "25/1" in the stream summaries that ffmpeg gives, so changing
	// it breaks those comparisons.
	auto asset = new_asset(path);
	asset->format = FILE_MOV;
	asset->video_data = 1;
	asset->audio_data = 0;
	asset->layers = 1;
	asset->width = w;
	asset->height = h;
	asset->frame_rate = 25;
	asset->quality = 80;
	// The code is copied with its padding, so "raw " and "png " keep their trailing space. Later
	// checks compare the whole string, space included.
	strcpy(asset->compression, compression);
	return asset;
}

// Frames of packed RGB (or RGBA) bytes as VFrames of the given model.
std::vector<std::unique_ptr<VFrame>> make_frames(const Bytes &pixels, int w, int h, int count,
												 int bytes, int model)
{
	// The caller must supply at least count pictures of w * h * bytes, laid end to end without row
	// padding. Nothing is checked here, so the tests compare the size of the source or take it
	// from a helper that made the same number of frames.
	std::vector<std::unique_ptr<VFrame>> frames;
	for(int f = 0; f < count; f++)
	{
		auto frame = std::make_unique<VFrame>(nullptr, w, h, model, -1);
		for(int y = 0; y < h; y++)
			for(int x = 0; x < w; x++)
			{
				// Rows of successive pictures are counted as one long column. For a 64x48 RGB
				// source, pixel 5 of row 2 in frame 1 is ((48 + 2) * 64 + 5) * 3 = 9615. The cast
				// to size_t comes first so that the whole product is worked out in that type and
				// not in int.
				const unsigned char *p = pixels.data() + (((size_t)f * h + y) * w + x) * bytes;
				unsigned char *out = frame->get_rows()[y] + x * (model == VFRAME_RAW ? 3 : 4);
				out[0] = p[0];
				out[1] = p[1];
				out[2] = p[2];
				// A source without alpha becomes opaque, while an RGBA source passes its own value
				// through. VFRAME_RAW has no fourth byte, so writing one there would run into the
				// next pixel.
				if(model == VFRAME_VPIXEL) out[3] = bytes == 4 ? p[3] : 255;
			}
		frames.push_back(std::move(frame));
	}
	return frames;
}

// Hands frames first to first + count - 1 to the file as a single batch of a single layer, and
// returns the result of write_frames, where 0 means success. The pointers are borrowed: the vector
// of the caller still owns the frames, and the range must lie inside it.
int write_all(File &file, std::vector<std::unique_ptr<VFrame>> &frames, int first, int count)
{
	std::vector<VFrame *> layer;
	for(int i = first; i < first + count; i++) layer.push_back(frames[i].get());
	VFrame **layers[] = { layer.data() };
	return file.write_frames(layers, nullptr, count, 0, 0);
}

// Every frame of the open file read through the file layer as packed bytes
// (3 a pixel, or 4 with alpha).
Bytes read_all(File &file, Asset &asset, bool with_alpha = false, bool raw_frames = false)
{
	// The size is taken from the asset, which the open has filled in, so the file must be open
	// before this is called.
	const int w = asset.width, h = asset.height;
	// Asking for the length at the asset's own rate makes position f below mean stored frame f,
	// with no conversion between rates.
	const long frames = file.get_video_length(asset.frame_rate);
	Bytes out;
	for(long f = 0; f < frames; f++)
	{
		file.set_video_position(f, asset.frame_rate);
		const int model = raw_frames ? VFRAME_RAW : VFRAME_VPIXEL;
		VFrame frame(nullptr, w, h, model, -1);
		int result =
			raw_frames ? file.read_raw_frame(&frame, nullptr, 0)
					   : file.read_frame(&frame, nullptr, 0, 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0);
		// One failed read discards the frames gathered before it. Callers then see an empty
		// result, which differs from the non-empty picture they compare with, so a failure cannot
		// pass as a shorter movie.
		if(result) return {};
		for(int y = 0; y < h; y++)
			for(int x = 0; x < w; x++)
			{
				const unsigned char *p = frame.get_rows()[y] + x * (raw_frames ? 3 : 4);
				// Alpha may be asked for with VFRAME_VPIXEL reads alone. A raw frame has three
				// bytes a pixel, so with_alpha and raw_frames must not be set together.
				out.insert(out.end(), p, p + (with_alpha ? 4 : 3));
			}
	}
	return out;
}

std::string temp_dir() { return testing_support::make_temp_dir("filemov"); }

std::string lavfi(int w, int h) { return lavfi_source(w, h); }

} // namespace

// ---------------------------------------------------------------- files of ffmpeg

struct FfmpegCase
{
	// Becomes the suffix of the test name, and also selects behaviour: the case called "dvvideo"
	// is excused from the 25 frames a second check.
	const char *name;
	int width, height;
	std::string options;
	// What the asset must say after the open, padding included. It is the file layer's name for
	// the codec and need not equal the name ffmpeg uses.
	const char *compression;
	// Bits a pixel as the format reports them. The value 24 also turns on the comparison of the
	// raw-frame path.
	int depth;
	bool lossless;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const FfmpegCase &c, std::ostream *os) { *os << c.name; }

class FfmpegFiles : public testing::TestWithParam<FfmpegCase>
{};

TEST_P(FfmpegFiles, OpenThroughTheFileLayerAndDecodeLikeFfmpeg)
{
	const FfmpegCase &c = GetParam();
	std::string dir = temp_dir();
	std::string path = dir + "/in.mov";
	// The four frames asked for here are the four that get_video_length must report below.
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(c.width, c.height) + " -frames:v 4 " + c.options +
					" " + shell_quote(path)));

	// The asset goes in with nothing but its path set by the test, so the format, size, codec and
	// rate checked below have to come from the file itself.
	auto asset = new_asset(path);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	EXPECT_EQ(asset->format, FILE_MOV);
	EXPECT_EQ(asset->video_data, 1);
	EXPECT_EQ(asset->layers, 1);
	EXPECT_EQ(asset->width, c.width);
	EXPECT_EQ(asset->height, c.height);
	EXPECT_STREQ(asset->compression, c.compression);
	EXPECT_EQ(file.get_video_length(asset->frame_rate), 4);
	// The DV case is encoded at 30000/1001 frames a second, so the rate of 25 does not apply to
	// it.
	if(std::string(c.name) != "dvvideo")
	{
		EXPECT_FLOAT_EQ(asset->frame_rate, 25);
	}
	auto *mov = static_cast<FileMOV *>(file.format);
	EXPECT_EQ(mov->depth, c.depth);

	Bytes expected = ffmpeg_decode(path, "rgb24");
	ASSERT_FALSE(expected.empty());
	Bytes ours = read_all(file, *asset);
	// A lossless codec leaves no room for rounding, so the bytes must be identical. For the others
	// both decoders may round differently, and the PSNR bound applies.
	if(c.lossless)
		EXPECT_EQ(ours, expected);
	else
		EXPECT_GE(psnr(ours, expected), min_psnr);
	// The raw-frame path gives the same pictures.
	if(c.depth == 24)
	{
		EXPECT_EQ(mov->read_raw_frame_possible(), 1);
		// The two paths must agree exactly even for lossy codecs. Both start from the same stored
		// bytes, so a difference would come from the way the picture is delivered and not from the
		// compression.
		EXPECT_EQ(read_all(file, *asset, false, true), ours);
	}
}

// The raw case is 62 pixels wide so that an RGB row takes 186 bytes, which is not a multiple of
// four. A reader that gets the row length wrong then shears the picture. The yuv2 and yuv4 cases
// are scaled to full range before they are stored, and DV has a fixed picture size, hence 720x480.
const FfmpegCase ffmpeg_cases[] = {
	{ "mjpeg", 64, 48, "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", "jpeg", 24, false },
	{ "png", 64, 48, "-c:v png -pix_fmt rgb24", "png ", 24, true },
	{ "rawvideo", 62, 36, "-c:v rawvideo -pix_fmt rgb24", "raw ", 24, true },
	{ "yuv2", 64, 48, "-vf scale=out_range=full -c:v rawvideo -pix_fmt yuyv422 -tag:v yuv2", "yuv2",
	  24, false },
	{ "yuv4", 64, 48, "-vf scale=out_range=full -c:v yuv4", "yuv4", 24, false },
	{ "dvvideo", 720, 480, "-vf scale=720:480 -c:v dvvideo -pix_fmt yuv411p -r 30000/1001", "dvc ",
	  24, false },
};

INSTANTIATE_TEST_SUITE_P(FileMOV, FfmpegFiles, testing::ValuesIn(ffmpeg_cases),
						 [](const testing::TestParamInfo<FfmpegCase> &info) {
							 // GoogleTest accepts only letters, digits and underscores in these
							 // names, and they must differ from one another, so new rows need a
							 // name that fits.
							 return std::string(info.param.name);
						 });

TEST(FileMOV, FfmpegPlanesInYv12)
{
	// ffmpeg cannot put planar 4:2:0 into a movie: its planes are stored
	// under the code here, and its own picture of them is the judge.
	const int w = 64, h = 48, frames = 2;
	std::string dir = temp_dir();
	std::string planes_path = dir + "/planes.yuv";
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(w, h) +
					" -frames:v 2 -vf scale=out_range=full "
					"-pix_fmt yuv420p -f rawvideo " +
					shell_quote(planes_path)));
	Bytes planes = read_bytes(planes_path);
	// A full plane of luma and two quarter planes of chroma: for 64x48 that is 3072 + 768 + 768 =
	// 4608 bytes a frame.
	const size_t frame_bytes = (size_t)w * h * 3 / 2;
	// The slicing below relies on this size, since it takes iterators at multiples of 4608 up to
	// 9216. The frame count is also written out in the ffmpeg command above, and a mismatch
	// between the two stops here.
	ASSERT_EQ(planes.size(), frame_bytes * frames);
	// The same planes are turned into RGB by ffmpeg, with both ranges named as full because the
	// planes were made that way. Leaving in_range out could stretch the levels and spoil the
	// comparison. The 64x48 in the command has to follow w and h.
	ASSERT_TRUE(run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -i " +
					shell_quote(planes_path) +
					" -vf scale=in_range=full:out_range=full -pix_fmt rgb24 -f rawvideo " +
					shell_quote(dir + "/planes.rgb")));
	Bytes expected = read_bytes(dir + "/planes.rgb");

	std::string path = dir + "/yv12.mov";
	std::vector<Bytes> samples;
	for(int f = 0; f < frames; f++)
		samples.emplace_back(planes.begin() + f * frame_bytes,
							 planes.begin() + (f + 1) * frame_bytes);
	ASSERT_TRUE(write_samples(path, "yv12", w, h, samples));
	auto asset = new_asset(path);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	EXPECT_STREQ(asset->compression, "yv12");
	EXPECT_GE(psnr(read_all(file, *asset), expected), min_psnr);
}

TEST(FileMOV, FfmpegRgbaKeepsItsAlpha)
{
	const int w = 32, h = 24;
	std::string dir = temp_dir();
	std::string path = dir + "/rgba.mov";
	// Alpha rises by 8 a column, from 0 to 31 * 8 = 248, so it fits a byte and differs between
	// columns. A lost, constant or shifted alpha therefore shows. The backslashes keep the commas
	// inside the geq expressions from being read as the start of another filter.
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(w, h) +
					" -frames:v 2 -vf \"format=rgba,geq=r=r(X\\,Y):g=g(X\\,Y):"
					"b=b(X\\,Y):a=X*8\" -c:v png -pix_fmt rgba " +
					shell_quote(path)));
	auto asset = new_asset(path);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	EXPECT_STREQ(asset->compression, "PNG ALPHA");
	// Raw frames carry no alpha, so the format does not offer them for this file. Asking for one
	// still works, as the last check of this test shows.
	EXPECT_EQ(file.format->read_raw_frame_possible(), 0);
	Bytes expected = ffmpeg_decode(path, "rgba");
	EXPECT_EQ(read_all(file, *asset, true), expected);
	// Raw frames come from the format's own frame, without the alpha.
	Bytes rgb;
	for(size_t i = 0; i + 4 <= expected.size(); i += 4)
		rgb.insert(rgb.end(), &expected[i], &expected[i + 3]);
	EXPECT_EQ(read_all(file, *asset, false, true), rgb);
}

// ---------------------------------------------------------------- files written here

struct WriteCase
{
	// The name the asset uses, which may say more than the stored code: "RGB ALPHA" and "raw " are
	// both written with the tag "raw ".
	const char *compression;
	const char *tag;
	int width, height;
	bool lossless;
	// Bytes a pixel of the source, 3 or 4. With 4 the source and the picture judged by ffmpeg are
	// RGBA, and alpha is compared too.
	int bytes;
};

// The quotes make the trailing space of codes such as "raw " visible in a failure message.
void PrintTo(const WriteCase &c, std::ostream *os) { *os << '"' << c.compression << '"'; }

class WrittenFiles : public testing::TestWithParam<WriteCase>
{};

TEST_P(WrittenFiles, FfmpegReadsWhatWasWritten)
{
	const WriteCase &c = GetParam();
	const int frames = 3;
	std::string dir = temp_dir();
	std::string path = dir + "/out.mov";
	Bytes source = ffmpeg_picture(dir, c.width, c.height, frames, c.bytes == 4 ? "rgba" : "rgb24");
	// make_frames reads this many bytes without a check of its own, so a short source has to stop
	// the test here.
	ASSERT_EQ(source.size(), (size_t)c.width * c.height * c.bytes * frames);

	for(int model : { VFRAME_VPIXEL, VFRAME_RAW })
	{
		// A raw frame has nowhere to put alpha, so the four-byte cases run with VFRAME_VPIXEL
		// alone.
		if(c.bytes == 4 && model == VFRAME_RAW) continue;
		SCOPED_TRACE(model);
		{
			auto asset = video_asset(path, c.compression, c.width, c.height);
			File file;
			// The number of processors is set before the open, as in the other tests that write
			// with several.
			file.set_processors(2);
			ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
			auto written = make_frames(source, c.width, c.height, frames, c.bytes, model);
			// Three frames go in as a batch of two and a batch of one, so the second call has to
			// carry on where the first one ended.
			ASSERT_EQ(write_all(file, written, 0, 2), 0);
			ASSERT_EQ(write_all(file, written, 2, 1), 0);
			ASSERT_EQ(file.close_file(), 0);
		}
		// The tag keeps its padding, so the first case expects "raw  62x36 25/1 3" with two
		// spaces: one from the tag and one as separator. The fields are tag, size, rate and number
		// of frames.
		EXPECT_EQ(ffmpeg_stream_summary(path), std::string(c.tag) + " " + std::to_string(c.width) +
												   "x" + std::to_string(c.height) + " 25/1 3");
		Bytes judged = ffmpeg_decode(path, c.bytes == 4 ? "rgba" : "rgb24");
		if(c.lossless)
			EXPECT_EQ(judged, source);
		else
			EXPECT_GE(psnr(judged, source), min_psnr);

		// And back through the file layer.
		auto asset = new_asset(path);
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
		// This asset was given just a path, so the name has to be worked out from the movie. The
		// tag is not enough for that, because the kinds with and without alpha share it.
		EXPECT_STREQ(asset->compression, c.compression);
		Bytes ours = read_all(file, *asset, c.bytes == 4);
		if(c.lossless)
			EXPECT_EQ(ours, source);
		else
			EXPECT_GE(psnr(ours, source), min_psnr);
	}
}

const WriteCase write_cases[] = {
	{ "raw ", "raw ", 62, 36, true, 3 },  { "RGB ALPHA", "raw ", 32, 24, true, 4 },
	{ "png ", "png ", 64, 48, true, 3 },  { "PNG ALPHA", "png ", 32, 24, true, 4 },
	{ "yuv2", "yuv2", 64, 48, false, 3 }, { "yuv4", "yuv4", 64, 48, false, 3 },
	{ "jpeg", "jpeg", 64, 48, false, 3 }, { "mjpa", "mjpa", 64, 48, false, 3 },
};

INSTANTIATE_TEST_SUITE_P(FileMOV, WrittenFiles, testing::ValuesIn(write_cases),
						 [](const testing::TestParamInfo<WriteCase> &info) {
							 // Spaces are not allowed in test names, so "raw " becomes "raw_" and
							 // "RGB ALPHA" becomes "RGB_ALPHA". Two codes that differ only in
							 // punctuation would collide after this. The cast is needed because
							 // isalnum is undefined for negative char values.
							 std::string name = info.param.compression;
							 for(char &ch : name)
								 if(!isalnum((unsigned char)ch)) ch = '_';
							 return name;
						 });

TEST(FileMOV, WrittenYv12IsPlanarYuv)
{
	const int w = 64, h = 48, frames = 2;
	std::string dir = temp_dir();
	std::string path = dir + "/out.mov";
	Bytes source = ffmpeg_picture(dir, w, h, frames, "rgb24");
	{
		// There is no explicit close in this block. Its end destroys the File, and then the asset
		// declared before it, ahead of the first look ffmpeg takes at the path.
		auto asset = video_asset(path, "yv12", w, h);
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
		auto written = make_frames(source, w, h, frames, 3, VFRAME_VPIXEL);
		ASSERT_EQ(write_all(file, written, 0, frames), 0);
	}
	EXPECT_EQ(ffmpeg_packet_count(path), frames);
	EXPECT_NE(ffmpeg_stream_line(path).find("64x48"), std::string::npos);
	Bytes planes = ffmpeg_packets(path);
	// The packets of both frames joined together must be bare planes: 4608 bytes a frame and 9216
	// in total. A header or row padding in the stored samples would change the sum.
	ASSERT_EQ(planes.size(), (size_t)w * h * 3 / 2 * frames);
	std::string planes_path = dir + "/planes.yuv";
	FILE *out = fopen(planes_path.c_str(), "wb");
	ASSERT_NE(out, nullptr);
	fwrite(planes.data(), 1, planes.size(), out);
	fclose(out);
	ASSERT_TRUE(run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 64x48 -i " +
					shell_quote(planes_path) +
					" -vf scale=in_range=full:out_range=full -pix_fmt rgb24 -f rawvideo " +
					shell_quote(dir + "/planes.rgb")));
	EXPECT_GE(psnr(read_bytes(dir + "/planes.rgb"), source), min_psnr);
}

TEST(FileMOV, CompressedFramesCopyUnchanged)
{
	// DV frames of ffmpeg copied frame by frame into a new "dvc " file.
	std::string dir = temp_dir();
	std::string in_path = dir + "/in.mov", out_path = dir + "/out.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(720, 480) +
					" -frames:v 3 -vf scale=720:480 -c:v dvvideo "
					"-pix_fmt yuv411p -r 30000/1001 " +
					shell_quote(in_path)));
	auto in_asset = new_asset(in_path);
	File in;
	ASSERT_EQ(in.try_to_open_file(nullptr, in_asset.get(), 1, 0), TRY_OPEN_OK);
	auto out_asset = video_asset(out_path, "dvc ", 720, 480);
	// video_asset sets 25, but the source is NTSC DV, so the rate is carried over from the input.
	out_asset->frame_rate = in_asset->frame_rate;
	File out;
	ASSERT_EQ(out.try_to_open_file(nullptr, out_asset.get(), 0, 1), TRY_OPEN_OK);
	EXPECT_EQ(out.can_copy_from(in_asset.get(), 720, 480), 1);
	VFrame frame;
	for(int f = 0; f < 3; f++)
	{
		in.set_video_position(f, in_asset->frame_rate);
		// An NTSC DV frame has a fixed size: 10 sequences of 150 blocks of 80 bytes make 120000.
		EXPECT_EQ(in.compressed_frame_size(), 120000);
		ASSERT_EQ(in.read_compressed_frame(&frame), 0);
		EXPECT_EQ(frame.get_compressed_size(), 120000);
		ASSERT_EQ(out.write_compressed_frame(&frame), 0);
	}
	ASSERT_EQ(out.close_file(), 0);
	// Byte equality of the packets shows that the frames were passed on as stored. A decode and a
	// second compression would hardly give the same bytes.
	EXPECT_EQ(ffmpeg_packets(out_path), ffmpeg_packets(in_path));
	EXPECT_NE(ffmpeg_stream_line(out_path).find("dvvideo"), std::string::npos)
		<< ffmpeg_stream_line(out_path);
	EXPECT_EQ(ffmpeg_packet_count(out_path), 3);
}

// ---------------------------------------------------------------- audio beside video

TEST(FileMOV, AudioAndVideoRoundTrip)
{
	struct Case
	{
		// Not always a plain number of bits: BITS_ULAW and BITS_IMA4 stand in the same field and
		// select a codec.
		int bits, signed_;
		const char *ffmpeg_codec;
		// The largest error allowed for one sample, on a scale where full level is 1. The linear
		// formats get two steps of their resolution, and the lossy codecs get wider bounds.
		float tolerance;
	};
	const Case cases[] = {
		// Two steps: ffmpeg scales by 2^(bits-1), the writer by 2^(bits-1) - 1.
		{ 16, 1, "pcm_s16be", 2.0f / 32767 }, { 24, 1, "pcm_s24be", 2.0f / 8388607 },
		{ 8, 0, "pcm_u8", 2.0f / 127 },       { 8, 1, "pcm_s8", 2.0f / 127 },
		{ BITS_ULAW, 1, "pcm_mulaw", 0.03f }, { BITS_IMA4, 1, "adpcm_ima_qt", 0.1f },
	};
	const int w = 64, h = 48, frames = 5, rate = 8000, channels = 2;
	// As much sound as five pictures last: 8000 * 5 / 25 = 1600 samples in each channel.
	const long samples = rate * frames / 25;
	std::vector<std::vector<float>> sound(channels, std::vector<float>(samples));
	// The second channel runs at three times the frequency of the first, 0.03 against 0.01 radians
	// a sample, so exchanged channels show up as large errors. The amplitude of 0.6 stays clear of
	// clipping.
	for(int c = 0; c < channels; c++)
		for(long i = 0; i < samples; i++) sound[c][i] = 0.6f * sinf(i * (0.01f + 0.02f * c));

	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.bits);
		std::string dir = temp_dir();
		std::string path = dir + "/av.mov";
		Bytes pictures = ffmpeg_picture(dir, w, h, frames, "rgb24");
		{
			auto asset = video_asset(path, "jpeg", w, h);
			asset->audio_data = 1;
			asset->channels = channels;
			asset->sample_rate = rate;
			asset->bits = c.bits;
			asset->signed_ = c.signed_;
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
			if(c.bits == 16)
			{
				EXPECT_EQ(asset->signed_, 1);
			}
			auto written = make_frames(pictures, w, h, frames, 3, VFRAME_VPIXEL);
			// A frame of pictures, then its samples, as the render writes them.
			const long per_frame = samples / frames;
			for(int f = 0; f < frames; f++)
			{
				ASSERT_EQ(write_all(file, written, f, 1), 0);
				// With 320 samples a picture, frame 2 starts at sample 640 of each channel. The
				// pointers move on with the pictures, so repeated or dropped blocks would show in
				// the comparison.
				float *pointers[] = { sound[0].data() + f * per_frame,
									  sound[1].data() + f * per_frame };
				ASSERT_EQ(file.write_samples(pointers, nullptr, 0, 0, per_frame), 0);
			}
			ASSERT_EQ(file.close_file(), 0);
		}
		EXPECT_EQ(ffmpeg_stream_summary(path), "jpeg 64x48 25/1 5");
		EXPECT_EQ(media_test::ffprobe_value(path, "codec_name"), c.ffmpeg_codec);
		EXPECT_EQ(media_test::ffprobe_value(path, "channels"), "2");
		EXPECT_EQ(media_test::ffprobe_value(path, "sample_rate"), "8000");
		EXPECT_GE(psnr(ffmpeg_decode(path, "rgb24"), pictures), min_psnr);

		// ffmpeg's samples and ours, both against what was written.
		std::string judged =
			testing_support::command_output("ffmpeg -v error -i " + shell_quote(path) +
											" -map 0:a:0 -f f32le -c:a pcm_f32le - 2>/dev/null");
		// The output is interleaved 32-bit floats, four bytes a sample. They are copied out with
		// memcpy because the string's bytes are not float objects, and the layout assumes a
		// little-endian host.
		std::vector<float> theirs(judged.size() / 4);
		memcpy(theirs.data(), judged.data(), theirs.size() * 4);
		// At least the written number is required, not exactly that number. Extra samples at the
		// end are tolerated, and the loop below looks at the first 1600 of each channel.
		ASSERT_GE(theirs.size(), (size_t)samples * channels);
		float worst = 0;
		for(long i = 0; i < samples; i++)
			for(int ch = 0; ch < channels; ch++)
				worst = std::max(worst, std::fabs(theirs[i * channels + ch] - sound[ch][i]));
		EXPECT_LE(worst, c.tolerance);

		auto asset = new_asset(path);
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
		EXPECT_EQ(asset->audio_data, 1);
		EXPECT_EQ(asset->channels, channels);
		EXPECT_EQ(asset->sample_rate, rate);
		EXPECT_EQ(asset->bits, c.bits);
		EXPECT_EQ(asset->signed_, c.signed_);
		// The length counts samples of one channel, so it is 1600 here and not 3200.
		EXPECT_EQ(file.get_audio_length(), samples);
		PluginBuffer buffer(samples, sizeof(float));
		for(int ch = 0; ch < channels; ch++)
		{
			// Read from the end backwards in pieces, as a seeking reader does.
			const long piece = 300;
			std::vector<float> got(samples);
			// Starts at the last multiple of 300 below the end: 1599 / 300 * 300 = 1500. That
			// first piece is 100 samples long, and the later ones from 1200 down to 0 are full.
			// Going backwards makes decoders that carry state from block to block prove that they
			// can start again in the middle.
			for(long start = (samples - 1) / piece * piece; start >= 0; start -= piece)
			{
				long len = std::min(piece, samples - start);
				file.set_position(start);
				file.set_channel(ch);
				ASSERT_EQ(file.read_samples(&buffer, 0, len), 0);
				memcpy(got.data() + start, buffer.get_data(), len * sizeof(float));
			}
			float ours = 0;
			for(long i = 0; i < samples; i++)
				ours = std::max(ours, std::fabs(got[i] - sound[ch][i]));
			EXPECT_LE(ours, c.tolerance) << "channel " << ch;
		}
		EXPECT_GE(psnr(read_all(file, *asset), pictures), min_psnr);
	}
}

TEST(FileMOV, UnsupportedAudioIsNotReadAsSamples)
{
	// Beside a picture track that can be read, so that the file opens.
	std::string dir = temp_dir();
	std::string path = dir + "/aac.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(32, 16) +
					" -f lavfi -i sine=frequency=440:sample_rate=44100 "
					"-t 0.5 -c:v mjpeg -pix_fmt yuvj420p -c:a aac " +
					shell_quote(path)));
	auto asset = new_asset(path);
	File file;
	// The messages about the unusable track are expected here, so they are caught and dropped.
	testing::internal::CaptureStderr();
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(asset->audio_data, 0);
	EXPECT_EQ(asset->video_data, 1);
}

// ---------------------------------------------------------------- tracks that cannot be read

namespace {

// Describes a movie made by ffmpeg and the tracks that should remain usable. When opens is false
// the two track flags are not looked at.
struct UnusableCase
{
	const char *name;
	std::string options; // ffmpeg's, after the inputs
	bool opens;
	int video_data, audio_data;
};

void PrintTo(const UnusableCase &c, std::ostream *os) { *os << c.name; }

size_t count_of(const std::string &text, const std::string &part)
{
	size_t count = 0;
	for(size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
	return count;
}

} // namespace

class UnusableTracks : public testing::TestWithParam<UnusableCase>
{};

TEST_P(UnusableTracks, OpenOnlyWithATrackThatCanBeRead)
{
	const UnusableCase &c = GetParam();
	std::string dir = temp_dir();
	std::string path = dir + "/in.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(64, 48) +
					" -f lavfi -i sine=frequency=440:sample_rate=48000 "
					"-t 0.2 " +
					c.options + " " + shell_quote(path)));

	auto asset = new_asset(path);
	File file;
	// Both streams are captured around the open alone, and the captures end before the first
	// assertion, so that a failing check cannot leave one running.
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	const int result = file.try_to_open_file(nullptr, asset.get(), 1, 0);
	const std::string out = testing::internal::GetCapturedStdout();
	const std::string err = testing::internal::GetCapturedStderr();
	if(!c.opens)
	{
		EXPECT_EQ(result, TRY_OPEN_FAILED);
		EXPECT_EQ(file.format, nullptr);
		// One reason, naming the file, said once (the library's own stub
		// lines for the tracks without a codec aside).
		EXPECT_EQ(count_of(out + err, "FileMOV::"), 1u) << out << err;
		EXPECT_EQ(count_of(out + err, path), 1u) << out << err;
		return;
	}
	ASSERT_EQ(result, TRY_OPEN_OK);
	EXPECT_EQ(asset->video_data, c.video_data);
	EXPECT_EQ(asset->audio_data, c.audio_data);
	// A movie that opens without one of its tracks may mention the file once, or say nothing.
	EXPECT_LE(count_of(out + err, path), 1u) << out << err;
	if(c.video_data)
	{
		EXPECT_FALSE(read_all(file, *asset).empty());
	}
	if(c.audio_data)
	{
		// The 0.2 seconds of sound hold 9600 samples at 48000, so the 100 asked for are well
		// inside the track.
		PluginBuffer buffer(100, sizeof(float));
		file.set_position(0);
		file.set_channel(0);
		EXPECT_EQ(file.read_samples(&buffer, 0, 100), 0);
	}
}

// The first four rows have no track that can be read, and the open must fail. The last two pair a
// usable track with an unusable one, and the open must succeed with just the usable one switched
// on.
const UnusableCase unusable_cases[] = {
	{ "mpeg4_aac", "-c:v mpeg4 -c:a aac", false, 0, 0 },
	{ "mpeg4_alone", "-an -c:v mpeg4", false, 0, 0 },
	{ "aac_alone", "-vn -c:a aac", false, 0, 0 },
	{ "pal_dv_dvcp", "-an -vf scale=720:576 -r 25 -c:v dvvideo -pix_fmt yuv420p", false, 0, 0 },
	{ "jpeg_with_aac", "-c:v mjpeg -pix_fmt yuvj420p -c:a aac", true, 1, 0 },
	{ "mpeg4_with_twos", "-c:v mpeg4 -c:a pcm_s16be", true, 0, 1 },
};

INSTANTIATE_TEST_SUITE_P(FileMOV, UnusableTracks, testing::ValuesIn(unusable_cases),
						 [](const testing::TestParamInfo<UnusableCase> &info) {
							 return std::string(info.param.name);
						 });

// ---------------------------------------------------------------- hostile files

namespace {

std::string fixture(const std::string &name)
{
	// Cuts the path of this source at its last "/tests/" and goes down into the fixtures from
	// there: "/src/tests/media/filemov_test.cpp" gives "/src/tests/fixtures/mov/" plus the name.
	// This depends on __FILE__ having a directory before "tests".
	std::string here = __FILE__;
	return here.substr(0, here.rfind("/tests/")) + "/tests/fixtures/mov/" + name;
}

// The samples of every channel of the open file, read in pieces.
std::vector<std::vector<float>> read_every_channel(File &file, Asset &asset)
{
	// The length comes from the file, and a damaged header may claim an enormous one. The cap of
	// 2^20 = 1048576 samples keeps the loop short in that case.
	const long length = std::min(file.get_audio_length(), 1L << 20);
	const long piece = 300;
	std::vector<std::vector<float>> channels;
	PluginBuffer buffer(piece, sizeof(float));
	for(int ch = 0; ch < asset.channels; ch++)
	{
		std::vector<float> samples;
		for(long start = 0; start < length; start += piece)
		{
			const long len = std::min(piece, length - start);
			file.set_position(start);
			file.set_channel(ch);
			// A failed read ends this channel but keeps what was read before it. The channel is
			// still added to the result, perhaps empty, so the index in the result stays equal to
			// the channel number.
			if(file.read_samples(&buffer, 0, len)) break;
			const float *data = reinterpret_cast<float *>(buffer.get_data());
			samples.insert(samples.end(), data, data + len);
		}
		channels.push_back(samples);
	}
	return channels;
}

} // namespace

TEST(FileMOV, HostileFilesReadOrFailInsideTheirBuffers)
{
	// Results are deliberately not compared. The test passes when these files are either refused
	// or read to some end without a crash or a sanitizer report.
	for(const char *name : { "tkhd_rows_yuv4.mov", "tkhd_rows_yuv2.mov", "two_audio_16_24.mov",
							 "ima4_read_audio.mov", "jpeg_scaled_decode.mov" })
	{
		SCOPED_TRACE(name);
		auto asset = new_asset(fixture(name));
		File file;
		// Standard error stays visible for a sanitizer's report.
		testing::internal::CaptureStdout();
		if(file.try_to_open_file(nullptr, asset.get(), 1, 0) == TRY_OPEN_OK)
		{
			// A header can claim a huge picture, and read_all allocates frames of the claimed
			// size. Beyond 4096 in either direction the pictures are skipped.
			if(asset->video_data && asset->width <= 4096 && asset->height <= 4096)
			{
				read_all(file, *asset);
				auto *mov = static_cast<FileMOV *>(file.format);
				if(mov->read_raw_frame_possible()) read_all(file, *asset, false, true);
			}
			if(asset->audio_data) read_every_channel(file, *asset);
		}
		// GoogleTest permits one capture of standard output at a time, so this one has to end
		// before the next file starts another.
		testing::internal::GetCapturedStdout();
	}
}

TEST(FileMOV, TracksOfDifferentSampleSizesReadLikeFfmpeg)
{
	// ffmpeg's file: a 16-bit "twos" track and a 24-bit "in24" track.
	const std::string path = fixture("two_audio_16_24.mov");
	auto asset = new_asset(path);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	ASSERT_EQ(asset->audio_data, 1);
	// Two tracks of one channel each appear as two channels, in track order. That is why
	// ours[track] can be set against stream 0:a:track of ffmpeg below.
	ASSERT_EQ(asset->channels, 2);
	std::vector<std::vector<float>> ours = read_every_channel(file, *asset);
	ASSERT_EQ(ours.size(), 2u);
	for(int track = 0; track < 2; track++)
	{
		SCOPED_TRACE(track);
		std::string judged = testing_support::command_output(
			"ffmpeg -v error -i " + shell_quote(path) + " -map 0:a:" + std::to_string(track) +
			" -f f32le -c:a pcm_f32le - 2>/dev/null");
		std::vector<float> theirs(judged.size() / 4);
		memcpy(theirs.data(), judged.data(), theirs.size() * 4);
		ASSERT_FALSE(theirs.empty());
		ASSERT_EQ(ours[track].size(), theirs.size());
		// One 16-bit step is about 0.00003, so the bound allows roughly three steps, far less than
		// reading one track with the sample size of the other would cause.
		EXPECT_LE(media_test::max_difference(ours[track], theirs), 1e-4f);
		// The track is not silence.
		EXPECT_GT(*std::max_element(theirs.begin(), theirs.end()), 0.1f);
	}
}

// ---------------------------------------------------------------- parallel compression

namespace {

// The stored frames of a movie, in file order.
std::vector<Bytes> stored_frames(const std::string &path)
{
	// Reads through the quicktime calls and not through File, so the result is the compressed
	// bytes as stored and not decoded pictures. A movie that does not open gives an empty list,
	// which the size checks of the caller catch.
	std::vector<Bytes> frames;
	quicktime_handle *handle = quicktime_open(path.c_str(), 1, 0);
	if(!handle) return frames;
	for(int64_t f = 0; f < quicktime_video_length(handle, 0); f++)
	{
		Bytes frame(quicktime_frame_size(handle, f, 0));
		// quicktime_read_frame takes no frame number and reads at the current position, so the
		// position is set first.
		quicktime_set_video_position(handle, f, 0);
		quicktime_read_frame(handle, frame.data(), 0);
		frames.push_back(frame);
	}
	quicktime_close(handle);
	return frames;
}

std::vector<Bytes> write_with(const std::string &path, const char *compression, int processors,
							  int model, const Bytes &pictures, int w, int h,
							  const std::vector<int> &batches)
{
	// The batch sizes add up to the number of pictures that must be present. Failure at any step
	// returns an empty list, which the caller sees as a wrong number of frames.
	int total = 0;
	for(int n : batches) total += n;
	auto asset = video_asset(path, compression, w, h);
	File file;
	file.set_processors(processors);
	if(file.try_to_open_file(nullptr, asset.get(), 0, 1)) return {};
	auto frames = make_frames(pictures, w, h, total, 3, model);
	int first = 0;
	for(int n : batches)
	{
		if(write_all(file, frames, first, n)) return {};
		first += n;
	}
	// Confirms that the parallel run really had its threads. Without this a writer that fell back
	// to one thread would match the single-threaded file and the comparison would prove nothing.
	// It has to come before the close, while the format still exists.
	if(processors > 1 && static_cast<FileMOV *>(file.format)->threads.size() != (size_t)processors)
		return {};
	if(file.close_file()) return {};
	return stored_frames(path);
}

} // namespace

TEST(FileMOV, ParallelCompressionGivesTheFramesOfOneThreadInOrder)
{
	const int w = 96, h = 64, frames = 12;
	std::string dir = temp_dir();
	Bytes pictures = ffmpeg_picture(dir, w, h, frames, "rgb24");
	// With four threads, 5 frames give more work than threads, 1 leaves threads idle, and 6
	// follows directly on that. Together they make the 12 pictures.
	const std::vector<int> batches = { 5, 1, 6 };
	for(const char *compression : { "jpeg", "mjpa" })
		for(int model : { VFRAME_RAW, VFRAME_VPIXEL })
		{
			SCOPED_TRACE(std::string(compression) + " model " + std::to_string(model));
			std::vector<Bytes> single =
				write_with(dir + "/one.mov", compression, 1, model, pictures, w, h, batches);
			std::vector<Bytes> parallel =
				write_with(dir + "/many.mov", compression, 4, model, pictures, w, h, batches);
			ASSERT_EQ(single.size(), (size_t)frames);
			ASSERT_EQ(parallel.size(), (size_t)frames);
			// Compression is expected to be deterministic, so the same picture must give the same
			// bytes whichever thread handles it.
			for(int f = 0; f < frames; f++) EXPECT_TRUE(parallel[f] == single[f]) << "frame " << f;
			// Neighbouring frames differ, so an exchange would show.
			EXPECT_FALSE(single[0] == single[1]);
			if(std::string(compression) == "mjpa")
			{
				// Each frame carries its two field markers.
				const Bytes &first = parallel[0];
				int markers = 0;
				// Written as i + 4 <= size so that a frame shorter than four bytes gives no pass
				// at all. With size - 4 the unsigned value would wrap round and the loop would run
				// past the end.
				for(size_t i = 0; i + 4 <= first.size(); i++)
					if(!memcmp(&first[i], "mjpg", 4)) markers++;
				EXPECT_EQ(markers, 2);
			}
			EXPECT_EQ(ffmpeg_stream_summary(dir + "/many.mov"),
					  std::string(compression) + " 96x64 25/1 12");
		}
}

TEST(FileMOV, WriterThreadsStopCleanlyOnErrors)
{
	const int w = 64, h = 48, frames = 6;
	std::string dir = temp_dir();
	Bytes pictures = ffmpeg_picture(dir, w, h, frames, "rgb24");

	// A full device: the batch fails, every frame of it is still waited for,
	// and the file closes with the failure.
	{
		// On Linux /dev/full can be opened for writing, but writes to it fail as if the disk were
		// full. So the open succeeds, and the error has to surface later.
		auto asset = video_asset("/dev/full", "jpeg", w, h);
		File file;
		file.set_processors(3);
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
		auto written = make_frames(pictures, w, h, frames, 3, VFRAME_RAW);
		int failures = 0;
		// Several rounds are written and one failure is enough, because it is not fixed which
		// batch first meets the full device.
		for(int round = 0; round < 20; round++)
			failures += write_all(file, written, 0, frames) != 0;
		EXPECT_GT(failures, 0);
		EXPECT_NE(file.close_file(), 0);
	}
	// A frame of the wrong size fails its batch; the threads go on serving
	// the next one.
	{
		std::string path = dir + "/sizes.mov";
		auto asset = video_asset(path, "mjpa", w, h);
		File file;
		file.set_processors(2);
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
		auto written = make_frames(pictures, w, h, frames, 3, VFRAME_RAW);
		written[1] = std::make_unique<VFrame>(nullptr, 32, 32, VFRAME_RAW, -1);
		EXPECT_EQ(write_all(file, written, 0, 3), 1);
		EXPECT_EQ(write_all(file, written, 3, 3), 0);
		EXPECT_EQ(file.close_file(), 0);
		// Three frames come from the good batch and one from the failed batch. What was written of
		// a batch before it failed is kept and not rolled back.
		EXPECT_EQ(ffmpeg_packet_count(path), 4);
	}
	// Through the write-behind thread onto the full device.
	{
		auto asset = video_asset("/dev/full", "jpeg", w, h);
		File file;
		file.set_processors(2);
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_OK);
		ASSERT_EQ(file.start_video_thread(2, VFRAME_VPIXEL, 2, 0), 0);
		auto source = make_frames(pictures, w, h, 2, 3, VFRAME_VPIXEL);
		// The buffers belong to the file, so the pictures are copied into them and the sources can
		// be used again in the next round. A null buffer ends the loop early, and the outcome is
		// judged after it.
		for(int round = 0; round < 30; round++)
		{
			VFrame ***buffer = file.get_video_buffer();
			if(!buffer) break;
			for(int i = 0; i < 2; i++) buffer[0][i]->copy_from(source[i].get());
			file.write_video_buffer(2, 0, 0, 0);
		}
		// Writing happens on another thread, so write_video_buffer is not asked for the error.
		// Stopping the thread is the point where it has to be reported.
		EXPECT_NE(file.stop_video_thread(), 0);
		file.close_file();
	}
	// A folder that cannot be written: the open fails.
	{
		std::string locked = dir + "/locked";
		ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
		auto asset = video_asset(locked + "/out.mov", "jpeg", w, h);
		File file;
		// Root is not held back by the permission bits, so the open could succeed and the check is
		// left out for it.
		if(geteuid() != 0)
		{
			EXPECT_EQ(file.try_to_open_file(nullptr, asset.get(), 0, 1), TRY_OPEN_FAILED);
		}
		// Gives the owner write permission again, so that the folder does not get in the way when
		// the temporary directory is removed.
		chmod(locked.c_str(), 0700);
	}
}

// ---------------------------------------------------------------- damaged frames

TEST(FileMOV, DamagedFramesFailTheirRead)
{
	const int w = 64, h = 48;
	std::string dir = temp_dir();
	// Good samples of each code from ffmpeg, then damaged copies.
	auto packets_of = [&](const std::string &name, const std::string &options, int width,
						  int height) {
		std::string path = dir + "/" + name + ".mov";
		run("ffmpeg -v error -y " + lavfi(width, height) + " -frames:v 1 " + options + " " +
			shell_quote(path));
		return ffmpeg_packets(path);
	};
	Bytes jpeg = packets_of("jpeg", "-c:v mjpeg -pix_fmt yuvj420p", w, h);
	Bytes png_small = packets_of("png", "-c:v png -pix_fmt rgb24", 32, 24);
	Bytes png_grey = packets_of("grey", "-c:v png -pix_fmt gray16be", w, h);
	Bytes dv =
		packets_of("dv", "-vf scale=720:480 -c:v dvvideo -pix_fmt yuv411p -r 30000/1001", 720, 480);
	// The helper above does not look at the result of ffmpeg, since ASSERT macros cannot be used
	// in a function that returns a value. An encode that failed shows up here as missing bytes.
	ASSERT_FALSE(jpeg.empty());
	ASSERT_FALSE(png_small.empty());
	ASSERT_EQ(dv.size(), 120000u);

	struct Case
	{
		const char *name;
		const char *code;
		int width, height;
		Bytes sample;
		// When true, the reads are still carried out but their results are not judged, so the
		// sample may decode or fail. When false, the three ways of reading must each report
		// failure.
		bool may_decode;
	};
	Bytes garbage(5000);
	// A fixed formula gives the same junk on each run. Storing keeps the low byte: i = 1 gives
	// 7919 >> 3 = 989, stored as 221, and i = 2 gives 1979, stored as 187.
	for(size_t i = 0; i < garbage.size(); i++) garbage[i] = (i * 7919) >> 3;
	// The track header takes its size from the width and height in the row, not from the sample.
	// So the 32x24 PNG sits in a 64x48 track, and the short raw sample has 100 bytes where the
	// picture needs 64 * 48 * 3 = 9216.
	const Case cases[] = {
		{ "truncated jpeg", "jpeg", w, h, Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3),
		  false },
		{ "garbage jpeg", "jpeg", w, h, garbage, false },
		{ "garbage mjpa", "mjpa", w, h, garbage, false },
		{ "png of another size", "png ", w, h, png_small, false },
		{ "16-bit grey png", "png ", w, h, png_grey, true },
		{ "truncated png", "png ", w, h, Bytes(png_grey.begin(), png_grey.begin() + 100), false },
		{ "short dv", "dvc ", 720, 480, Bytes(dv.begin(), dv.begin() + 5000), false },
		{ "short raw", "raw ", w, h, Bytes(100, 7), false },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::string path = dir + "/damaged.mov";
		ASSERT_TRUE(write_samples(path, c.code, c.width, c.height, { c.sample }));
		auto asset = new_asset(path);
		File file;
		// The open must succeed even for damaged samples, because the movie structure around them
		// is sound. The damage is to be found when the frame is read.
		ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
		VFrame frame(nullptr, c.width, c.height, VFRAME_VPIXEL, -1);
		file.set_video_position(0, asset->frame_rate);
		int result = file.read_frame(&frame, nullptr, 0, 0, 0, c.width, c.height, 0, 0, c.width,
									 c.height, 255, 0, 0, 0);
		if(!c.may_decode)
		{
			EXPECT_EQ(result, 1);
		}
		// Each way of reading starts from frame 0 again, so an earlier attempt that moved the
		// position cannot turn the next one into a read past the end.
		file.set_video_position(0, asset->frame_rate);
		VFrame *own = file.read_frame(0, 0);
		if(!c.may_decode)
		{
			EXPECT_EQ(own, nullptr);
		}
		VFrame raw(nullptr, c.width, c.height, VFRAME_RAW, -1);
		file.set_video_position(0, asset->frame_rate);
		if(!c.may_decode)
		{
			EXPECT_EQ(file.read_raw_frame(&raw, nullptr, 0), 1);
		}
	}
	// A movie whose second frame was wiped: the first still reads, the
	// second fails.
	std::string cut = dir + "/cut.mov";
	ASSERT_TRUE(write_samples(cut, "jpeg", w, h, { jpeg, jpeg }));
	Bytes movie = read_bytes(cut);
	size_t at = 0;
	// Finds the first stored sample by its first 64 bytes and steps over it. This counts on the
	// two samples lying back to back, so that at is the start of the second. It stays 0 when
	// nothing matches, which the assertion below catches.
	for(size_t i = 0; i + jpeg.size() <= movie.size(); i++)
		if(!memcmp(movie.data() + i, jpeg.data(), 64))
		{
			at = i + jpeg.size();
			break;
		}
	ASSERT_GT(at, 0u);
	// Leaves 10 bytes at each end of the second sample and clears what lies between. The file
	// keeps its length, so the offsets and sizes in the movie's tables still hold.
	memset(movie.data() + at + 10, 0, jpeg.size() - 20);
	{
		FILE *out = fopen(cut.c_str(), "wb");
		ASSERT_NE(out, nullptr);
		fwrite(movie.data(), 1, movie.size(), out);
		fclose(out);
	}
	auto asset = new_asset(cut);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	VFrame frame(nullptr, w, h, VFRAME_VPIXEL, -1);
	file.set_video_position(0, asset->frame_rate);
	EXPECT_EQ(file.read_frame(&frame, nullptr, 0, 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0), 0);
	file.set_video_position(1, asset->frame_rate);
	EXPECT_EQ(file.read_frame(&frame, nullptr, 0, 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0), 1);
}

// ---------------------------------------------------------------- the format's own rules

TEST(FileMOV, PositionsStrategiesAndCopies)
{
	const int w = 32, h = 24;
	std::string dir = temp_dir();
	std::string path = dir + "/ten.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi(w, h) +
					" -frames:v 10 -c:v mjpeg -pix_fmt yuvj420p " + shell_quote(path)));
	auto asset = new_asset(path);
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_OK);
	FileBase *format = file.format;
	format->set_video_position(500);
	// A position beyond the end is held at the last frame: ten frames are numbered 0 to 9.
	EXPECT_EQ(format->current_frame, 9);
	// The movie has a single layer, number 0, so asking for layer 1 returns an error.
	EXPECT_EQ(format->set_layer(1), 1);

	ArrayList<int> offered;
	offered.append(STRATEGY_RAW_FRAME);
	offered.append(STRATEGY_COMPRESSED);
	EXPECT_EQ(format->get_render_strategy(&offered), STRATEGY_RAW_FRAME);
	// The open format looks at this same asset when it is asked, so changing the code here changes
	// the answer. With both strategies on offer, "jpeg" chose raw frames and "mjpa" chooses
	// compressed ones.
	strcpy(asset->compression, "mjpa");
	EXPECT_EQ(format->get_render_strategy(&offered), STRATEGY_COMPRESSED);
	ArrayList<int> console;
	console.append(STRATEGY_VIRTUAL_CONSOLE);
	EXPECT_EQ(format->get_render_strategy(&console), STRATEGY_VIRTUAL_CONSOLE);

	// Put back before the copy checks, which compare the other asset with this one.
	strcpy(asset->compression, "jpeg");
	Asset list("/list"), mov("/mov");
	list.format = FILE_JPEG_LIST;
	mov.format = FILE_MOV;
	strcpy(mov.compression, "mjpa");
	// A list of JPEG files can be copied into a "jpeg" movie although its format differs. Another
	// movie has to carry the same compression code, as the next two checks show. These assets are
	// mere descriptions, and their paths are not opened.
	EXPECT_EQ(format->can_copy_from(&list), 1);
	EXPECT_EQ(format->can_copy_from(&mov), 0);
	strcpy(mov.compression, "jpeg");
	EXPECT_EQ(format->can_copy_from(&mov), 1);
	file.set_video_position(0, asset->frame_rate);
	ASSERT_NE(file.read_frame(0, 0), nullptr);
	// For 32x24 this is 4096 + 3072 + 2304 = 9472 bytes, the last two terms being a picture at
	// four and at three bytes a pixel. The frame is read first because the count is meant for a
	// format that holds one.
	EXPECT_EQ(format->get_memory_usage(), 4096 + w * h * 4 + w * h * 3);

	// A format whose file was not opened has to answer such calls with zero and null.
	FileMOV closed(asset.get(), nullptr);
	EXPECT_EQ(closed.get_memory_usage(), 0);
	EXPECT_EQ(closed.read_frame(0, 0), nullptr);
}

TEST(FileMOV, FilesThatAreNotMoviesFailToOpen)
{
	std::string dir = temp_dir();
	std::string path = dir + "/junk.mov";
	{
		FILE *out = fopen(path.c_str(), "wb");
		ASSERT_NE(out, nullptr);
		fputs("this is not a movie at all, only text", out);
		fclose(out);
	}
	auto asset = new_asset(path);
	// The result depends on what the asset claims. Declared to be a movie, the junk is a failed
	// open; with the format left unset, the same file is reported as unknown.
	asset->format = FILE_MOV;
	File file;
	EXPECT_EQ(file.try_to_open_file(nullptr, asset.get(), 1, 0), TRY_OPEN_FAILED);
	auto probed = new_asset(path);
	EXPECT_EQ(file.try_to_open_file(nullptr, probed.get(), 1, 0), TRY_OPEN_UNKNOWN);
	// A movie written here keeps the parameters of its asset.
	std::string movie = dir + "/rgba.mov";
	{
		auto out = video_asset(movie, "RGB ALPHA", 8, 8);
		File writer;
		ASSERT_EQ(writer.try_to_open_file(nullptr, out.get(), 0, 1), TRY_OPEN_OK);
		EXPECT_EQ(static_cast<FileMOV *>(writer.format)->depth, 32);
		EXPECT_EQ(writer.format->read_raw_frame_possible(), 0);
		auto frames = make_frames(Bytes(8 * 8 * 4, 0x80), 8, 8, 1, 4, VFRAME_VPIXEL);
		EXPECT_EQ(write_all(writer, frames, 0, 1), 0);
	}
	EXPECT_EQ(ffmpeg_stream_summary(movie), "raw  8x8 25/1 1");
}

TEST(FileMOV, AppendingToAMovieWrittenHere)
{
	const int w = 32, h = 24;
	std::string dir = temp_dir();
	std::string path = dir + "/append.mov";
	Bytes pictures = ffmpeg_picture(dir, w, h, 5, "rgb24");
	auto frames = make_frames(pictures, w, h, 5, 3, VFRAME_VPIXEL);
	std::vector<float> left(1600, 0.25f), right(1600, -0.25f);
	float *sound[] = { left.data(), right.data() };
	// Builds a fresh asset for each open and hands it back through the reference. The blocks below
	// declare the asset before the File, so it outlives the File that uses it. With rd 0 the movie
	// is created, and with rd 1 beside the write flag the existing one is extended.
	auto open_movie = [&](File &file, std::unique_ptr<Asset> &asset, int rd, int channels) {
		asset = video_asset(path, "png ", w, h);
		asset->audio_data = 1;
		asset->channels = channels;
		asset->sample_rate = 8000;
		asset->bits = 16;
		asset->signed_ = 1;
		return file.try_to_open_file(nullptr, asset.get(), rd, 1);
	};
	{
		std::unique_ptr<Asset> asset;
		File file;
		ASSERT_EQ(open_movie(file, asset, 0, 2), TRY_OPEN_OK);
		ASSERT_EQ(write_all(file, frames, 0, 3), 0);
		// At 8000 samples a second each picture lasts 320 samples, so three pictures go with 960
		// and the two appended later with 640.
		ASSERT_EQ(file.write_samples(sound, nullptr, 0, 0, 960), 0);
	}
	{
		// Other audio parameters are refused.
		std::unique_ptr<Asset> asset;
		File file;
		// The movie has two channels and one is asked for. The refusal must also leave the file
		// intact, because the next block appends to it.
		EXPECT_EQ(open_movie(file, asset, 1, 1), TRY_OPEN_FAILED);
	}
	{
		std::unique_ptr<Asset> asset;
		File file;
		ASSERT_EQ(open_movie(file, asset, 1, 2), TRY_OPEN_OK);
		// Moves to the end of what is stored, so that the new frames and samples follow the old
		// ones.
		file.seek_end();
		ASSERT_EQ(write_all(file, frames, 3, 2), 0);
		ASSERT_EQ(file.write_samples(sound, nullptr, 0, 0, 640), 0);
		ASSERT_EQ(file.close_file(), 0);
	}
	EXPECT_EQ(ffmpeg_stream_summary(path), "png  32x24 25/1 5");
	// PNG is lossless, so the five pictures must come back exactly, with the appended two directly
	// after the first three.
	EXPECT_EQ(ffmpeg_decode(path, "rgb24"), pictures);
	// The sound of both sessions together: 960 + 640 = 1600 samples.
	EXPECT_EQ(media_test::ffprobe_value(path, "duration_ts"), "1600");
}
