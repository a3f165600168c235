/*
 * Lets the user step through the TV channels and passes picture settings on to the recorder.
 * Clicks and arrow keys end in channel_up or channel_down, which change the channel number kept in
 * the engine's record, and show_current then updates the button and tunes. The picker keeps no
 * channel number of its own, so other users of the record see the same one.
 */
#include "devices/channelpicker.h"
#include "devices/channel.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "gui/channeledit.h"
#include "gxkit/keys.h"
#include "gxkit/windowbase.h"

ChannelButton::ChannelButton(ChannelPicker *picker, int x, int y, const char *text)
	: GX_SmallButton(x, y, 80, text),
	  picker(picker),
	  edit_thread(std::make_unique<ChannelEditThread>(picker))
{
}

ChannelButton::~ChannelButton() = default;

int ChannelButton::handle_event()
{
	edit_thread->open_editor();
	return 1;
}

UpChannel::UpChannel(ChannelPicker *picker, int x, int y)
	: GX_UpTriangleButton(x, y), picker(picker)
{
}

int UpChannel::handle_event()
{
	picker->channel_up();
	return 1;
}

int UpChannel::keypress_event()
{
	// Returning 0 for other keys leaves them unhandled for the rest of the window.
	if(get_keypress() != GX_UP) return 0;
	picker->channel_up();
	trap_keypress();
	return 1;
}

DnChannel::DnChannel(ChannelPicker *picker, int x, int y)
	: GX_DownTriangleButton(x, y), picker(picker)
{
}

int DnChannel::handle_event()
{
	picker->channel_down();
	return 1;
}

int DnChannel::keypress_event()
{
	if(get_keypress() != GX_DOWN) return 0;
	picker->channel_down();
	trap_keypress();
	return 1;
}

ChannelPicker::ChannelPicker(RecordEngine *engine, ArrayList<Channel *> *channels,
							 GX_WindowBase *parent)
	: engine(engine), parent(parent), channels(channels)
{
}

int ChannelPicker::create_objects(int x, int y, int)
{
	// The button comes first because its width places the arrows, 5 pixels to its right.
	button = new ChannelButton(this, x, y + 3, current_channel_name());
	parent->add_tool(button);
	int arrow_x = x + button->get_w() + 5;
	up = new UpChannel(this, arrow_x, y + 2);
	parent->add_tool(up);
	down = new DnChannel(this, arrow_x + up->get_w(), y + 2);
	parent->add_tool(down);
	return 0;
}

const char *ChannelPicker::current_channel_name()
{
	int n = engine->record->current_channel;
	if(n >= 0 && n < channels->total) return channels->values[n]->title;
	return "Channel";
}

const char *ChannelPicker::get_source_name(Channel *channel) { return channel->source_name(); }

int ChannelPicker::channel_up()
{
	// A reference, so the step changes the recorder's own number.
	int &n = engine->record->current_channel;
	n++;
	// With 5 channels, 4 steps to 5 and wraps to 0. A number left at 9 also lands on 0.
	if(n > channels->total - 1) n = 0;
	return show_current();
}

int ChannelPicker::channel_down()
{
	int &n = engine->record->current_channel;
	n--;
	// With 5 channels, 0 wraps to 4, while a stale 9 only drops to 8. An empty list gives -1.
	if(n < 0) n = channels->total - 1;
	return show_current();
}

int ChannelPicker::show_current()
{
	int n = engine->record->current_channel;
	// A number left beyond a shortened list changes nothing until it steps
	// back into the list.
	if(n >= channels->total) return 0;
	if(button) button->set_text(current_channel_name());
	// The number is -1 after stepping down in an empty list: the button then reads "Channel" and
	// nothing is tuned.
	if(n >= 0) engine->change_channel(channels->values[n]);
	return 0;
}

int ChannelPicker::set_picture(int &setting, int value)
{
	// Stored through the reference before the engine call, which receives no value itself.
	setting = value;
	return engine->set_video_picture();
}

int ChannelPicker::set_brightness(int value)
{
	return set_picture(engine->record->video_brightness, value);
}

int ChannelPicker::set_contrast(int value)
{
	return set_picture(engine->record->video_contrast, value);
}

int ChannelPicker::set_color(int value) { return set_picture(engine->record->video_color, value); }

int ChannelPicker::set_hue(int value) { return set_picture(engine->record->video_hue, value); }

int ChannelPicker::set_whiteness(int value)
{
	return set_picture(engine->record->video_whiteness, value);
}

// Without create_objects there is no button and so no editor to close.
int ChannelPicker::close_threads() { return button ? button->edit_thread->close_threads() : 0; }
