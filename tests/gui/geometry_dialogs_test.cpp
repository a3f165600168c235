// Resize, Crop Video and Feather Edits: the values their windows compute,
// without X, and what applying them does to a project, undone in one step.

#include <gtest/gtest.h>

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/edits.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gui/featheredits.h"
#include "gui/scale.h"
#include "headless_project.h"

#include <cmath>
#include <memory>
#include <vector>

using namespace testing_support;

TEST(ScaleValues, TypedSizesAreEvenAndWithinTheLimits)
{
	const long cases[][2] = { { 641, 640 }, { 640, 640 },     { 1, 2 },        { 0, 2 },
							  { -5, 2 },    { 20000, 10000 }, { 10001, 10000 } };
	for(const auto &c : cases) EXPECT_EQ(ScaleValues::clamp_size(c[0]), c[1]) << c[0];
}

TEST(ScaleValues, UpdateFollowsTheChangedEntry)
{
	struct Case
	{
		const char *name;
		int constrain;
		int entry;
		// A typed size (> 0) or a typed ratio.
		int size;
		float ratio;
		int dimension[4];
		float ratios[4];
	};
	// Camera 640 x 480, projector 720 x 480.
	const Case cases[] = {
		{ "constrained size", 1, 0, 320, 0, { 320, 240, 720, 480 }, { 0.5f, 0.5f, 1, 1 } },
		{ "free size", 0, 0, 320, 0, { 320, 480, 720, 480 }, { 0.5f, 1, 1, 1 } },
		{ "free ratio", 0, 0, 0, 2, { 1280, 480, 720, 480 }, { 2, 1, 1, 1 } },
		{ "constrained ratio", 1, 3, 0, 0.5f, { 640, 480, 360, 240 }, { 1, 1, 0.5f, 0.5f } },
		// A computed size is held to the limits of a typed one.
		{ "ratio 100", 0, 2, 0, 100, { 640, 480, 10000, 480 }, { 1, 1, 100, 1 } },
		// A size from a ratio is truncated, not made even; it keeps one
		// pixel at least.
		{ "tiny ratio", 1, 3, 0, 0.001f, { 640, 480, 1, 1 }, { 1, 1, 0.001f, 0.001f } },
		{ "odd result", 0, 1, 0, 1.003f, { 640, 481, 720, 480 }, { 1, 1.003f, 1, 1 } },
		// Ratios of 0 or less change nothing else.
		{ "ratio 0", 1, 0, 0, 0, { 640, 480, 720, 480 }, { 0, 1, 1, 1 } },
		{ "negative ratio", 1, 1, 0, -3, { 640, 480, 720, 480 }, { 1, 0, 1, 1 } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		ScaleValues values;
		const int start[4] = { 640, 480, 720, 480 };
		for(int i = 0; i < 4; i++) values.dimension[i] = values.orig_dimension[i] = start[i];
		values.constrain = c.constrain;
		if(c.size)
			values.type_size(c.entry, c.size);
		else
			values.type_ratio(c.entry, c.ratio);
		const int changed = values.update();
		if(c.size || c.ratio > 0)
		{
			EXPECT_EQ(changed, c.entry);
		}
		for(int i = 0; i < 4; i++)
		{
			EXPECT_EQ(values.dimension[i], c.dimension[i]) << i;
			EXPECT_FLOAT_EQ(values.ratio[i], c.ratios[i]) << i;
		}
	}
}

TEST(ScaleWindowBoxes, ATypedValueRefreshesTheBoxesItChanges)
{
	// The boxes in the order size 0-3, ratio 0-3, aspect width and height.
	enum
	{
		S0,
		S1,
		S2,
		S3,
		R0,
		R1,
		R2,
		R3,
		AW,
		AH,
		BOXES
	};
	struct Case
	{
		const char *name;
		int constrain, auto_aspect;
		int box;
		const char *typed;
		const char *shown[BOXES];
		int stored[4];
	};
	// Camera 640 x 480, projector 720 x 480, aspect 16 : 9.
	const Case cases[] = {
		{ "constrained camera width",
		  1,
		  0,
		  S0,
		  "320",
		  { "320", "240", "720", "480", "0.5", "0.5", "1", "1", "16", "9" },
		  { 320, 240, 720, 480 } },
		// Without the constraint the typed size's ratio box keeps its text.
		{ "free camera width",
		  0,
		  0,
		  S0,
		  "320",
		  { "320", "480", "720", "480", "1", "1", "1", "1", "16", "9" },
		  { 320, 480, 720, 480 } },
		// The box keeps what was typed; the value is even.
		{ "odd camera width",
		  0,
		  0,
		  S0,
		  "641",
		  { "641", "480", "720", "480", "1", "1", "1", "1", "16", "9" },
		  { 640, 480, 720, 480 } },
		{ "camera height below the least",
		  1,
		  0,
		  S1,
		  "-5",
		  { "2", "-5", "720", "480", "0.00416667", "0.00416667", "1", "1", "16", "9" },
		  { 2, 2, 720, 480 } },
		{ "free camera W ratio",
		  0,
		  0,
		  R0,
		  "2",
		  { "1280", "480", "720", "480", "2", "1", "1", "1", "16", "9" },
		  { 1280, 480, 720, 480 } },
		{ "constrained projector H ratio",
		  1,
		  0,
		  R3,
		  "0.5",
		  { "640", "480", "360", "240", "1", "1", "0.5", "0.5", "16", "9" },
		  { 640, 480, 360, 240 } },
		// A ratio of 0 names no size: no size or ratio changes, while "Auto"
		// shows the projector's aspect after any typed value.
		{ "ratio 0",
		  1,
		  1,
		  R2,
		  "0",
		  { "640", "480", "720", "480", "1", "1", "0", "1", "3", "2" },
		  { 640, 480, 720, 480 } },
		// "Auto" follows the projector, never the camera.
		{ "auto aspect, projector width",
		  0,
		  1,
		  S2,
		  "640",
		  { "640", "480", "640", "480", "1", "1", "1", "1", "4", "3" },
		  { 640, 480, 640, 480 } },
		{ "auto aspect, constrained projector height",
		  1,
		  1,
		  S3,
		  "360",
		  { "640", "480", "540", "360", "1", "1", "0.75", "0.75", "3", "2" },
		  { 640, 480, 540, 360 } },
		{ "auto aspect, camera width",
		  1,
		  1,
		  S0,
		  "320",
		  { "320", "240", "720", "480", "0.5", "0.5", "1", "1", "3", "2" },
		  { 320, 240, 720, 480 } },
		{ "manual aspect, projector width",
		  0,
		  0,
		  S2,
		  "640",
		  { "640", "480", "640", "480", "1", "1", "1", "1", "16", "9" },
		  { 640, 480, 640, 480 } },
	};
	HeadlessProject project;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		ScaleThread scale(&project.mwindow);
		const int start[4] = { 640, 480, 720, 480 };
		for(int i = 0; i < 4; i++)
			scale.values.dimension[i] = scale.values.orig_dimension[i] = start[i];
		scale.values.constrain = c.constrain;
		scale.auto_aspect = c.auto_aspect;
		scale.aspect_w = 16;
		scale.aspect_h = 9;
		// The window's boxes as it makes them, without a window.
		std::vector<std::unique_ptr<GX_TextBox>> boxes;
		for(int i = 0; i < 4; i++)
			boxes.push_back(std::make_unique<ScaleSizeText>(0, 0, &scale, i));
		for(int i = 0; i < 4; i++)
			boxes.push_back(std::make_unique<ScaleRatioText>(0, 0, &scale, i));
		boxes.push_back(std::make_unique<GX_TextBox>(0, 0, 50, "16"));
		boxes.push_back(std::make_unique<GX_TextBox>(0, 0, 50, "9"));
		for(int i = 0; i < 4; i++)
		{
			scale.boxes.size[i] = boxes[S0 + i].get();
			scale.boxes.ratio[i] = boxes[R0 + i].get();
		}
		scale.boxes.aspect_w = boxes[AW].get();
		scale.boxes.aspect_h = boxes[AH].get();

		// The user's typing: the box's text changes, then its handler runs.
		boxes[c.box]->update(c.typed);
		boxes[c.box]->handle_event();
		for(int i = 0; i < BOXES; i++) EXPECT_STREQ(boxes[i]->get_text(), c.shown[i]) << i;
		for(int i = 0; i < 4; i++) EXPECT_EQ(scale.values.dimension[i], c.stored[i]) << i;
		scale.boxes = {};
	}
}

TEST(CropGeometry, BoxesGiveTheirSizesAndCentreOffsets)
{
	struct Case
	{
		CropBox box;
		int refused, w, h, x, y;
	};
	// On a 640 x 480 output.
	const Case cases[] = {
		{ { 100, 50, 420, 290 }, 0, 320, 240, 60, 70 },
		{ { 420, 290, 100, 50 }, 0, 320, 240, 60, 70 },
		{ { 0, 0, 640, 480 }, 0, 640, 480, 0, 0 },
		// The sizes are the box's, odd ones too.
		{ { 10, 10, 331, 251 }, 0, 321, 241, 149, 109 },
		{ { 10, 10, 12, 12 }, 0, 2, 2, 309, 229 },
		{ { 10, 10, 11, 300 }, 0, 1, 290, 309, 85 },
		// A box without an area is no picture.
		{ { 10, 10, 10, 300 }, 1, 0, 0, 0, 0 },
		{ { 10, 10, 300, 10 }, 1, 0, 0, 0, 0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message()
					 << c.box.x1 << "," << c.box.y1 << " " << c.box.x2 << "," << c.box.y2);
		int w = 0, h = 0, offsets[4] = {};
		EXPECT_EQ(crop_geometry(c.box, 640, 480, w, h, offsets), c.refused);
		if(c.refused) continue;
		EXPECT_EQ(w, c.w);
		EXPECT_EQ(h, c.h);
		EXPECT_EQ(offsets[0], c.x);
		EXPECT_EQ(offsets[1], c.y);
	}
}

// The text as a decimal integer, a negative one as typed.
TEST(FeatherEdits, TypedFeathersAreTakenAsTyped)
{
	const std::pair<const char *, long> cases[] = { { "12", 12 }, { "0", 0 }, { "-40", -40 },
													{ "abc", 0 }, { "", 0 },  { nullptr, 0 },
													{ "7x", 7 } };
	for(const auto &c : cases) EXPECT_EQ(FeatherEdits::feather_value(c.first), c.second);
}

namespace {

// A 640 x 480 project at 1000 samples and 10 frames a second: one video
// track of two edits meeting at frame 10 and one audio track of two edits
// meeting at sample 1000, the same instant.
struct GeometryProject : ::testing::Test
{
	void SetUp() override
	{
		mw.undo = &undo;
		mw.sample_rate = 1000;
		mw.frame_rate = 10;
		mw.track_w = mw.output_w = 640;
		mw.track_h = mw.output_h = 480;
		mw.tracks->add_video_track(0);
		video = (VTrack *)mw.tracks->last;
		for(int i = 0; i < 2; i++)
		{
			VEdit *edit = (VEdit *)video->edits->append_new_edit();
			edit->startproject = i * 10;
			edit->length = 10;
			edit->center_z = 2.0f;
			edit->center_x = 7;
		}
		mw.tracks->add_audio_track(0);
		for(int i = 0; i < 2; i++)
		{
			Edit *edit = mw.tracks->last->edits->append_new_edit();
			edit->startproject = i * 1000;
			edit->length = 1000;
		}
	}
	void TearDown() override { mw.undo = nullptr; }

	VEdit *vedit(int i)
	{
		Edit *edit = video->edits->first;
		while(i--) edit = edit->next;
		return (VEdit *)edit;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	MainUndo undo{ &mw };
	VTrack *video = nullptr;
};

} // namespace

TEST_F(GeometryProject, ResizeScalesTheDataWhenAskedAndUndoesInOneStep)
{
	for(int scale_data : { 0, 1 })
	{
		SCOPED_TRACE(scale_data);
		const std::string before = project.text();
		ScaleThread scale(&mw);
		const int sizes[4] = { 320, 240, 320, 240 };
		for(int i = 0; i < 4; i++)
		{
			scale.values.orig_dimension[i] = 640;
			scale.values.dimension[i] = sizes[i];
		}
		scale.scale_data = scale_data;
		scale.aspect_w = 4;
		scale.aspect_h = 3;
		ASSERT_EQ(scale.apply(), 0);
		EXPECT_EQ(mw.track_w, 320);
		EXPECT_EQ(mw.track_h, 240);
		EXPECT_EQ(mw.output_w, 320);
		EXPECT_EQ(mw.output_h, 240);
		for(int i = 0; i < 2; i++)
		{
			EXPECT_FLOAT_EQ(vedit(i)->center_z, scale_data ? 1.0f : 2.0f);
			EXPECT_EQ(vedit(i)->center_x, 0);
			EXPECT_EQ(vedit(i)->center_y, 0);
		}
		EXPECT_EQ(undo.undo_caption(), "Undo Resize");
		ASSERT_EQ(undo.undo(), 0);
		EXPECT_EQ(project.text(), before);
	}
}

TEST_F(GeometryProject, CropMakesTheBoxTheFrameAndCentresIt)
{
	const std::string before = project.text();
	CropVideo crop(&mw);
	ASSERT_EQ(crop.apply({ 100, 50, 420, 290 }, 4, 3), 0);
	EXPECT_EQ(mw.track_w, 320);
	EXPECT_EQ(mw.output_w, 320);
	EXPECT_EQ(mw.track_h, 240);
	EXPECT_EQ(mw.output_h, 240);
	for(int i = 0; i < 2; i++)
	{
		EXPECT_FLOAT_EQ(vedit(i)->center_z, 2.0f);
		EXPECT_EQ(vedit(i)->center_x, -60);
		EXPECT_EQ(vedit(i)->center_y, -70);
	}
	ASSERT_EQ(undo.undo(), 0);
	EXPECT_EQ(project.text(), before);
	// A box that can be no picture changes nothing.
	EXPECT_EQ(crop.apply({ 5, 5, 5, 400 }, 1, 1), 1);
	EXPECT_EQ(project.text(), before);
}

// A negative feather is stored as typed (the render takes it as none).
TEST_F(GeometryProject, FeathersApplyToTheArmedKindAsTyped)
{
	struct Case
	{
		int audio, video;
		long feather, audio_feather, video_feather;
	};
	const Case cases[] = { { 1, 0, 30, 30, 0 }, { 0, 1, 4, 0, 4 }, { 1, 0, -25, -25, 0 } };
	mw.set_selection(900, 1100);
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.feather);
		const std::string before = project.text();
		FeatherEdits feather(&mw, c.audio, c.video);
		ASSERT_EQ(feather.apply(c.feather), 0);
		Edit *audio_edit = mw.tracks->last->edits->first;
		EXPECT_EQ(audio_edit->feather_right, c.audio_feather);
		EXPECT_EQ(audio_edit->next->feather_left, c.audio_feather);
		EXPECT_EQ(vedit(0)->feather_right, c.video_feather);
		EXPECT_EQ(vedit(1)->feather_left, c.video_feather);
		EXPECT_EQ(mw.get_feather(c.audio, c.video), c.audio ? c.audio_feather : c.video_feather);
		ASSERT_EQ(undo.undo(), 0);
		EXPECT_EQ(project.text(), before);
	}
}
