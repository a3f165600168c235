#ifndef OSTREL_LEVELWINDOW_H
#define OSTREL_LEVELWINDOW_H

#include "gxkit/windowthread.h"

#include <mutex>
#include <vector>

class Defaults;
class GX_Meter;
class GX_SmallButton;
class GX_Title;
class LevelWindow;
class MainWindow;

// The window of the output level meters: one meter per channel, the dB
// scale beside the first and a Reset button.  The meters lie horizontally
// or vertically and turn over when the window is squeezed.
class LevelWindowGUI : public GX_ThreadWindow
{
public:
	static constexpr int max_meters = 10;
	static constexpr int meter_length = 205;

	LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h);
	~LevelWindowGUI() override;
	int create_objects() override;
	int resize_event(int w, int h) override;
	int keypress_event() override;
	// "w" and the window manager's close only hide the window; the Window
	// menu's "Show Levels" follows.
	int close_event() override;

	int new_meter();
	int delete_meter();
	int draw_db_scale();
	int delete_db_scale();
	int reset_over();

	LevelWindow *thread;
	int meter_count = 0;
	GX_Meter *meters[max_meters] = {};
	GX_Title *meter_titles[max_meters] = {};
	GX_Title *db_titles[6] = {};
	GX_SmallButton *reset = nullptr;
	int db_scale_drawn = 0;
};

// The thread that owns the level window, and the ring of peak slots that
// playback fills: the audio render stores each fragment's peaks, the cursor
// thread shows the slot of the playback position.  Without the main window
// it has no window and its thread ends at once.
class LevelWindow : public GX_WindowThread<LevelWindowGUI>
{
public:
	explicit LevelWindow(MainWindow *mwindow);
	~LevelWindow() override;

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	// The meters follow a new output channel count.
	int change_channels(int new_count);
	// New METER_FORMAT or MIN_METER_DB: the meters are made again.
	int change_format();

	// The peak ring of a pass: total_peaks slots a channel.
	int init_meter(int total_peaks);
	// Stores a channel's peak in a slot; called by the audio render without
	// a lock.
	int update(int peak, int channel, float value);
	// Shows slot peak, after clearing the slots from last_peak up to it that
	// the display skipped; nothing while the window is hidden.
	int update_meter(int peak, int last_peak, int total_peaks);
	int stop_meter();

	// The slots update_meter clears between two shown slots, in order.
	static std::vector<int> skipped_slots(int peak, int last_peak, int total_peaks);
	// A peak above full scale lights the over mark; full scale itself does not.
	static int is_over(float peak) { return peak > 1.0f; }
	// Channels that get a meter.
	static int meters_for(int channels);
	// What the meters show now, one value per channel, and the peak ring.
	std::vector<float> shown_levels();
	std::vector<std::vector<float>> peak_history();

	int channels = 0;
	int horizontal = 0;
	int w = 0;
	int h = 0;
	MainWindow *mwindow;
	// One array of slots a channel; empty while no pass runs.  The audio
	// render writes it, the playback cursor reads it and the pass makes and
	// frees it, each under meter_lock.
	std::vector<std::vector<float>> peaks;
	std::vector<float> shown;
	std::mutex meter_lock;
};

#endif
