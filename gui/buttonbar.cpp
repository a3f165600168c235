/*
 * Builds the strip of record, transport, zoom and edit buttons and runs what they and the keyboard
 * ask for. Clicks and transport keys are turned into a button, a direction and a speed and meet in
 * handle_transport(), which asks Transport::action() whether to start, pause or resume and then
 * drives the main window's playback calls. The last button, direction and speed are kept between
 * requests, so that a repeated one can be told from a new one. create_objects() has to run first:
 * it makes the widgets and notes a horizontal and a vertical place for each, which place() uses
 * when the track layout flips.
 */
#include "gui/buttonbar.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "devices/record.h"
#include "gui/mainwindowgui.h"
#include "gxkit/button.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"
#include "gxkit/transport.h"
#include "gxkit/windowlock.h"
#include "render/playbackengine.h"

Transport::Action Transport::action(int engine_state, int null_button, int same)
{
	// Repeating the current request toggles it. With PLAY running (state 2), PLAY again gives
	// PAUSE, and once more in state 1 gives RESUME. FAST_PLAY in either state differs from the
	// last request and falls through to START, and so does anything in state 0.
	if(engine_state == 1 && (null_button || same)) return RESUME;
	if(engine_state == 2 && (null_button || same)) return PAUSE;
	return START;
}

// request is written only when the result is 1. For 0 and 2 it keeps what the caller had in it.
int Transport::key_request(int key, Request &request)
{
	struct Row
	{
		int key, button, reverse, speed;
	};
	// Columns are key, button, reverse, speed. The button decides which widget lights up, the
	// speed how fast the pass runs: keypad 4 lights FAST_PLAY but asks for SLOW, keypad 2 lights
	// the same button with FAST.
	static const Row rows[] = {
		{ ' ', NONE, 0, NORMAL },
		{ GX_KP1, FAST_REVERSE, 1, FAST },
		{ GX_KP2, FAST_PLAY, 0, FAST },
		{ GX_KP3, FRAME_FORWARD, 0, FRAME },
		{ GX_KP4, FAST_PLAY, 0, SLOW },
		{ GX_KP5, PLAY, 0, NORMAL },
		{ GX_KP6, FRAME_REVERSE, 1, FRAME },
		{ GX_KP7, FAST_REVERSE, 1, SLOW },
		{ GX_KP8, REVERSE, 1, NORMAL },
	};
	// Stop keys are answered before the table, since a stop has no button, direction or speed to
	// hand back.
	if(key == 'k' || key == GX_KP0) return 2;
	for(const Row &row : rows)
		if(row.key == key)
		{
			request = { row.button, row.reverse, row.speed };
			return 1;
		}
	return 0;
}

// NORMAL and any unknown code reach the last line and give 1.0. The direction is not part of the
// result: it travels separately as reverse.
float Transport::speed_of(int speed, float fast_speed)
{
	switch(speed)
	{
		case FRAME: return MainWindow::frame_step_speed;
		case SLOW: return 0.5f;
		case FAST: return fast_speed;
	}
	return 1.0f;
}

namespace {

// A widget of the bar whose click runs a command.
template <class Base>
class CommandButton : public Base
{
public:
	template <class... Args>
	CommandButton(std::function<int()> command, Args... args)
		: Base(args...), command(std::move(command))
	{
	}
	// The command's own result is returned, so a command has to give 1 for the click to count as
	// handled. An empty command gives 0.
	int handle_event() override { return command ? command() : 0; }

private:
	std::function<int()> command;
};

} // namespace

ButtonBar::ButtonBar(MainWindow *mwindow, MainWindowGUI *gui, int x, int y, int w, int h)
	: GX_SubWindow(x, y, w, h, 0xAFAFAF), gui(gui), mwindow(mwindow)
{
}

// The bar owns record, which create_objects() makes; before that it is null and the delete does
// nothing.
ButtonBar::~ButtonBar() { delete record; }

// Without preferences the shuttle speed falls back to 2.0.
float ButtonBar::fast_speed() const
{
	return mwindow->preferences ? mwindow->preferences->scrub_speed : 2.0f;
}

// The small functions at the top each return a builder, a function that makes one widget at a
// given x and y. The table pairs builders with places, and the loop at the end calls them in
// order. The builders run while this method is active; the click commands outlive it and therefore
// capture by value.
int ButtonBar::create_objects()
{
	add_border();
	// A record object that already exists is kept, so a second call does not lose it.
	if(!record) record = new Record(mwindow->defaults, mwindow, 3, 3);
	// The slot keeps both places, so that flipping the layout needs no new calculation.
	auto add = [this](GX_WindowBase *widget, int hx, int hy, int vx, int vy) {
		slots.push_back({ widget, hx, hy, vx, vy });
		add_tool(widget);
		return widget;
	};
	// A negative speed is a marker for "use the shuttle speed", not a direction; reverse carries
	// the direction. The two fast buttons pass -1.
	auto play = [this](int button, int reverse, float speed) {
		return [this, button, reverse, speed] {
			// The fast button's speed is read at the press: the Settings menu
			// switches it.
			const float s = speed < 0 ? fast_speed() : speed;
			return handle_transport(button, reverse, s), 1;
		};
	};
	// Playback stops before the jump to the start or end. The comma expression drops the result of
	// the jump and gives 1, so the click counts as handled.
	auto stop_then = [this](std::function<int()> after) {
		return [this, after] { return stop(), after ? after() : 0, 1; };
	};
	MainWindow *m = mwindow;
	using T = Transport;
	// Each play button is also stored under its Transport::Button number, which is how
	// handle_transport() finds the widget to light up.
	auto playing = [&](int button, int reverse, float speed, GX_PlayButton::Kind kind) {
		return [=, this](int x, int y) -> GX_WindowBase * {
			return play_buttons[button] = new CommandButton<GX_PlayButton>(
					   play(button, reverse, speed), kind, x, y, 24);
		};
	};
	auto title = [](const char *text) {
		return [text](int x, int y) -> GX_WindowBase * {
			return new GX_Title(x, y, text, MEDIUMFONT, 0);
		};
	};
	// Wraps a zoom operation of the main window so that the redraw follows it.
	auto redraw = [m](int (MainWindow::*op)()) {
		return [m, op] {
			(m->*op)();
			m->draw();
			return 1;
		};
	};
	auto expand = [&](int (MainWindow::*op)()) {
		return [command = redraw(op)](int x, int y) -> GX_WindowBase * {
			return new CommandButton<GX_UpTriangleButton>(command, x, y);
		};
	};
	auto zoom_in = [&](int (MainWindow::*op)()) {
		return [command = redraw(op)](int x, int y) -> GX_WindowBase * {
			return new CommandButton<GX_DownTriangleButton>(command, x, y);
		};
	};
	auto editing = [this](const char *text, int width, int which) {
		return [=, this](int x, int y) -> GX_WindowBase * {
			return new CommandButton<GX_SmallButton>([this, which] { return edit(which); }, x, y,
													 width, text);
		};
	};

	// Every widget of the bar in the order it is made, with its place in the
	// horizontal (hx, hy) and in the vertical bar (vx, vy).  An edit button
	// after the first one follows the one before it (after): its x in the
	// horizontal bar, its y in the vertical one, is the one before's plus its
	// width or height, and gap further pixels.
	constexpr int after = -1;
	struct Row
	{
		int hx, hy, vx, vy;
		std::function<GX_WindowBase *(int x, int y)> make;
		int gap = 0;
	};
	const Row rows[] = {
		{ 3, 3, 3, 3,
		  [this](int x, int y) -> GX_WindowBase * {
			  return record_button = new CommandButton<GX_RecButton>(
						 [this] {
							 // A click while record is busy is swallowed. Otherwise the previous
							 // run is joined first, so that its thread is finished with before
							 // start() begins a new one.
							 if(record->busy) return 1;
							 record->join();
							 record->start();
							 return 1;
						 },
						 x, y);
		  } },
		{ 33, 3, 3, 33,
		  [&](int x, int y) -> GX_WindowBase * {
			  return rewind_button = new CommandButton<GX_RewindButton>(
						 stop_then([m] { return m->goto_start(); }), x, y);
		  } },
		{ 58, 3, 3, 58, playing(T::FAST_REVERSE, 1, -1, GX_PlayButton::FAST_REVERSE) },
		{ 83, 3, 3, 83, playing(T::REVERSE, 1, 1.0f, GX_PlayButton::REVERSE) },
		{ 108, 3, 3, 108,
		  playing(T::FRAME_REVERSE, 1, MainWindow::frame_step_speed,
				  GX_PlayButton::FRAME_REVERSE) },
		{ 133, 3, 3, 133,
		  [this](int x, int y) -> GX_WindowBase * {
			  return stop_button =
						 new CommandButton<GX_StopButton>([this] { return stop(), 1; }, x, y);
		  } },
		{ 158, 3, 3, 158,
		  playing(T::FRAME_FORWARD, 0, MainWindow::frame_step_speed,
				  GX_PlayButton::FRAME_FORWARD) },
		{ 183, 3, 3, 183, playing(T::PLAY, 0, 1.0f, GX_PlayButton::FORWARD) },
		{ 208, 3, 3, 208, playing(T::FAST_PLAY, 0, -1, GX_PlayButton::FAST_FORWARD) },
		{ 233, 3, 3, 233,
		  [&](int x, int y) -> GX_WindowBase * {
			  return end_button = new CommandButton<GX_EndButton>(
						 stop_then([m] { return m->goto_end(); }), x, y);
		  } },
		{ 258, 6, 6, 258, title("X:") },
		{ 273, 5, 3, 273, expand(&MainWindow::expand_sample) },
		{ 293, 5, 23, 273, zoom_in(&MainWindow::zoom_in_sample) },
		{ 313, 6, 6, 293, title("Y:") },
		{ 328, 5, 3, 308, expand(&MainWindow::expand_y) },
		{ 348, 5, 23, 308, zoom_in(&MainWindow::zoom_in_y) },
		{ 368, 6, 6, 328, title("T:") },
		{ 383, 5, 3, 343, expand(&MainWindow::expand_t) },
		{ 403, 5, 23, 343, zoom_in(&MainWindow::zoom_in_t) },
		{ 428, 5, 3, 368, editing("Fit", 40, 'f'), 5 },
		{ after, 5, 3, after, editing("Label", 45, 'l') },
		{ after, 5, 3, after, editing("Cut", 40, 'x') },
		{ after, 5, 3, after, editing("Copy", 45, 'c') },
		{ after, 5, 3, after, editing("Paste", 45, 'v') },
	};
	// Where the next widget goes if its row says after. Fit stands at x 428; with a width of 40
	// and a gap of 5 Label gets 473, and with a width of 45 and no gap Cut gets 518. In the
	// vertical bar the heights are added up in the same way from y 368.
	int next_x = 0, next_y = 0;
	for(const Row &row : rows)
	{
		const int hx = row.hx == after ? next_x : row.hx;
		const int vy = row.vy == after ? next_y : row.vy;
		GX_WindowBase *widget = add(row.make(hx, row.hy), hx, row.hy, row.vx, vy);
		next_x = hx + widget->get_w() + row.gap;
		next_y = vy + widget->get_h() + row.gap;
	}
	last_reverse = 0;
	last_speed = 0;
	last_button = Transport::NONE;
	// The widgets are made at their horizontal places, so a project with vertical tracks has them
	// moved once here.
	if(mwindow->tracks_vertical) place(1);
	return 0;
}

void ButtonBar::place(int vertical)
{
	for(const Slot &s : slots)
		s.widget->reposition_window(vertical ? s.vx : s.hx, vertical ? s.vy : s.hy);
}

// With vertical tracks the width stays and the height follows the window, less the menu and 24
// pixels: a window height of 600 and a menu of 20 give 556. Otherwise just the width follows.
int ButtonBar::resize_event(int w, int h)
{
	if(mwindow->tracks_vertical)
		reposition_window(get_x(), get_y(), get_w(), h - gui->menu_h() - 24);
	else
		reposition_window(get_x(), get_y(), w, get_h());
	return 0;
}

// Reads tracks_vertical, so the caller must have set the new layout before. The bar gets its new
// shape first, then the widgets move to the matching places.
int ButtonBar::flip_vertical(int w, int h)
{
	if(mwindow->tracks_vertical)
		reposition_window(0, gui->menu_h(), 50, h - gui->menu_h() - 24);
	else
		reposition_window(0, gui->menu_h(), w, 30);
	place(mwindow->tracks_vertical);
	return 0;
}

// Shared by the edit buttons and the letter keys, so both behave alike. Gives 0 for a letter it
// does not know.
int ButtonBar::edit(int which)
{
	MainWindow *m = mwindow;
	switch(which)
	{
		case 'f':
			m->fit_sample();
			m->draw();
			return 1;
		case 'l':
			m->toggle_label();
			m->draw();
			return 1;
		case 'x':
			// Playback is stopped before the tracks are changed. With an undo object the cut is
			// handed over as a function for it to record; without one it is called directly. The
			// selection is read when the cut runs.
			m->stop_playback(1);
			if(m->undo)
				m->undo->record("Cut", "EDITS",
								[m] { m->cut(m->selectionstart, m->selectionend); });
			else
				m->cut(m->selectionstart, m->selectionend);
			m->draw();
			return 1;
		case 'c':
			// Copying records no undo step and redraws nothing.
			m->stop_playback(1);
			if(m->tracks) m->tracks->copy(m->selectionstart, m->selectionend);
			return 1;
		case 'v':
			m->stop_playback(1);
			if(m->undo)
				m->undo->record("Paste", "EDITS",
								[m] { m->tracks->paste(m->selectionstart, m->selectionend); });
			else if(m->tracks)
				m->tracks->paste(m->selectionstart, m->selectionend);
			m->draw();
			return 1;
	}
	return 0;
}

int ButtonBar::keypress_event()
{
	const int key = get_keypress();
	switch(key)
	{
		case 'v':
		case 'c':
		case 'x':
		case 'l':
		case 'f': return edit(key);
		// The same button, direction and speed as the PLAY button and keypad 5, so pressing any of
		// them after another counts as a repeat and pauses or resumes.
		case 'p': return handle_transport(Transport::PLAY, 0, 1.0f), 1;
		case 'r': return record_button ? record_button->handle_event() : 0;
		case GX_PAGEUP:
			ctrl_down() ? mwindow->expand_y() : mwindow->expand_sample();
			return mwindow->draw(), 1;
		case GX_PAGEDOWN:
			ctrl_down() ? mwindow->zoom_in_y() : mwindow->zoom_in_sample();
			return mwindow->draw(), 1;
		case GX_UP:
		case GX_DOWN:
			// Without Ctrl the arrows leave the switch, and transport_keys() has no entry for
			// them, so they end as not handled.
			if(!ctrl_down()) break;
			key == GX_UP ? mwindow->expand_t() : mwindow->zoom_in_t();
			return mwindow->draw(), 1;
	}
	// With Shift held the transport keys are left unhandled here. transport_keys() itself does not
	// test Shift.
	if(shift_down()) return 0;
	return transport_keys(key);
}

int ButtonBar::transport_keys(int key)
{
	Transport::Request request;
	switch(Transport::key_request(key, request))
	{
		case 2: return stop(), 1;
		case 1:
			handle_transport(request.button, request.reverse,
							 Transport::speed_of(request.speed, fast_speed()));
			return 1;
	}
	return 0;
}

// NONE is -1 and would index before the array, so it gives null, as does a button not made yet.
// Callers test the result.
GX_PlayButton *ButtonBar::play_button_of(int button) const
{
	return button >= 0 && button < 6 ? play_buttons[button] : nullptr;
}

// last_button, last_reverse and last_speed stay as they are: once the engine is idle, action()
// gives START without looking at them.
int ButtonBar::stop()
{
	mwindow->stop_playback(1);
	return reset_buttons();
}

// Pressing PLAY three times from idle walks through all cases: START, then PAUSE while the engine
// plays, then RESUME while it is paused. Without an engine nothing happens and nothing is
// remembered.
int ButtonBar::handle_transport(int button, int reverse, float speed)
{
	PlaybackEngine *engine = mwindow->playback_engine;
	if(!engine) return 0;
	const int state = engine->state;
	// Comparing floats exactly works because a repeated request brings the same constant or the
	// same preference value. A changed shuttle speed makes the fast button a new request, which
	// restarts the pass.
	const int same = button == last_button && reverse == last_reverse && speed == last_speed;
	const int null_button = button == Transport::NONE;
	switch(Transport::action(state, null_button, same))
	{
		case Transport::RESUME:
			if(GX_PlayButton *last = play_button_of(last_button)) last->update(2);
			mwindow->start_playback();
			break;
		case Transport::PAUSE:
			mwindow->stop_playback(0);
			// Arming again after the stop leaves the engine ready, so that the next matching
			// request can take the RESUME branch.
			mwindow->arm_playback(1, 1, 0, nullptr);
			if(GX_PlayButton *last = play_button_of(last_button)) last->update(0);
			break;
		case Transport::START:
		{
			// Space on an idle engine becomes PLAY here, so that a button lights up and
			// last_button names a real one.
			if(state == 0 && null_button) button = Transport::PLAY;
			// The position has to be read before the playback is stopped, since the new range
			// starts from it.
			const long position = mwindow->get_playback_position();
			mwindow->stop_playback(1);
			if(GX_PlayButton *pressed = play_button_of(button)) pressed->update(2);
			last_button = button;
			mwindow->set_playback_range(position, reverse, speed);
			mwindow->arm_playback(1, 1, 0, nullptr);
			mwindow->start_playback();
			break;
		}
	}
	last_reverse = reverse;
	last_speed = speed;
	return 0;
}

int ButtonBar::reset_buttons()
{
	for(GX_PlayButton *button : play_buttons)
		if(button) button->reset_button();
	return 0;
}

// stop() calls reset_buttons() directly instead, because button and key handlers already run with
// the window locked.
int ButtonBar::reset_transport()
{
	GX_WindowLock hold(gui);
	reset_buttons();
	return 0;
}

int ButtonBar::pause_transport()
{
	if(GX_PlayButton *last = play_button_of(last_button)) last->update(0);
	return 0;
}
