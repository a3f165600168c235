/*
 * Builds the recording window with its transport row and turns clicks and keys into engine calls.
 * Handlers start with the window locked and let go of it around engine calls that may wait for
 * threads drawing here. Results come back through the update methods, which lock the window again
 * themselves, so calling one through a wait with the lock still held could deadlock. Cancel and
 * Start Over ask their question on threads of their own, and the DC offset measurement reports
 * through a progress box guarded by its own mutex.
 */
#include "devices/recordgui.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "gxkit/windowlock.h"
#include "core/preferences.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordmonitor.h"
#include "devices/videodevice.h"
#include "gxkit/progressbox.h"
#include "gxkit/keys.h"
#include "gxkit/meter.h"
#include "gxkit/title.h"
#include "gxkit/units.h"
#include "media/file.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Yellow is for values written once when the window is built, red for those updated while it is
// open.
constexpr int RED = 0xff0000;
constexpr int YELLOW = 0xffff00;

// The toolkit's repeat interval, in which a held fast button's steps are
// counted.
constexpr int REPEAT_MS = 100;

} // namespace

RecordGUI::RecordGUI(Record *record, RecordEngine *engine, const char *title, int h)
	: GX_Window(engine->mwindow ? engine->mwindow->display : nullptr, 0xAFAFAF, title, 500, h, 500,
				h),
	  engine(engine),
	  record(record)
{
}

RecordGUI::~RecordGUI()
{
	// The progress box goes first, while all the members are still alive.
	stop_progress();
	// The monitor's window and thread go before the widgets it steers.
	monitor_video_window.reset();
}

std::string RecordGUI::position_text(long samples, int rate, int time_format, float frame_rate,
									 float frames_per_foot)
{
	if(samples == -1) return "-";
	char text[GX_TIMETEXT_LENGTH];
	// The returned string holds its own copy, as the buffer ends with this call.
	return totext(text, samples, rate, time_format, frame_rate, frames_per_foot);
}

std::string RecordGUI::count_text(long n)
{
	// Enough for the longest 64-bit value, 19 digits with a sign and the terminator.
	char text[32];
	// One line: a title shows a newline as a second, empty line.
	snprintf(text, sizeof(text), "%ld", n);
	return text;
}

int RecordGUI::create_objects()
{
	// The cap keeps the loops below inside the meter and offset arrays. Without audio it is 0, so
	// no channel rows are made and show_offset ignores every channel.
	channels =
		record->record_audio ? std::min(engine->get_input_channels(), DC_OFFSET_CHANNELS) : 0;
	// The transport is laid out first because its x_end places the Label and Start Over buttons.
	transport = std::make_unique<RecordGUITransport>(record, engine, this);
	transport->create_objects(15, 15, 29);
	int x = transport->x_end;
	add_subwindow(label_button = new RecordGUILabel(this, x, 5));
	add_subwindow(startover_button = new RecordGUIStartOver(this, x + 90, 5));

	char text[1024];
	add_subwindow(new GX_Title(5, 65, "Recording mode:"));
	// Emptied first, so the menu gets a valid string even if nothing is written into it.
	text[0] = 0;
	engine->get_record_mode(text);
	add_subwindow(mode_menu = new RecordGUIModeMenu(this, 150, 60, 100, text));
	add_subwindow(new GX_Title(260, 65, "Duration:"));
	add_subwindow(new GX_Title(340, 45, "Hours", SMALLFONT));
	add_subwindow(new GX_Title(395, 45, "Min", SMALLFONT));
	add_subwindow(new GX_Title(450, 45, "Sec", SMALLFONT));
	// The three boxes start from the engine's current duration; editing one sends all three back
	// through set_loop_duration.
	add_subwindow(loop_hr = new RecordGUILoopBox(this, 340, 60, engine->get_loop_hr()));
	add_subwindow(new GX_Title(385, 65, ":"));
	add_subwindow(loop_min = new RecordGUILoopBox(this, 395, 60, engine->get_loop_min()));
	add_subwindow(new GX_Title(440, 65, ":"));
	add_subwindow(loop_sec = new RecordGUILoopBox(this, 450, 60, engine->get_loop_sec()));

	add_subwindow(new GX_Title(70, 95, "Format:"));
	text[0] = 0;
	engine->get_format(text);
	add_subwindow(new GX_Title(200, 95, text, MEDIUMFONT, YELLOW));
	if(record->record_audio)
	{
		add_subwindow(new GX_Title(300, 95, "Bits:"));
		add_subwindow(
			new GX_Title(400, 95, File::bitstostr(engine->get_bits()), MEDIUMFONT, YELLOW));
		add_subwindow(new GX_Title(70, 115, "Sample rate:"));
		snprintf(text, sizeof(text), "%d", engine->get_samplerate());
		add_subwindow(new GX_Title(200, 115, text, MEDIUMFONT, YELLOW));
	}
	if(record->record_video)
	{
		add_subwindow(new GX_Title(300, 115, "Frame rate:"));
		snprintf(text, sizeof(text), "%.2f", engine->get_frame_rate());
		add_subwindow(new GX_Title(400, 115, text, MEDIUMFONT, YELLOW));
	}
	add_subwindow(new GX_Title(70, 137, "Position:"));
	// The dash stays until the first update with a real position arrives.
	add_subwindow(position_title = new GX_Title(200, 137, "-", MEDIUMFONT, RED));
	add_subwindow(new GX_Title(300, 137, "Prev label:"));
	add_subwindow(prev_label_title = new GX_Title(400, 137, "-", MEDIUMFONT, RED));
	add_subwindow(new GX_Title(70, 157, "End:"));
	add_subwindow(total_length_title = new GX_Title(200, 157, "-", MEDIUMFONT, RED));
	add_subwindow(new GX_Title(300, 157, "Next label:"));
	add_subwindow(next_label_title = new GX_Title(400, 157, "-", MEDIUMFONT, RED));
	// Widgets exist only for the streams being recorded. The pointers of the others stay null,
	// which is why the update methods test them.
	if(record->record_video)
	{
		add_subwindow(new GX_Title(70, 177, "Frames behind:"));
		add_subwindow(frames_behind_title = new GX_Title(200, 177, "0", MEDIUMFONT, RED));
		add_subwindow(monitor_video =
						  new RecordGUIMonitorVideo(this, 5, 207, record->monitor_video));
		add_subwindow(new GX_Title(150, 210, "Translation:"));
		add_subwindow(new RecordGUIResetTranslation(this, 250, 207));
	}
	if(record->record_audio)
	{
		add_subwindow(new GX_Title(300, 177, "Clipped samples:"));
		add_subwindow(clipped_title = new GX_Title(430, 177, "0", MEDIUMFONT, RED));
		add_subwindow(monitor_audio =
						  new RecordGUIMonitorAudio(this, 5, 237, record->monitor_audio));
		add_subwindow(new GX_Title(150, 240, "DC Offset:"));
		add_subwindow(calibrate_button = new RecordGUIDCOffset(this, 230, 237));
		add_subwindow(new GX_Title(340, 240, "Meters:"));
		add_subwindow(reset_meter = new RecordGUIReset(this, 400, 237));
		int speed = engine->get_meter_speed();
		for(int i = 0; i < channels; i++)
		{
			// Channel rows are 25 pixels apart: the first is at 282, the second at 307.
			int r = 282 + 25 * i;
			snprintf(text, sizeof(text), "%d:", i + 1);
			add_subwindow(new GX_Title(5, r, text));
			add_subwindow(dc_offset_text[i] = new RecordGUIDCOffsetText(
							  this, 30, r + 1, 67, engine->get_dc_offset(i), i));
			add_subwindow(meter[i] = new GX_Meter(100, r, 390, 20, engine->get_min_db(),
												  engine->get_vu_format(),
												  RecordEngine::get_meter_over_hold(speed),
												  RecordEngine::get_meter_peak_hold(speed)));
		}
		// Scale marks are drawn only for dB meters and are read from the first meter, so there
		// must be at least one channel.
		if(channels && engine->get_vu_format() == GX_Meter::METER_DB)
			for(int k = 0; k < 6; k++)
			{
				int offset = 0;
				char mark[16];
				meter[0]->get_scale_mark(k, offset, mark);
				// The mark's offset counts from the meter's left edge, which is at 100.
				add_subwindow(new GX_Title(100 + offset, 267, mark, SMALLFONT));
			}
	}
	// The buttons sit below the last channel row: two channels give 287 + 50 = 337, and a window
	// without audio uses 257.
	int b = record->record_audio ? 287 + 25 * channels : 257;
	add_subwindow(ok_button = new RecordGUIOK(this, 50, b));
	add_subwindow(cancel_button = new RecordGUICancel(this, 320, b));

	if(record->record_video)
	{
		// Made last, when the transport and the widgets of this window already exist.
		monitor_video_window = std::make_unique<RecordVideoWindow>(engine, record, this);
		monitor_video_window->create_objects();
	}
	return 0;
}

// Keys that arrive before create_objects has made the transport are left unhandled.
int RecordGUI::keypress_event() { return transport ? transport->keypress_event() : 0; }

int RecordGUI::update_title(GX_Title *title, long samples)
{
	// The titles are null until create_objects has run, so an early update returns 1 and draws
	// nothing.
	if(!title) return 1;
	std::string text = position_text(samples, engine->get_samplerate(), engine->get_time_format(),
									 engine->get_frame_rate(), engine->get_frames_per_foot());
	// The text is ready by now, so the lock is held only for the drawing.
	GX_WindowLock hold(this);
	title->update(text.c_str());
	return 0;
}

int RecordGUI::update_position(long samples) { return update_title(position_title, samples); }

int RecordGUI::update_total_length(long samples)
{
	return update_title(total_length_title, samples);
}

int RecordGUI::update_prev_label(long samples) { return update_title(prev_label_title, samples); }

int RecordGUI::update_next_label(long samples) { return update_title(next_label_title, samples); }

int RecordGUI::update_clipped_samples(long n)
{
	if(n < 0) n = 0;
	GX_WindowLock hold(this);
	// The count is stored under the lock, and also when there is no title to show it.
	clipped_samples = n;
	if(clipped_title) clipped_title->update(count_text(n).c_str());
	return 0;
}

int RecordGUI::update_dropped_frames(long n)
{
	if(n < 0) n = 0;
	GX_WindowLock hold(this);
	// The count may be reported very often, so an unchanged one costs no redraw. A first report of
	// 0 matches the "0" the title was made with.
	if(n != dropped_frames)
	{
		dropped_frames = n;
		if(frames_behind_title) frames_behind_title->update(count_text(n).c_str());
	}
	return 0;
}

int RecordGUI::update_duration_boxes()
{
	// Before create_objects has made the boxes there is nothing to fill.
	if(!loop_hr) return 1;
	char text[32];
	snprintf(text, sizeof(text), "%ld", engine->get_loop_hr());
	loop_hr->update(text);
	snprintf(text, sizeof(text), "%ld", engine->get_loop_min());
	loop_min->update(text);
	snprintf(text, sizeof(text), "%ld", engine->get_loop_sec());
	loop_sec->update(text);
	return 0;
}

int RecordGUI::set_translation(int x, int y, float zoom)
{
	// The record keeps the translation even when no video device is open to receive it now.
	record->video_x = x;
	record->video_y = y;
	record->video_zoom = zoom;
	MainWindow *mwindow = engine->mwindow;
	int length = mwindow && mwindow->preferences ? mwindow->preferences->video_write_length : 1;
	if(engine->vdevice)
	{
		engine->vdevice->set_translation(x, y, zoom);
		// The counter is set to twice the write length: 30 gives 60, and without preferences it is
		// 2.
		engine->vdevice->set_latency_counter(length * 2);
	}
	return 0;
}

int RecordGUI::disable_recording()
{
	// The transport must exist and the caller must hold the window lock. record_frame is null when
	// audio is recorded, hence the test in the loop.
	for(GX_PlayButton *button :
		{ transport->record_button, transport->duplex_button, transport->record_frame })
		if(button) button->disable();
	return 0;
}

int RecordGUI::show_activity(int recording, int previewing)
{
	GX_WindowLock hold(this);
	if(transport)
	{
		// Both buttons are set on every call, so one whose operation has ended falls back to idle.
		transport->record_button->update(recording ? GX_PlayButton::RUNNING : GX_PlayButton::IDLE);
		transport->play_button->update(previewing ? GX_PlayButton::RUNNING : GX_PlayButton::IDLE);
	}
	return 0;
}

void RecordGUI::start_progress()
{
	// The box is built and started before the mutex is taken, so other threads only ever find one
	// that is already running. Its full length is DC_OFFSET_SAMPLES, the scale in which
	// update_progress counts.
	auto box = std::make_unique<ProgressBox>(engine->mwindow ? engine->mwindow->display : nullptr,
											 "DC Offset", DC_OFFSET_SAMPLES, 1);
	box->start();
	std::lock_guard<std::mutex> guard(progress_lock);
	progress = std::move(box);
}

void RecordGUI::stop_progress()
{
	std::unique_ptr<ProgressBox> box;
	{
		std::lock_guard<std::mutex> guard(progress_lock);
		// The pointer is moved out under the mutex and the box is stopped outside it, so
		// update_progress and cancelled are not held up meanwhile. A second call, such as the
		// destructor's, finds null and does nothing.
		box = std::move(progress);
	}
	if(box) box->stop_progress();
}

void RecordGUI::update_progress(long count)
{
	// Holding the mutex through the update keeps stop_progress from destroying the box halfway. An
	// update that comes after the stop is ignored.
	std::lock_guard<std::mutex> guard(progress_lock);
	if(progress) progress->update(count);
}

int RecordGUI::cancelled()
{
	std::lock_guard<std::mutex> guard(progress_lock);
	// With no box open the answer is 0, not cancelled.
	return progress && progress->cancelled();
}

void RecordGUI::show_offset(int channel, const char *text)
{
	// Checks against the rows actually built, which can be fewer than the array holds.
	if(channel < 0 || channel >= channels) return;
	GX_WindowLock hold(this);
	if(dc_offset_text[channel]) dc_offset_text[channel]->update(text);
}

// ---------------------------------------------------------------------------

RecordGUITransport::RecordGUITransport(Record *record, RecordEngine *engine, GX_WindowBase *parent)
	: parent(parent), record(record), engine(engine)
{
}

namespace {

int rewind(RecordEngine *engine)
{
	// Nothing, not even a stop, on a file that holds nothing.
	if(!engine->file_holds_anything()) return 0;
	return engine->set_position(0);
}

int to_end(RecordEngine *engine)
{
	if(!engine->file_holds_anything()) return 0;
	// A negative total length is taken as 0.
	return engine->set_position(std::max(0L, engine->total_length.load()));
}

} // namespace

int RecordGUITransport::create_objects(int x, int y, int size)
{
	// x is captured by reference, so each button starts where the previous one ended.
	auto add = [&](GX_PlayButton *button) {
		parent->add_subwindow(button);
		x += button->get_w();
		return button;
	};
	rewind_button = add(new RecordGUIRewind(engine, x, y, size, rewind));
	back_button = add(new RecordGUIBack(engine, x, y, size, -1));
	duplex_button = add(new RecordGUIDuplex(engine, x, y, size,
											[](RecordEngine *e) { return e->start_saving(1); }));
	// The Duplex button is wider by 20 at the size of 29.
	duplex_button->reposition_window(duplex_button->get_x(), y, size + 20, size);
	// The helper advanced x by the button's width before it was widened, so x is worked out again:
	// at size 29 the next button starts 49 to the right of this one.
	x = duplex_button->get_x() + size + 20;
	record_button = add(
		new RecordGUIRec(engine, x, y, size, [](RecordEngine *e) { return e->start_saving(0); }));
	// In a recording with audio this button is absent and its pointer stays null.
	if(!record->record_audio)
		record_frame = add(new RecordGUIRecFrame(engine, x, y, size,
												 [](RecordEngine *e) { return e->save_frame(); }));
	play_button = add(
		new RecordGUIPlay(engine, x, y, size, [](RecordEngine *e) { return e->start_preview(); }));
	stop_button = add(new RecordGUIStop(engine, x, y, size,
										[](RecordEngine *e) { return e->stop_operation(0); }));
	fwd_button = add(new RecordGUIFwd(engine, x, y, size, 1));
	end_button = add(new RecordGUIEnd(engine, x, y, size, to_end));
	x_end = x + 10;
	return 0;
}

int RecordGUITransport::keypress_event()
{
	// The parent may be a panel inside a window, while both the key and the lock belong to the
	// top-level window.
	GX_Window *window = parent->get_top_level();
	if(!window || window->get_keypress() != ' ') return 0;
	// The choice between stopping and starting is made after the window is unlocked, right before
	// the engine call.
	record_gui_unlocked(window, [this] {
		if(engine->recording || engine->previewing) return engine->stop_operation(0);
		return engine->start_saving(0);
	});
	// The key counts as used whatever the engine answered.
	return 1;
}

template <class Base>
int RecordGUIButton<Base>::handle_event()
{
	// The comma drops the engine's result, so a failed action still reports the event as handled.
	return record_gui_unlocked(this->get_top_level(), [this] { return action(engine); }), 1;
}

template <class Base>
int RecordGUIFast<Base>::button_press()
{
	// When the base does not accept the press, the engine is left undisturbed.
	if(!Base::button_press()) return 0;
	RecordEngine *engine = this->engine;
	// A running take or preview is stopped before the position is moved by hand.
	record_gui_unlocked(this->get_top_level(), [engine] { return engine->stop_operation(0); });
	// Each hold starts again from the engine's first interval, not from where the last hold had
	// quickened to.
	engine->reset_current_delay();
	held = 1;
	repeats = 0;
	waited = 0;
	next_delay = engine->get_current_delay();
	this->set_repeat(1);
	return 1;
}

template <class Base>
int RecordGUIFast<Base>::repeat_event_dispatch()
{
	if(!held) return 0;
	// The toolkit repeats every 100 ms; the steps follow the engine's
	// quickening interval within that.
	waited += REPEAT_MS;
	// With an interval of 250, the third repeat brings waited to 300, makes one step and carries
	// 50 over. With an interval of 30, one repeat makes three steps and carries 10. The interval
	// is read again after each step, and it must be above zero for the loop to end.
	while(waited >= next_delay)
	{
		waited -= next_delay;
		step();
		next_delay = engine->get_current_delay();
	}
	return 1;
}

template <class Base>
void RecordGUIFast<Base>::step()
{
	RecordEngine *engine = this->engine;
	// handle_event reads this count to tell a hold from a click.
	repeats++;
	// One step is one second of samples. At 48000, a step back from 30000 gives -18000, which
	// becomes 0 below.
	long position =
		engine->current_position + direction * static_cast<long>(engine->get_samplerate());
	if(position < 0) position = 0;
	// The end limits only forward steps, so a reverse step from beyond the end is not pulled to
	// it.
	if(direction > 0 && position > engine->total_length)
		position = std::max(0L, engine->total_length.load());
	// The file moves first, then the position is published with the window unlocked, as that may
	// draw here.
	engine->move_file_to(position);
	record_gui_unlocked(this->get_top_level(),
						[engine, position] { return engine->update_position(position); });
}

template <class Base>
int RecordGUIFast<Base>::button_release()
{
	// A release without an accepted press goes straight to the base.
	if(!held) return Base::button_release();
	this->set_repeat(0);
	int result = Base::button_release();
	// Only held is cleared. repeats keeps its value for handle_event until the next press zeroes
	// it.
	held = 0;
	return result;
}

template <class Base>
int RecordGUIFast<Base>::handle_event()
{
	// A click, not a hold: the nearest label.
	if(repeats) return 1;
	RecordEngine *engine = this->engine;
	int direction = this->direction;
	record_gui_unlocked(this->get_top_level(), [engine, direction] {
		return direction < 0 ? engine->goto_prev_label() : engine->goto_next_label();
	});
	return 1;
}

// ---------------------------------------------------------------------------

RecConfirmDelete::RecConfirmDelete(const char *display)
	: GX_Window(display, 0xAFAFAF, "Ostrel: Confirm", 320, 100, 320, 100)
{
}

int RecConfirmDelete::create_objects(const char *what)
{
	char text[256];
	// The word passed in completes the question: "cancel" gives "Delete this file and cancel?".
	snprintf(text, sizeof(text), "Delete this file and %s?", what);
	add_subwindow(new GX_Title(5, 5, text));
	add_subwindow(new RecConfirmDeleteOK(this, 5, 50));
	add_subwindow(new RecConfirmDeleteCancel(this, 150, 50));
	return 0;
}

int RecConfirmDelete::keypress_event()
{
	if(get_keypress() != GX_ESCAPE) return 0;
	// Escape answers like "No", so leaving the question by key keeps the file.
	set_done(1);
	return 1;
}

RecConfirmDeleteOK::RecConfirmDeleteOK(RecConfirmDelete *window, int x, int y)
	: GX_BigButton(x, y, "Yes, delete it"), window(window)
{
}

int RecConfirmDeleteOK::handle_event() { return window->set_done(0), 1; }

int RecConfirmDeleteOK::keypress_event()
{
	if(get_keypress() != 'y') return 0;
	return handle_event();
}

RecConfirmDeleteCancel::RecConfirmDeleteCancel(RecConfirmDelete *window, int x, int y)
	: GX_BigButton(x, y, "No"), window(window)
{
}

int RecConfirmDeleteCancel::handle_event() { return window->set_done(1), 1; }

int RecConfirmDeleteCancel::keypress_event()
{
	if(get_keypress() != 'n') return 0;
	return handle_event();
}

// ---------------------------------------------------------------------------

RecordGUIOK::RecordGUIOK(RecordGUI *gui, int x, int y) : GX_BigButton(x, y, "Save"), gui(gui) {}

int RecordGUIOK::handle_event()
{
	RecordEngine *engine = gui->engine;
	// The argument tells the two ways of closing apart: 0 here for Save, 1 from Cancel.
	return gui->unlocked([engine] { return engine->set_done(0); }), 1;
}

RecordGUICancel::RecordGUICancel(RecordGUI *gui, int x, int y)
	: GX_BigButton(x, y, "Cancel"), Thread(1, 0), gui(gui)
{
}

// Waits for the thread, which uses this button and the window, before the button goes away.
RecordGUICancel::~RecordGUICancel() { join(); }

int RecordGUICancel::handle_event()
{
	// A second click while the question is open does nothing.
	if(running()) return 1;
	// Collects a thread that finished after an earlier "No", so that a new one can be started.
	join();
	disable();
	start();
	return 1;
}

int RecordGUICancel::keypress_event()
{
	if(get_keypress() != GX_ESCAPE) return 0;
	return handle_event();
}

void RecordGUICancel::run()
{
	RecordEngine *engine = gui->engine;
	// With nothing in the file no question is asked, and the 0 here lets the cancel go ahead.
	int answer = 0;
	if(engine->file_holds_anything())
	{
		RecConfirmDelete confirm(engine->mwindow ? engine->mwindow->display : nullptr);
		confirm.create_objects("cancel");
		answer = confirm.run_window();
	}
	{
		// This runs on the button's own thread, so it has to take the window lock to touch a
		// widget. The lock is dropped again before set_done.
		GX_WindowLock hold(gui);
		enable();
	}
	// Only an answer of 1, "No" or Escape, keeps the recording going. Nothing here touches the
	// window after this call.
	if(answer != 1) engine->set_done(1);
}

RecordGUIStartOver::RecordGUIStartOver(RecordGUI *gui, int x, int y)
	: GX_BigButton(x, y, "Start Over"), Thread(1, 0), gui(gui)
{
}

RecordGUIStartOver::~RecordGUIStartOver() { join(); }

int RecordGUIStartOver::handle_event()
{
	// The button stays enabled during the question, so this test alone keeps a second one from
	// opening.
	if(running()) return 1;
	join();
	start();
	return 1;
}

void RecordGUIStartOver::run()
{
	RecordEngine *engine = gui->engine;
	// Nothing to start over from, and no question.
	if(!engine->file_holds_anything()) return;
	RecConfirmDelete confirm(engine->mwindow ? engine->mwindow->display : nullptr);
	confirm.create_objects("start over");
	// Any nonzero answer leaves the file as it is.
	if(confirm.run_window()) return;
	// A nonzero result means there is no file to record into any more, so the buttons that start
	// recording are disabled.
	if(engine->start_over())
	{
		GX_WindowLock hold(gui);
		gui->disable_recording();
	}
}

RecordGUILabel::RecordGUILabel(RecordGUI *gui, int x, int y) : GX_BigButton(x, y, "Label"), gui(gui)
{
}

int RecordGUILabel::handle_event()
{
	RecordEngine *engine = gui->engine;
	return gui->unlocked([engine] { return engine->toggle_label(); }), 1;
}

RecordGUIReset::RecordGUIReset(RecordGUI *gui, int x, int y) : GX_BigButton(x, y, "Reset"), gui(gui)
{
}

int RecordGUIReset::handle_event()
{
	// The meters take no lock of their own; this relies on the one held while the event is
	// handled.
	for(int i = 0; i < gui->channels; i++)
		if(gui->meter[i]) gui->meter[i]->reset_over();
	return 1;
}

RecordGUIResetTranslation::RecordGUIResetTranslation(RecordGUI *gui, int x, int y)
	: GX_BigButton(x, y, "Reset"), gui(gui)
{
}

// Back to the origin at normal size, in the record and in an open device alike.
int RecordGUIResetTranslation::handle_event() { return gui->set_translation(0, 0, 1.0f), 1; }

RecordGUIDCOffset::RecordGUIDCOffset(RecordGUI *gui, int x, int y)
	: GX_BigButton(x, y, "Calibrate"), gui(gui)
{
}

int RecordGUIDCOffset::handle_event()
{
	RecordEngine *engine = gui->engine;
	// The measurement writes its results through show_offset, which locks this window, so the lock
	// must be free while it runs.
	return gui->unlocked([engine] { return engine->calibrate_dc_offset(); }), 1;
}

RecordGUIDCOffsetText::RecordGUIDCOffsetText(RecordGUI *gui, int x, int y, int w, long value,
											 int channel)
	: GX_TextBox(x, y, w, value), gui(gui), channel(channel)
{
}

int RecordGUIDCOffsetText::handle_event()
{
	// While a preview runs, a typed offset is not passed on.
	if(gui->engine->previewing) return 1;
	// Text that is not a number gives an offset of 0.
	gui->engine->calibrate_dc_offset(atol(get_text()), channel);
	return 1;
}

RecordGUILoopBox::RecordGUILoopBox(RecordGUI *gui, int x, int y, long value)
	: GX_TextBox(x, y, 45, value), gui(gui)
{
}

// A change in any one box recomputes the whole duration from all three.
int RecordGUILoopBox::handle_event() { return gui->engine->set_loop_duration(), 1; }

RecordGUIMonitorAudio::RecordGUIMonitorAudio(RecordGUI *gui, int x, int y, int value)
	: GX_CheckBox(x, y, value, "Monitor audio"), gui(gui)
{
}

int RecordGUIMonitorAudio::handle_event() { return gui->engine->set_monitor_audio(get_value()), 1; }

RecordGUIMonitorVideo::RecordGUIMonitorVideo(RecordGUI *gui, int x, int y, int value)
	: GX_CheckBox(x, y, value, "Monitor video"), gui(gui)
{
}

// The recording window is still locked here, so if the monitor has to be shown its lock is taken
// second.
int RecordGUIMonitorVideo::handle_event() { return gui->engine->set_monitor_video(get_value()), 1; }

RecordGUIModeMenu::RecordGUIModeMenu(RecordGUI *gui, int x, int y, int w, const char *text)
	: GX_PopupMenu(x, y, w, text), gui(gui)
{
}

int RecordGUIModeMenu::add_items()
{
	// The chosen item's text goes to set_record_mode as it stands, so these names must be ones
	// that text_to_mode knows.
	for(const char *name : { "Untimed", "Timed", "Loop" }) add_item(new RecordGUIMode(name));
	return 0;
}

int RecordGUIModeMenu::handle_event() { return gui->engine->set_record_mode(get_text()), 1; }
