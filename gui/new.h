#ifndef OSTREL_NEW_H
#define OSTREL_NEW_H

#include "gxkit/thread.h"

class FileHTAL;
class MainWindow;

// File > New...: replaces the project with an empty one of the chosen
// format.  A command script can drive the pass in place of the window.
class New : public Thread
{
public:
	explicit New(MainWindow *mwindow);
	~New() override;

	// Starts the pass in its own thread.
	int handle_event();
	// The script is read from just after its "new_project" tag.
	int set_script(FileHTAL *script);
	// The set_ commands up to "ok" or the end of the script.
	int run_script(FileHTAL *script);
	int load_defaults();
	int save_defaults();
	// The whole pass, in the calling thread.
	void run() override;

	MainWindow *mwindow;
	FileHTAL *script = nullptr;
	int running = 0;

	int atracks = 2;
	int sample_rate = 44100;
	int out_channels = 2;
	int vtracks = 0;
	float frame_rate = 15.0;
	int track_w = 640;
	int track_h = 480;
	int output_w = 640;
	int output_h = 480;
	float aspect_w = 4.0;
	float aspect_h = 3.0;
	int auto_aspect = 0;

private:
	void apply();
};

#endif
