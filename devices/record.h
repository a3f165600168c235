#ifndef OSTREL_RECORD_H
#define OSTREL_RECORD_H

#include "gxkit/thread.h"

#include <atomic>

class Defaults;
class FileHTAL;
class MainWindow;

// The recorder: one recording runs in its thread.  A command script handed
// over with set_script gives the recording's settings in place of its
// dialog.
class Record : public Thread
{
public:
	// x, y: where the main window's button bar puts the record button.
	Record(Defaults *defaults, MainWindow *mwindow, int x, int y);
	// Waits for a running recording to end.
	~Record() override;

	Record(const Record &) = delete;
	Record &operator=(const Record &) = delete;

	int set_script(FileHTAL *script);
	// The recording's settings from the script, up to "ok"; 1 when "ok" was
	// read.
	int run_script();
	int load_defaults();
	int save_defaults();

	MainWindow *mwindow;
	Defaults *defaults;
	int x, y;
	// Set while a recording runs; taken with one compare-and-swap, so two
	// recordings never run at once.
	std::atomic<int> busy{ 0 };
	FileHTAL *script = nullptr;

	// Settings of the next recording.
	char path[1024] = {};
	char format[1024] = {};
	char audio_compression[1024] = {};
	char video_compression[1024] = {};
	int record_audio = 1;
	int record_video = 1;
	int to_tracks = 1;
	int dither = 0;
	int signed_samples = 1;
	int channels = 2;
	int quality = 80;
	int current_channel = 0;

protected:
	void run() override;
};

#endif
