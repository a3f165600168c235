#ifndef OSTREL_CHANNELPICKER_H
#define OSTREL_CHANNELPICKER_H

#include "core/arraylist.h"
#include "gxkit/button.h"

#include <memory>

class Channel;
class ChannelEditThread;
class ChannelPicker;
class GX_WindowBase;
class RecordEngine;

// Shows the current channel's title.
class ChannelButton : public GX_SmallButton
{
public:
	ChannelButton(ChannelPicker *picker, int x, int y, const char *text);
	~ChannelButton() override;
	// Opens the channel list editor unless it is open.
	int handle_event() override;

	ChannelPicker *picker;
	std::unique_ptr<ChannelEditThread> edit_thread;
};

class UpChannel : public GX_UpTriangleButton
{
public:
	UpChannel(ChannelPicker *picker, int x, int y);
	int handle_event() override;
	// The Up arrow key steps like a click and goes no further.
	int keypress_event() override;

	ChannelPicker *picker;
};

class DnChannel : public GX_DownTriangleButton
{
public:
	DnChannel(ChannelPicker *picker, int x, int y);
	int handle_event() override;
	int keypress_event() override;

	ChannelPicker *picker;
};

// The TV tuner control of the video-in monitor: the current channel's
// title and two arrows that step through the channel list, tuning each
// channel at once.  The current channel number and the picture values are
// the recorder's.
class ChannelPicker
{
public:
	ChannelPicker(RecordEngine *engine, ArrayList<Channel *> *channels, GX_WindowBase *parent);
	ChannelPicker(const ChannelPicker &) = delete;
	ChannelPicker &operator=(const ChannelPicker &) = delete;

	// Adds the widgets to the parent, which owns them.
	int create_objects(int x, int y, int = 0);
	int channel_up();
	int channel_down();
	// The current channel's title, or "Channel" when the number lies
	// outside the list.
	const char *current_channel_name();
	static const char *get_source_name(Channel *channel);
	// Each stores its value and applies all five to the device.
	int set_brightness(int value);
	int set_contrast(int value);
	int set_color(int value);
	int set_hue(int value);
	int set_whiteness(int value);
	// Closes the channel editor when it is open.
	int close_threads();

	RecordEngine *engine;
	GX_WindowBase *parent;
	ChannelButton *button = nullptr;
	UpChannel *up = nullptr;
	DnChannel *down = nullptr;
	ArrayList<Channel *> *channels;

private:
	// Shows and tunes the current channel after a step.
	int show_current();
	int set_picture(int &setting, int value);
};

#endif
