/*
 * Gathers the format of a new project and replaces the open project with an empty one of that
 * format. New::run is the path: load_defaults fills the fields of New, then either a script's
 * commands or the boxes of a modal NewWindow write straight into those same fields, and apply()
 * uses them only when the result is 0. Cancel therefore restores nothing; the edited fields are
 * just neither applied nor saved. The fields hold raw input throughout, and limits are put on the
 * values only as apply() copies them to the main window.
 */
#include "gui/new.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "devices/videowindow.h"
#include "gui/levelwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/button.h"
#include "gxkit/defaults.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

// 0 takes the replacement; then the size is made even toward 0.  Frames
// of no or negative size, or of absurd size, cannot be made: the size is
// held to 2..10000.
int even_size(int value, int if_zero)
{
	// The replacement goes in before the clamp, so 0 with if_zero 240 gives 240, not 2. Otherwise
	// 641 becomes 640, 1 becomes 0 and then 2, and -5 becomes -4 and then 2.
	if(value == 0) value = if_zero;
	return std::clamp(value / 2 * 2, 2, 10000);
}

// A decimal integer as the text starts with it (blanks and a sign taken,
// reading stops at the first other character); 0 without one.
int text_int(const char *text)
{
	// Where long is wider than int, the clamp keeps the cast from wrapping: "3000000000" gives
	// 2147483647.
	long value = strtol(text, nullptr, 10);
	return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

float text_float(const char *text)
{
	// strtod also reads words such as "inf" and "nan", and gives infinity for a number too big for
	// a double; all of these become 0 here.
	double value = strtod(text, nullptr);
	return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

// A box that stores its text into a field at every change, then runs the
// rule that follows that field.
class NewTextBox : public GX_TextBox
{
public:
	NewTextBox(int x, int y, int w, const char *text, std::function<void(const char *)> store)
		: GX_TextBox(x, y, w, 1, text), store(std::move(store))
	{
	}
	int handle_event() override
	{
		store(get_text());
		return 1;
	}

private:
	// Holds references to fields of New, so the New object must outlive the box; run() keeps the
	// window as a local of a New method, which ensures that.
	std::function<void(const char *)> store;
};

class NewAspectAuto : public GX_CheckBox
{
public:
	NewAspectAuto(NewWindow *window, int x, int y)
		: GX_CheckBox(x, y, window->new_thread->auto_aspect, "Auto"), window(window)
	{
	}
	int handle_event() override
	{
		window->new_thread->auto_aspect = get_value();
		// Switching Auto on recomputes the ratio at once. Switching it off leaves the last ratio
		// standing, because update_aspect then does nothing and returns 0.
		if(window->new_thread->update_aspect()) window->show_aspect();
		return 1;
	}

private:
	NewWindow *window;
};

class NewCloneButton : public GX_SmallButton
{
public:
	NewCloneButton(NewWindow *window, int x, int y) : GX_SmallButton(x, y, "Clone"), window(window)
	{
	}
	int handle_event() override
	{
		// The fields change first, behind the boxes' backs, so both pairs of boxes must be
		// rewritten afterwards. Without Auto the ratio is unchanged and its boxes get the same
		// values again.
		window->new_thread->clone_size();
		window->show_output_size();
		window->show_aspect();
		return 1;
	}

private:
	NewWindow *window;
};

std::string int_text(int value)
{
	char text[32];
	snprintf(text, sizeof(text), "%d", value);
	return text;
}

std::string float_text(const char *format, float value)
{
	char text[64];
	snprintf(text, sizeof(text), format, value);
	return text;
}

} // namespace

NewWindow::NewWindow(MainWindow *mwindow, New *new_thread)
	: GX_Window(mwindow->display, 0xAFAFAF, "Ostrel: New Project", 570, 260), new_thread(new_thread)
{
}

int NewWindow::create_objects()
{
	New *n = new_thread;
	add_subwindow(new GX_Title(5, 5, "Parameters for the new project:"));
	add_subwindow(new OKButton(this, 120, 215));
	add_subwindow(new CancelButton(this, 340, 215));

	// field is itself a reference, so the inner lambda's capture binds to the member of New and
	// stays valid after int_box has returned.
	auto int_box = [this](int x, int y, int w, int &field) {
		return add_subwindow(
			new NewTextBox(x, y, w, int_text(field).c_str(),
						   [&field](const char *text) { field = text_int(text); }));
	};
	auto float_box = [this](int x, int y, int w, const char *format, float &field) {
		return add_subwindow(
			new NewTextBox(x, y, w, float_text(format, field).c_str(),
						   [&field](const char *text) { field = text_float(text); }));
	};
	// The output size drives the aspect ratio while Auto is set.
	auto output_box = [this, n](int x, int y, int &field) {
		return add_subwindow(
			new NewTextBox(x, y, 70, int_text(field).c_str(), [this, n, &field](const char *text) {
				// The new size must be stored before update_aspect, which computes the ratio from
				// output_w and output_h.
				field = text_int(text);
				if(n->update_aspect()) show_aspect();
			}));
	};

	add_subwindow(new GX_Title(10, 60, "Audio Tracks:"));
	int_box(120, 60, 50, n->atracks);
	add_subwindow(new GX_Title(10, 90, "Channels:"));
	int_box(120, 90, 50, n->out_channels);
	add_subwindow(new GX_Title(10, 120, "Sample rate:"));
	int_box(120, 120, 90, n->sample_rate);

	add_subwindow(new GX_Title(230, 60, "Video Tracks:"));
	int_box(330, 60, 50, n->vtracks);
	add_subwindow(new GX_Title(230, 90, "Frame rate:"));
	float_box(330, 90, 70, "%.2f", n->frame_rate);
	add_subwindow(new GX_Title(230, 120, "Track Size:"));
	int_box(330, 120, 70, n->track_w);
	add_subwindow(new GX_Title(405, 120, "x"));
	int_box(420, 120, 70, n->track_h);
	add_subwindow(new GX_Title(230, 150, "Output Size:"));
	output_w_text = output_box(330, 150, n->output_w);
	add_subwindow(new GX_Title(405, 150, "x"));
	output_h_text = output_box(420, 150, n->output_h);
	add_subwindow(new GX_Title(230, 180, "Aspect ratio:"));
	// Typing a ratio by hand does not clear Auto, so with Auto set the next change of the output
	// size overwrites what was typed here.
	aspect_w_text = float_box(330, 180, 50, "%.0f", n->aspect_w);
	add_subwindow(new GX_Title(385, 180, ":"));
	aspect_h_text = float_box(400, 180, 50, "%.0f", n->aspect_h);
	add_subwindow(new NewAspectAuto(this, 460, 185));
	add_subwindow(new NewCloneButton(this, 500, 120));
	return 0;
}

void NewWindow::show_aspect()
{
	aspect_w_text->update(float_text("%.0f", new_thread->aspect_w).c_str());
	aspect_h_text->update(float_text("%.0f", new_thread->aspect_h).c_str());
}

void NewWindow::show_output_size()
{
	output_w_text->update(new_thread->output_w);
	output_h_text->update(new_thread->output_h);
}

New::New(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow) {}

// The pass works on this object's members, so they have to stay until its thread ends.
New::~New() { join(); }

int New::handle_event() { return start(); }

// Only the pointer is kept: the script must be set before the pass starts and must live until it
// ends. run() clears it, so it serves one pass.
int New::set_script(FileHTAL *script)
{
	this->script = script;
	return 0;
}

// Without a defaults store the fields keep their present values: the initial ones, or those left
// by an earlier pass.
int New::load_defaults()
{
	Defaults *defaults = mwindow->defaults;
	if(!defaults) return 0;
	atracks = defaults->get("ATRACKS", 2);
	sample_rate = defaults->get("SAMPLERATE", 44100);
	out_channels = defaults->get("OUTCHANNELS", 2);
	vtracks = defaults->get("VTRACKS", 0);
	frame_rate = defaults->get("FRAMERATE", 15.0f);
	track_w = defaults->get("TRACKW", 640);
	track_h = defaults->get("TRACKH", 480);
	output_w = defaults->get("OUTPUTW", 640);
	output_h = defaults->get("OUTPUTH", 480);
	aspect_w = defaults->get("ASPECTW", 4.0f);
	aspect_h = defaults->get("ASPECTH", 3.0f);
	auto_aspect = defaults->get("AUTOASPECT", 0);
	return 0;
}

// Stores the values as entered, not as limited by apply(): 20 channels are saved as 20 although
// the project gets 10.
int New::save_defaults()
{
	Defaults *defaults = mwindow->defaults;
	if(!defaults) return 0;
	defaults->update("ATRACKS", atracks);
	defaults->update("SAMPLERATE", sample_rate);
	defaults->update("OUTCHANNELS", out_channels);
	defaults->update("VTRACKS", vtracks);
	defaults->update("FRAMERATE", frame_rate);
	defaults->update("TRACKW", track_w);
	defaults->update("TRACKH", track_h);
	defaults->update("OUTPUTW", output_w);
	defaults->update("OUTPUTH", output_h);
	defaults->update("ASPECTW", aspect_w);
	defaults->update("ASPECTH", aspect_h);
	defaults->update("AUTOASPECT", auto_aspect);
	return 0;
}

// A value the script does not set keeps its default, and an unknown command is printed and
// skipped. The result is 0 in every case, so a scripted pass is always applied. The set_outputw
// and set_outputh commands do not recompute the ratio, even with Auto set.
int New::run_script(FileHTAL *script)
{
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		if(tag.title_is("ok")) break;
		if(tag.title_is("set_atracks"))
			atracks = tag.get_property_int(0);
		else if(tag.title_is("set_vtracks"))
			vtracks = tag.get_property_int(0);
		else if(tag.title_is("set_channels"))
			out_channels = tag.get_property_int(0);
		else if(tag.title_is("set_samplerate"))
			sample_rate = tag.get_property_int(0);
		else if(tag.title_is("set_framerate"))
			frame_rate = tag.get_property_float(0);
		else if(tag.title_is("set_trackw"))
			track_w = tag.get_property_int(0);
		else if(tag.title_is("set_trackh"))
			track_h = tag.get_property_int(0);
		else if(tag.title_is("set_outputw"))
			output_w = tag.get_property_int(0);
		else if(tag.title_is("set_outputh"))
			output_h = tag.get_property_int(0);
		else if(tag.title_is("set_aspectw"))
			aspect_w = tag.get_property_float(0);
		else if(tag.title_is("set_aspecth"))
			aspect_h = tag.get_property_float(0);
		else
			printf("New::run_script: Unrecognized command: %s\n", tag.get_title());
	}
	return 0;
}

// Returns 1 whenever Auto is set, even if the ratio comes out the same, and callers take that as
// the sign to rewrite the aspect boxes.
int New::update_aspect()
{
	if(!auto_aspect) return 0;
	// Sizes of 0 or less leave the ratio as it is.
	mwindow->create_aspect_ratio(aspect_w, aspect_h, output_w, output_h);
	return 1;
}

void New::clone_size()
{
	output_w = track_w;
	output_h = track_h;
	update_aspect();
}

void New::run()
{
	// The exchange tests and sets the flag in one step, so of two passes started together only one
	// goes on.
	if(running.exchange(1)) return;
	load_defaults();
	int result = 1;
	if(script)
		result = run_script(script);
	else if(mwindow->gui)
	{
		// The window lives only in this block, so it is destroyed before apply() locks the
		// project. With neither a script nor a main window GUI, result stays 1 and nothing is
		// applied.
		NewWindow window(mwindow, this);
		window.create_objects();
		result = window.run_window();
	}
	if(result == 0) apply();
	// Cleared before running is released, so that the next pass opens the window instead of
	// reading a finished script again.
	script = nullptr;
	running = 0;
}

void New::apply()
{
	MainWindowGUI *gui = mwindow->gui;
	// Playback reads the tracks that go: it is stopped before the main
	// window is locked.
	ProjectLock hold(mwindow);

	// This call and the one after the tracks are added enclose the whole change; this one has to
	// come while the old project still exists.
	if(mwindow->undo) mwindow->undo->update_undo_all("New", 0);
	mwindow->delete_project(1);

	// The output arrays hold 10 channels.
	int channels = out_channels ? std::clamp(out_channels, 1, 10) : 2;
	// The menu needs both the old and the new channel count, so mwindow->output_channels may be
	// overwritten only after this block.
	if(gui && channels != mwindow->output_channels)
	{
		if(mwindow->level_window) mwindow->level_window->change_channels(channels);
		if(gui->mainmenu) gui->mainmenu->change_channels(mwindow->output_channels, channels);
	}
	// Rates the engine cannot run at are held to what the rate dialogs
	// accept.
	mwindow->sample_rate = sample_rate ? std::clamp(sample_rate, 4000, 200000) : 44100;
	mwindow->output_channels = channels;
	// A blank box reads as 0 and gives 15 frames per second, while a negative rate such as -5
	// gives 1.
	mwindow->frame_rate = frame_rate > 0 ? frame_rate : frame_rate == 0 ? 15.0f : 1.0f;
	mwindow->track_w = even_size(track_w, 240);
	mwindow->track_h = even_size(track_h, 120);
	mwindow->output_w = even_size(output_w, 240);
	mwindow->output_h = even_size(output_h, 120);
	mwindow->aspect_w = aspect_w;
	mwindow->aspect_h = aspect_h;

	if(mwindow->tracks)
	{
		// Zero or negative counts add no tracks, so the counts need no clamp.
		for(int i = 0; i < vtracks; i++) mwindow->tracks->add_video_track(0);
		for(int i = 0; i < atracks; i++) mwindow->tracks->add_audio_track(0);
	}
	mwindow->set_filename("");
	if(mwindow->undo) mwindow->undo->update_undo_all("", 1);
	// Reset after the tracks are in, so that the fresh project counts as unchanged.
	mwindow->changes_made = 0;
	save_defaults();
	// The windows are refreshed last, when sizes, tracks and the undo entry are all in place.
	if(mwindow->video_window) mwindow->video_window->resize_window();
	if(gui && gui->mainmenu) gui->mainmenu->update_undo_captions();
	mwindow->draw();
}
