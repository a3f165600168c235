#ifndef OSTREL_FEATHEREDITS_H
#define OSTREL_FEATHEREDITS_H

#include "gui/projectlock.h"
#include "gxkit/jobthread.h"

#include <atomic>

class MainWindow;
class GX_Window;

// "Feather Edits..." of the Audio (samples) or the Video menu (frames): the
// feather of every edit boundary inside the selection on the armed tracks
// of that kind, asked in a window of the item's own thread and applied as
// one undo step "Feather".
class FeatherEdits
{
public:
	FeatherEdits(MainWindow *mwindow, int audio, int video);
	~FeatherEdits();
	FeatherEdits(const FeatherEdits &) = delete;
	FeatherEdits &operator=(const FeatherEdits &) = delete;
	// Opens the window unless it is open already.
	int start();
	// Closes an open window as Cancel and waits for the thread.
	void join();
	int run();
	// Playback stops and the main window is locked for the change.
	int apply(long feather);
	// A typed feather: a length, so 0 or more; text that is no number is 0.
	static long feather_value(const char *text);

	MainWindow *mwindow;
	int audio, video;
	OpenDialog dialog;

private:
	JobThread job;
};

#endif
