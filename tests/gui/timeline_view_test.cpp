// The track list on the main window's canvas: the overlays, scrolling by
// sliding pixels, the track height and the display switches, read back from
// the canvas's pixmap.  The main window is built as the program builds it,
// without its event loop.
#include <gtest/gtest.h>

#include "core/atrack.h"
#include "core/autoconf.h"
#include "core/bezierautos.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/toggleautos.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/trackstrips.h"
#include "core/vtrack.h"
#include "gui/mainmenu.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "testhome.h"
#include "timeline_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Timeline = TimelineWindow;

// Each audio band shows its red centre line across the whole canvas.
TEST(TimelineView, EveryAudioBandShowsItsCentreLine)
{
	Timeline t(3);
	ASSERT_TRUE(t.ready());
	ASSERT_GT(t.w(), 0);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(t.tracks()->number(i)->pixel, i * 32);
		EXPECT_EQ(t.pixel(300, i * 32 + 16), 0xff0000u) << i;
		EXPECT_EQ(t.pixel(300, i * 32 + 3), 0x000000u) << i;
	}
}

// The selection box runs from its first to its last pixel inclusive, cut to
// the view, in XOR white over the canvas.
TEST(TimelineView, TheSelectionBoxCoversItsPixelsInclusive)
{
	Timeline t(1);
	ASSERT_TRUE(t.ready());
	const long z = 64;
	const long view_end_pixel = t.w();
	struct Case
	{
		long view_start, start, end;
		int first, last; // -1: nothing drawn
	} cases[] = {
		{ 0, 640, 640, 10, 10 },
		{ 0, 640, 1280, 10, 20 },
		{ 0, 600 * z, 700 * z, -1, -1 },
		{ 6400, 0, 640, -1, -1 },
		{ 640, 0, 100000 * z, 0, (int)view_end_pixel - 1 },
		{ 640, 0, 1280, 0, 10 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.start << ".." << c.end << " from " << c.view_start);
		t.mwindow.view_start = c.view_start;
		t.mwindow.selectionstart = c.start;
		t.mwindow.selectionend = c.end;
		const std::vector<unsigned long> all = t.redrawn();
		int first = -1, last = -1;
		for(int x = 0; x < t.w(); x++)
			if(all[3 * t.w() + x] == 0xffffff)
			{
				if(first < 0) first = x;
				last = x;
			}
		EXPECT_EQ(first, c.first);
		EXPECT_EQ(last, c.last);
	}
}

// Hiding the overlays leaves the tracks as a plain redraw draws them;
// hiding or showing twice changes nothing the second time.
TEST(TimelineView, OverlaysHideAndShowOnce)
{
	Timeline t(2);
	ASSERT_TRUE(t.ready());
	Tracks *tracks = t.tracks();
	tracks->auto_conf.fade = 1;
	tracks->auto_conf.play = 1;
	t.mwindow.loop_playback = 1;
	t.mwindow.loop_start = 64 * 50;
	t.mwindow.loop_end = 64 * 150;
	t.mwindow.selectionstart = t.mwindow.selectionend = 64 * 100;
	tracks->draw(0);
	const std::vector<unsigned long> plain = t.pixels();
	const std::vector<unsigned long> shown = t.redrawn();
	EXPECT_EQ(tracks->overlays_drawn, 1);
	EXPECT_NE(shown, plain);
	tracks->hide_overlays(0);
	EXPECT_EQ(tracks->overlays_drawn, 0);
	EXPECT_EQ(t.pixels(), plain);
	tracks->hide_overlays(0);
	EXPECT_EQ(t.pixels(), plain);
	tracks->show_overlays(0);
	EXPECT_EQ(t.pixels(), shown);
	tracks->show_overlays(0);
	EXPECT_EQ(t.pixels(), shown);
	// The loop points are XOR green on the black canvas.
	EXPECT_EQ(t.pixel(50, 3), 0x00ff00u);
	EXPECT_EQ(t.pixel(150, 3), 0x00ff00u);
}

// The numbers of the canvas's redraws from the test hook's dump.
struct Redraws
{
	long clears = 0, slides = 0;
	int x = 0, y = 0, w = 0, h = 0;
};

Redraws redraws_of(GX_Canvas *canvas)
{
	std::string state;
	canvas->dump_state(state);
	Redraws r;
	const size_t at = state.find(" clears=");
	EXPECT_NE(at, std::string::npos) << state;
	if(at != std::string::npos)
		sscanf(state.c_str() + at, " clears=%ld slides=%ld last_clear=%d,%d,%d,%d", &r.clears,
			   &r.slides, &r.x, &r.y, &r.w, &r.h);
	return r;
}

// A selection made with the pointer moves its XOR box without redrawing
// the tracks: after each step the canvas is what a redraw gives.
TEST(TimelineView, ASelectionDragMovesOnlyTheBox)
{
	Timeline t(2);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	m.tracks->first->edits->paste_edit_base(0, 64 * 400, 0, 64 * 400, nullptr);
	m.draw();
	int dragged_end = 0, edit_mode = 0;
	long anchor_start = 0, anchor_end = 0;
	m.init_selection(64 * 100, 100, 10, dragged_end, anchor_start, anchor_end, edit_mode);
	const std::vector<unsigned long> pressed = t.pixels();
	for(long p : { 140L, 60L, 200L })
	{
		SCOPED_TRACE(p);
		const long clears = redraws_of(t.canvas()).clears;
		m.update_selection(64 * p, (int)p, 10, dragged_end, anchor_start, anchor_end, edit_mode);
		EXPECT_EQ(m.selectionstart, 64 * std::min(p, 100L));
		EXPECT_EQ(m.selectionend, 64 * std::max(p, 100L));
		EXPECT_EQ(redraws_of(t.canvas()).clears, clears);
		const std::vector<unsigned long> dragged = t.pixels();
		EXPECT_EQ(dragged, t.redrawn());
		EXPECT_NE(dragged, pressed);
	}
}

// Right and Left scroll by a fifth of the view exactly; the canvas slides
// by the pixels between the two starts and only the uncovered strip is
// cleared and drawn; a scroll of a whole canvas or more redraws it whole.
TEST(TimelineView, TimeScrollsSlideAndDrawTheStrip)
{
	Timeline t(2);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	const long fifth = t.tracks()->view_samples() / 5;
	ASSERT_NE(fifth % m.zoom_sample, 0) << "the test wants a distance of no whole pixels";
	const Redraws before = redraws_of(t.canvas());
	m.move_right(0);
	EXPECT_EQ(m.view_start, fifth);
	Redraws after = redraws_of(t.canvas());
	const int n = (int)(fifth / m.zoom_sample);
	EXPECT_EQ(after.clears, before.clears + 1);
	EXPECT_EQ(after.slides, before.slides + 1);
	EXPECT_EQ(after.x, t.w() - n);
	EXPECT_EQ(after.w, n);
	EXPECT_EQ(after.h, t.h());
	EXPECT_EQ(t.tracks()->overlays_drawn, 1);

	m.move_left(0);
	EXPECT_EQ(m.view_start, 0);
	after = redraws_of(t.canvas());
	EXPECT_EQ(after.x, 0);
	EXPECT_EQ(after.w, n);
	// Left at the start moves nothing.
	m.move_left(0);
	EXPECT_EQ(m.view_start, 0);

	const long slides = after.slides;
	m.move_right(t.tracks()->view_samples() * 2);
	after = redraws_of(t.canvas());
	EXPECT_EQ(after.slides, slides);
	EXPECT_EQ(after.x, 0);
	EXPECT_EQ(after.w, t.w());
	EXPECT_EQ(t.pixels(), t.redrawn());
}

// With vertical tracks time runs down the canvas: the strip is a band of
// rows at the bottom, and the tracks scroll sideways.
TEST(TimelineView, VerticalTracksSlideTheOtherWay)
{
	Timeline t(24);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	m.flip_vertical(1);
	ASSERT_EQ(t.tracks()->view_pixels(), t.h());
	m.move_right(16 * m.zoom_sample);
	Redraws after = redraws_of(t.canvas());
	EXPECT_EQ(after.x, 0);
	EXPECT_EQ(after.y, t.h() - 16);
	EXPECT_EQ(after.w, t.w());
	EXPECT_EQ(after.h, 16);
	EXPECT_EQ(t.pixels(), t.redrawn());

	EXPECT_EQ(t.tracks()->move_down(0), 0);
	after = redraws_of(t.canvas());
	EXPECT_EQ(after.x, t.w() - 32);
	EXPECT_EQ(after.w, 32);
	EXPECT_EQ(after.h, t.h());
	EXPECT_EQ(t.pixels(), t.redrawn());
}

// Adding a track takes the overlays away and back, and the track scroll
// bar counts the new track.
TEST(TimelineView, AddingATrackUpdatesTheScrollBar)
{
	Timeline t(8);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	m.selectionstart = 64 * 10;
	m.selectionend = 64 * 40;
	const std::vector<unsigned long> before = t.redrawn();
	m.add_audio_track();
	EXPECT_EQ(t.tracks()->total(), 9);
	EXPECT_EQ(t.gui->track_scroll->bar()->get_length(), 9 * 32 + 32);
	EXPECT_EQ(t.tracks()->overlays_drawn, 1);
	// The new track lies below the canvas: nothing else changed.
	EXPECT_EQ(t.pixels(), before);
	EXPECT_EQ(m.changes_made, 1);
}

// Down and Up scroll across the tracks by one track, bounded by the first
// track and the last track's end; the canvas after each equals a redraw,
// and the scroll bar shows all tracks and one more.
TEST(TimelineView, TrackScrollsAreBoundedAndSlide)
{
	Timeline t(8);
	ASSERT_TRUE(t.ready());
	Tracks *tracks = t.tracks();
	const int limit = 8 * 32 - t.h();
	ASSERT_GT(limit, 96);
	GX_ScrollBar *bar = t.gui->track_scroll->bar();
	EXPECT_EQ(bar->get_length(), 8 * 32 + 32);
	EXPECT_EQ(bar->get_handle_length(), t.h());

	EXPECT_EQ(tracks->move_up(0), 0);
	EXPECT_EQ(tracks->track_offset, 0);
	for(int expected : { 32, 64, 96, limit })
	{
		EXPECT_EQ(tracks->move_down(0), 0);
		EXPECT_EQ(tracks->track_offset, expected);
		EXPECT_EQ(bar->get_position(), expected);
		for(int i = 0; i < 8; i++)
		{
			EXPECT_EQ(tracks->number(i)->pixel, i * 32 - expected);
			EXPECT_EQ(t.mwindow.patches->number(i)->pixel, i * 32 - expected);
		}
		const std::vector<unsigned long> slid = t.pixels();
		EXPECT_EQ(slid, t.redrawn()) << "at " << expected;
	}
	EXPECT_EQ(tracks->move_down(0), 1);
	EXPECT_EQ(tracks->track_offset, limit);
	EXPECT_EQ(tracks->move_up(0), 0);
	EXPECT_EQ(tracks->track_offset, limit - 32);
	const std::vector<unsigned long> slid = t.pixels();
	EXPECT_EQ(slid, t.redrawn());
}

// The track height doubled and halved keeps every track and patch on its
// place: the offset doubles and halves (rounding down) with it.
TEST(TimelineView, TrackHeightRecomputesEveryPixel)
{
	Timeline t(8);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	Tracks *tracks = t.tracks();
	tracks->trackmovement(75);
	m.zoom_in_t();
	EXPECT_EQ(m.zoom_track, 64);
	EXPECT_EQ(tracks->track_offset, 150);
	for(int i = 0; i < 8; i++)
	{
		EXPECT_EQ(tracks->number(i)->pixel, i * 64 - 150);
		EXPECT_EQ(m.patches->number(i)->pixel, i * 64 - 150);
	}
	EXPECT_EQ(t.gui->track_scroll->bar()->get_length(), 8 * 64 + 64);
	EXPECT_EQ(t.pixels(), t.redrawn());
	tracks->trackmovement(1);
	m.expand_t();
	EXPECT_EQ(m.zoom_track, 32);
	EXPECT_EQ(tracks->track_offset, 75);
	for(int i = 0; i < 8; i++) EXPECT_EQ(tracks->number(i)->pixel, i * 32 - 75);
	EXPECT_EQ(t.pixels(), t.redrawn());
}

TEST(TimelineView, WaveformZoomStaysWithinOneTo65536)
{
	Timeline t(1);
	ASSERT_TRUE(t.ready());
	MainWindow &m = t.mwindow;
	struct Case
	{
		long zoom_y;
		int in;
		long result;
	} cases[] = { { 64, 1, 128 }, { 65536, 1, 65536 }, { 32768, 1, 65536 },
				  { 64, 0, 32 },  { 1, 0, 1 },         { 2, 0, 1 } };
	for(const Case &c : cases)
	{
		m.zoom_y = c.zoom_y;
		c.in ? m.zoom_in_y() : m.expand_y();
		EXPECT_EQ(m.zoom_y, c.result) << c.zoom_y << (c.in ? " in" : " out");
	}
}

// Every automation switch changes the canvas, and switching it back gives
// the canvas it had.
TEST(TimelineView, AutomationSwitchesChangeTheCanvas)
{
	Timeline t(1, 1);
	ASSERT_TRUE(t.ready());
	Tracks *tracks = t.tracks();
	const std::vector<unsigned long> none = t.redrawn();
	struct Switch
	{
		const char *name;
		std::function<void()> flip;
	} switches[] = {
		{ "fade", [&] { tracks->toggle_auto_fade(); } },
		{ "play", [&] { tracks->toggle_auto_play(); } },
		{ "mute", [&] { tracks->toggle_auto_mute(); } },
		{ "pan 0", [&] { tracks->toggle_auto_pan(0); } },
		{ "pan 1", [&] { tracks->toggle_auto_pan(1); } },
		{ "plugin 2", [&] { tracks->toggle_auto_plugin(2); } },
		{ "camera",
		  [&] { tracks->set_show_autos(!tracks->auto_conf.camera, tracks->auto_conf.projector); } },
		{ "projector",
		  [&] { tracks->set_show_autos(tracks->auto_conf.camera, !tracks->auto_conf.projector); } },
	};
	for(const Switch &s : switches)
	{
		SCOPED_TRACE(s.name);
		s.flip();
		EXPECT_NE(t.pixels(), none);
		EXPECT_EQ(t.pixels(), t.redrawn());
		s.flip();
		EXPECT_EQ(t.pixels(), none);
	}
	// Pan lists exist for the output channels only.
	tracks->toggle_auto_pan(5);
	EXPECT_EQ(t.pixels(), none);
	tracks->toggle_auto_pan(5);
}

// A track's keyframe lines: one call of draw_autos draws each shown list
// once, a second removes it; only the shown kinds draw.
TEST(TimelineView, DrawAutosTwiceRemovesTheLines)
{
	Timeline t(1);
	ASSERT_TRUE(t.ready());
	Track *track = t.tracks()->first;
	t.tracks()->draw(0);
	const std::vector<unsigned long> plain = t.pixels();
	AutoConf conf;
	track->draw_autos(&conf);
	EXPECT_EQ(t.pixels(), plain);
	conf.play = 1;
	track->draw_autos(&conf);
	EXPECT_GT(t.count(0xe0e0e0), t.w() / 2);
	track->draw_autos(&conf);
	EXPECT_EQ(t.pixels(), plain);
}

// Picking: the highest channel's pan keyframe wins where two overlap; a
// camera keyframe is made on the centre line only while the camera is
// shown; nothing is picked in an unarmed track.
TEST(TimelineView, PanAndCameraKeyframesArePicked)
{
	Timeline t(1, 1);
	ASSERT_TRUE(t.ready());
	Tracks *tracks = t.tracks();
	ATrack *audio = static_cast<ATrack *>(tracks->first);
	VTrack *video = static_cast<VTrack *>(tracks->last);
	ASSERT_NE(audio->pan_autos[1], nullptr);
	for(int i = 0; i < 2; i++) audio->pan_autos[i]->add_auto(64 * 100, 0);
	tracks->auto_conf.pan[0] = tracks->auto_conf.pan[1] = 1;
	EXPECT_EQ(tracks->select_auto(100, 16), 1);
	EXPECT_NE(audio->pan_autos[1]->selected, nullptr);
	EXPECT_EQ(audio->pan_autos[0]->selected, nullptr);
	tracks->release_auto();
	EXPECT_EQ(audio->pan_autos[1]->selected, nullptr);

	const int center = video->pixel + 16;
	EXPECT_EQ(tracks->select_auto(200, center), 0);
	EXPECT_EQ(video->camera_autos->total(), 0);
	tracks->auto_conf.camera = 1;
	EXPECT_EQ(tracks->select_auto(200, center), 1);
	EXPECT_NE(video->camera_autos->selected, nullptr);
	tracks->release_auto();
	EXPECT_EQ(video->camera_autos->total(), 1);

	video->get_patch_of()->record = 0;
	EXPECT_EQ(tracks->select_auto(300, center), 0);
	EXPECT_EQ(video->camera_autos->total(), 1);
}

// The View menu's switches, in a main window, flip what the canvas shows
// and their check marks.
TEST(TimelineView, TheViewMenuSwitchesTheCanvas)
{
	Timeline t(1);
	ASSERT_TRUE(t.ready());
	MainMenu *menu = t.gui->mainmenu;
	ASSERT_NE(menu, nullptr);
	Tracks *tracks = t.tracks();
	const std::vector<unsigned long> before = t.redrawn();
	struct Key
	{
		int code;
		const char *label;
		int *flag;
	} keys[] = {
		{ '1', "Show edits", &tracks->show_handles },
		{ '3', "Fade autos", &tracks->auto_conf.fade },
		{ '4', "Play autos", &tracks->auto_conf.play },
		{ '5', "Mute autos", &tracks->auto_conf.mute },
	};
	for(const Key &k : keys)
	{
		SCOPED_TRACE(k.label);
		const int was = *k.flag;
		ASSERT_EQ(menu->dispatch_shortcut(k.code, 0), 1);
		EXPECT_EQ(*k.flag, !was);
		EXPECT_EQ(menu->find_item("View", k.label)->get_checked(), !was);
		ASSERT_EQ(menu->dispatch_shortcut(k.code, 0), 1);
		EXPECT_EQ(*k.flag, was);
		EXPECT_EQ(t.pixels(), before);
	}
	// The keyframe lines show on the canvas.
	ASSERT_EQ(menu->dispatch_shortcut('3', 0), 1);
	EXPECT_NE(t.pixels(), before);
}

} // namespace
