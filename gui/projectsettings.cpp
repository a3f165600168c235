/*
 * Runs three dialogs that change the project's sample rate, its frame rate, and the number and
 * placing of its output channels. handle_event starts a thread whose run builds a window and
 * passes it to run_dialog, which returns 0 for OK. The text boxes and the canvas edit values held
 * by the dialog, and the project is written only after OK, under the main window's lock. window
 * and ending are shared with the thread that calls end_window, so window_lock covers both. Frame
 * rate and channel changes are recorded as undo steps when there is an undo record; the sample
 * rate change is not.
 */
#include "gui/projectsettings.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "gui/levelwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gui/preferencerules.h"
#include "gui/projectlock.h"
#include "gui/question.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/window.h"
#include "render/console.h"
#include "render/playbackengine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

void stop_playback(MainWindow *mwindow)
{
	if(mwindow->playback_engine && mwindow->playback_engine->state != PlaybackEngine::IDLE)
		mwindow->playback_engine->stop_playback(1);
}

// Called after the change has run, since a step just recorded alters the Undo caption.
void after_change(MainWindow *mwindow)
{
	if(mwindow->gui && mwindow->gui->mainmenu) mwindow->gui->mainmenu->update_undo_captions();
	mwindow->draw();
}

// A box that hands every edit to store.
class StoreTextBox : public GX_TextBox
{
public:
	StoreTextBox(int x, int y, int w, const char *text, std::function<void(const char *)> store)
		: GX_TextBox(x, y, w, 1, text), store(std::move(store))
	{
	}
	int handle_event() override
	{
		store(get_text());
		return 0;
	}

private:
	std::function<void(const char *)> store;
};

// The window of a one-number dialog.
class RateWindow : public GX_Window
{
public:
	// label is kept as a bare pointer, so it must outlive the window, as the string literals
	// passed below do.
	RateWindow(MainWindow *mwindow, const char *title, const char *label, std::string value,
			   std::function<void(const char *)> store)
		: GX_Window(mwindow->display, 0xAFAFAF, title, 340, 140, 340, 140),
		  label(label),
		  value(std::move(value)),
		  store(std::move(store))
	{
	}
	int create_objects() override
	{
		add_subwindow(new GX_Title(5, 5, label, MEDIUMFONT));
		add_subwindow(new OKButton(this, 5, 80));
		add_subwindow(new CancelButton(this, 90, 80));
		add_subwindow(new StoreTextBox(10, 40, 100, value.c_str(), store));
		return 0;
	}

private:
	const char *label;
	std::string value;
	std::function<void(const char *)> store;
};

} // namespace

// ----------------------------------------------------------------------------

ProjectSettingDialog::ProjectSettingDialog(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow) {}

ProjectSettingDialog::~ProjectSettingDialog() { end_window(); }

int ProjectSettingDialog::handle_event()
{
	if(running()) return 0;
	// Collects the thread of a previous run before start makes a new one.
	join();
	{
		// A request left by an earlier end_window would make run_dialog give up at once, so it is
		// cleared before the thread starts.
		std::lock_guard<std::mutex> guard(window_lock);
		ending = 0;
	}
	// Comes before start so that run finds the fields prepare fills.
	prepare();
	start();
	return 0;
}

void ProjectSettingDialog::end_window()
{
	// The window may not exist yet when asked: ask until the thread ends.
	while(running())
	{
		{
			// Held for the request only, not during the sleep: run_dialog needs the same lock to
			// publish and to clear the window, and the thread cannot end without it.
			std::lock_guard<std::mutex> guard(window_lock);
			ending = 1;
			if(window) window->set_done(1);
		}
		Thread::sleep_current(20);
	}
	join();
}

int ProjectSettingDialog::run_dialog(GX_Window &dialog)
{
	dialog.create_objects();
	{
		std::lock_guard<std::mutex> guard(window_lock);
		// A request that came before the window was published counts as Cancel. Checking and
		// publishing under one lock leaves no gap in which a request could be missed.
		if(ending) return 1;
		window = &dialog;
	}
	int result = dialog.run_window();
	// The caller owns the dialog and destroys it after this returns, so the pointer is cleared
	// first and end_window cannot reach a dead window.
	std::lock_guard<std::mutex> guard(window_lock);
	window = nullptr;
	return result;
}

// ----------------------------------------------------------------------------

void SetSampleRate::run()
{
	// Declared before the window because the box writes into it by reference. Without an edit it
	// keeps the project's rate.
	long sample_rate = mwindow->sample_rate;
	RateWindow window(
		mwindow, "Ostrel: Sample Rate",
		"Enter the sample rate to use:", std::to_string(sample_rate),
		[&sample_rate](const char *text) { sample_rate = PreferenceRules::typed_number(text); });
	// A number out of range closes the dialog with nothing changed: 3999 is dropped, 4000 is
	// taken.
	if(run_dialog(window) || !acceptable(sample_rate)) return;
	// A pass keeps its clock at the rate it started with: it is stopped
	// before the lock is taken, which its cursor thread needs to end.
	ProjectLock lock(mwindow);
	mwindow->sample_rate = sample_rate;
	mwindow->changes_made = 1;
	mwindow->redraw_time_dependancies();
}

int SetFrameRate::apply(MainWindow *mwindow, float frame_rate)
{
	// The new rate is divided by the old one, so both must be above 0; NaN and infinity are
	// refused too.
	if(!std::isfinite(frame_rate) || frame_rate <= 0 || mwindow->frame_rate <= 0) return 1;
	auto change = [mwindow, frame_rate] {
		// The factor needs the old rate, so the tracks are scaled before frame_rate is
		// overwritten: going from 25 to 50 scales by 2.
		if(mwindow->tracks)
			mwindow->tracks->scale_time(frame_rate / mwindow->frame_rate, 1, 1, 1, 0,
										mwindow->tracks->total_samples());
		mwindow->frame_rate = frame_rate;
		if(mwindow->preferences) mwindow->preferences->actual_frame_rate = frame_rate;
	};
	// The step stops playback before the change.
	if(mwindow->undo)
		mwindow->undo->record("Frame rate", "EDITS", change);
	else
	{
		stop_playback(mwindow);
		change();
	}
	mwindow->changes_made = 1;
	after_change(mwindow);
	return 0;
}

void SetFrameRate::run()
{
	// OK without an edit applies this exact value, not the six decimals shown in the box.
	frame_rate = mwindow->frame_rate;
	char value[64];
	snprintf(value, sizeof(value), "%f", frame_rate);
	// atof gives 0 for text that does not begin with a number, and apply refuses 0.
	RateWindow window(mwindow, "Ostrel: Frame Rate", "Enter the frame rate to use:", value,
					  [this](const char *text) { frame_rate = static_cast<float>(atof(text)); });
	if(run_dialog(window)) return;
	MainWindowLock lock(mwindow);
	if(apply(mwindow, frame_rate))
		printf("SetFrameRate::run: a frame rate must be above 0: %f\n", frame_rate);
}

// ----------------------------------------------------------------------------

namespace {

class ChannelCountBox : public GX_TextBox
{
public:
	// canvas is a reference to the window's pointer because the box is built before the canvas
	// exists; it reads null until create_objects sets it.
	ChannelCountBox(SetChannels *channels, SetChannelsCanvas *&canvas)
		: GX_TextBox(10, 30, 100, 1, channels->old_channels), channels(channels), canvas(canvas)
	{
	}
	// Ten positions are kept, but at most nine channels are offered.
	int handle_event() override
	{
		long count = PreferenceRules::typed_number(get_text());
		// A count out of range is ignored and the last good one stays: 12 typed after 1 leaves 1.
		if(count < 1 || count > 9) return 0;
		channels->new_channels = static_cast<int>(count);
		if(canvas) canvas->draw();
		return 0;
	}

private:
	SetChannels *channels;
	SetChannelsCanvas *&canvas;
};

class SetChannelsWindow : public GX_Window
{
public:
	SetChannelsWindow(SetChannels *channels)
		: GX_Window(channels->mwindow->display, 0xAFAFAF, "Ostrel: Output Channels", 340, 240, 340,
					270),
		  channels(channels)
	{
	}
	int create_objects() override
	{
		add_subwindow(new GX_Title(5, 5, "Enter the output channels to use:", MEDIUMFONT));
		add_subwindow(new OKButton(this, 5, 240));
		add_subwindow(new CancelButton(this, 90, 240));
		add_subwindow(new GX_Title(5, 60, "Position the channels in space:", MEDIUMFONT));
		add_subwindow(new ChannelCountBox(channels, canvas));
		canvas = add_subwindow(new SetChannelsCanvas(channels, 10, 80, 150, 150));
		canvas->draw();
		return 0;
	}

private:
	SetChannels *channels;
	SetChannelsCanvas *canvas = nullptr;
};

} // namespace

void SetChannels::prepare()
{
	// The dialog edits these copies, so Cancel leaves the project's channels as they were.
	old_channels = new_channels = mwindow->output_channels;
	std::copy(mwindow->channel_positions, mwindow->channel_positions + 10, channel_positions);
	// Handlers run in the main window's thread, under its lock.
	if(mwindow->gui) mwindow->gui->disable_window();
}

int SetChannels::apply(MainWindow *mwindow, int old_channels, int new_channels,
					   const int *positions)
{
	// The capture copies the pointer, not the ten positions, so the caller's array must last until
	// the change has run.
	auto change = [=] {
		std::copy(positions, positions + 10, mwindow->channel_positions);
		mwindow->change_output_channels(old_channels, new_channels);
		// From here on the count is read back from the project, so the console, menu and meters
		// follow what change_output_channels left there.
		if(mwindow->console)
			mwindow->console->change_channels(old_channels, mwindow->output_channels);
		if(mwindow->gui && mwindow->gui->mainmenu)
			mwindow->gui->mainmenu->change_channels(old_channels, mwindow->output_channels);
		if(mwindow->level_window) mwindow->level_window->change_channels(mwindow->output_channels);
	};
	// The step stops playback first: a pass sizes its meters and mixing
	// for the channels it started with.
	if(mwindow->undo)
		mwindow->undo->record("Output channels", "AUDIO", change);
	else
	{
		stop_playback(mwindow);
		change();
	}
	mwindow->changes_made = 1;
	after_change(mwindow);
	return 0;
}

void SetChannels::run()
{
	int result;
	{
		// The inner scope destroys the dialog's window before the main window is locked.
		SetChannelsWindow window(this);
		result = run_dialog(window);
	}
	MainWindowLock lock(mwindow);
	if(!result) apply(mwindow, old_channels, new_channels, channel_positions);
	// Undoes the disabling in prepare, after Cancel as well as OK; otherwise the main window would
	// stay disabled.
	if(mwindow->gui) mwindow->gui->enable_window();
}

// ----------------------------------------------------------------------------

SetChannelsCanvas::SetChannelsCanvas(SetChannels *channels, int x, int y, int w, int h)
	: GX_Canvas(x, y, w, h, 0), channels(channels)
{
}

void SetChannelsCanvas::poltoxy(int &x, int &y, int r, int angle)
{
	// cosf and sinf start at the right, so 90 degrees are taken off to start at the top: with r
	// 65, angle 0 gives (0, -65) and angle 90 gives (65, 0).
	const float t = (angle - 90) / 360.0f * 2 * static_cast<float>(M_PI);
	x = static_cast<int>(r * cosf(t));
	y = static_cast<int>(r * sinf(t));
}

int SetChannelsCanvas::xytopol(int dx, int dy)
{
	if(!dx && !dy) return 0;
	// With dx first and -dy second, atan2 measures clockwise from straight up: (10, 0) gives 90,
	// and (-10, 0) gives -90, which becomes 270.
	double angle = atan2(static_cast<double>(dx), static_cast<double>(-dy)) * 180 / M_PI;
	if(angle < 0) angle += 360;
	int result = static_cast<int>(angle);
	return result >= 360 ? result - 360 : result;
}

int SetChannelsCanvas::drag_angle(int cursor_angle, int degree_offset)
{
	// With both angles within 0 to 359 one correction is enough. A channel at 350 pressed with the
	// cursor at 5 has offset -345; moving the cursor to 20 gives 365, which becomes 5.
	int angle = cursor_angle - degree_offset;
	if(angle < 0) angle += 360;
	if(angle >= 360) angle -= 360;
	return angle;
}

void SetChannelsCanvas::get_dimensions(int angle, int canvas_w, int canvas_h, int &x, int &y,
									   int &w, int &h)
{
	// The radius leaves room for a whole box at the edge and comes from the width alone. On a
	// canvas of 150 by 150 it is 65, and angle 0 puts the box's top left corner at (65, 0).
	const int r = (canvas_w - 2 * box_r) / 2;
	int px, py;
	poltoxy(px, py, r, angle);
	x = r + px;
	y = (canvas_h - 2 * box_r) / 2 + py;
	w = h = 2 * box_r;
}

int SetChannelsCanvas::draw(int angle)
{
	set_opaque();
	set_color(0);
	draw_box(0, 0, get_w(), get_h());
	set_color(0xFF0000);
	draw_circle(box_r, box_r, get_w() - 2 * box_r, get_h() - 2 * box_r);
	set_color(0xFFFF00);
	// The project's own count may be above what the box accepts, so the loop also stops at the end
	// of the ten positions.
	for(int i = 0; i < channels->new_channels && i < 10; i++)
	{
		int x, y, w, h;
		get_dimensions(channels->channel_positions[i], get_w(), get_h(), x, y, w, h);
		draw_rectangle(x, y, w, h);
		char number[16];
		snprintf(number, sizeof(number), "%d", i + 1);
		draw_text(x + 2, y + 2 * box_r - 2, number);
	}
	if(angle >= 0)
	{
		char text[32];
		snprintf(text, sizeof(text), "%d degrees", angle);
		draw_text(get_w() / 2 - 40, get_h() / 2, text);
	}
	return flash();
}

int SetChannelsCanvas::button_press()
{
	if(!cursor_inside()) return 0;
	const int cx = get_cursor_x(), cy = get_cursor_y();
	const int cursor_angle = xytopol(cx - get_w() / 2, cy - get_h() / 2);
	for(int i = 0; i < channels->new_channels && i < 10; i++)
	{
		int x, y, w, h;
		get_dimensions(channels->channel_positions[i], get_w(), get_h(), x, y, w, h);
		// The search goes on after a hit, so where boxes overlap the last one wins, which is also
		// the one drawn on top.
		if(cx > x && cx < x + w && cy > y && cy < y + h)
		{
			active = i;
			// Remembers where the box was gripped, so that it does not jump to the cursor on the
			// first motion.
			degree_offset = cursor_angle - channels->channel_positions[i];
		}
	}
	if(active >= 0) draw(channels->channel_positions[active]);
	return 1;
}

int SetChannelsCanvas::cursor_motion()
{
	if(active < 0) return 0;
	const int cursor_angle = xytopol(get_cursor_x() - get_w() / 2, get_cursor_y() - get_h() / 2);
	const int angle = drag_angle(cursor_angle, degree_offset);
	// Positions are whole degrees, so smaller motions cause no redraw.
	if(angle != channels->channel_positions[active])
	{
		channels->channel_positions[active] = angle;
		draw(angle);
	}
	return 1;
}

int SetChannelsCanvas::button_release()
{
	if(active < 0) return 0;
	active = -1;
	// Drawn without an angle, which removes the degrees text.
	draw();
	return 0;
}
