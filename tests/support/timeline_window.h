#ifndef OSTREL_TESTS_TIMELINE_WINDOW_H
#define OSTREL_TESTS_TIMELINE_WINDOW_H

// Include after gtest: the X headers define names gtest uses.
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/trackstrips.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "render/patchbay.h"
#include "testhome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

// The main window of 640 x 263 as the program builds it, without its event
// loop: its canvas, the patch bay and a few tracks.
class TimelineWindow
{
public:
	explicit TimelineWindow(int audio_tracks = 3, int video_tracks = 0)
		: defaults((testing_support::make_temp_dir("rc") + "/ostrelrc").c_str())
	{
		gx_init_threads();
		mwindow.defaults = &defaults;
		mwindow.zoom_track = 32;
		mwindow.zoom_sample = 64;
		gui = new MainWindowGUI("", 640, 263);
		mwindow.gui = gui;
		if(!gui->get_display()) return;
		gui->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.patches->create_objects(0, 0);
		mwindow.tracks = new Tracks(&mwindow);
		mwindow.tracks->canvas = gui->track_canvas;
		for(int i = 0; i < audio_tracks; i++) TrackStrips::add(&mwindow, TRACK_AUDIO, 0);
		for(int i = 0; i < video_tracks; i++) TrackStrips::add(&mwindow, TRACK_VIDEO, 0);
		gui->track_scroll->update();
		mwindow.draw();
	}
	~TimelineWindow()
	{
		delete mwindow.tracks;
		mwindow.tracks = nullptr;
		delete mwindow.patches;
		mwindow.patches = nullptr;
		delete mwindow.timebar;
		mwindow.timebar = nullptr;
		delete gui;
		mwindow.gui = nullptr;
		mwindow.defaults = nullptr;
	}

	bool ready() const { return mwindow.tracks != nullptr; }
	Tracks *tracks() { return mwindow.tracks; }
	GX_Canvas *canvas() { return gui->track_canvas; }
	int w() { return canvas()->get_w(); }
	int h() { return canvas()->get_h(); }

	// Every pixel of the canvas, row by row.
	std::vector<unsigned long> pixels()
	{
		std::vector<unsigned long> all;
		XSync(gui->get_display(), False);
		XImage *image = XGetImage(gui->get_display(), canvas()->get_pixmap(), 0, 0, w(), h(),
								  AllPlanes, ZPixmap);
		if(!image) return all;
		for(int y = 0; y < h(); y++)
			for(int x = 0; x < w(); x++) all.push_back(XGetPixel(image, x, y) & 0xffffff);
		XDestroyImage(image);
		return all;
	}
	unsigned long pixel(int x, int y) { return pixels()[y * w() + x]; }
	int count(unsigned long color)
	{
		int n = 0;
		for(unsigned long p : pixels()) n += p == color;
		return n;
	}
	// The canvas as a whole redraw with the overlays shows it now.
	std::vector<unsigned long> redrawn()
	{
		tracks()->draw(0);
		tracks()->show_overlays(0);
		return pixels();
	}

	TimelineWindow(const TimelineWindow &) = delete;
	TimelineWindow &operator=(const TimelineWindow &) = delete;

	Defaults defaults;
	MainWindow mwindow;
	MainWindowGUI *gui = nullptr;
};

#endif
