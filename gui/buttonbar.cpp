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
#include "render/playbackengine.h"

Transport::Action Transport::action(int engine_state, int null_button, int same)
{
	if(engine_state == 1 && (null_button || same)) return RESUME;
	if(engine_state == 2 && (null_button || same)) return PAUSE;
	return START;
}

int Transport::key_request(int key, Request &request)
{
	struct Row
	{
		int key, button, reverse, speed;
	};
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
	if(key == 'k' || key == GX_KP0) return 2;
	for(const Row &row : rows)
		if(row.key == key)
		{
			request = { row.button, row.reverse, row.speed };
			return 1;
		}
	return 0;
}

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
	int handle_event() override { return command ? command() : 0; }

private:
	std::function<int()> command;
};

} // namespace

ButtonBar::ButtonBar(MainWindow *mwindow, MainWindowGUI *gui, int x, int y, int w, int h)
	: GX_SubWindow(x, y, w, h, 0xAFAFAF), gui(gui), mwindow(mwindow)
{
}

ButtonBar::~ButtonBar() { delete record; }

float ButtonBar::fast_speed() const
{
	return mwindow->preferences ? mwindow->preferences->scrub_speed : 2.0f;
}

int ButtonBar::create_objects()
{
	add_border();
	if(!record) record = new Record(mwindow->defaults, mwindow, 3, 3);
	auto add = [this](GX_WindowBase *widget, int hx, int hy, int vx, int vy) {
		slots.push_back({ widget, hx, hy, vx, vy });
		add_tool(widget);
		return widget;
	};
	auto play = [this](int button, int reverse, float speed) {
		return [this, button, reverse, speed] {
			// The fast button's speed is read at the press: the Settings menu
			// switches it.
			const float s = speed < 0 ? fast_speed() : speed;
			return handle_transport(button, reverse, s), 1;
		};
	};
	auto stop_then = [this](std::function<int()> after) {
		return [this, after] { return stop(), after ? after() : 0, 1; };
	};
	MainWindow *m = mwindow;

	record_button = static_cast<GX_PlayButton *>(add(new CommandButton<GX_RecButton>(
														 [this] {
															 if(record->busy) return 1;
															 record->join();
															 record->start();
															 return 1;
														 },
														 3, 3),
													 3, 3, 3, 3));
	rewind_button = static_cast<GX_PlayButton *>(
		add(new CommandButton<GX_RewindButton>(stop_then([m] { return m->goto_start(); }), 33, 3),
			33, 3, 3, 33));
	using T = Transport;
	struct PlayRow
	{
		int button;
		int reverse;
		float speed;
		GX_PlayButton::Kind kind;
		int hx, vy;
	};
	const PlayRow rows[] = {
		{ T::FAST_REVERSE, 1, -1, GX_PlayButton::FAST_REVERSE, 58, 58 },
		{ T::REVERSE, 1, 1.0f, GX_PlayButton::REVERSE, 83, 83 },
		{ T::FRAME_REVERSE, 1, MainWindow::frame_step_speed, GX_PlayButton::FRAME_REVERSE, 108,
		  108 },
		{ T::FRAME_FORWARD, 0, MainWindow::frame_step_speed, GX_PlayButton::FRAME_FORWARD, 158,
		  158 },
		{ T::PLAY, 0, 1.0f, GX_PlayButton::FORWARD, 183, 183 },
		{ T::FAST_PLAY, 0, -1, GX_PlayButton::FAST_FORWARD, 208, 208 },
	};
	for(const PlayRow &row : rows)
	{
		if(row.button == T::FRAME_FORWARD)
			stop_button = static_cast<GX_PlayButton *>(
				add(new CommandButton<GX_StopButton>([this] { return stop(), 1; }, 133, 3), 133, 3,
					3, 133));
		play_buttons[row.button] = static_cast<GX_PlayButton *>(
			add(new CommandButton<GX_PlayButton>(play(row.button, row.reverse, row.speed), row.kind,
												 row.hx, 3, 24),
				row.hx, 3, 3, row.vy));
	}
	end_button = static_cast<GX_PlayButton *>(
		add(new CommandButton<GX_EndButton>(stop_then([m] { return m->goto_end(); }), 233, 3), 233,
			3, 3, 233));

	auto title = [&](const char *text, int hx, int hy, int vx, int vy) {
		add(new GX_Title(hx, hy, text, MEDIUMFONT, 0), hx, hy, vx, vy);
	};
	auto redraw = [m](int (MainWindow::*op)()) {
		return [m, op] {
			(m->*op)();
			m->draw();
			return 1;
		};
	};
	// The zoom pairs: a title, then the expand and the zoom-in button, with
	// their places in the horizontal and the vertical bar.
	struct ZoomRow
	{
		const char *text;
		int (MainWindow::*expand)();
		int (MainWindow::*zoom_in)();
		int hx, vy;
	};
	const ZoomRow zooms[] = {
		{ "X:", &MainWindow::expand_sample, &MainWindow::zoom_in_sample, 258, 258 },
		{ "Y:", &MainWindow::expand_y, &MainWindow::zoom_in_y, 313, 293 },
		{ "T:", &MainWindow::expand_t, &MainWindow::zoom_in_t, 368, 328 },
	};
	for(const ZoomRow &z : zooms)
	{
		title(z.text, z.hx, 6, 6, z.vy);
		add(new CommandButton<GX_UpTriangleButton>(redraw(z.expand), z.hx + 15, 5), z.hx + 15, 5, 3,
			z.vy + 15);
		add(new CommandButton<GX_DownTriangleButton>(redraw(z.zoom_in), z.hx + 35, 5), z.hx + 35, 5,
			23, z.vy + 15);
	}

	struct EditRow
	{
		const char *text;
		int width;
		int which;
	};
	const EditRow edits[] = { { "Fit", 40, 'f' },
							  { "Label", 45, 'l' },
							  { "Cut", 40, 'x' },
							  { "Copy", 45, 'c' },
							  { "Paste", 45, 'v' } };
	int hx = 428, vy = 368;
	for(const EditRow &e : edits)
	{
		auto *button = new CommandButton<GX_SmallButton>([this, w = e.which] { return edit(w); },
														 hx, 5, e.width, e.text);
		add(button, hx, 5, 3, vy);
		const int gap = e.which == 'f' ? 5 : 0;
		hx += button->get_w() + gap;
		vy += button->get_h() + gap;
	}
	last_reverse = 0;
	last_speed = 0;
	last_button = Transport::NONE;
	if(mwindow->tracks_vertical) place(1);
	return 0;
}

void ButtonBar::place(int vertical)
{
	for(const Slot &s : slots)
		s.widget->reposition_window(vertical ? s.vx : s.hx, vertical ? s.vy : s.hy);
}

int ButtonBar::resize_event(int w, int h)
{
	if(mwindow->tracks_vertical)
		reposition_window(get_x(), get_y(), get_w(), h - gui->menu_h() - 24);
	else
		reposition_window(get_x(), get_y(), w, get_h());
	return 0;
}

int ButtonBar::flip_vertical(int w, int h)
{
	if(mwindow->tracks_vertical)
		reposition_window(0, gui->menu_h(), 50, h - gui->menu_h() - 24);
	else
		reposition_window(0, gui->menu_h(), w, 30);
	place(mwindow->tracks_vertical);
	return 0;
}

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
			m->stop_playback(1);
			if(m->undo)
				m->undo->record("Cut", "EDITS",
								[m] { m->cut(m->selectionstart, m->selectionend); });
			else
				m->cut(m->selectionstart, m->selectionend);
			m->draw();
			return 1;
		case 'c':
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
			if(!ctrl_down()) break;
			key == GX_UP ? mwindow->expand_t() : mwindow->zoom_in_t();
			return mwindow->draw(), 1;
	}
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

GX_PlayButton *ButtonBar::play_button_of(int button) const
{
	return button >= 0 && button < 6 ? play_buttons[button] : nullptr;
}

int ButtonBar::stop()
{
	mwindow->stop_playback(1);
	return reset_buttons();
}

int ButtonBar::handle_transport(int button, int reverse, float speed)
{
	PlaybackEngine *engine = mwindow->playback_engine;
	if(!engine) return 0;
	const int state = engine->state;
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
			mwindow->arm_playback(1, 1, 0, nullptr);
			if(GX_PlayButton *last = play_button_of(last_button)) last->update(0);
			break;
		case Transport::START:
		{
			if(state == 0 && null_button) button = Transport::PLAY;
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

int ButtonBar::reset_transport()
{
	gui->lock_window();
	reset_buttons();
	gui->unlock_window();
	return 0;
}

int ButtonBar::pause_transport()
{
	if(GX_PlayButton *last = play_button_of(last_button)) last->update(0);
	return 0;
}
