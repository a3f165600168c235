#ifndef OSTREL_BUTTONBAR_H
#define OSTREL_BUTTONBAR_H

#include "gxkit/subwindow.h"

#include <functional>

class GX_PlayButton;
class GX_Title;
class GX_WindowBase;
class MainWindow;
class MainWindowGUI;
class Record;

// The decisions of the transport, apart from the widgets so that they can be
// read (and checked) as tables.
struct Transport
{
	enum Action
	{
		START,
		PAUSE,
		RESUME
	};
	// The six play buttons of the bar.
	enum Button
	{
		NONE = -1,
		FAST_REVERSE,
		REVERSE,
		FRAME_REVERSE,
		FRAME_FORWARD,
		PLAY,
		FAST_PLAY
	};
	enum Speed
	{
		NORMAL,
		FRAME,
		SLOW,
		FAST
	};

	// One transport request: a button (or none), a direction and a speed.
	struct Request
	{
		int button = NONE;
		int reverse = 0;
		int speed = NORMAL;
	};

	// What a request does in an engine state (0 idle, 1 armed or paused,
	// 2 playing); same is 1 when it repeats the last request that started a
	// pass.  An idle engine starts whatever comes, null meaning play.
	static Action action(int engine_state, int null_button, int same);
	// The request of a transport key: 1 with the request, 2 for a stop key,
	// 0 for any other key.
	static int key_request(int key, Request &request);
	// Speed in the engine's terms; fast is the preferences' shuttle speed.
	static float speed_of(int speed, float fast_speed);
};

// The strip of buttons under the menu bar (down the left edge with
// vertical tracks): the record button, the transport, the zoom pairs and the
// edit buttons.  It also holds the transport logic shared by the buttons and
// the keys.
class ButtonBar : public GX_SubWindow
{
public:
	ButtonBar(MainWindow *mwindow, MainWindowGUI *gui, int x, int y, int w, int h);
	~ButtonBar() override;

	int create_objects() override;
	int resize_event(int w, int h) override;
	int keypress_event() override;
	int flip_vertical(int w, int h);

	// 1 when the key was a transport key; the video window hands its keys
	// here too.
	int transport_keys(int key);
	int handle_transport(int button, int reverse, float speed);
	// The play buttons' idle look.  Takes the main window's lock: the engine's
	// threads call it.
	int reset_transport();
	// The same with the lock held by the caller.
	int reset_buttons();
	// The last button that started a pass shows the stopped look; the caller
	// holds the main window's lock.
	int pause_transport();

	GX_PlayButton *play_button_of(int button) const;

	MainWindowGUI *gui;
	MainWindow *mwindow;
	GX_PlayButton *play_buttons[6] = {};
	int last_reverse = 0;
	float last_speed = 0;
	int last_button = Transport::NONE;
	Record *record = nullptr;
	GX_PlayButton *record_button = nullptr;
	GX_PlayButton *rewind_button = nullptr;
	GX_PlayButton *stop_button = nullptr;
	GX_PlayButton *end_button = nullptr;

private:
	struct Slot
	{
		GX_WindowBase *widget;
		int hx, hy, vx, vy;
	};
	void place(int vertical);
	float fast_speed() const;
	int stop();
	int edit(int which);

	std::vector<Slot> slots;
};

#endif
