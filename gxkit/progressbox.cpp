/*
 * Runs a progress window in its own thread while the job reports from another. The window's
 * objects are created in the constructor, before run can enter the window's loop; later changes to
 * the bar and title are made under GX_WindowLock. Cancelling sets an atomic flag that the job
 * learns of from update, and stop_progress ends the loop and joins the thread.
 */
#include "gxkit/progressbox.h"
#include "gxkit/windowlock.h"
#include "gxkit/keys.h"
#include "gxkit/progressbar.h"
#include "gxkit/title.h"

ProgressWindowCancelButton::ProgressWindowCancelButton(ProgressWindow *pwindow)
	: GX_BigButton(130, 80, "Cancel"), pwindow(pwindow)
{
}

int ProgressWindowCancelButton::handle_event() { return pwindow->cancel(); }

int ProgressWindowCancelButton::keypress_event()
{
	if(get_keypress() != GX_ESCAPE) return 0;
	return pwindow->cancel();
}

ProgressWindow::ProgressWindow(const char *display, int allow_cancel)
	: GX_Window(display, 0xAFAFAF, "Ostrel: Progress", 340, 120, 340, 120),
	  allow_cancel(allow_cancel)
{
}

int ProgressWindow::create_objects(const char *text, long length)
{
	this->text = text ? text : "";
	add_subwindow(title = new GX_Title(5, 5, this->text.c_str(), MEDIUMFONT, 0));
	add_subwindow(bar = new GX_ProgressBar(5, 35, 330, 30, length));
	if(allow_cancel)
		add_subwindow(cancel_button = new ProgressWindowCancelButton(this));
	else
		add_subwindow(
			new GX_Title(5, 75, "This process may not be interrupted.", MEDIUMFONT, 0xff0000));
	return create_failed();
}

int ProgressWindow::cancel()
{
	if(!allow_cancel) return 0;
	// The flag is set before the window's loop is told to end, so the job can see it first.
	cancelled = 1;
	// The job may take a moment to notice; the window goes at once.
	hide_window();
	set_done(1);
	return 1;
}

int ProgressWindow::close_event()
{
	// Where cancelling is not allowed this changes nothing, and the window stays.
	cancel();
	return 1;
}

ProgressBox::ProgressBox(const char *display, const char *text, long length, int allow_cancel)
	: Thread(1, 0),
	  pwindow(std::make_unique<ProgressWindow>(display, allow_cancel)),
	  allow_cancel(allow_cancel)
{
	pwindow->create_objects(text, length);
}

// The thread uses pwindow, so it has to be joined before that member is destroyed.
ProgressBox::~ProgressBox() { stop_progress(); }

void ProgressBox::run() { pwindow->run_window(); }

int ProgressBox::update(long position)
{
	if(pwindow->cancelled) return 1;
	{
		// The inner block frees the window before the flag is read again, which catches a cancel
		// that came while waiting for the lock.
		GX_WindowLock hold(pwindow.get());
		pwindow->bar->update(position);
	}
	return pwindow->cancelled;
}

int ProgressBox::cancelled() { return pwindow->cancelled; }

// The flag is atomic, so no window lock is needed.
void ProgressBox::interrupt() { pwindow->cancelled = 1; }

int ProgressBox::update_length(long length)
{
	GX_WindowLock hold(pwindow.get());
	pwindow->bar->update_length(length);
	return 0;
}

int ProgressBox::update_title(const char *text)
{
	GX_WindowLock hold(pwindow.get());
	pwindow->text = text ? text : "";
	pwindow->title->update(pwindow->text.c_str());
	return 0;
}

int ProgressBox::stop_progress()
{
	// The loop must be told to end before join, which would otherwise wait for the user.
	pwindow->set_done(0);
	join();
	return 0;
}
