// JPEG lists: lists we write are read back by us and their frames by
// ImageMagick; list texts are parsed leniently; frames that are missing or
// of a colour space we cannot show fail alone.

#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/filejpeglist.h"
#include "stills_helpers.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace stills_test;
using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::write_file;

namespace {

constexpr int W = 48, H = 32;

std::vector<std::unique_ptr<VFrame>> test_frames(int count)
{
	std::vector<std::unique_ptr<VFrame>> frames;
	for(int i = 0; i < count; i++)
	{
		auto frame = std::make_unique<VFrame>(nullptr, W, H, VFRAME_VPIXEL, -1);
		// The last argument differs from frame to frame, so that frames swapped or repeated in a
		// list can be told apart.
		const Bytes rgba = test_rgba(W, H, 10 + i);
		for(int y = 0; y < H; y++)
			memcpy(frame->get_rows()[y], rgba.data() + (size_t)y * W * 4, W * 4);
		// Opaque, so that the colours written are the colours compared.
		for(int y = 0; y < H; y++)
			for(int x = 0; x < W; x++) frame->get_pixel_rows()[y][x].alpha = 255;
		frames.push_back(std::move(frame));
	}
	return frames;
}

// Writes the frames as a list through the file layer; 0 when every write
// and the close succeeded.
int write_list(const std::string &path, std::vector<std::unique_ptr<VFrame>> &frames, int cpus)
{
	Asset asset(path.c_str());
	asset.format = FILE_JPEG_LIST;
	asset.width = W;
	asset.height = H;
	asset.frame_rate = 25;
	asset.quality = 90;
	File file;
	file.set_processors(cpus);
	if(file.try_to_open_file(nullptr, &asset, 0, 1) != TRY_OPEN_OK) return 1;
	// Only borrowed pointers; the caller's vector goes on owning the frames and must outlive the
	// writing.
	std::vector<VFrame *> layer;
	for(auto &frame : frames) layer.push_back(frame.get());
	VFrame **layers[] = { layer.data() };
	int result = file.write_frames(layers, nullptr, (int)layer.size(), 0, 0);
	// The file is closed even after a failed write, and a failure to close counts although all the
	// frames were written.
	if(file.close_file()) result = 1;
	return result;
}

// The cast is there only because frame_rgba takes a pointer to a frame that is not const.
Bytes opaque(const VFrame &frame) { return frame_rgba(const_cast<VFrame *>(&frame)); }

TEST(JPEGList, WrittenListReadsBackAndImageMagickReadsItsFrames)
{
	const std::string dir = make_temp_dir("list");
	const std::string list = dir + "/take.list";
	auto frames = test_frames(3);
	ASSERT_EQ(write_list(list, frames, 1), 0);

	std::string expected_text =
		"JPEGLIST\n# First line is always JPEGLIST\n"
		"# Second line is frame rate\n25.000000\n# Width\n48\n# Height\n32\n"
		"# List of JPEG images follows\n";
	// Frame numbers have six digits; five zeros are spelled out here, which holds for single-digit
	// numbers only.
	for(int i = 0; i < 3; i++) expected_text += dir + "/take00000" + std::to_string(i) + ".jpg\n";
	EXPECT_EQ(read_file(list), expected_text);

	// Just the path is given: the format, size and rate checked below have to come from opening
	// the list.
	Asset asset(list.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
	EXPECT_EQ(asset.format, FILE_JPEG_LIST);
	EXPECT_EQ(asset.width, W);
	EXPECT_EQ(asset.height, H);
	EXPECT_FLOAT_EQ(asset.frame_rate, 25);
	EXPECT_EQ(file.get_video_length(25), 3);

	VFrame output(nullptr, W, H, VFRAME_VPIXEL, -1);
	// Read out of order, so each frame must be found by its position and not by following the one
	// before.
	for(int i : { 2, 0, 1 })
	{
		const std::string frame_file = dir + "/take00000" + std::to_string(i) + ".jpg";
		EXPECT_EQ(
			testing_support::command_output("identify -format '%m %wx%h' '" + frame_file + "'"),
			"JPEG 48x32");
		const Bytes magick = magick_rgba(frame_file);
		// The bounds differ because the first compares a lossy JPEG with its source picture, while
		// the 40 dB below compare two decodings of the same file, which should differ by little
		// more than rounding.
		EXPECT_GE(psnr_rgb(magick, opaque(*frames[i])), 30.0) << i;

		file.set_video_position(i, 25);
		ASSERT_EQ(file.read_frame(&output, nullptr, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0), 0);
		EXPECT_GE(psnr_rgb(opaque(output), magick), 40.0) << i;
		file.set_video_position(i, 25);
		EXPECT_GE(psnr_rgb(frame_rgba(file.read_frame(0, 0)), magick), 40.0) << i;
	}
	// Past the end nothing is read.
	file.seek_end();
	EXPECT_EQ(file.read_frame(&output, nullptr, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0), 1);
}

TEST(JPEGList, SeveralProcessorsWriteTheSameBytesAsOne)
{
	const std::string one = make_temp_dir("one"), four = make_temp_dir("four");
	auto frames = test_frames(7);
	ASSERT_EQ(write_list(one + "/v.list", frames, 1), 0);
	ASSERT_EQ(write_list(four + "/v.list", frames, 4), 0);
	for(int i = 0; i < 7; i++)
	{
		const std::string name = "/v00000" + std::to_string(i) + ".jpg";
		const std::string a = read_file(one + name), b = read_file(four + name);
		// Two empty results would be equal, so the first one must be shown to hold something
		// before the comparison means anything.
		EXPECT_FALSE(a.empty()) << name;
		EXPECT_EQ(a, b) << name;
	}
}

TEST(JPEGList, MissingAndUnreadableFramesFailAlone)
{
	const std::string dir = make_temp_dir("missing");
	auto frames = test_frames(1);
	ASSERT_EQ(write_list(dir + "/good.list", frames, 1), 0);
	const std::string good = dir + "/good000000.jpg";
	run_command("convert '" + good + "' -colorspace CMYK '" + dir + "/cmyk.jpg'");
	run_command("convert '" + good + "' -colorspace Gray '" + dir + "/grey.jpg'");
	run_command("convert -size 64x32 xc:red '" + dir + "/large.jpg'");
	run_command("convert -size 20x10 xc:blue '" + dir + "/small.jpg'");
	const std::string list = dir + "/mixed.list";
	write_file(list, "JPEGLIST\n25\n48\n32\n" + good + "\n" + dir + "/gone.jpg\n" + dir +
						 "/cmyk.jpg\n" + dir + "/grey.jpg\n" + dir + "/large.jpg\n" + dir +
						 "/small.jpg\n");

	Asset asset(list.c_str());
	File file;
	ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK);
	// The length counts the lines of the list, the missing file included.
	ASSERT_EQ(file.get_video_length(25), 6);
	// In the order of the list: the good frame, the missing one, CMYK, grey, 64 x 32 and 20 x 10.
	// A picture larger than the list's 48 x 32 fails, a smaller one can be read.
	const int expected[] = { 0, 1, 1, 0, 1, 0 };
	VFrame output(nullptr, W, H, VFRAME_VPIXEL, -1);
	for(int i = 0; i < 6; i++)
	{
		file.set_video_position(i, 25);
		EXPECT_EQ(file.read_frame(&output, nullptr, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0),
				  expected[i])
			<< i;
	}
	// A grey frame shows grey.
	file.set_video_position(3, 25);
	ASSERT_EQ(file.read_frame(&output, nullptr, 0, 0, 0, W, H, 0, 0, W, H, 255, 0, 0, 0), 0);
	EXPECT_GE(psnr_rgb(opaque(output), magick_rgba(dir + "/grey.jpg")), 40.0);
}

TEST(JPEGList, ListTextsAreReadLeniently)
{
	// Lines with a leading # or space count neither as values nor as frames, so "comments" has two
	// frames, a.jpg and c.jpg. A list that ends after its rate still opens, with 256 x 256 as its
	// size and no frames.
	const struct
	{
		const char *name;
		const char *text;
		float frame_rate;
		int width, height;
		long length;
	} cases[] = {
		{ "plain", "JPEGLIST\n25\n320\n240\na.jpg\nb.jpg\n", 25, 320, 240, 2 },
		{ "comments",
		  "JPEGLIST\n# rate\nwords first\n30\n#w\n  indented\n64\n# h\n48\n# f\na.jpg\n"
		  "# between\n b.jpg is a comment\nc.jpg\n",
		  30, 64, 48, 2 },
		{ "last_line_without_newline", "JPEGLIST\n25\n32\n16\na.jpg\nb.jpg", 25, 32, 16, 2 },
		{ "ends_after_rate", "JPEGLIST\n12.5\n", 12.5, 256, 256, 0 },
	};
	const std::string dir = make_temp_dir("text");
	for(const auto &c : cases)
	{
		const std::string path = dir + "/" + c.name;
		write_file(path, c.text);
		Asset asset(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0), TRY_OPEN_OK) << c.name;
		EXPECT_FLOAT_EQ(asset.frame_rate, c.frame_rate) << c.name;
		EXPECT_EQ(asset.width, c.width) << c.name;
		EXPECT_EQ(asset.height, c.height) << c.name;
		// Asks the list format directly, which gives the number of frames without a rate being
		// passed.
		EXPECT_EQ(((FileJPEGList *)file.format)->get_video_length(), c.length) << c.name;
	}
}

TEST(JPEGList, ListsWithARateOutOfRangeFailToOpen)
{
	// A rate out of range would overflow or poison the conversion of frame
	// positions; the edges of the range and "none" (0) still open.
	const struct
	{
		// Kept as text so that words such as inf and nan reach the parser exactly as a list would
		// hold them.
		const char *rate;
		bool opens;
	} cases[] = {
		{ "inf", false },   { "nan", false },  { "1e40", false }, { "-25", false },
		{ "1e-30", false }, { "1001", false }, { "0", true },     { "0.001", true },
		{ "1000", true },   { "29.97", true },
	};
	const std::string dir = make_temp_dir("rate");
	const std::string path = dir + "/list";
	for(const auto &c : cases)
	{
		write_file(path, std::string("JPEGLIST\n") + c.rate + "\n16\n12\na.jpg\n");
		Asset asset(path.c_str());
		asset.format = FILE_JPEG_LIST;
		File file;
		// Compared as a truth value, so any result other than TRY_OPEN_OK counts as a refusal.
		EXPECT_EQ(file.try_to_open_file(nullptr, &asset, 1, 0) == TRY_OPEN_OK, c.opens) << c.rate;
	}
}

// Only the last ending of the file name is replaced: a dot in a folder name such as v1.2 is left
// alone, and a dot that starts the name belongs to it.
TEST(JPEGList, FrameFilesAreNamedInTheListsFolder)
{
	const struct
	{
		const char *list;
		const char *first;
	} cases[] = {
		{ "/video/take.list", "/video/take000000.jpg" },
		{ "/data/v1.2/take", "/data/v1.2/take000000.jpg" },
		{ "/data/v1.2/take.list", "/data/v1.2/take000000.jpg" },
		{ "take", "take000000.jpg" },
		{ "/video/.list", "/video/.list000000.jpg" },
		{ "a.b.list", "a.b000000.jpg" },
	};
	for(const auto &c : cases) EXPECT_EQ(FileJPEGList::frame_path(c.list, 0), c.first) << c.list;
	EXPECT_EQ(FileJPEGList::frame_path("/video/take.list", 123), "/video/take000123.jpg");
}

TEST(JPEGList, CompressedFramesPassThroughUnchanged)
{
	const std::string dir = make_temp_dir("copy");
	auto frames = test_frames(2);
	ASSERT_EQ(write_list(dir + "/in.list", frames, 1), 0);

	Asset in((dir + "/in.list").c_str());
	File reader;
	ASSERT_EQ(reader.try_to_open_file(nullptr, &in, 1, 0), TRY_OPEN_OK);
	Asset out((dir + "/out.list").c_str());
	out.format = FILE_JPEG_LIST;
	out.width = W;
	out.height = H;
	out.frame_rate = 25;
	File writer;
	ASSERT_EQ(writer.try_to_open_file(nullptr, &out, 0, 1), TRY_OPEN_OK);
	EXPECT_TRUE(writer.can_copy_from(&in, W, H));
	for(int i = 0; i < 2; i++)
	{
		VFrame compressed;
		// The size is asked for again on each turn, since compressed frames differ in length.
		ASSERT_EQ(compressed.allocate_compressed_data(reader.compressed_frame_size()), 0);
		// No position is set in this loop, so each read has to move the reader on to the next
		// frame.
		ASSERT_EQ(reader.read_compressed_frame(&compressed), 0);
		ASSERT_EQ(writer.write_compressed_frame(&compressed), 0);
	}
	// Closed before the comparison, so that the files are complete when they are read.
	ASSERT_EQ(writer.close_file(), 0);
	// Equal bytes show that the frames were copied as they are; decoding and compressing them
	// again would lose detail.
	for(const char *name : { "000000.jpg", "000001.jpg" })
		EXPECT_EQ(read_file(dir + "/out" + name), read_file(dir + "/in" + name)) << name;
}

} // namespace
