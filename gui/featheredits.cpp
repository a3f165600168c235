/*
 * Asks for a feather length in a window on a job thread and applies the answer as one undo step.
 * start() launches run(), which reads the present feather under the main window's lock, lets go of
 * that lock, waits for the user and hands an accepted value to apply(). The dialog member is what
 * lets join() end the window from another thread.
 */
#include "gui/featheredits.h"

#include "core/mainwindow.h"
#include "core/undo.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/window.h"

#include <cstdlib>

namespace {

class FeatherEditsWindow : public GX_Window
{
public:
	FeatherEditsWindow(const char *display, long feather)
		: GX_Window(display, 0xafafaf, "Ostrel: Feather Edits", 340, 140, 340, 140),
		  feather(feather)
	{
	}
	using GX_Window::create_objects;
	int create_objects(int audio)
	{
		add_subwindow(new GX_Title(
			5, 5, audio ? "Feather by how many samples:" : "Feather by how many frames:"));
		add_subwindow(new OKButton(this, 5, 80));
		add_subwindow(new CancelButton(this, 90, 80));
		textbox = add_subwindow(new GX_TextBox(10, 40, 100, feather));
		return 0;
	}
	const char *gx_class() const override { return "FeatherEditsWindow"; }

	long feather;
	GX_TextBox *textbox = nullptr;
};

} // namespace

FeatherEdits::FeatherEdits(MainWindow *mwindow, int audio, int video)
	: mwindow(mwindow), audio(audio), video(video)
{
}

FeatherEdits::~FeatherEdits() { join(); }

int FeatherEdits::start()
{
	return job.start([this] { run(); });
}

void FeatherEdits::join()
{
	// The window must end before the wait: run() stays in run_window() until it is answered, so
	// joining first could block for as long as the user leaves it open.
	dialog.end();
	job.join();
}

long FeatherEdits::feather_value(const char *text)
{
	// Stored as typed; a negative feather counts as none where it is used.
	return text ? atol(text) : 0;
}

int FeatherEdits::run()
{
	long feather;
	{
		MainWindowLock hold(mwindow);
		feather = mwindow->get_feather(audio, video);
	}
	int result;
	{
		FeatherEditsWindow feather_window(mwindow->display, feather);
		feather_window.create_objects(audio);
		{
			OpenDialog::Shown shown(dialog, &feather_window);
			result = feather_window.run_window();
		}
		// Read while the window, and with it the text box, still exists; "12abc" gives 12.
		feather = feather_value(feather_window.textbox->get_text());
	}
	if(result) return 1;
	return apply(feather);
}

int FeatherEdits::apply(long feather)
{
	ProjectLock hold(mwindow);
	if(mwindow->refuse_while_busy("FeatherEdits::apply")) return 1;
	return record_edit_step(mwindow, "Feather",
							[&] { mwindow->feather_edits(feather, audio, video); });
}
