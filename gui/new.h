#ifndef OSTREL_NEW_H
#define OSTREL_NEW_H

#include "gxkit/thread.h"
#include "gxkit/window.h"

#include <atomic>

class FileHTAL;
class GX_TextBox;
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
	std::atomic<int> running{ 0 };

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

	// After the output size or the Auto box changed: with Auto set the
	// aspect ratio follows the output size.  1 when it changed.
	int update_aspect();
	// "Clone": the output size takes the track size.
	void clone_size();

private:
	void apply();
};

// "Ostrel: New Project": the values of the pass, edited in place.  Run
// modally by the New thread: 0 for OK, 1 for Cancel.
class NewWindow : public GX_Window
{
public:
	NewWindow(MainWindow *mwindow, New *new_thread);
	int create_objects() override;
	// Rewrites the aspect boxes after New::update_aspect.
	void show_aspect();
	// Rewrites the output size boxes.
	void show_output_size();

	New *new_thread;
	GX_TextBox *output_w_text = nullptr;
	GX_TextBox *output_h_text = nullptr;
	GX_TextBox *aspect_w_text = nullptr;
	GX_TextBox *aspect_h_text = nullptr;
};

#endif
