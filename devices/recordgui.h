#ifndef OSTREL_RECORDGUI_H
#define OSTREL_RECORDGUI_H

#include "devices/dcoffset.h"
#include "gxkit/button.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/thread.h"
#include "gxkit/toggle.h"
#include "gxkit/transport.h"
#include "gxkit/window.h"

#include <memory>
#include <mutex>
#include <string>

class GX_Meter;
class ProgressBox;
class GX_Title;
class Record;
class RecordEngine;
class RecordGUI;
class RecordGUITransport;
class RecordVideoWindow;

// The window open while a recording runs: mode, duration, format,
// positions, labels, the clipped and frames-behind counts, the DC offsets
// and a meter per input channel, with the transport that drives the
// engine.  The display updates may come from any thread: each takes the
// window lock itself, except the meters, whose callers hold it.
class RecordGUI : public GX_Window, public DCOffsetView
{
public:
	RecordGUI(Record *record, RecordEngine *engine, const char *title, int h);
	~RecordGUI() override;

	int create_objects() override;
	int keypress_event() override;

	int update_position(long samples);
	int update_total_length(long samples);
	int update_prev_label(long samples);
	int update_next_label(long samples);
	int update_title(GX_Title *title, long samples);
	// Fragments that clipped: shown on every update.
	int update_clipped_samples(long n);
	// Frames the capture lags: shown only when the count changed.
	int update_dropped_frames(long n);
	// The duration boxes from the engine; the caller holds the lock.
	int update_duration_boxes();
	int set_translation(int x, int y, float zoom);
	// Makes the Rec, Duplex and one-frame buttons unusable (the file is
	// lost).
	int disable_recording();
	// The Rec and Play buttons look running while a take or preview runs.
	int show_activity(int recording, int previewing);

	// What the display of a position shows: "-" for -1, else time text.
	static std::string position_text(long samples, int rate, int time_format, float frame_rate,
									 float frames_per_foot);
	// How the clipped and frames-behind counts are written.
	static std::string count_text(long n);

	// The DC offset measurement's view: a "DC Offset" progress box with
	// Cancel.
	void start_progress() override;
	void stop_progress() override;
	void update_progress(long count) override;
	int cancelled() override;
	void show_offset(int channel, const char *text) override;

	// Runs f with the window unlocked: the engine calls it makes wait for
	// threads that draw into this window.
	template <class F>
	int unlocked(F f)
	{
		unlock_window();
		int result = f();
		lock_window();
		return result;
	}

	RecordEngine *engine;
	Record *record;
	std::unique_ptr<RecordGUITransport> transport;
	GX_BigButton *ok_button = nullptr;
	GX_BigButton *cancel_button = nullptr;
	GX_PopupMenu *mode_menu = nullptr;
	GX_TextBox *loop_hr = nullptr, *loop_min = nullptr, *loop_sec = nullptr;
	GX_BigButton *label_button = nullptr;
	GX_BigButton *reset_meter = nullptr;
	GX_BigButton *startover_button = nullptr;
	GX_BigButton *calibrate_button = nullptr;
	GX_TextBox *dc_offset_text[DC_OFFSET_CHANNELS] = {};
	GX_CheckBox *monitor_video = nullptr;
	GX_CheckBox *monitor_audio = nullptr;
	std::unique_ptr<RecordVideoWindow> monitor_video_window;
	GX_Meter *meter[DC_OFFSET_CHANNELS] = {};
	GX_Title *position_title = nullptr;
	GX_Title *total_length_title = nullptr;
	GX_Title *prev_label_title = nullptr;
	GX_Title *next_label_title = nullptr;
	GX_Title *frames_behind_title = nullptr;
	GX_Title *clipped_title = nullptr;
	long dropped_frames = 0;
	long clipped_samples = 0;
	int channels = 0;

private:
	// The measurement's box, made and read by the measuring and capture
	// threads.
	std::mutex progress_lock;
	std::unique_ptr<ProgressBox> progress;
};

// The transport row: Rewind, Fast reverse, Duplex, Record, Record one
// frame (only without audio), Play, Stop, Fast forward, End.  It sits in
// the recording window and on the video-in monitor's button bar; its
// handlers let go of the lock of the window they are in around each engine
// call.
class RecordGUITransport
{
public:
	RecordGUITransport(Record *record, RecordEngine *engine, GX_WindowBase *parent);
	int create_objects(int x, int y, int size);
	// Space starts a take, or stops a take or preview; the key is the one
	// the parent's window holds.
	int keypress_event();

	GX_WindowBase *parent;
	Record *record;
	GX_PlayButton *duplex_button = nullptr;
	GX_PlayButton *end_button = nullptr;
	GX_PlayButton *fwd_button = nullptr;
	GX_PlayButton *back_button = nullptr;
	GX_PlayButton *rewind_button = nullptr;
	GX_PlayButton *stop_button = nullptr;
	GX_PlayButton *play_button = nullptr;
	GX_PlayButton *record_button = nullptr;
	GX_PlayButton *record_frame = nullptr;
	RecordEngine *engine;
	// Just right of the last button plus 10.
	int x_end = 0;
};

// Runs f with the window unlocked: the engine calls it makes wait for
// threads that draw into the windows.
template <class F>
int record_gui_unlocked(GX_Window *window, F f)
{
	if(window) window->unlock_window();
	int result = f();
	if(window) window->lock_window();
	return result;
}

// A transport button whose click calls the engine with its window unlocked.
template <class Base>
class RecordGUIButton : public Base
{
public:
	RecordGUIButton(RecordEngine *engine, int x, int y, int size, int (*action)(RecordEngine *))
		: Base(x, y, size), engine(engine), action(action)
	{
	}
	int handle_event() override;

	RecordEngine *engine;
	int (*action)(RecordEngine *);
};

// Fast reverse (direction -1) and fast forward (1): a click jumps to the
// nearest label; held, the position moves a second at a time, quicker the
// longer it is held.
template <class Base>
class RecordGUIFast : public Base
{
public:
	RecordGUIFast(RecordEngine *engine, int x, int y, int size, int direction)
		: Base(x, y, size), engine(engine), direction(direction)
	{
	}
	int button_press() override;
	int button_release() override;
	int repeat_event_dispatch() override;
	int handle_event() override;

	RecordEngine *engine;
	int direction;
	int held = 0;
	int repeats = 0;
	// Milliseconds of holding not yet turned into steps, and the interval
	// of the next step.
	int waited = 0;
	int next_delay = 0;

private:
	void step();
};

using RecordGUIRewind = RecordGUIButton<GX_RewindButton>;
using RecordGUIBack = RecordGUIFast<GX_FastReverseButton>;
using RecordGUIDuplex = RecordGUIButton<GX_DuplexButton>;
using RecordGUIRec = RecordGUIButton<GX_RecButton>;
using RecordGUIRecFrame = RecordGUIButton<GX_FrameRecButton>;
using RecordGUIPlay = RecordGUIButton<GX_ForwardButton>;
using RecordGUIStop = RecordGUIButton<GX_StopButton>;
using RecordGUIFwd = RecordGUIFast<GX_FastForwardButton>;
using RecordGUIEnd = RecordGUIButton<GX_EndButton>;

// The question before the file is deleted: run_window gives 0 for
// "Yes, delete it" and 1 for "No".
class RecConfirmDelete : public GX_Window
{
public:
	RecConfirmDelete(const char *display = nullptr);
	int create_objects(const char *what);
	int keypress_event() override;
};

class RecConfirmDeleteOK : public GX_BigButton
{
public:
	RecConfirmDeleteOK(RecConfirmDelete *window, int x, int y);
	int handle_event() override;
	int keypress_event() override;

	RecConfirmDelete *window;
};

class RecConfirmDeleteCancel : public GX_BigButton
{
public:
	RecConfirmDeleteCancel(RecConfirmDelete *window, int x, int y);
	int handle_event() override;
	int keypress_event() override;

	RecConfirmDelete *window;
};

// Save: closes the window keeping the recording.
class RecordGUIOK : public GX_BigButton
{
public:
	RecordGUIOK(RecordGUI *gui, int x, int y);
	int handle_event() override;

	RecordGUI *gui;
};

// Cancel and Start Over ask before they delete the file, so their work
// runs in a thread of their own, outside the window's event loop.
class RecordGUICancel : public GX_BigButton, public Thread
{
public:
	RecordGUICancel(RecordGUI *gui, int x, int y);
	~RecordGUICancel() override;
	int handle_event() override;
	// Escape is Cancel.
	int keypress_event() override;

	RecordGUI *gui;

protected:
	void run() override;
};

class RecordGUIStartOver : public GX_BigButton, public Thread
{
public:
	RecordGUIStartOver(RecordGUI *gui, int x, int y);
	~RecordGUIStartOver() override;
	int handle_event() override;

	RecordGUI *gui;

protected:
	void run() override;
};

class RecordGUILabel : public GX_BigButton
{
public:
	RecordGUILabel(RecordGUI *gui, int x, int y);
	int handle_event() override;

	RecordGUI *gui;
};

// The meters' Reset: puts out every over light.
class RecordGUIReset : public GX_BigButton
{
public:
	RecordGUIReset(RecordGUI *gui, int x, int y);
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIResetTranslation : public GX_BigButton
{
public:
	RecordGUIResetTranslation(RecordGUI *gui, int x, int y);
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIDCOffset : public GX_BigButton
{
public:
	RecordGUIDCOffset(RecordGUI *gui, int x, int y);
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIDCOffsetText : public GX_TextBox
{
public:
	RecordGUIDCOffsetText(RecordGUI *gui, int x, int y, int w, long value, int channel);
	int handle_event() override;

	RecordGUI *gui;
	int channel;
};

// The hours, minutes and seconds of a timed or looping take.
class RecordGUILoopBox : public GX_TextBox
{
public:
	RecordGUILoopBox(RecordGUI *gui, int x, int y, long value);
	int handle_event() override;

	RecordGUI *gui;
};

using RecordGUILoopHr = RecordGUILoopBox;
using RecordGUILoopMin = RecordGUILoopBox;
using RecordGUILoopSec = RecordGUILoopBox;

class RecordGUIMonitorAudio : public GX_CheckBox
{
public:
	RecordGUIMonitorAudio(RecordGUI *gui, int x, int y, int value);
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIMonitorVideo : public GX_CheckBox
{
public:
	RecordGUIMonitorVideo(RecordGUI *gui, int x, int y, int value);
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIModeMenu : public GX_PopupMenu
{
public:
	RecordGUIModeMenu(RecordGUI *gui, int x, int y, int w, const char *text);
	int add_items() override;
	int handle_event() override;

	RecordGUI *gui;
};

class RecordGUIMode : public GX_PopupItem
{
public:
	explicit RecordGUIMode(const char *text) : GX_PopupItem(text) {}
};

#endif
