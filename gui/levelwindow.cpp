/*
 * Shows playback's output levels in a window of meters fed from a ring of peaks. init_meter sizes
 * the ring for a pass, update stores peaks in it, update_meter copies one slot of each channel to
 * the meters, and stop_meter empties it again. meter_lock guards the ring and the shown values;
 * the window's lock is taken after it has been released, not inside it. Changes of layout, format
 * or channel count delete meters from the end and make new ones as needed.
 */
#include "gui/levelwindow.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gxkit/windowlock.h"
#include "render/console.h"
#include "render/modules.h"
#include "gxkit/button.h"
#include "gxkit/defaults.h"
#include "gxkit/meter.h"
#include "gxkit/title.h"

#include <algorithm>
#include <cstdio>

namespace {

class LevelWindowReset : public GX_SmallButton
{
public:
	LevelWindowReset(LevelWindowGUI *gui, int x, int y) : GX_SmallButton(x, y, "Reset"), gui(gui) {}
	int handle_event() override
	{
		// The window's own loop holds its lock: its marks are cleared here.
		gui->reset_over();
		// The console's meters are cleared by the main window's thread,
		// which takes the locks in their order (main window, then console).
		MainWindow *mwindow = gui->thread->mwindow;
		if(mwindow && mwindow->gui)
			mwindow->gui->post([mwindow] {
				if(mwindow->console && mwindow->console->modules)
				{
					GX_WindowLock console(mwindow->console->gui);
					mwindow->console->modules->reset_meters();
				}
			});
		return 1;
	}
	LevelWindowGUI *gui;
};

} // namespace

LevelWindowGUI::LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h)
	: GX_ThreadWindow(thread->visible, display, "Ostrel: Levels", w, h), thread(thread)
{
}

LevelWindowGUI::~LevelWindowGUI() = default;

int LevelWindowGUI::create_objects()
{
	reset = static_cast<GX_SmallButton *>(add_tool(new LevelWindowReset(this, 5, get_h() - 30)));
	return 0;
}

int LevelWindowGUI::new_meter()
{
	// A full window ignores the call, which keeps i inside the fixed arrays.
	if(meter_count >= max_meters) return 0;
	const Preferences *p = thread->mwindow->preferences;
	const int format = p ? p->meter_format : GX_Meter::METER_DB;
	const float min_db = p ? p->min_meter_db : -40;
	const int i = meter_count;
	// The dB scale needs a strip beside the first meter, so the meters shift by 25: upright, the
	// third one (i = 2) stands at x = 60 + 25 + 5 = 90 with the scale and at 65 without.
	const int d = format == GX_Meter::METER_DB ? 25 : 0;
	GX_Meter *meter;
	GX_Title *title;
	char text[16];
	snprintf(text, sizeof(text), "%d", i + 1);
	if(thread->horizontal)
	{
		const int y = format == GX_Meter::METER_DB ? i * 30 + d : i * 30 + 5;
		meter = new GX_Meter(20, y, meter_length, 25, min_db, format, 150, 15);
		title = new GX_Title(5, y, text, MEDIUMFONT, 0);
	}
	else
	{
		const int x = i * 30 + d + 5;
		meter = new GX_Meter(x, 20, 25, meter_length, min_db, format, 150, 15);
		title = new GX_Title(x, 2, text, MEDIUMFONT, 0);
	}
	meters[i] = static_cast<GX_Meter *>(add_tool(meter));
	meter_titles[i] = static_cast<GX_Title *>(add_tool(title));
	meter_count++;
	// The scale takes its marks from meters[0], so it can be drawn only once that meter is stored.
	if(i == 0 && format == GX_Meter::METER_DB) draw_db_scale();
	return 0;
}

// Meters go from the end, so the remaining ones keep their places and numbers; the scale goes with
// the last of them.
int LevelWindowGUI::delete_meter()
{
	if(meter_count <= 0) return 0;
	meter_count--;
	delete meters[meter_count];
	delete meter_titles[meter_count];
	meters[meter_count] = nullptr;
	meter_titles[meter_count] = nullptr;
	if(!meter_count) delete_db_scale();
	return 0;
}

int LevelWindowGUI::draw_db_scale()
{
	if(!meters[0]) return 0;
	for(int k = 0; k < 6; k++)
	{
		int offset = 0;
		char text[16] = {};
		meters[0]->get_scale_mark(k, offset, text);
		if(thread->horizontal)
			db_titles[k] =
				static_cast<GX_Title *>(add_tool(new GX_Title(offset + 20, 5, text, SMALLFONT, 0)));
		else
			db_titles[k] = static_cast<GX_Title *>(
				add_tool(new GX_Title(5, meter_length - offset + 10, text, SMALLFONT, 0)));
	}
	db_scale_drawn = 1;
	return 0;
}

int LevelWindowGUI::delete_db_scale()
{
	if(!db_scale_drawn) return 0;
	for(GX_Title *&title : db_titles)
	{
		delete title;
		title = nullptr;
	}
	db_scale_drawn = 0;
	return 0;
}

int LevelWindowGUI::reset_over()
{
	for(int i = 0; i < meter_count; i++) meters[i]->reset_over();
	return 0;
}

int LevelWindowGUI::resize_event(int w, int h)
{
	// With a length of 205 this is 205 - 68 = 137: a width below it turns lying meters upright, a
	// height below it lays upright ones down. Otherwise the size along the meters snaps back to
	// 230 or 260.
	const int squeeze = meter_length - meter_length / 3;
	auto remake = [this] {
		// The count is saved first because delete_meter lowers meter_count. new_meter reads
		// thread->horizontal, so that is set before this runs.
		const int count = meter_count;
		while(meter_count) delete_meter();
		for(int i = 0; i < count; i++) new_meter();
	};
	if(thread->horizontal)
	{
		if(w < squeeze)
		{
			thread->horizontal = 0;
			resize_window(w, 260);
			remake();
		}
		else if(w != 230)
			resize_window(230, h);
	}
	else
	{
		if(h < squeeze)
		{
			thread->horizontal = 1;
			resize_window(230, h);
			remake();
		}
		else if(h != 260)
			resize_window(w, 260);
	}
	if(reset) reset->reposition_window(5, get_h() - 30);
	return 0;
}

int LevelWindowGUI::keypress_event()
{
	if(get_keypress() != 'w') return 0;
	close_event();
	return 1;
}

int LevelWindowGUI::close_event()
{
	thread->visible = 0;
	hide_window();
	// The Window menu is the main window's: its thread unchecks the item,
	// from the state the window has by then.
	MainWindow *mwindow = thread->mwindow;
	LevelWindow *levels = thread;
	if(mwindow && mwindow->gui)
		mwindow->gui->post([mwindow, levels] {
			if(mwindow->gui->mainmenu) mwindow->gui->mainmenu->set_show_levels(levels->visible);
		});
	return 1;
}

LevelWindow::LevelWindow(MainWindow *mwindow) : GX_WindowThread(1), mwindow(mwindow) {}

LevelWindow::~LevelWindow() { end_window(); }

int LevelWindow::meters_for(int channels)
{
	return std::clamp(channels, 0, LevelWindowGUI::max_meters);
}

int LevelWindow::load_defaults(Defaults *defaults)
{
	int c = mwindow->output_channels;
	visible = defaults->get("METERVISIBLE", 1);
	horizontal = defaults->get("HORIZONTAL", 0);
	// The fallback size depends on the direction, so horizontal is read first. Two output channels
	// give 2 * 30 + 60 = 120 across the meters.
	w = defaults->get("METERW", horizontal ? 120 : c * 30 + 60);
	h = defaults->get("METERH", horizontal ? c * 30 + 60 : 260);
	return 0;
}

int LevelWindow::update_defaults(Defaults *defaults)
{
	defaults->update("METERVISIBLE", visible.load());
	defaults->update("HORIZONTAL", horizontal);
	// An open window's own size wins, since resizing does not write back to w and h; without one
	// the loaded values are stored again.
	if(gui)
	{
		defaults->update("METERW", gui->get_w());
		defaults->update("METERH", gui->get_h());
	}
	else
	{
		defaults->update("METERW", w);
		defaults->update("METERH", h);
	}
	return 0;
}

int LevelWindow::create_objects()
{
	channels = mwindow->output_channels;
	// No windows where the main window could not reach its display.
	if(!mwindow->gui || mwindow->gui->create_failed()) return 0;
	w = std::clamp(w, 10, 10000);
	h = std::clamp(h, 10, 10000);
	gui = new LevelWindowGUI(this, mwindow->display, w, h);
	for(int i = 0; i < meters_for(channels); i++) gui->new_meter();
	gui->create_objects();
	return 0;
}

int LevelWindow::change_channels(int new_count)
{
	GX_WindowLock hold(gui);
	if(gui)
	{
		// meters_for caps the target at max_meters, so both loops end: going from 2 channels to 12
		// adds eight meters, while channels below still records 12.
		while(gui->meter_count < meters_for(new_count) &&
			  gui->meter_count < LevelWindowGUI::max_meters)
			gui->new_meter();
		while(gui->meter_count > meters_for(new_count)) gui->delete_meter();
	}
	channels = new_count;
	return 0;
}

int LevelWindow::change_format()
{
	if(!gui) return 0;
	// Format and lowest level are read only in new_meter, so a change reaches the meters by making
	// them again.
	GX_WindowLock hold(gui);
	while(gui->meter_count) gui->delete_meter();
	for(int i = 0; i < meters_for(channels); i++) gui->new_meter();
	return 0;
}

int LevelWindow::init_meter(int total_peaks)
{
	std::lock_guard<std::mutex> hold(meter_lock);
	// Before its window is made the level window meters the project's
	// output channels.
	const int count = channels > 0 ? channels : (mwindow ? mwindow->output_channels : 0);
	peaks.assign(std::max(count, 0), std::vector<float>(std::max(total_peaks, 1), 0.0f));
	shown.assign(peaks.size(), 0.0f);
	return 0;
}

int LevelWindow::update(int peak, int channel, float value)
{
	std::lock_guard<std::mutex> hold(meter_lock);
	// Out-of-range channels and slots are dropped. This also covers a peak arriving after
	// stop_meter, when the ring has no channels.
	if(channel < 0 || channel >= (int)peaks.size()) return 0;
	std::vector<float> &slots = peaks[channel];
	if(peak < 0 || peak >= (int)slots.size()) return 0;
	slots[peak] = value;
	return 0;
}

std::vector<int> LevelWindow::skipped_slots(int peak, int last_peak, int total_peaks)
{
	std::vector<int> out;
	if(total_peaks <= 0 || peak < 0 || peak >= total_peaks || last_peak < 0 ||
	   last_peak >= total_peaks)
		return out;
	// Walks round the ring from last_peak, included, to peak, excluded: last_peak 6 and peak 1 of
	// 8 give 6, 7, 0. Equal positions give nothing. The range test above ensures that the walk
	// meets peak and ends.
	for(int i = last_peak; i != peak; i = (i + 1) % total_peaks) out.push_back(i);
	return out;
}

int LevelWindow::update_meter(int peak, int last_peak, int total_peaks)
{
	// A hidden window shows and clears nothing.  The values are taken under
	// the meter lock and shown under the window's, never holding both.
	if(gui && !visible) return 0;
	std::vector<float> values;
	{
		std::lock_guard<std::mutex> hold(meter_lock);
		if(peaks.empty()) return 0;
		// Clearing passed slots keeps peaks of an earlier round from showing again if the display
		// returns before new ones are stored.
		for(int slot : skipped_slots(peak, last_peak, total_peaks))
			for(std::vector<float> &channel : peaks)
				if(slot < (int)channel.size()) channel[slot] = 0;
		for(size_t i = 0; i < peaks.size(); i++)
		{
			if(peak < 0 || peak >= (int)peaks[i].size()) continue;
			shown[i] = peaks[i][peak];
		}
		// The copy lets the meters be drawn after meter_lock is released, so a slow redraw does
		// not hold up update.
		values = shown;
	}
	// Without a window, shown has still been brought up to date for shown_levels.
	if(!gui || !visible) return 0;
	GX_WindowLock hold(gui);
	for(int i = 0; i < gui->meter_count && i < (int)values.size(); i++)
		gui->meters[i]->update(values[i], is_over(values[i]));
	return 0;
}

std::vector<float> LevelWindow::shown_levels()
{
	std::lock_guard<std::mutex> hold(meter_lock);
	return shown;
}

std::vector<std::vector<float>> LevelWindow::peak_history()
{
	std::lock_guard<std::mutex> hold(meter_lock);
	return peaks;
}

int LevelWindow::stop_meter()
{
	{
		std::lock_guard<std::mutex> hold(meter_lock);
		peaks.clear();
		std::fill(shown.begin(), shown.end(), 0.0f);
	}
	if(!gui) return 0;
	GX_WindowLock hold(gui);
	for(int i = 0; i < gui->meter_count; i++) gui->meters[i]->update(0, 0);
	return 0;
}
