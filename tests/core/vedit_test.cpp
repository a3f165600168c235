// Video edits: their frame geometry, frame reads through the open-file cache
// and the composition of a video track's frame.

#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/bezierautos.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "tests/media/mov/video_helpers.h"

#include <cstdlib>
#include <unistd.h>

using namespace testing_support;
using namespace video_test;

namespace {

// Checks how a video edit and its track turn a project position into picture data: crop and
// placement rectangles, the source frame read, the fade past the edit's end and the thumbnail
// layout. The fixture makes a short lossless clip, keeps ffmpeg's decode of it as the reference
// and adds an empty video track to a headless project. Tests append edits to that track, render or
// read through them and compare the result with the reference. Reads go through the shared file
// cache, so tests that read also check that no cache item stays marked in use.
constexpr int W = 64, H = 48, FRAMES = 8;

struct VEditFixture : ::testing::Test
{
	// A failed ASSERT in here makes the framework skip the test body, so the tests can use asset
	// and track without checking them again.
	void SetUp() override
	{
		dir = make_temp_dir("vedit");
		mwindow.frame_rate = 25;
		mwindow.track_w = W;
		mwindow.track_h = H;
		// The output is twice the track size, so a picture centred by the projector lands at 32,
		// 24 and can't be mistaken for one placed at the origin.
		mwindow.output_w = 2 * W;
		mwindow.output_h = 2 * H;

		path = dir + "/source.mov";
		// Raw RGB video loses nothing, so a rendered pixel can be compared with the decoded one
		// within a rounding step, and a stored packet has exactly the size of a picture.
		ASSERT_TRUE(run("ffmpeg -v error -y " + lavfi_source(W, H) + " -frames:v " +
						std::to_string(FRAMES) + " -c:v rawvideo -pix_fmt rgb24 " +
						shell_quote(path)));
		source = ffmpeg_decode(path, "rgb24");
		ASSERT_EQ(source.size(), (size_t)W * H * 3 * FRAMES);
		asset = mwindow.assets->update(path.c_str());
		File file;
		// Opening the file directly first separates a file that can't be read from an error in the
		// edit code. The size is checked after it because the box cases count on a 64 x 48 asset.
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		ASSERT_EQ(asset->width, W);
		ASSERT_EQ(asset->height, H);

		mwindow.tracks->add_video_track(0);
		track = (VTrack *)mwindow.tracks->last;
		ASSERT_NE(track, nullptr);
	}

	// Edits are appended in call order and nothing sorts them here, so a test adds them in
	// ascending project time. A null from selects the fixture's own clip.
	VEdit *add_edit(long startproject, long length, long startsource, Asset *from = nullptr)
	{
		VEdit *edit = (VEdit *)track->edits->append_new_edit();
		edit->asset = from ? from : asset;
		edit->startproject = startproject;
		edit->length = length;
		edit->startsource = startsource;
		return edit;
	}

	// One keyframe for the whole timeline.
	static void set_center(BezierAutos *autos, float x, float y, float z)
	{
		// The existing keyframe is overwritten rather than joined by another, so values from an
		// earlier table row can't take part in an interpolation.
		BezierAuto *only = (BezierAuto *)autos->first;
		if(!only) only = autos->add_auto(0, x, y, z);
		only->center_x = x;
		only->center_y = y;
		only->center_z = z;
	}

	const unsigned char *source_pixel(long frame, int x, int y)
	{
		// Rows are packed with three bytes a pixel and no padding. Frame 1, x 2, y 3 is at ((1 *
		// 48 + 3) * 64 + 2) * 3 = 9798.
		return &source[(((size_t)frame * H + y) * W + x) * 3];
	}

	// Walks the whole cache list. An item still in use after a call returns means that some path
	// through the call, perhaps an early return, skipped the check-in.
	bool all_checked_in()
	{
		for(CacheItem *item = mwindow.cache->first; item; item = item->next)
			if(item->in_use) return false;
		return true;
	}

	// Every pixel of the frame is the source frame times alpha / 255 within
	// rounding.
	void expect_frame(VFrame &frame, long source_frame, int alpha)
	{
		// Keeps the largest difference and asserts once, so a wrong frame gives one message
		// instead of thousands.
		int worst = 0;
		for(int y = 0; y < H; y++)
			for(int x = 0; x < W; x++)
			{
				// The rendered frame has four bytes a pixel and the reference three. The fourth
				// byte is not compared.
				const unsigned char *p = frame.get_rows()[y] + x * 4;
				const unsigned char *s = source_pixel(source_frame, x, y);
				// The product is formed before the division: a source value of 200 at alpha 191
				// gives 38200 / 255 = 149. The limit of 2 below leaves room for a renderer that
				// rounds differently.
				for(int c = 0; c < 3; c++)
					worst = std::max(worst, std::abs(p[c] - s[c] * alpha / 255));
			}
		EXPECT_LE(worst, 2) << "source frame " << source_frame << " alpha " << alpha;
	}

	HeadlessProject project;
	// Bound to a member of project, so project has to be declared first: members are initialised
	// in order of declaration.
	MainWindow &mwindow = project.mwindow;
	std::string dir, path;
	Bytes source;
	Asset *asset = nullptr;
	VTrack *track = nullptr;
};

// One row of the geometry table: the edit's own centre and zoom, the camera and projector
// keyframes, the switches, and the expected source rectangle in and target rectangle out. Both
// rectangles are left, top, right, bottom. With hidden set they stay empty and are not compared.
struct BoxCase
{
	const char *name;
	int center_x, center_y;
	float center_z;
	// Decides whether the camera keyframe counts. The row with a camera at 10, -5, 3 and this
	// switch off expects the plain full picture.
	bool automation;
	float cx, cy, cz;
	bool projector;
	float px, py, pz;
	// Applied to the target rectangle after clipping at the output's edge. With projector x 10 and
	// zoom 2 the track covers 10 to 138, the output cuts it at 128, so the source ends at (128 -
	// 10) / 2 = 59 and a scale of 0.5 makes the target 5 to 64.
	float scale;
	int hidden;
	float in[4], out[4];
};

} // namespace

TEST_F(VEditFixture, BoundingBoxes)
{
	// Asset and track 64 x 48, output 128 x 96.
	const BoxCase cases[] = {
		{ "one to one",
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 0, 64, 48 },
		  { 0, 0, 64, 48 } },
		{ "camera offset clips right and top",
		  0,
		  0,
		  1,
		  true,
		  10,
		  -5,
		  1,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 10, 0, 64, 43 },
		  { 0, 5, 54, 48 } },
		{ "edit offset clips left and bottom",
		  -8,
		  4,
		  1,
		  false,
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 4, 56, 48 },
		  { 8, 0, 64, 44 } },
		{ "automation off ignores the camera",
		  0,
		  0,
		  1,
		  false,
		  10,
		  -5,
		  3,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 0, 64, 48 },
		  { 0, 0, 64, 48 } },
		{ "zoom in",
		  0,
		  0,
		  2,
		  false,
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 16, 12, 48, 36 },
		  { 0, 0, 64, 48 } },
		{ "zoom out past the asset",
		  0,
		  0,
		  0.5,
		  false,
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 0, 64, 48 },
		  { 16, 12, 48, 36 } },
		{ "camera zoom times edit zoom",
		  0,
		  0,
		  0.5,
		  true,
		  0,
		  0,
		  2,
		  false,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 0, 64, 48 },
		  { 0, 0, 64, 48 } },
		{ "scaled without projector",
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  0.5,
		  0,
		  { 0, 0, 64, 48 },
		  { 0, 0, 32, 24 } },
		{ "projector centres in the output",
		  0,
		  0,
		  1,
		  false,
		  0,
		  0,
		  1,
		  true,
		  0,
		  0,
		  1,
		  1,
		  0,
		  { 0, 0, 64, 48 },
		  { 32, 24, 96, 72 } },
		{ "projector off the left",
		  0,
		  0,
		  1,
		  true,
		  0,
		  0,
		  1,
		  true,
		  -60,
		  0,
		  1,
		  1,
		  0,
		  { 28, 0, 64, 48 },
		  { 0, 24, 36, 72 } },
		{ "projector zoom clips right, scaled",
		  0,
		  0,
		  1,
		  true,
		  0,
		  0,
		  1,
		  true,
		  10,
		  0,
		  2,
		  0.5,
		  0,
		  { 0, 0, 59, 48 },
		  { 5, 0, 64, 48 } },
		{ "projector up off the top",
		  0,
		  0,
		  1,
		  true,
		  0,
		  0,
		  1,
		  true,
		  0,
		  -30,
		  1,
		  1,
		  0,
		  { 0, 6, 64, 48 },
		  { 32, 0, 96, 42 } },
		{ "source window past the asset", 100, 0, 1, false, 0, 0, 1, false, 0, 0, 1, 1, 1, {}, {} },
		{ "projector outside the output", 0, 0, 1, true, 0, 0, 1, true, 200, 0, 1, 1, 1, {}, {} },
		{ "zoom of 0", 0, 0, 0, false, 0, 0, 1, false, 0, 0, 1, 1, 1, {}, {} },
		{ "negative camera zoom", 0, 0, 1, true, 0, 0, -1, false, 0, 0, 1, 1, 1, {}, {} },
	};
	// A single edit serves the whole table. The loop sets its centre and both keyframes for each
	// row, so rows don't depend on their order.
	VEdit *edit = add_edit(0, 5, 0);
	for(const BoxCase &c : cases)
	{
		SCOPED_TRACE(c.name);
		edit->center_x = c.center_x;
		edit->center_y = c.center_y;
		edit->center_z = c.center_z;
		set_center(track->camera_autos, c.cx, c.cy, c.cz);
		set_center(track->projector_autos, c.px, c.py, c.pz);
		// Cleared for each row, so no keyframe pointer from the row before is handed in.
		BezierAuto *previous[3] = {}, *next[3] = {};
		float in[4], out[4];
		int hidden =
			edit->get_bounding_box(in[0], in[1], in[2], in[3], out[0], out[1], out[2], out[3], 2,
								   c.scale, c.projector, previous, next, c.automation);
		EXPECT_EQ(hidden, c.hidden);
		// For a hidden edit the rectangles are not looked at, and in and out were not initialised.
		if(c.hidden) continue;
		for(int i = 0; i < 4; i++)
		{
			EXPECT_FLOAT_EQ(in[i], c.in[i]) << "in " << i;
			EXPECT_FLOAT_EQ(out[i], c.out[i]) << "out " << i;
		}
	}

	// Without an asset nothing is written.
	edit->asset = nullptr;
	BezierAuto *previous[3] = {}, *next[3] = {};
	// Starts from -1, a value that none of the table's rectangles contain, so any write would
	// show. The result is 0, which is not the hidden code.
	float v[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
	EXPECT_EQ(edit->get_bounding_box(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], 0, 1, 1,
									 previous, next, 1),
			  0);
	for(float x : v) EXPECT_EQ(x, -1);
}

TEST_F(VEditFixture, RenderReadsTheSourceFrameAndFadesInTheRightFeather)
{
	// Covers project frames 10 to 12 and starts at source frame 1, so position p reads source
	// frame p - 10 + 1. The feather of 4 adds positions 13 to 16, and the last of them needs
	// source frame 7, the final one of the clip.
	VEdit *edit = add_edit(10, 3, 1);
	edit->feather_right = 4;
	VFrame frame(nullptr, W, H);
	VFrame *output[1] = { &frame };
	BezierAuto *previous[3] = {}, *next[3] = {};

	struct Case
	{
		long position, source_frame;
		int alpha;
	};
	// alpha = (feather - (position - end)) * 255 / feather, truncated.
	const Case cases[] = {
		{ 10, 1, 255 }, { 11, 2, 255 }, { 13, 4, 255 }, { 14, 5, 191 }, { 16, 7, 63 }
	};
	for(const Case &c : cases)
	{
		// The faded cases compare with a fade to black, so what the previous case drew must be
		// gone first.
		frame.clear_frame();
		EXPECT_EQ(edit->render(output, nullptr, 0, 1, c.position, 0, previous, next, 1), 0);
		expect_frame(frame, c.source_frame, c.alpha);
		EXPECT_TRUE(all_checked_in());
	}

	// A zoomed edit shows the middle of the source enlarged.
	edit->center_z = 2;
	frame.clear_frame();
	ASSERT_EQ(edit->render(output, nullptr, 0, 1, 11, 0, previous, next, 1), 0);
	int worst = 0;
	for(int y = 4; y < H - 4; y += 8)
		for(int x = 4; x < W - 4; x += 8)
		{
			const unsigned char *p = frame.get_rows()[y] + x * 4;
			// At zoom 2 the source window is 16 to 48 by 12 to 36, so output pixel 4, 4 shows
			// source pixel 18, 14. Position 11 reads source frame 2.
			const unsigned char *s = source_pixel(2, 16 + x / 2, 12 + y / 2);
			for(int i = 0; i < 3; i++) worst = std::max(worst, std::abs(p[i] - s[i]));
		}
	// Enlarging may blend neighbouring pixels, hence a much wider limit than for a one to one
	// copy. A sparse grid away from the border is enough to show the right region.
	EXPECT_LE(worst, 40);
	EXPECT_TRUE(all_checked_in());

	// Nothing happens for no length, silence, or a position before the file.
	edit->center_z = 1;
	frame.clear_frame();
	EXPECT_EQ(edit->render(output, nullptr, 0, 0, 11, 0, previous, next, 1), 0);
	// Byte W * 2 of the row is pixel 32, the centre, where a drawn picture would be visible.
	EXPECT_EQ(frame.get_rows()[H / 2][W * 2], 0);
	// Position 15 lies five frames before this edit, which would be source frame -5. The call
	// still returns 0, because it is not treated as a read error.
	VEdit *early = add_edit(20, 5, 0);
	EXPECT_EQ(early->render(output, nullptr, 0, 1, 15, 0, previous, next, 1), 0);
	EXPECT_EQ(frame.get_rows()[H / 2][W * 2], 0);
	EXPECT_TRUE(all_checked_in());
}

TEST_F(VEditFixture, RawAndCompressedReads)
{
	VEdit *edit = add_edit(10, 5, 2);
	const Bytes packets = ffmpeg_packets(path);
	const size_t frame_bytes = (size_t)W * H * 3;
	// Stored packets have equal size here, so packet n starts at n * frame_bytes. The comparison
	// below depends on that.
	ASSERT_EQ(packets.size(), frame_bytes * FRAMES);

	VFrame raw(nullptr, W, H, VFRAME_RAW);
	// Position 12 is 12 - 10 + 2 = source frame 4. The raw frame type has the reference's layout,
	// so the bytes must match exactly.
	ASSERT_EQ(edit->read_raw_frame(&raw, nullptr, 0, 12), 0);
	EXPECT_EQ(Bytes(raw.get_rows()[0], raw.get_rows()[0] + frame_bytes),
			  Bytes(source_pixel(4, 0, 0), source_pixel(4, 0, 0) + frame_bytes));
	EXPECT_TRUE(all_checked_in());

	EXPECT_EQ(edit->compressed_frame_size(13), (long)frame_bytes);
	EXPECT_TRUE(all_checked_in());
	VFrame compressed;
	// Position 13 is source frame 5, and the expected bytes run from the start of packet 5 to the
	// start of packet 6.
	ASSERT_EQ(edit->read_compressed_frame(&compressed, 13), 0);
	ASSERT_EQ(compressed.get_compressed_size(), (long)frame_bytes);
	EXPECT_EQ(Bytes(compressed.get_data(), compressed.get_data() + frame_bytes),
			  Bytes(packets.begin() + 5 * frame_bytes, packets.begin() + 6 * frame_bytes));
	EXPECT_TRUE(all_checked_in());

	// Before the file's first frame.
	EXPECT_EQ(edit->compressed_frame_size(5), 0);
	EXPECT_TRUE(all_checked_in());
}

TEST_F(VEditFixture, TrackRenderPicksTheEditAtABoundary)
{
	VEdit *first = add_edit(0, 5, 0);
	// Starts at source frame 3, so that at position 5 the two edits would show different pictures:
	// frame 5 through the first edit's feather, frame 3 from this one.
	add_edit(5, 3, 3);
	VFrame frame(nullptr, W, H);
	VFrame *output[1] = { &frame };

	struct Case
	{
		long feather, position, source_frame;
	};
	const Case cases[] = {
		{ 0, 4, 4 }, // inside the first edit
		{ 0, 5, 3 }, // the second edit's start
		{ 1, 5, 5 }, // the first edit's feather, composed last at full alpha
		{ 1, 6, 4 }, // past the feather
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.position);
		// A feather of 1 covers just position 5, with alpha (1 - 0) * 255 / 1 = 255, and so hides
		// the second edit completely there.
		first->feather_right = c.feather;
		// Stale pixels are cleared first.
		memset(frame.get_rows()[0], 0x7f, (size_t)W * H * 4);
		EXPECT_EQ(track->render(output, nullptr, 0, 1, c.position, 0), 0);
		expect_frame(frame, c.source_frame, 255);
		EXPECT_TRUE(all_checked_in());
	}

	// Past every edit the frame is left cleared.
	memset(frame.get_rows()[0], 0x7f, (size_t)W * H * 4);
	EXPECT_EQ(track->render(output, nullptr, 0, 1, 100, 0), 0);
	// A step of 97 is 1 more than a multiple of 4, so successive probes move through the four
	// bytes of a pixel instead of testing the same one.
	for(int i = 0; i < W * H * 4; i += 97) EXPECT_EQ(frame.get_rows()[0][i], 0) << i;
}

TEST_F(VEditFixture, AFileThatCannotOpenIsReported)
{
	std::string gone = dir + "/gone.mov";
	ASSERT_TRUE(run("cp " + shell_quote(path) + " " + shell_quote(gone)));
	// The asset is registered while the copy still exists and the file is removed afterwards, so
	// the failure happens when the edit opens it.
	Asset *missing = mwindow.assets->update(gone.c_str());
	ASSERT_EQ(unlink(gone.c_str()), 0);
	VEdit *edit = add_edit(0, 5, 0, missing);
	VFrame frame(nullptr, W, H);
	VFrame *output[1] = { &frame };
	BezierAuto *previous[3] = {}, *next[3] = {};

	EXPECT_EQ(edit->render(output, nullptr, 0, 1, 2, 0, previous, next, 1), 1);
	EXPECT_EQ(track->render(output, nullptr, 0, 1, 2, 0), 1);
	VFrame raw(nullptr, W, H, VFRAME_RAW);
	EXPECT_EQ(edit->read_raw_frame(&raw, nullptr, 0, 2), 1);
	VFrame compressed;
	EXPECT_EQ(edit->read_compressed_frame(&compressed, 2), 1);
	// The size query has no separate error code: a file that can't be opened gives 0, just like a
	// position before the first frame.
	EXPECT_EQ(edit->compressed_frame_size(2), 0);
	// A failed open must not leave a cache item checked out either.
	EXPECT_TRUE(all_checked_in());
}

TEST_F(VEditFixture, FrameDimensions)
{
	VEdit *edit = add_edit(0, 5, 0);
	float frame_w, frame_h, scale, x_scale, y_scale;
	// The track zoom is the thumbnail's width in the vertical layout and its height in the
	// horizontal one, so either way one side must come out as 64.
	mwindow.zoom_track = 64;
	mwindow.tracks->show_output = 0;
	mwindow.tracks_vertical = 1;
	ASSERT_EQ(edit->get_frame_dimensions(frame_w, frame_h, scale, x_scale, y_scale), 0);
	EXPECT_EQ(frame_w, W);
	EXPECT_EQ(frame_h, H);
	EXPECT_FLOAT_EQ(scale, 64.0f / W);
	EXPECT_FLOAT_EQ(x_scale, 1);
	const float aspect = mwindow.get_aspect_ratio();
	// The height is corrected for the project's aspect ratio while the width stays as it is.
	EXPECT_FLOAT_EQ(y_scale, (W / aspect) / H);
	// A thumbnail is as wide as the track in the vertical layout.
	EXPECT_FLOAT_EQ(scale * frame_w * x_scale, 64);

	// With this set the frame is measured at the output size, 128 x 96, instead of the track size.
	mwindow.tracks->show_output = 1;
	mwindow.tracks_vertical = 0;
	ASSERT_EQ(edit->get_frame_dimensions(frame_w, frame_h, scale, x_scale, y_scale), 0);
	EXPECT_EQ(frame_w, 2 * W);
	EXPECT_EQ(frame_h, 2 * H);
	// And as high as the track in the horizontal one.
	EXPECT_FLOAT_EQ(scale * frame_h * y_scale, 64);
}

// Where the row of thumbnails starts, in frames: at the edit's start, one
// whole picture step after another from there, or on the timeline's grid
// when the edit continues the piece of file before it.
TEST(VEditThumbnails, FirstThumbnailPosition)
{
	struct Case
	{
		const char *what;
		double startproject, view_start, picture;
		// With 1 the steps count from the edit's start: 10 + 2 * 12.5 = 35 is the last step at or
		// before view start 40. With 0 they count from 0: 3 * 12.5 = 37.5. Pictures narrower than
		// a frame advance by one frame, so 40.7 gives 40 and not 40.5.
		int own_grid;
		double first;
	} cases[] = {
		{ "edit inside the view", 10, 0, 12.5, 1, 10 },
		{ "edit starting before the view", 10, 40, 12.5, 1, 35 },
		{ "view on a step of the edit", 10, 35, 12.5, 1, 35 },
		{ "pictures under a frame", 10, 40.7, 0.5, 1, 40 },
		{ "continued, edit before the view", 10, 40, 12.5, 0, 37.5 },
		{ "continued, edit in the view", 30, 0, 12.5, 0, 37.5 },
		{ "continued, edit on the grid", 25, 0, 12.5, 0, 25 },
		{ "continued, pictures under a frame", 30, 0, 0.5, 0, 30 },
	};
	for(const Case &c : cases)
		EXPECT_DOUBLE_EQ(
			VEdit::first_thumbnail(c.startproject, c.view_start, c.picture, c.own_grid), c.first)
			<< c.what;
}
