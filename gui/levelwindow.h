#ifndef OSTREL_LEVELWINDOW_H
#define OSTREL_LEVELWINDOW_H

#include "gxkit/windowthread.h"

#include <mutex>
#include <vector>

class Defaults;
class LevelWindow;
class MainWindow;

// The window of the output level meters.
class LevelWindowGUI : public GX_ThreadWindow
{
public:
	LevelWindowGUI(LevelWindow *thread, const char *display, int w, int h);
	int create_objects() override;
	int reset_over();

	LevelWindow *thread;
};

// The thread that owns the level window.  Without the main window it has no
// window and its thread ends at once.
class LevelWindow : public GX_WindowThread<LevelWindowGUI>
{
public:
	explicit LevelWindow(MainWindow *mwindow);
	~LevelWindow() override { end_window(); }

	int load_defaults(Defaults *defaults);
	int update_defaults(Defaults *defaults);
	int create_objects();
	// The meters follow a new output channel count.
	int change_channels(int new_count);

	// The peak history of a playing pass: one ring of total_peaks values
	// per output channel, written by the audio render and shown by the
	// playback cursor.
	int init_meter(int total_peaks);
	int update(int peak, int channel, float value);
	// Clears the entries from last_peak up to peak and shows entry peak.
	int update_meter(int peak, int last_peak, int total_peaks);
	int stop_meter();
	// What the meters show now, one value per channel.
	std::vector<float> shown_levels();
	std::vector<std::vector<float>> peak_history();

	int channels = 0;
	int horizontal = 0;
	int w = 0;
	int h = 0;
	MainWindow *mwindow;

private:
	std::mutex meter_lock;
	std::vector<std::vector<float>> peaks;
	std::vector<float> shown;
};

#endif
