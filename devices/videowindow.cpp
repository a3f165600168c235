/*
 * Keeps one number, the window's width, and derives the height from it and the project's aspect
 * ratio whenever the window is sized. The canvas turns mouse events into moves of the crop
 * corners, which live in the GUI object in window pixels; VideoWindow takes the window lock around
 * work on them and converts them to output-frame pixels. Cropping runs from start_cropping()
 * through drags and queries to stop_cropping(), which replaces the width, so anything scaled by
 * the old width has to be computed before that. Without a GUI object the operations return early.
 */
#include "devices/videowindow.h"
#include "core/mainwindow.h"
#include "gui/buttonbar.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gxkit/bitmap.h"
#include "gxkit/defaults.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace video_window_size {

// Truncates: width 320 at aspect 1.5 gives 213, not 213.33. The negated test also catches NaN,
// which a plain aspect <= 0 would let through.
int fix_size(int width, float aspect)
{
	if(!(aspect > 0)) aspect = 1;
	return static_cast<int>(width / static_cast<double>(aspect));
}

// One side keeps its output size and the other is stretched, never shrunk. A 720 x 480 output at
// 4:3 is narrower in aspect than its 1.5 pixel ratio, so it keeps 720 and becomes 540 high; at
// 16:9 it keeps 480 and becomes 853 wide.
void get_full_sizes(int output_w, int output_h, float aspect, int &w, int &h)
{
	if(!(aspect > 0)) aspect = 1;
	if(output_h > 0 && aspect > static_cast<float>(output_w) / output_h)
	{
		w = static_cast<int>(aspect * output_h + 0.5);
		h = output_h;
	}
	else
	{
		w = output_w;
		h = static_cast<int>(output_w / aspect + 0.5);
	}
}

// Measures against the same full width as get_full_sizes(): 320 wide for a 720 x 480 output at 4:3
// is 44 percent. A result of 0 means there is no output size, and update_title() then leaves the
// percent out.
int zoom_percent(int width, int output_w, int output_h, float aspect)
{
	float shown = output_w;
	if(output_h > 0 && aspect > static_cast<float>(output_w) / output_h) shown = aspect * output_h;
	if(!(shown > 0)) return 0;
	return static_cast<int>(width / shown * 100 + 0.5);
}

void snap_size(int w, int full_w, int full_h, float aspect, int &new_w, int &new_h)
{
	// With a full width of 720, widths 671 to 769 snap and 670 or 770 do not.
	if(std::abs(w - full_w) >= 50)
	{
		new_w = w;
		new_h = fix_size(w, aspect);
	}
	else
	{
		new_w = full_w;
		new_h = full_h;
	}
	// The minimum comes last and wins over the aspect ratio: width 10 at aspect 2 would be 5 high
	// and becomes 10.
	new_w = std::max(new_w, 10);
	new_h = std::max(new_h, 10);
}

} // namespace video_window_size

using namespace video_window_size;

namespace {

// The smallest whole numbers whose ratio is within half a percent of w / h.
void small_ratio(float &ratio_w, float &ratio_h, double w, double h)
{
	ratio_w = ratio_h = 1;
	if(!(w > 0) || !(h > 0)) return;
	double ratio = w / h;
	// Denominators rise from 1, so the first hit has the smallest terms. For 320 x 240, 1:1 and
	// 3:2 miss by more than half a percent and 4:3 fits.
	for(int d = 1; d <= 32; d++)
	{
		double n = std::floor(ratio * d + 0.5);
		if(n >= 1 && std::fabs(n / d - ratio) <= ratio * 0.005)
		{
			ratio_w = static_cast<float>(n);
			ratio_h = static_cast<float>(d);
			return;
		}
	}
	// Reached when no denominator up to 32 fits, as with very thin boxes. 5 x 1000 rounds to a
	// numerator of 0 each time, and is reduced here by its common divisor to 1:200.
	int a = std::max(static_cast<int>(w + 0.5), 1), b = std::max(static_cast<int>(h + 0.5), 1);
	int g = std::gcd(a, b);
	ratio_w = static_cast<float>(a / g);
	ratio_h = static_cast<float>(b / g);
}

} // namespace

VideoWindowCanvas::VideoWindowCanvas(VideoWindowGUI *gui, int w, int h)
	: GX_Canvas(0, 0, w, h, 0), gui(gui)
{
}

int VideoWindowCanvas::button_press()
{
	if(!cursor_inside()) return 0;
	return press(get_cursor_x(), get_cursor_y());
}

int VideoWindowCanvas::cursor_motion()
{
	// There is no cursor_inside() test as in button_press(): a drag under way goes on outside the
	// canvas, and drag() clamps the corner to the edge.
	if(!dragging) return 0;
	return drag(get_cursor_x(), get_cursor_y());
}

int VideoWindowCanvas::button_release() { return release(); }

int VideoWindowCanvas::press(int x, int y)
{
	// In crop mode a press away from the corners still counts as handled; it leaves
	// current_operation at 0, which makes drag() do nothing.
	if(!gui->thread->cropping) return 0;
	dragging = 1;
	current_operation = 0;
	VideoWindowGUI &g = *gui;
	// Later matches win, as the corners are tested in this order.
	if(x > g.x1 && x < g.x1 + 10 && y > g.y1 && y < g.y1 + 10) current_operation = 1;
	if(x > g.x1 && x < g.x1 + 10 && y > g.y2 - 10 && y < g.y2) current_operation = 2;
	if(x > g.x2 - 10 && x < g.x2 && y > g.y2 - 10 && y < g.y2) current_operation = 3;
	if(x > g.x2 - 10 && x < g.x2 && y > g.y1 && y < g.y1 + 10) current_operation = 4;
	// Indexed by current_operation, so the order must match its corner numbers; entry 0 fills the
	// place of "no corner".
	const int corner_x[] = { 0, g.x1, g.x1, g.x2, g.x2 };
	const int corner_y[] = { 0, g.y1, g.y2, g.y2, g.y1 };
	// Keeps the corner from jumping to the cursor. With the corner at 0, 0 a press at 5, 5 stores
	// offsets of 5, and a drag to 25, 35 puts the corner at 20, 30.
	g.x_offset = x - corner_x[current_operation];
	g.y_offset = y - corner_y[current_operation];
	return 1;
}

int VideoWindowCanvas::drag(int x, int y)
{
	if(!dragging || !gui->thread->cropping || !current_operation) return 0;
	VideoWindowGUI &g = *gui;
	// Erases the box, so it must run before any corner changes; otherwise the old outline would
	// stay on the canvas. The corners are not put in order during the drag, because
	// current_operation names the fields being moved and a swap would hand the cursor the opposite
	// corner.
	draw_crop_box();
	int cx = x - g.x_offset, cy = y - g.y_offset;
	switch(current_operation)
	{
		case 1:
			g.x1 = cx;
			g.y1 = cy;
			break;
		case 2:
			g.x1 = cx;
			g.y2 = cy;
			break;
		case 3:
			g.x2 = cx;
			g.y2 = cy;
			break;
		case 4:
			g.x2 = cx;
			g.y1 = cy;
			break;
	}
	g.x1 = std::clamp(g.x1, 0, get_w());
	g.x2 = std::clamp(g.x2, 0, get_w());
	g.y1 = std::clamp(g.y1, 0, get_h());
	g.y2 = std::clamp(g.y2, 0, get_h());
	draw_crop_box();
	flash();
	return 1;
}

int VideoWindowCanvas::release()
{
	if(!gui->thread->cropping || !dragging) return 0;
	dragging = 0;
	current_operation = 0;
	// A corner dragged past its opposite turns the box around; the box is
	// put in order so that it never has a zero or negative size.
	draw_crop_box();
	gui->normalize_crop_box();
	draw_crop_box();
	flash();
	return 1;
}

// Works on ordered copies and leaves the GUI's corners alone. Callers flash the canvas themselves,
// so an erase and a redraw can share one flash.
int VideoWindowCanvas::draw_crop_box()
{
	VideoWindowGUI &g = *gui;
	// Drawn in order even while a corner is past its opposite.
	int x1 = std::min(g.x1, g.x2), x2 = std::max(g.x1, g.x2);
	int y1 = std::min(g.y1, g.y2), y2 = std::max(g.y1, g.y2);
	set_inverse();
	set_color(0xffffff);
	draw_box(x1 + 1, y1 + 1, 9, 9);
	draw_box(x1 + 1, y2 - 10, 9, 10);
	draw_box(x2 - 10, y2 - 10, 10, 10);
	draw_box(x2 - 10, y1 + 1, 10, 9);
	draw_rectangle(x1, y1, x2 - x1, y2 - y1);
	set_opaque();
	return 0;
}

VideoWindowGUI::VideoWindowGUI(VideoWindow *thread, const char *display, int w, int h)
	: GX_ThreadWindow(thread->visible, display, "Ostrel: Video out", w, h), thread(thread)
{
}

int VideoWindowGUI::create_objects()
{
	// VideoWindow has stored its gui pointer before this runs; update_title() would otherwise
	// return without setting a title.
	canvas = add_subwindow(new VideoWindowCanvas(this, get_w(), get_h()));
	thread->update_title();
	return 0;
}

void VideoWindowGUI::normalize_crop_box()
{
	// A limit of at least 1 keeps the clamp bounds below valid. With a limit of 320, two edges
	// both at 320 become 319 and 320.
	int limit_w = canvas ? std::max(canvas->get_w(), 1) : std::max(get_w(), 1);
	int limit_h = canvas ? std::max(canvas->get_h(), 1) : std::max(get_h(), 1);
	auto order = [](int &a, int &b, int limit) {
		if(a > b) std::swap(a, b);
		a = std::clamp(a, 0, limit - 1);
		b = std::clamp(b, a + 1, limit);
	};
	order(x1, x2, limit_w);
	order(y1, y2, limit_h);
}

int VideoWindowGUI::resize_event(int w, int h)
{
	(void)h;
	MainWindow *mwindow = thread->mwindow;
	float aspect = thread->aspect();
	int full_w, full_h, new_w, new_h;
	get_full_sizes(mwindow->output_w, mwindow->output_h, aspect, full_w, full_h);
	snap_size(w, full_w, full_h, aspect, new_w, new_h);
	// Stored before update_title(), which computes the percent from it. The height the user
	// dragged to is ignored; the width alone decides.
	thread->width = new_w;
	resize_window(new_w, new_h);
	canvas->reposition_window(0, 0, new_w, new_h);
	thread->update_title();
	if(thread->cropping) canvas->draw_crop_box();
	canvas->flash();
	return 1;
}

int VideoWindowGUI::keypress_event()
{
	if(shift_down()) return 0;
	const int key = get_keypress();
	if(key == 'w')
	{
		close_event();
		return 1;
	}
	MainWindow *mwindow = thread->mwindow;
	MainWindowGUI *main = mwindow ? mwindow->gui : nullptr;
	if(!main) return 0;
	// The main window's lock comes before this window's: this one is given
	// up while the main window's commands run, so that neither waits on the
	// other.
	unlock_window();
	main->lock_window();
	if(key == 'l')
	{
		mwindow->toggle_label();
		mwindow->draw();
		if(main->mainmenu) main->mainmenu->update_undo_captions();
	}
	const int result = main->buttonbar ? main->buttonbar->transport_keys(key) : 0;
	main->unlock_window();
	lock_window();
	return key == 'l' ? 1 : result;
}

int VideoWindowGUI::close_event()
{
	thread->visible = 0;
	hide_window();
	// The main window's own thread unticks "Show Video", from the state the
	// window has by then.
	MainWindow *mwindow = thread->mwindow;
	VideoWindow *video = thread;
	if(mwindow && mwindow->gui)
		mwindow->gui->post([mwindow, video] {
			if(mwindow->gui->mainmenu) mwindow->gui->mainmenu->set_show_video(video->visible);
		});
	return 1;
}

VideoWindow::VideoWindow(MainWindow *mwindow) : GX_WindowThread(0), mwindow(mwindow) {}

int VideoWindow::load_defaults(Defaults *defaults)
{
	// Has to run before create_objects(), as the GUI's constructor reads visible. The width is
	// taken as stored, and create_objects() brings it into range.
	visible = defaults->get("VIDEOVISIBLE", 1);
	width = defaults->get("PLAYVIDEOW", width.load());
	return 0;
}

int VideoWindow::update_defaults(Defaults *defaults)
{
	defaults->update("VIDEOVISIBLE", visible.load());
	defaults->update("PLAYVIDEOW", width.load());
	return 0;
}

float VideoWindow::aspect()
{
	float value = mwindow->get_aspect_ratio();
	return value > 0 ? value : 1.0f;
}

int VideoWindow::create_objects()
{
	width = std::clamp(width.load(), 10, 10000);
	// No windows where the main window could not reach its display.
	if(!mwindow->gui || mwindow->gui->create_failed()) return 0;
	gui =
		new VideoWindowGUI(this, mwindow->display, width, std::max(fix_size(width, aspect()), 10));
	gui->create_objects();
	return 0;
}

int VideoWindow::update_title()
{
	if(!gui) return 0;
	char title[1024];
	int percent = zoom_percent(width, mwindow->output_w, mwindow->output_h, aspect());
	if(percent > 0)
		snprintf(title, sizeof(title), "Ostrel: Video out %d%%", percent);
	else
		snprintf(title, sizeof(title), "Ostrel: Video out");
	gui->set_title(title);
	return 0;
}

int VideoWindow::resize_window()
{
	if(!gui) return 0;
	// One copy serves the whole resize, since the window's own thread can change the atomic in
	// between.
	const int width = this->width;
	int h = std::max(fix_size(width, aspect()), 10);
	gui->lock_window();
	update_title();
	if(gui->get_w() != width || gui->get_h() != h)
	{
		gui->resize_window(width, h);
		gui->canvas->reposition_window(0, 0, width, h);
		if(cropping) gui->canvas->draw_crop_box();
		gui->canvas->flash();
		gui->flash();
	}
	gui->unlock_window();
	return 0;
}

int VideoWindow::original_size()
{
	int w, h;
	get_full_sizes(mwindow->output_w, mwindow->output_h, aspect(), w, h);
	width = w;
	return resize_window();
}

int VideoWindow::get_w() { return gui ? gui->get_w() : 0; }

int VideoWindow::get_h() { return gui ? gui->get_h() : 0; }

GX_Bitmap *VideoWindow::get_bitmap()
{
	// A null result can go straight to update(), which ignores it.
	if(!gui) return nullptr;
	gui->lock_window();
	GX_Bitmap *bitmap = gui->canvas->new_bitmap(gui->get_w(), gui->get_h(), -1);
	gui->unlock_window();
	return bitmap;
}

int VideoWindow::update(GX_Bitmap *bitmap)
{
	if(!gui || !bitmap) return 0;
	gui->lock_window();
	gui->canvas->draw_bitmap(bitmap, 1);
	gui->unlock_window();
	return 0;
}

// The canvas needs nothing set up around a pass: frames go out as they
// come.
int VideoWindow::init_video() { return 0; }

int VideoWindow::stop_video() { return 0; }

int VideoWindow::start_cropping()
{
	if(!gui) return 0;
	gui->lock_window();
	cropping = 1;
	gui->x1 = 0;
	gui->y1 = 0;
	gui->x2 = gui->canvas->get_w();
	gui->y2 = gui->canvas->get_h();
	gui->canvas->draw_crop_box();
	gui->canvas->flash();
	gui->unlock_window();
	return 0;
}

int VideoWindow::get_aspect_ratio(float &w, float &h)
{
	w = h = 1;
	if(!gui || mwindow->output_w <= 0) return 0;
	gui->lock_window();
	gui->normalize_crop_box();
	// The same scale divides both sides, so the ratio is that of the box as seen on screen, not of
	// stored pixels. In a 320 wide window on a 640 wide output, a 160 x 120 box becomes 320 x 240
	// and gives 4:3.
	double scale = static_cast<double>(width) / mwindow->output_w;
	small_ratio(w, h, (gui->x2 - gui->x1) / scale, (gui->y2 - gui->y1) / scale);
	gui->unlock_window();
	return 0;
}

int VideoWindow::stop_cropping()
{
	if(!gui || !cropping) return 0;
	gui->lock_window();
	// Erased at the corners it was last drawn with, before they are put in order and converted.
	gui->canvas->draw_crop_box();
	gui->canvas->flash();
	gui->normalize_crop_box();
	const int box_w = gui->x2 - gui->x1;
	// Converted at the width the box was drawn at.
	output_box(gui->x1, gui->y1, gui->x2, gui->y2);
	// Only the number changes here; the window keeps its size until resize_window() is called.
	width = box_w;
	cropping = 0;
	gui->unlock_window();
	return 0;
}

int VideoWindow::get_crop_box(int &x1, int &y1, int &x2, int &y2)
{
	// The whole output frame is the answer when no crop is going on, together with a return of 1.
	// During a crop the conversion works on the caller's copies, so the GUI's box stays in window
	// pixels.
	x1 = y1 = 0;
	x2 = mwindow->output_w;
	y2 = mwindow->output_h;
	if(!gui || !cropping) return 1;
	gui->lock_window();
	gui->normalize_crop_box();
	x1 = gui->x1;
	y1 = gui->y1;
	x2 = gui->x2;
	y2 = gui->y2;
	gui->unlock_window();
	output_box(x1, y1, x2, y2);
	return 0;
}

// Undoes the window's zoom and then the stretch of one axis. For a 720 x 480 output at 4:3 in a
// window 360 wide, zoom is 0.5 and y_scale 1.125, so x 180 becomes 360 and y 135 becomes 240.
void VideoWindow::output_box(int &x1, int &y1, int &x2, int &y2)
{
	int output_w = std::max(mwindow->output_w, 1), output_h = std::max(mwindow->output_h, 1);
	double a = aspect();
	double x_scale, y_scale, zoom;
	if(static_cast<double>(output_w) / output_h > a)
	{
		x_scale = 1;
		y_scale = (output_w / a) / output_h;
		zoom = static_cast<double>(width) / output_w;
	}
	else
	{
		x_scale = a * output_h / output_w;
		y_scale = 1;
		zoom = width / (a * output_h);
	}
	// Truncation can bring two edges together: at zoom 2, edges 10 and 11 both become 5, and the
	// second is then moved to 6.
	x1 = static_cast<int>(x1 / zoom / x_scale);
	x2 = static_cast<int>(x2 / zoom / x_scale);
	y1 = static_cast<int>(y1 / zoom / y_scale);
	y2 = static_cast<int>(y2 / zoom / y_scale);
	// The box stays at least a pixel across in output pixels too.
	x2 = std::max(x2, x1 + 1);
	y2 = std::max(y2, y1 + 1);
}
