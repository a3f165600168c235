#ifndef OSTREL_MPEGWINDOW_H
#define OSTREL_MPEGWINDOW_H

#include "gxkit/button.h"
#include "gxkit/textbox.h"
#include "gxkit/thread.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"

#include <atomic>
#include <mutex>

class MpegMain;
class MpegAudioWindow;
class MpegVideoWindow;

// The compression dialogs: each runs one modal window in a thread of its
// own and saves the plug-in's rc file when the window closes.
class MpegAudioThread : public Thread
{
public:
	explicit MpegAudioThread(MpegMain *client);
	~MpegAudioThread() override;
	void run() override;
	// Ends the window when it is open.
	void interrupt();

	MpegMain *client;
	MpegAudioWindow *window = nullptr;
	std::atomic<int> running{ 0 };
	std::mutex window_lock;
};

class MpegVideoThread : public Thread
{
public:
	explicit MpegVideoThread(MpegMain *client);
	~MpegVideoThread() override;
	void run() override;
	void interrupt();

	MpegMain *client;
	MpegVideoWindow *window = nullptr;
	std::atomic<int> running{ 0 };
	std::mutex window_lock;
};

class MpegAudioWindow : public GX_Window
{
public:
	MpegAudioWindow(MpegMain *client);
	int create_objects() override;

	MpegMain *client;
};

class MPEG1;
class MPEG2;

class MpegVideoWindow : public GX_Window
{
public:
	MpegVideoWindow(MpegMain *client);
	int create_objects() override;

	MpegMain *client;
	MPEG1 *mpeg1 = nullptr;
	MPEG2 *mpeg2 = nullptr;
};

// Edits one bitrate in kbit/s; text that is no number stores 0.
class BitrateText : public GX_TextBox
{
public:
	BitrateText(int x, int y, int *output);
	int handle_event() override;

	int *output;
};

class Interlaced : public GX_CheckBox
{
public:
	Interlaced(int x, int y, MpegMain *client);
	int handle_event() override;

	MpegMain *client;
};

class MPEG1 : public GX_Radial
{
public:
	MPEG1(int x, int y, MpegMain *client, MpegVideoWindow *window);
	int handle_event() override;

	MpegMain *client;
	MpegVideoWindow *window;
};

class MPEG2 : public GX_Radial
{
public:
	MPEG2(int x, int y, MpegMain *client, MpegVideoWindow *window);
	int handle_event() override;

	MpegMain *client;
	MpegVideoWindow *window;
};

class OKButton : public GX_BigButton
{
public:
	OKButton(int x, int y, GX_Window *window);
	int handle_event() override;
	int keypress_event() override;

	GX_Window *window;
};

#endif
