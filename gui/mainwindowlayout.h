#ifndef OSTREL_MAINWINDOWLAYOUT_H
#define OSTREL_MAINWINDOWLAYOUT_H

// Where each part of the main window sits for a window size, a menu bar
// height and an orientation.  Pure arithmetic, so that the window, the parts
// that place themselves and the tests all read the same numbers.
struct MainWindowRect
{
	int x = 0, y = 0, w = 0, h = 0;
	bool operator==(const MainWindowRect &) const = default;
};

struct MainWindowLayout
{
	static constexpr int min_w = 240;
	static constexpr int min_h = 160;
	static constexpr int buttonbar_h = 30;
	static constexpr int buttonbar_w = 50;
	static constexpr int timebar_size = 18;
	static constexpr int patchbay_w = 130;
	static constexpr int patchbay_h = 45;
	static constexpr int scroll_size = 17;
	static constexpr int statusbar_h = 24;

	// The track area's edges: y coordinates with horizontal tracks, x
	// coordinates (from bottom to top) with vertical ones.
	int top = 0, bottom = 0;
	MainWindowRect menubar, buttonbar, timebar, patchbay, canvas, track_scroll, time_scroll,
		statusbar;

	// Sizes below the window's minimum are laid out at the minimum, so that
	// no part ever gets a negative size.
	static MainWindowLayout compute(int w, int h, int menu_h, int vertical)
	{
		if(w < min_w) w = min_w;
		if(h < min_h) h = min_h;
		if(menu_h < 0) menu_h = 0;
		MainWindowLayout l;
		l.menubar = { 0, 0, w, menu_h };
		l.statusbar = { 0, h - statusbar_h, w, statusbar_h };
		if(!vertical)
		{
			l.top = menu_h + buttonbar_h + timebar_size;
			l.bottom = h - 41;
			const int across = l.bottom - l.top;
			l.buttonbar = { 0, menu_h, w, buttonbar_h };
			l.timebar = { 0, menu_h + buttonbar_h, w, timebar_size };
			l.patchbay = { 0, l.top, patchbay_w, across };
			l.canvas = { patchbay_w, l.top, w - 147, across };
			l.track_scroll = { w - scroll_size, l.top, scroll_size, across };
			l.time_scroll = { 0, h - 41, w, scroll_size };
		}
		else
		{
			l.top = w - 35;
			l.bottom = 50;
			const int across = l.top - l.bottom;
			l.buttonbar = { 0, menu_h, buttonbar_w, h - menu_h - statusbar_h };
			l.timebar = { w - 35, menu_h, timebar_size, h - menu_h - statusbar_h };
			l.patchbay = { l.bottom, menu_h, across, patchbay_h };
			l.canvas = { l.bottom, menu_h + patchbay_h, across, h - menu_h - 86 };
			l.track_scroll = { l.bottom, h - 41, across, scroll_size };
			l.time_scroll = { w - scroll_size, 25, scroll_size, h - 49 };
		}
		return l;
	}
};

#endif
