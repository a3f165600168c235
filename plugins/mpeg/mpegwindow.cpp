/*
 * Runs the audio and video compression dialogs, each in its own thread. The widgets write straight
 * into the client's settings as they are used, so nothing has to be copied back when a window
 * closes. The thread then has the client save its rc file. A mutex guards the pointer to the open
 * window, because an interrupt may come from another thread than the one that deletes the window.
 */
#include "plugins/mpeg/mpegwindow.h"

#include "gxkit/title.h"
#include "plugins/mpeg/mpeg.h"

#include <cstdlib>

namespace {

// The window's value is not looked at, and nothing cancels: what the
// widgets hold when it closes is saved.
template <class WindowT, class Thread>
void run_dialog(Thread &thread, MpegMain *client)
{
	// The window is built before it is published, so an interrupt cannot reach one that is half
	// made. An interrupt that comes before the lock below finds no window and does nothing.
	auto *window = new WindowT(client);
	window->create_objects();
	{
		std::lock_guard<std::mutex> lock(thread.window_lock);
		thread.window = window;
		thread.running = 1;
	}
	window->run_window();
	{
		// The pointer is cleared under the lock before the window is deleted. An interrupt
		// therefore either finishes with a live window first or finds null.
		std::lock_guard<std::mutex> lock(thread.window_lock);
		thread.running = 0;
		thread.window = nullptr;
	}
	delete window;
}

// Holds the lock through set_done, so that the dialog's thread cannot delete the window in the
// meantime.
template <class Thread>
void interrupt_dialog(Thread &thread)
{
	std::lock_guard<std::mutex> lock(thread.window_lock);
	if(thread.running && thread.window) thread.window->set_done(0);
}

} // namespace

MpegAudioThread::MpegAudioThread(MpegMain *client) : Thread(0, 0), client(client) {}

// Joins here, while the mutex and the window pointer that run uses still exist.
MpegAudioThread::~MpegAudioThread() { join(); }

void MpegAudioThread::run()
{
	run_dialog<MpegAudioWindow>(*this, client);
	client->save_audio_defaults();
}

void MpegAudioThread::interrupt() { interrupt_dialog(*this); }

MpegVideoThread::MpegVideoThread(MpegMain *client) : Thread(0, 0), client(client) {}

MpegVideoThread::~MpegVideoThread() { join(); }

void MpegVideoThread::run()
{
	run_dialog<MpegVideoWindow>(*this, client);
	client->save_video_defaults();
}

void MpegVideoThread::interrupt() { interrupt_dialog(*this); }

MpegAudioWindow::MpegAudioWindow(MpegMain *client)
	: GX_Window("", 0, "Ostrel: File format", 340, 140, 340, 140, 0, 0), client(client)
{
}

int MpegAudioWindow::create_objects()
{
	add_tool(new GX_Title(10, 10, "(Audio is encoded in layer 2 only)", MEDIUMFONT, 0));
	add_tool(new GX_Title(10, 30, "Bitrate:"));
	add_tool(new BitrateText(10, 50, &client->abitrate));
	add_tool(new GX_Title(210, 55, "kbits per second"));
	add_tool(new OKButton(110, 85, this));
	return 0;
}

MpegVideoWindow::MpegVideoWindow(MpegMain *client)
	: GX_Window("", 0, "Ostrel: File format", 340, 180, 340, 180, 0, 0), client(client)
{
}

int MpegVideoWindow::create_objects()
{
	add_tool(new GX_Title(10, 10, "Bitrate:"));
	add_tool(new BitrateText(10, 30, &client->vbitrate));
	add_tool(new GX_Title(210, 30, "kbits per second"));
	add_tool(new Interlaced(10, 65, client));
	// Each radio button clears the other through these pointers, so both are set before run_window
	// starts to deliver events.
	add_tool(mpeg1 = new MPEG1(10, 100, client, this));
	add_tool(mpeg2 = new MPEG2(110, 100, client, this));
	add_tool(new OKButton(100, 135, this));
	return 0;
}

BitrateText::BitrateText(int x, int y, int *output) : GX_TextBox(x, y, 190, *output), output(output)
{
}

// Writes through the pointer given to the constructor, so one class serves both bitrates; the
// setting has to outlive the box.
int BitrateText::handle_event()
{
	*output = atoi(get_text());
	return 1;
}

Interlaced::Interlaced(int x, int y, MpegMain *client)
	: GX_CheckBox(x, y, client->interlaced, "Interlaced"), client(client)
{
}

int Interlaced::handle_event()
{
	client->interlaced = get_value();
	return 1;
}

MPEG1::MPEG1(int x, int y, MpegMain *client, MpegVideoWindow *window)
	: GX_Radial(x, y, client->video_layer == 1, "MPEG - 1"), client(client), window(window)
{
}

// The two buttons are not grouped by the toolkit here: each handler switches itself on and the
// other off, then stores the layer.
int MPEG1::handle_event()
{
	update(1);
	window->mpeg2->update(0);
	client->video_layer = 1;
	return 1;
}

MPEG2::MPEG2(int x, int y, MpegMain *client, MpegVideoWindow *window)
	: GX_Radial(x, y, client->video_layer == 2, "MPEG - 2"), client(client), window(window)
{
}

int MPEG2::handle_event()
{
	window->mpeg1->update(0);
	update(1);
	client->video_layer = 2;
	return 1;
}

OKButton::OKButton(int x, int y, GX_Window *window) : GX_BigButton(x, y, "OK"), window(window) {}

int OKButton::handle_event()
{
	window->set_done(0);
	return 1;
}

// Return, code 13, closes the window as a click does; other keys give 0.
int OKButton::keypress_event()
{
	if(get_keypress() != 13) return 0;
	window->set_done(0);
	return 1;
}
