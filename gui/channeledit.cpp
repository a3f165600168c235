/*
 * Runs the editor of a picker's channel list, with a dialog for one channel and one for the
 * picture controls, each in a thread of its own. The editor works on copies of the picker's
 * channels, and its result is written back under the picker's window lock when it ends with 0. The
 * channel dialog works on one more copy, which its controls also send to the device at once, and
 * hands it to the editor's list under the editor's window lock. Open windows are published under a
 * mutex, so that another thread can end them with set_done(). Both dialog threads must be finished
 * before the editor's window and working channels are deleted.
 */
#include "gui/channeledit.h"
#include "devices/channelpicker.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "gui/question.h"
#include "gxkit/title.h"
#include "gxkit/windowlock.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The table popup's order.
constexpr int FREQTABLE_ORDER[] = { 0, 1, 2, 3, 4, 9, 5, 6, 7, 10, 8 };

// The window whose lock guards the picker's channel list and button against the editor's thread.
// Null when the picker has no parent.
GX_Window *picker_window(ChannelPicker *picker)
{
	return picker->parent ? picker->parent->get_top_level() : nullptr;
}

// A button that runs one operation of its window.
template <class F>
class ActionButton : public GX_BigButton
{
public:
	// F is the type of the lambda passed in, which a caller cannot write out; action_button()
	// exists to deduce it.
	ActionButton(int x, int y, const char *text, F action)
		: GX_BigButton(x, y, text), action(action)
	{
	}
	int handle_event() override
	{
		action();
		return 1;
	}

private:
	F action;
};

// The source box's arrows.
template <class Base, class F>
class ArrowButton : public Base
{
public:
	ArrowButton(int x, int y, F action) : Base(x, y), action(action) {}
	int handle_event() override
	{
		action();
		return 1;
	}

private:
	F action;
};

// Base has to be named by the caller, while F is deduced from the action:
// arrow_button<GX_UpTriangleButton>(x, y, action).
template <class Base, class F>
ArrowButton<Base, F> *arrow_button(int x, int y, F action)
{
	return new ArrowButton<Base, F>(x, y, action);
}

template <class F>
ActionButton<F> *action_button(int x, int y, const char *text, F action)
{
	return new ActionButton<F>(x, y, text, action);
}

// Shows the window's channel_list array directly, so the window has to outlive the list box and
// tell it about changes through set_contents().
class ChannelEditList : public GX_ListBox
{
public:
	ChannelEditList(ChannelEditWindow *window, int x, int y)
		: GX_ListBox(x, y, 170, 250, &window->channel_list), window(window)
	{
	}
	// Activating a line selects it like Select.
	int handle_event() override
	{
		window->change_channel_from_list(get_selection_number());
		return 1;
	}

private:
	ChannelEditWindow *window;
};

} // namespace

ChannelEditThread::ChannelEditThread(ChannelPicker *picker) : Thread(1, 0), picker(picker) {}

// The open windows are told to end before the wait; a join alone would last until the user closed
// them.
ChannelEditThread::~ChannelEditThread()
{
	close_threads();
	join();
}

// exchange() lets one caller through: while an editor is open the others get 1. The flag falls as
// the last step of run(), so the join waits briefly at most, and it is needed before the thread
// object can be started again.
int ChannelEditThread::open_editor()
{
	if(in_progress.exchange(1)) return 1;
	join();
	start();
	return 0;
}

// The pointer is good for as long as the editor stays open; the lock covers just the reading of
// it.
ChannelEditWindow *ChannelEditThread::get_window()
{
	std::lock_guard<std::mutex> guard(window_lock);
	return window;
}

int ChannelEditThread::close_threads()
{
	{
		// Holding window_lock keeps run() from clearing the pointer and deleting the window while
		// it is used here. It is released before the join, because run() needs it to finish.
		std::lock_guard<std::mutex> guard(window_lock);
		if(window)
		{
			// The dialogs end before the editor does, and the result 1 makes run() drop the
			// working list.
			window->edit_thread->close_threads();
			window->picture_thread->close_threads();
			window->set_done(1);
		}
	}
	join();
	return 0;
}

// Copies the channels, runs the window, writes the copies back on result 0, then tears everything
// down. The picker's own list stays untouched until that write.
void ChannelEditThread::run()
{
	ArrayList<Channel *> &channels = *picker->channels;
	for(int i = 0; i < channels.total; i++) new_channels.append(new Channel(channels.values[i]));
	auto *edit_window = new ChannelEditWindow(this, picker);
	// Stays 1, as for Cancel, when the window could not be created, so nothing is written back.
	int result = 1;
	if(!edit_window->create_failed())
	{
		edit_window->create_objects();
		{
			std::lock_guard<std::mutex> guard(window_lock);
			window = edit_window;
		}
		result = edit_window->run_window();
	}
	if(result == 0)
	{
		// The picker's list becomes the working list.
		GX_WindowLock lock(picker_window(picker));
		// Channels that exist on both sides are overwritten in place, so the picker's Channel
		// objects keep their addresses. With 3 channels in the picker and 5 in the working list, 3
		// are assigned and 2 appended as new copies; the picker never shares an object with the
		// working list.
		for(int i = 0; i < new_channels.total; i++)
		{
			if(i < channels.total)
				*channels.values[i] = *new_channels.values[i];
			else
				channels.append(new Channel(new_channels.values[i]));
		}
		// After a deletion the surplus is taken off the end: 5 channels against 3 removes numbers
		// 4 and 3. The channel is deleted before its place in the array goes, since the pointer is
		// read from there.
		while(channels.total > new_channels.total)
		{
			delete channels.values[channels.total - 1];
			channels.remove_number(channels.total - 1);
		}
	}
	// The dialog threads use the window and the working channels, so they are joined before either
	// is deleted.
	edit_window->edit_thread->close_threads();
	edit_window->picture_thread->close_threads();
	{
		// Cleared under the lock before the delete, so that get_window() and close_threads()
		// cannot pick up a window that is going away.
		std::lock_guard<std::mutex> guard(window_lock);
		window = nullptr;
	}
	delete edit_window;
	for(int i = 0; i < new_channels.total; i++) delete new_channels.values[i];
	new_channels.remove_all();
	in_progress = 0;
}

ChannelEditWindow::ChannelEditWindow(ChannelEditThread *thread, ChannelPicker *picker)
	: GX_Window(nullptr, 0, "Ostrel: Channels", 330, 330, 330, 330), thread(thread), picker(picker)
{
	edit_thread = std::make_unique<ChannelEditEditThread>(this, picker);
	picture_thread = std::make_unique<ChannelEditPictureThread>(this, picker);
}

// The threads go first: destroying them joins them, and a channel dialog that is finishing may
// still update the lines in channel_list.
ChannelEditWindow::~ChannelEditWindow()
{
	edit_thread.reset();
	picture_thread.reset();
	for(int i = 0; i < channel_list.total; i++) delete channel_list.values[i];
}

int ChannelEditWindow::create_objects()
{
	// One line for each working channel, in the same order. Everything below relies on line n of
	// channel_list belonging to channel n of new_channels, so adding, swapping and removing has to
	// be done to both arrays.
	for(int i = 0; i < thread->new_channels.total; i++)
		channel_list.append(new GX_ListBoxItem(thread->new_channels.values[i]->title));
	list_box = add_subwindow(new ChannelEditList(this, 10, 10));
	add_subwindow(action_button(
		210, 10, "Select", [this] { change_channel_from_list(list_box->get_selection_number()); }));
	add_subwindow(action_button(210, 40, "Add...", [this] { add_channel(); }));
	add_subwindow(action_button(210, 70, "Edit...", [this] { edit_channel(); }));
	add_subwindow(action_button(210, 100, "Move Up", [this] { move_channel_up(); }));
	add_subwindow(action_button(210, 130, "Move Down", [this] { move_channel_down(); }));
	add_subwindow(action_button(210, 160, "Delete", [this] {
		int n = list_box->get_selection_number();
		if(n >= 0) delete_channel(n);
	}));
	add_subwindow(action_button(210, 190, "Picture...", [this] { edit_picture(); }));
	add_subwindow(new OKButton(this, 10, 290));
	add_subwindow(new CancelButton(this, 160, 290));
	return 0;
}

// Ends the window with 0, the result on which run() writes the working list back.
int ChannelEditWindow::close_event()
{
	set_done(0);
	return 1;
}

// Tunes the device to line n of the working list at once, without waiting for OK. The picker's
// window is locked because this runs in the editor's thread. A number outside the list, such as -1
// for no selection, gives 1 and changes nothing.
int ChannelEditWindow::change_channel_from_list(int n)
{
	ArrayList<Channel *> &channels = thread->new_channels;
	if(n < 0 || n >= channels.total) return 1;
	GX_WindowLock lock(picker_window(picker));
	picker->engine->record->current_channel = n;
	picker->engine->change_channel(channels.values[n]);
	if(picker->button) picker->button->set_text(channels.values[n]->title);
	return 0;
}

int ChannelEditWindow::add_channel()
{
	ArrayList<Channel *> &channels = thread->new_channels;
	// A new channel starts as a copy of the last one in the list, or with the default values in an
	// empty list.
	Channel *channel =
		channels.total ? new Channel(channels.values[channels.total - 1]) : new Channel;
	channel_list.append(new GX_ListBoxItem(channel->title));
	channels.append(channel);
	update_list();
	// The 0 marks the channel as new, so that cancelling the dialog takes it out of the list
	// again.
	edit_thread->edit_channel(channel, 0);
	return 0;
}

int ChannelEditWindow::edit_channel()
{
	int n = list_box->get_selection_number();
	if(n < 0 || n >= thread->new_channels.total) return 1;
	return edit_thread->edit_channel(thread->new_channels.values[n], 1);
}

// Swaps both arrays together, so that lines and channels stay matched. The selection goes to b,
// the new place of the moved line, which lets repeated clicks keep moving the same channel.
int ChannelEditWindow::swap_lines(int a, int b)
{
	ArrayList<Channel *> &channels = thread->new_channels;
	std::swap(channels.values[a], channels.values[b]);
	std::swap(channel_list.values[a], channel_list.values[b]);
	list_box->set_contents(&channel_list);
	list_box->set_selection(b);
	if(b < list_box->get_top_row() || b >= list_box->get_top_row() + list_box->visible_rows())
		list_box->set_top_row(b);
	return 0;
}

// The first line trades places with the last; the lines between stay where they are. Moving A up
// in A B C D gives D B C A, not B C D A.
int ChannelEditWindow::move_channel_up()
{
	int n = list_box->get_selection_number();
	int total = thread->new_channels.total;
	if(n < 0 || n >= total) return 1;
	return swap_lines(n, n > 0 ? n - 1 : total - 1);
}

int ChannelEditWindow::move_channel_down()
{
	int n = list_box->get_selection_number();
	int total = thread->new_channels.total;
	if(n < 0 || n >= total) return 1;
	return swap_lines(n, n < total - 1 ? n + 1 : 0);
}

// Called with the editor window's lock held, either from its own buttons or from the channel
// dialog's thread, which takes the lock first.
int ChannelEditWindow::delete_channel(int n)
{
	ArrayList<Channel *> &channels = thread->new_channels;
	if(n < 0 || n >= channels.total) return 1;
	Channel *channel = channels.values[n];
	// An open dialog on it stops writing into it.
	edit_thread->forget(channel);
	delete channel;
	channels.remove_number(n);
	delete channel_list.values[n];
	channel_list.remove_number(n);
	list_box->set_contents(&channel_list);
	// Deleting the last line can leave the selection past the end; it is then cleared.
	if(list_box->get_selection_number() >= channel_list.total) list_box->set_selection(-1);
	return 0;
}

// A channel no longer in the list gives line -1, which the other overload refuses with 1.
int ChannelEditWindow::delete_channel(Channel *channel) { return delete_channel(line_of(channel)); }

// Compares addresses, not contents, since two channels can hold the same values after Add.
int ChannelEditWindow::line_of(Channel *channel)
{
	for(int i = 0; i < thread->new_channels.total; i++)
		if(thread->new_channels.values[i] == channel) return i;
	return -1;
}

int ChannelEditWindow::update_list()
{
	return list_box ? list_box->set_contents(&channel_list) : 1;
}

// Copies the channel's title into its line before the list is shown again. For a channel that is
// not in the list the lines are just shown as they are.
int ChannelEditWindow::update_list(Channel *channel)
{
	int n = line_of(channel);
	if(n >= 0) channel_list.values[n]->set_text(channel->title);
	return update_list();
}

int ChannelEditWindow::edit_picture() { return picture_thread->edit_picture(); }

ChannelEditEditThread::ChannelEditEditThread(ChannelEditWindow *window, ChannelPicker *picker)
	: Thread(1, 0), picker(picker), window(window)
{
}

// Joins the thread, so run() cannot touch the object once it is destroyed.
ChannelEditEditThread::~ChannelEditEditThread() { close_threads(); }

// One dialog at a time: 1 when another is still open. The dialog edits new_channel, a copy, and
// output_channel remembers where an accepted result goes. These are set before start(), so that
// run() finds them complete.
int ChannelEditEditThread::edit_channel(Channel *channel, int existing)
{
	if(in_progress.exchange(1)) return 1;
	join();
	{
		std::lock_guard<std::mutex> guard(channel_lock);
		editing = existing;
		output_channel = channel;
		new_channel = *channel;
		closing = 0;
	}
	start();
	return 0;
}

// After this run() finds no output channel and skips the write, while the dialog itself may stay
// open. A dialog on some other channel is not affected.
void ChannelEditEditThread::forget(Channel *channel)
{
	std::lock_guard<std::mutex> guard(channel_lock);
	if(output_channel == channel) output_channel = nullptr;
}

// Ends the open dialog from outside with the given result: 0 to accept, anything else to cancel.
// Gives 1 when none is open.
int ChannelEditEditThread::finish(int result)
{
	std::lock_guard<std::mutex> guard(channel_lock);
	if(dialog) dialog->set_done(result);
	return dialog ? 0 : 1;
}

int ChannelEditEditThread::close_threads()
{
	{
		// The lock is released before the join, since run() takes it several times on its way out.
		std::lock_guard<std::mutex> guard(channel_lock);
		// The editor is going: the dialog leaves its list alone.
		closing = 1;
		if(dialog) dialog->set_done(1);
	}
	join();
	return 0;
}

ChannelEditEditWindow *ChannelEditEditThread::running_dialog()
{
	std::lock_guard<std::mutex> guard(channel_lock);
	return dialog && dialog->is_running() ? dialog : nullptr;
}

// Runs the dialog, deletes it, and only then settles the result: an accepted copy goes into the
// list, a cancelled new channel is removed, a cancelled existing one stays as it was.
void ChannelEditEditThread::run()
{
	auto *edit_dialog = new ChannelEditEditWindow(this);
	int result = 1;
	if(!edit_dialog->create_failed())
	{
		edit_dialog->create_objects();
		{
			std::lock_guard<std::mutex> guard(channel_lock);
			dialog = edit_dialog;
			// close_threads() may have come while the dialog was still being built and found no
			// pointer to end. Since closing is checked under the same lock that publishes the
			// dialog, one side or the other ends it.
			if(closing) edit_dialog->set_done(1);
		}
		result = edit_dialog->run_window();
	}
	{
		std::lock_guard<std::mutex> guard(channel_lock);
		dialog = nullptr;
	}
	delete edit_dialog;
	int skip;
	{
		std::lock_guard<std::mutex> guard(channel_lock);
		// When the editor is closing or the channel is gone there is nothing to write, and the
		// editor's window lock is not asked for.
		skip = closing || !output_channel;
	}
	if(!skip)
	{
		// The editor deletes its channels under its window lock: held, the
		// channel stays valid.
		GX_WindowLock lock(window);
		Channel *channel;
		{
			std::lock_guard<std::mutex> guard(channel_lock);
			// Read again, because the channel can have been deleted or the editor closed between
			// the check above and getting the window's lock. Clearing output_channel here marks
			// the result as settled. The order is window lock first, then channel_lock, as in
			// delete_channel(), which calls forget() with the window locked.
			channel = closing ? nullptr : output_channel;
			output_channel = nullptr;
		}
		if(channel && result == 0)
		{
			*channel = new_channel;
			window->update_list(channel);
		}
		else if(channel && !editing)
			window->delete_channel(channel);
	}
	{
		std::lock_guard<std::mutex> guard(channel_lock);
		output_channel = nullptr;
	}
	in_progress = 0;
}

// Sends the working copy to the device, so a change can be seen before OK. The channel in the list
// is not touched.
int ChannelEditEditThread::set_device() { return picker->engine->change_channel(&new_channel); }

int ChannelEditEditThread::set_title(const char *text)
{
	// A title that does not fit keeps the one before.
	if(strlen(text) >= sizeof(new_channel.title)) return 1;
	snprintf(new_channel.title, sizeof(new_channel.title), "%s", text);
	return 0;
}

int ChannelEditEditThread::update_source()
{
	if(dialog && dialog->source_box) dialog->source_box->update(new_channel.source_name());
	return 0;
}

// The tables differ in length, so an entry valid in the old one can lie past the end of the new
// one. Entry 90 kept for a table of 60 would read outside it, and becomes 0. This has to happen
// before update_source() looks up the name.
int ChannelEditEditThread::set_freqtable(int code)
{
	new_channel.freqtable = code;
	if(new_channel.entry >= new_channel.table()->count || new_channel.entry < 0)
		new_channel.entry = 0;
	update_source();
	return set_device();
}

int ChannelEditEditThread::set_norm(int code)
{
	new_channel.norm = code;
	return set_device();
}

int ChannelEditEditThread::set_input(int n)
{
	new_channel.input = n;
	return set_device();
}

int ChannelEditEditThread::set_fine(int value)
{
	new_channel.fine_tune = value;
	return set_device();
}

// Steps through the table and wraps round: with 60 entries 58 goes to 59 and 59 to 0. An entry
// outside the table also lands on 0.
int ChannelEditEditThread::source_up()
{
	int count = new_channel.table()->count;
	new_channel.entry =
		new_channel.entry + 1 >= count || new_channel.entry < 0 ? 0 : new_channel.entry + 1;
	update_source();
	return set_device();
}

// The mirror image: with 60 entries 0 goes to 59, and so does any entry outside the table.
int ChannelEditEditThread::source_down()
{
	int count = new_channel.table()->count;
	new_channel.entry =
		new_channel.entry <= 0 || new_channel.entry >= count ? count - 1 : new_channel.entry - 1;
	update_source();
	return set_device();
}

// Looks a typed name up without regard to case and takes the first match. Text that matches
// nothing, such as a half-typed name, leaves the entry and the device as they were.
int ChannelEditEditThread::change_source(const char *text)
{
	const CHANLISTS *table = new_channel.table();
	for(int i = 0; i < table->count; i++)
		if(!strcasecmp(table->list[i].name, text))
		{
			new_channel.entry = i;
			return set_device();
		}
	return 1;
}

// A code outside the tables gives an empty label instead of reading past the array.
const char *ChannelEditEditThread::value_to_freqtable(int code)
{
	return code >= 0 && code < CHANLIST_TABLES ? chanlists[code].label : "";
}

const char *ChannelEditEditThread::value_to_norm(int code) { return channel_norm_label(code); }

// The text is the engine's own string, not a copy. With no input list, or a number outside it, the
// result is empty.
const char *ChannelEditEditThread::value_to_input(int n)
{
	ArrayList<char *> *inputs = picker->engine->get_video_inputs();
	return inputs && n >= 0 && n < inputs->total ? inputs->values[n] : "";
}

namespace {

class ChannelEditEditTitle : public GX_TextBox
{
public:
	ChannelEditEditTitle(ChannelEditEditThread *thread, int x, int y)
		: GX_TextBox(x, y, 150, 1, thread->new_channel.title), thread(thread)
	{
	}
	// The comma drops the result of set_title(), so the event counts as handled even when the
	// title was too long and the old one was kept.
	int handle_event() override { return thread->set_title(get_text()), 1; }

private:
	ChannelEditEditThread *thread;
};

class ChannelEditEditSource : public GX_TextBox
{
public:
	ChannelEditEditSource(ChannelEditEditThread *thread, int x, int y)
		: GX_TextBox(x, y, 150, 1, thread->new_channel.source_name()), thread(thread)
	{
	}
	int handle_event() override { return thread->change_source(get_text()), 1; }

private:
	ChannelEditEditThread *thread;
};

class ChannelEditEditFine : public GX_ISlider
{
public:
	ChannelEditEditFine(ChannelEditEditThread *thread, int x, int y)
		: GX_ISlider(x, y, 240, 30, 240, thread->new_channel.fine_tune, -100, 100, 1),
		  thread(thread)
	{
	}
	int handle_event() override { return thread->set_fine(get_value()), 1; }

private:
	ChannelEditEditThread *thread;
};

// An item of one of the dialog's popups, carrying its code.
template <class F>
class CodeItem : public GX_PopupItem
{
public:
	CodeItem(const char *text, int code, F choose) : GX_PopupItem(text), code(code), choose(choose)
	{
	}
	int handle_event() override
	{
		// Shows the chosen text on the popup itself, then applies the code to the working copy.
		get_popup()->update(get_text());
		choose(code);
		return 1;
	}

private:
	int code;
	F choose;
};

template <class F>
GX_PopupItem *code_item(const char *text, int code, F choose)
{
	return new CodeItem<F>(text, code, choose);
}

class ChannelEditPictureWindow : public GX_Window
{
public:
	explicit ChannelEditPictureWindow(ChannelPicker *picker)
		: GX_Window(nullptr, 0, "Ostrel: Picture", 200, 220, 200, 220), picker(picker)
	{
	}
	int create_objects() override;

private:
	ChannelPicker *picker;
};

template <class F>
class PictureKnob : public GX_IPot
{
public:
	// The pot runs from -100 to 100 and passes on each new value as it is turned.
	PictureKnob(int x, int y, int value, F set) : GX_IPot(x, y, value, -100, 100), set(set) {}
	int handle_event() override
	{
		set(get_value());
		return 1;
	}

private:
	F set;
};

int ChannelEditPictureWindow::create_objects()
{
	// The starting values come from record, the changes go through the picker's setters as the
	// knobs turn. That leaves nothing for OK to apply: it just closes the window.
	Record *record = picker->engine->record;
	ChannelPicker *p = picker;
	// A generic lambda, since each setter is a different lambda type and so needs a PictureKnob
	// type of its own. The label sits 10 pixels below the knob's top.
	auto knob = [this](const char *label, int y, int knob_x, int value, auto set) {
		add_subwindow(new GX_Title(10, y + 10, label));
		add_subwindow(new PictureKnob<decltype(set)>(knob_x, y, value, set));
	};
	knob("Brightness:", 10, 110, record->video_brightness, [p](int v) { p->set_brightness(v); });
	knob("Contrast:", 40, 145, record->video_contrast, [p](int v) { p->set_contrast(v); });
	knob("Color:", 70, 110, record->video_color, [p](int v) { p->set_color(v); });
	knob("Hue:", 100, 145, record->video_hue, [p](int v) { p->set_hue(v); });
	knob("Whiteness:", 130, 110, record->video_whiteness, [p](int v) { p->set_whiteness(v); });
	add_subwindow(new OKButton(this, 80, 180));
	return 0;
}

} // namespace

ChannelEditEditWindow::ChannelEditEditWindow(ChannelEditEditThread *thread)
	: GX_Window(nullptr, 0, "Ostrel: Edit Channel", 390, 235, 390, 235), thread(thread)
{
}

int ChannelEditEditWindow::create_objects()
{
	ChannelEditEditThread *t = thread;
	// A reference to the working copy: the controls start from its values and write back to it
	// through the thread.
	Channel &channel = t->new_channel;
	add_subwindow(new GX_Title(10, 10, "Title:"));
	title_box = add_subwindow(new ChannelEditEditTitle(t, 150, 10));
	add_subwindow(new GX_Title(10, 40, "Channel:"));
	source_box = add_subwindow(new ChannelEditEditSource(t, 150, 40));
	add_subwindow(arrow_button<GX_UpTriangleButton>(305, 40, [t] { t->source_up(); }));
	add_subwindow(arrow_button<GX_DownTriangleButton>(330, 40, [t] { t->source_down(); }));
	add_subwindow(new GX_Title(10, 70, "Fine:"));
	fine = add_subwindow(new ChannelEditEditFine(t, 140, 70));
	add_subwindow(new GX_Title(10, 100, "Norm:"));
	norm = add_subwindow(new GX_PopupMenu(140, 100, 100, t->value_to_norm(channel.norm)));
	for(int code = 0; code < 3; code++)
		norm->add_item(code_item(t->value_to_norm(code), code, [t](int c) { t->set_norm(c); }));
	add_subwindow(new GX_Title(10, 130, "Frequency table:"));
	freqtable =
		add_subwindow(new GX_PopupMenu(140, 130, 150, t->value_to_freqtable(channel.freqtable)));
	// Items follow the display order, but each one hands over its real table code.
	for(int code : FREQTABLE_ORDER)
		freqtable->add_item(
			code_item(t->value_to_freqtable(code), code, [t](int c) { t->set_freqtable(c); }));
	add_subwindow(new GX_Title(10, 160, "Input:"));
	input = add_subwindow(new GX_PopupMenu(140, 160, 150, t->value_to_input(channel.input)));
	// Without an input list from the engine the popup stays empty.
	if(ArrayList<char *> *inputs = t->picker->engine->get_video_inputs())
		for(int i = 0; i < inputs->total; i++)
			input->add_item(code_item(inputs->values[i], i, [t](int n) { t->set_input(n); }));
	add_subwindow(new OKButton(this, 10, 190));
	add_subwindow(new CancelButton(this, 210, 190));
	return 0;
}

ChannelEditPictureThread::ChannelEditPictureThread(ChannelEditWindow *window, ChannelPicker *picker)
	: Thread(1, 0), picker(picker), window(window)
{
}

ChannelEditPictureThread::~ChannelEditPictureThread() { close_threads(); }

// Like the other dialogs: 1 while one is open, otherwise the finished thread is joined and started
// again.
int ChannelEditPictureThread::edit_picture()
{
	if(in_progress.exchange(1)) return 1;
	join();
	start();
	return 0;
}

int ChannelEditPictureThread::close_threads()
{
	{
		std::lock_guard<std::mutex> guard(dialog_lock);
		// run() ignores the window's result, so the value has no effect beyond ending it.
		if(dialog) dialog->set_done(0);
	}
	join();
	return 0;
}

GX_Window *ChannelEditPictureThread::current_dialog()
{
	std::lock_guard<std::mutex> guard(dialog_lock);
	return dialog;
}

void ChannelEditPictureThread::run()
{
	auto *picture = new ChannelEditPictureWindow(picker);
	if(!picture->create_failed())
	{
		picture->create_objects();
		{
			std::lock_guard<std::mutex> guard(dialog_lock);
			dialog = picture;
		}
		picture->run_window();
	}
	{
		// Cleared before the delete, so that close_threads() cannot call set_done() on a deleted
		// window.
		std::lock_guard<std::mutex> guard(dialog_lock);
		dialog = nullptr;
	}
	delete picture;
	in_progress = 0;
}
