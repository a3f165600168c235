#include "gui/levelwindow.h"
#include "core/mainwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"

#include <algorithm>

LevelWindowGUI::LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h)
	: GX_ThreadWindow(thread->visible, display, "Ostrel: Levels", w, h), thread(thread)
{
}

int LevelWindowGUI::create_objects()
{
	return 0;
}

int LevelWindowGUI::reset_over()
{
	return 0;
}

LevelWindow::LevelWindow(MainWindow *mwindow)
	: GX_WindowThread(1), mwindow(mwindow)
{
}

int LevelWindow::load_defaults(Defaults *defaults)
{
	int c = mwindow->output_channels;
	visible = defaults->get("METERVISIBLE", 1);
	horizontal = defaults->get("HORIZONTAL", 0);
	w = defaults->get("METERW", horizontal ? 120 : c * 30 + 60);
	h = defaults->get("METERH", horizontal ? c * 30 + 60 : 260);
	return 0;
}

int LevelWindow::update_defaults(Defaults *defaults)
{
	defaults->update("METERVISIBLE", visible.load());
	defaults->update("HORIZONTAL", horizontal);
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
	if(!mwindow->gui || !mwindow->gui->get_display()) return 0;
	w = std::clamp(w, 10, 10000);
	h = std::clamp(h, 10, 10000);
	gui = new LevelWindowGUI(this, mwindow->display, w, h);
	gui->create_objects();
	return 0;
}

int LevelWindow::change_channels(int new_count)
{
	if(gui) gui->lock_window();
	channels = new_count;
	if(gui) gui->unlock_window();
	return 0;
}

int LevelWindow::init_meter(int total_peaks)
{
	std::lock_guard<std::mutex> hold(meter_lock);
	const int count = std::max(channels, mwindow ? mwindow->output_channels : 0);
	peaks.assign(std::max(count, 0), std::vector<float>(std::max(total_peaks, 0), 0.0f));
	shown.assign(peaks.size(), 0.0f);
	return 0;
}

int LevelWindow::update(int peak, int channel, float value)
{
	std::lock_guard<std::mutex> hold(meter_lock);
	if(channel >= 0 && channel < static_cast<int>(peaks.size()) && peak >= 0 &&
		peak < static_cast<int>(peaks[channel].size()))
		peaks[channel][peak] = value;
	return 0;
}

int LevelWindow::update_meter(int peak, int last_peak, int total_peaks)
{
	std::lock_guard<std::mutex> hold(meter_lock);
	for(size_t c = 0; c < peaks.size(); c++)
	{
		std::vector<float> &ring = peaks[c];
		const int size = static_cast<int>(ring.size());
		if(total_peaks != size || peak < 0 || peak >= size) continue;
		for(int i = last_peak; i != peak && i >= 0 && i < size; i = (i + 1) % size) ring[i] = 0;
		shown[c] = ring[peak];
	}
	return 0;
}

int LevelWindow::stop_meter()
{
	std::lock_guard<std::mutex> hold(meter_lock);
	peaks.clear();
	std::fill(shown.begin(), shown.end(), 0.0f);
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
