/*
 * Draws keyframe lists, edit handles and titles onto small canvases and checks single pixels or
 * counts of lit pixels in a rectangle. The later tests also drive the mouse path: select_auto
 * picks or creates a keyframe and stores it in the list's selected field, move_auto changes it,
 * and release_auto ends the drag and may delete it. These calls depend on that order, since the
 * selection carries the state from one to the next.
 */
#include <gtest/gtest.h>

#include "canvas_window.h"
#include "headless_project.h"

#include "core/aedits.h"
#include "core/atrack.h"
#include "core/bezierautos.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"

#include <functional>

using testing_support::HeadlessProject;
using testing_support::markup_text;

namespace {

TEST(Draw, FloatKeyframeLines)
{
	CanvasWindow view(200, 64);
	FloatAutos autos(nullptr, 0xE0E0E0, -1, 1, 160, 1);
	autos.add_auto(0, 0);
	autos.add_auto(100, 1);
	view.draw([&] { autos.draw(view.canvas, 0, 64, 1, 0, 0); });

	// Values from -1 to 1 span 64 rows, so 0 lies at y 32 and 1 at y 0. Halfway between the
	// keyframes, at x 50, the line passes y 16, inside this 3 by 3 square.
	EXPECT_GT(view.lit(49, 15, 3, 3), 0);
	EXPECT_EQ(view.pixel(150, 0), 0xE0E0E0);
	EXPECT_EQ(view.pixel(100, 3), 0xE0E0E0);
	EXPECT_EQ(view.lit(120, 10, 80, 54), 0);

	// The dragged keyframe drawn twice in XOR leaves the canvas as it was.
	std::vector<unsigned long> before = view.all();
	// draw_floating works on the selected keyframe, so the test selects one by hand and clears it
	// by hand afterwards; release_auto could delete keyframes.
	autos.selected = autos.last;
	view.draw([&] { autos.draw_floating(view.canvas, 0, 64, 1, 0, 0, 0); });
	EXPECT_NE(view.all(), before);
	view.draw([&] { autos.draw_floating(view.canvas, 0, 64, 1, 0, 0, 0); });
	EXPECT_EQ(view.all(), before);
	autos.selected = nullptr;
}

TEST(Draw, ToggleStepsAndEmptyLists)
{
	CanvasWindow view(200, 64);
	ToggleAutos toggle(nullptr, 0xFFFFFF, 1, 0, 1);
	toggle.add_auto(0, 1);
	toggle.add_auto(100, -1);
	view.draw([&] { toggle.draw(view.canvas, 0, 64, 1, 0, 0); });
	// A value of 1 is drawn at an eighth of the height, y 8, and -1 at seven eighths, y 56. The
	// step at x 100 is a vertical line joining the two.
	EXPECT_EQ(view.pixel(50, 8), 0xFFFFFF);
	EXPECT_EQ(view.pixel(50, 56), 0);
	EXPECT_EQ(view.pixel(100, 30), 0xFFFFFF);
	EXPECT_EQ(view.pixel(150, 56), 0xFFFFFF);

	CanvasWindow empty(100, 64);
	// With no keyframes the level comes from the third argument: -1 gives the low line at y 56
	// across the whole width.
	ToggleAutos none(nullptr, 0x00FF00, -1, 0, 1);
	empty.draw([&] { none.draw(empty.canvas, 0, 64, 1, 0, 0); });
	EXPECT_EQ(empty.pixel(10, 56), 0x00FF00);
	EXPECT_EQ(empty.pixel(90, 56), 0x00FF00);
}

TEST(Draw, BezierKeyframesAreXor)
{
	CanvasWindow view(200, 48);
	BezierAutos camera(nullptr, nullptr, 0xFFFFFF, 0, 0, 1, 64, 48, 160, 160);
	BezierAuto *key = camera.add_auto(50, 0, 0, 1);
	// Moves a control point off the centre, so the erasing pass below also covers a keyframe with
	// a control point of its own.
	key->control_out_x = 40;
	view.draw([&] { camera.draw(view.canvas, 0, 48, 1, 0, 0); });
	EXPECT_EQ(view.pixel(150, 24), 0xFFFFFF);
	EXPECT_GT(view.lit(45, 20, 10, 10), 0);
	view.draw([&] { camera.draw(view.canvas, 0, 48, 1, 0, 0); });
	EXPECT_EQ(view.lit(0, 0, 200, 48), 0);
}

TEST(Draw, EditHandlesAndTitles)
{
	CanvasWindow view(300, 64);
	HeadlessProject project;
	project.mwindow.tracks->add_audio_track(0);
	ATrack *track = (ATrack *)project.mwindow.tracks->first;
	Asset *asset = project.mwindow.assets->update("/m/voice.wav");
	track->paste_output(0, 0, 0, 100, 0, asset);
	// The source jumps from 100 to 500, so the two pieces are not contiguous and stay separate
	// edits.
	track->paste_output(100, 100, 500, 600, 0, asset);
	Edit *first = track->edits->first, *second = first->next;
	ASSERT_NE(second, nullptr);

	view.draw([&] {
		view.canvas->set_color(0xFFFFFF);
		first->draw_handles(view.canvas, 0, 0, 1, 300, 32);
	});
	// The first edit spans x 0 to 100, with one handle inside each end; nothing may spill past x
	// 150.
	EXPECT_GT(view.lit(0, 26, 8, 12), 0);
	EXPECT_GT(view.lit(92, 26, 9, 12), 0);
	EXPECT_EQ(view.lit(150, 0, 150, 64), 0);

	CanvasWindow titles(300, 64);
	titles.draw([&] {
		first->draw_titles(titles.canvas, 0, 1, 300, 32);
		second->draw_titles(titles.canvas, 0, 1, 300, 32);
	});
	EXPECT_GT(titles.lit(40, 0, 30, 64), 0);
	// Both edits play the same file. The second spans 100 to 200, yet nothing may be drawn from x
	// 130 onwards.
	EXPECT_EQ(titles.lit(130, 0, 170, 64), 0);
}

} // namespace

namespace {

TEST(Draw, PickDragAndRelease)
{
	CanvasWindow view(200, 64);
	FloatAutos fade(nullptr, 0xE0E0E0, -46, 46, 160, 0);
	fade.add_auto(0, 0);
	Auto *key = fade.add_auto(100, 23);
	// Releasing can remove keyframes, so pointers into the list are not used again after it
	// without a new selection.
	auto release = [&] { view.draw([&] { fade.release_auto(); }); };

	// The range of 92 covers 64 rows, so the value 23 lies 16 rows above the middle, at y 16.
	view.draw([&] { EXPECT_EQ(fade.select_auto(view.canvas, 0, 64, 1, 0, 100, 16, 0), 1); });
	EXPECT_EQ(fade.selected, key);
	fade.move_auto(view.canvas, 0, 64, 1, 0, 150, 38, 0, 0);
	EXPECT_EQ(key->position, 150);
	EXPECT_EQ(key->value, 10.0f);
	// A save during the drag records the keyframe as it was picked.
	FileHTAL during;
	fade.save(&during);
	EXPECT_EQ(markup_text(during),
			  "<AUTO SAMPLE=0 VALUE=0.000000><AUTO SAMPLE=100 VALUE=23.000000>");
	// The pointer stays at the same place; only the argument after it changes to 1, and the value
	// goes from 10 to 0.
	fade.move_auto(view.canvas, 0, 64, 1, 0, 150, 38, 1, 0);
	EXPECT_EQ(key->value, 0.0f);
	release();
	EXPECT_EQ(fade.total(), 2);
	EXPECT_EQ(fade.selected, nullptr);

	// On the line between the keyframes a press makes a new one.
	view.draw([&] { EXPECT_EQ(fade.select_auto(view.canvas, 0, 64, 1, 0, 50, 32, 0), 1); });
	ASSERT_NE(fade.selected, nullptr);
	EXPECT_EQ(fade.selected->position, 50);
	// A keyframe made by a press carries skip until release, and save leaves it out, so a save in
	// mid-drag does not record it.
	EXPECT_EQ(fade.selected->skip, 1);
	FileHTAL created;
	fade.save(&created);
	EXPECT_EQ(markup_text(created).find("SAMPLE=50"), std::string::npos);
	release();
	EXPECT_EQ(fade.total(), 3);

	// Dragged onto its neighbour, a keyframe is deleted at release.
	view.draw([&] { EXPECT_EQ(fade.select_auto(view.canvas, 0, 64, 1, 0, 150, 32, 0), 1); });
	// The neighbour is now the keyframe at 50, so dragging from 150 to -20 crosses it.
	fade.move_auto(view.canvas, 0, 64, 1, 0, -20, 32, 0, 0);
	release();
	EXPECT_EQ(fade.total(), 2);

	// Away from the keyframes and the line nothing is picked.
	view.draw([&] { EXPECT_EQ(fade.select_auto(view.canvas, 0, 64, 1, 0, 180, 60, 0), 0); });
}

TEST(Draw, BezierSelectionModes)
{
	CanvasWindow view(200, 48);
	struct Case
	{
		int x, y, shift, ctrl, button, mode;
	};
	const Case cases[] = {
		{ 50, 24, 0, 0, 1, 1 },
		{ 50, 24, 0, 1, 1, 2 },
		{ 50, 24, 0, 1, 3, 3 },
		// Button 3 alone misses the keyframe and makes a new one on the line.
		{ 50, 24, 0, 0, 3, 1 },
		{ 40, 24, 1, 0, 1, 4 },
		{ 50, 24, 1, 0, 1, 5 },
		{ 50, 48, 1, 0, 3, 6 },
		{ 50, 24, 1, 0, 3, 7 },
		{ 120, 40, 0, 0, 1, 0 },
	};
	for(const Case &c : cases)
	{
		// A press can select or add a keyframe, so each row starts from a new list.
		BezierAutos camera(nullptr, nullptr, 0xFFFFFF, 0, 0, 1, 64, 48, 160, 160);
		BezierAuto *key = camera.add_auto(50, 3, 4, 1);
		// These offsets set the incoming control points apart from the centre: -10 puts one at x
		// 40, and 0.5 of the 48 rows puts the zoom one at y 48.
		key->control_in_x = -10;
		key->control_in_z = 0.5;
		int mode = -1;
		view.draw([&] {
			mode = camera.select_auto(view.canvas, 0, 48, 1, 0, c.x, c.y, c.shift, c.ctrl, c.button,
									  0);
			if(mode) camera.draw_floating_autos(view.canvas, 0, 48, 1, 0, 0, 0);
		});
		EXPECT_EQ(mode, c.mode) << c.x << "," << c.y << " button " << c.button;
	}

	BezierAutos camera(nullptr, nullptr, 0xFFFFFF, 0, 0, 1, 64, 48, 160, 160);
	BezierAuto *key = camera.add_auto(50, 3, 4, 1);
	view.draw([&] { camera.select_auto(view.canvas, 0, 48, 1, 0, 50, 24, 0, 1, 1, 0); });
	EXPECT_EQ(camera.move_auto(view.canvas, 0, 48, 1, 0, 55, 27, 0, 0), 1);
	// Mode 2 adds the pointer's movement to the centre: 5 to the right turns 3 into 8, and 3 down
	// turns 4 into 7.
	EXPECT_FLOAT_EQ(key->center_x, 8);
	EXPECT_FLOAT_EQ(key->center_y, 7);
	view.draw([&] { camera.release_auto(); });
	EXPECT_EQ(camera.selection_mode, 0);

	// Zoom drags stay above the minimum.
	view.draw([&] { camera.select_auto(view.canvas, 0, 48, 1, 0, 50, 24, 0, 1, 3, 0); });
	// The drag covers 524 pixels, about eleven canvas heights.
	camera.move_auto(view.canvas, 0, 48, 1, 0, 50, -500, 0, 0);
	EXPECT_GT(key->center_z, 0.0f);
	view.draw([&] { camera.release_auto(); });

	// A press on the centre line makes a keyframe with its neighbour's centre.
	view.draw(
		[&] { EXPECT_EQ(camera.select_auto(view.canvas, 0, 48, 1, 0, 80, 24, 0, 0, 1, 0), 1); });
	BezierAuto *created = (BezierAuto *)camera.selected;
	ASSERT_NE(created, nullptr);
	EXPECT_EQ(created->position, 80);
	EXPECT_FLOAT_EQ(created->center_x, key->center_x);
	EXPECT_EQ(camera.move_auto(view.canvas, 0, 48, 1, 0, 90, 24, 0, 0), 1);
	view.draw([&] { camera.release_auto(); });
	EXPECT_EQ(camera.total(), 2);
	// The new keyframe moved from 80 to 90 without crossing the one at 50, so release keeps both.
	EXPECT_EQ(camera.last->position, 90);
}

} // namespace
