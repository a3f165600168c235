#ifndef OSTREL_CONSOLE_H
#define OSTREL_CONSOLE_H

class MainWindow;
class Modules;

// The console: the strips of the tracks.  Its window comes with the console
// window; without one the strips are data only.
class Console
{
public:
	Console(MainWindow *mwindow);
	~Console();

	Console(const Console &) = delete;
	Console &operator=(const Console &) = delete;

	int create_objects(int w, int h, int hide, int vertical);
	int delete_project();
	int add_audio_track();
	int add_video_track();
	int redo_pixels();

	MainWindow *mwindow;
	Modules *modules = nullptr;
	// Scroll position along the console.
	int pixel = 0;
	int vertical = 0;
	int w = 400;
	int h = 181;
};

#endif
