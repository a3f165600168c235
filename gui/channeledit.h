#ifndef OSTREL_CHANNELEDIT_H
#define OSTREL_CHANNELEDIT_H

#include "core/arraylist.h"
#include "devices/channel.h"
#include "gxkit/button.h"
#include "gxkit/listbox.h"
#include "gxkit/popupmenu.h"
#include "gxkit/pot.h"
#include "gxkit/slider.h"
#include "gxkit/textbox.h"
#include "gxkit/thread.h"
#include "gxkit/window.h"

#include <atomic>
#include <memory>
#include <mutex>

class ChannelEditEditThread;
class ChannelEditEditWindow;
class ChannelEditPictureThread;
class ChannelEditWindow;
class ChannelPicker;

// The channel list editor: works on copies of the picker's channels, which
// OK (or closing the window) puts back and Cancel drops.  Every tuning is
// applied at once, even when the editor is cancelled later.
class ChannelEditThread : public Thread
{
public:
	explicit ChannelEditThread(ChannelPicker *picker);
	~ChannelEditThread() override;
	// Opens the editor unless it is open; 1 when it was.
	int open_editor();
	// Ends an open editor as cancelled, with its dialogs, and waits for it.
	int close_threads();
	int is_open() const { return in_progress.load(); }
	// The open editor window, or null.
	ChannelEditWindow *get_window();

	ChannelPicker *picker;
	ArrayList<Channel *> new_channels;

protected:
	void run() override;

private:
	std::atomic<int> in_progress{ 0 };
	std::mutex window_lock;
	ChannelEditWindow *window = nullptr;
};

class ChannelEditWindow : public GX_Window
{
public:
	ChannelEditWindow(ChannelEditThread *thread, ChannelPicker *picker);
	~ChannelEditWindow() override;
	int create_objects() override;
	int close_event() override;

	int change_channel_from_list(int n);
	int add_channel();
	int edit_channel();
	int move_channel_up();
	int move_channel_down();
	int delete_channel(int n);
	int delete_channel(Channel *channel);
	int update_list();
	int update_list(Channel *channel);
	int edit_picture();
	// The line of a working channel, -1 for none.
	int line_of(Channel *channel);

	ArrayList<GX_ListBoxItem *> channel_list;
	GX_ListBox *list_box = nullptr;
	ChannelEditThread *thread;
	ChannelPicker *picker;
	std::unique_ptr<ChannelEditEditThread> edit_thread;
	std::unique_ptr<ChannelEditPictureThread> picture_thread;

private:
	int swap_lines(int a, int b);
};

// The one-channel dialog: edits a copy, tuning each change at once; OK
// writes the copy back into the working channel it came from.
class ChannelEditEditThread : public Thread
{
public:
	ChannelEditEditThread(ChannelEditWindow *window, ChannelPicker *picker);
	~ChannelEditEditThread() override;
	// Opens the dialog on a working channel; 1 when one is open already.
	int edit_channel(Channel *channel, int existing);
	// Ends an open dialog as cancelled and waits for it.
	int close_threads();
	// The working channel went away: the dialog no longer writes into it.
	void forget(Channel *channel);
	int is_open() const { return in_progress.load(); }
	// Ends the open dialog with OK (0) or Cancel (1).
	int finish(int result);
	// The dialog once its loop runs, else null; read under the lock that
	// guards it, for other threads.
	ChannelEditEditWindow *running_dialog();

	int set_title(const char *text);
	int set_freqtable(int code);
	int set_norm(int code);
	int set_input(int n);
	int set_fine(int value);
	int source_up();
	int source_down();
	int change_source(const char *text);
	int set_device();

	static const char *value_to_freqtable(int code);
	static const char *value_to_norm(int code);
	const char *value_to_input(int n);

	Channel new_channel;
	Channel *output_channel = nullptr;
	ChannelPicker *picker;
	ChannelEditWindow *window;
	ChannelEditEditWindow *dialog = nullptr;
	int editing = 0;

protected:
	void run() override;

private:
	int update_source();
	std::atomic<int> in_progress{ 0 };
	// Guards output_channel and dialog between the editor and the dialog.
	std::mutex channel_lock;
	int closing = 0;
};

class ChannelEditEditWindow : public GX_Window
{
public:
	explicit ChannelEditEditWindow(ChannelEditEditThread *thread);
	int create_objects() override;

	ChannelEditEditThread *thread;
	GX_TextBox *title_box = nullptr;
	GX_TextBox *source_box = nullptr;
	GX_PopupMenu *norm = nullptr;
	GX_PopupMenu *freqtable = nullptr;
	GX_PopupMenu *input = nullptr;
	GX_ISlider *fine = nullptr;
};

// The picture dialog: five knobs through the picker's setters.
class ChannelEditPictureThread : public Thread
{
public:
	ChannelEditPictureThread(ChannelEditWindow *window, ChannelPicker *picker);
	~ChannelEditPictureThread() override;
	int edit_picture();
	int close_threads();
	int is_open() const { return in_progress.load(); }
	// The dialog once it exists, else null; read under dialog_lock.
	GX_Window *current_dialog();

	ChannelPicker *picker;
	ChannelEditWindow *window;
	std::mutex dialog_lock;
	GX_Window *dialog = nullptr;

protected:
	void run() override;

private:
	std::atomic<int> in_progress{ 0 };
};

#endif
