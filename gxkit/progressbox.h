#ifndef GXKIT_PROGRESSBOX_H
#define GXKIT_PROGRESSBOX_H

#include "gxkit/button.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"

#include <atomic>
#include <memory>
#include <string>

class GX_ProgressBar;
class GX_Title;
class ProgressWindow;

class ProgressWindowCancelButton : public GX_BigButton
{
public:
	explicit ProgressWindowCancelButton(ProgressWindow *pwindow);
	int handle_event() override;
	int keypress_event() override;

private:
	ProgressWindow *pwindow;
};

// "Ostrel: Progress": a text, a bar and either Cancel (also Escape) or a
// note that the job cannot be stopped.  create_objects() returns 1 when the
// window cannot be shown (its display did not open): the job then runs
// without it.
class ProgressWindow : public GX_Window
{
public:
	ProgressWindow(const char *display, int allow_cancel);

	using GX_Window::create_objects;
	int create_objects(const char *text, long length);
	// Cancel, once: the flag never returns to 0.
	int cancel();
	// The window manager's close is Cancel where there is one.
	int close_event() override;
	const char *gx_class() const override { return "ProgressWindow"; }

	std::string text;
	GX_ProgressBar *bar = nullptr;
	GX_Title *title = nullptr;
	ProgressWindowCancelButton *cancel_button = nullptr;
	// Written by the window's thread, read by the job's.
	std::atomic<int> cancelled{ 0 };
	int allow_cancel;
};

// Shows a job's progress from a thread of its own while the job runs in the
// caller's: start(), update() in the job's loop until it answers nonzero
// (Cancel), then stop_progress() before deleting the box.
class ProgressBox : public Thread
{
public:
	ProgressBox(const char *display, const char *text, long length, int allow_cancel);
	~ProgressBox() override;

	// Moves the bar; 1 once the user cancelled, and the bar stays then.
	int update(long position);
	int cancelled();
	// Counts as Cancel for the job from any thread; the window stays until
	// stop_progress.
	void interrupt();
	int update_length(long length);
	int update_title(const char *text);
	// Ends the window's loop and waits for the thread.
	int stop_progress();

	std::unique_ptr<ProgressWindow> pwindow;
	int allow_cancel;

protected:
	void run() override;
};

#endif
