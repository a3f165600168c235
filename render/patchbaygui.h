#ifndef OSTREL_PATCHBAYGUI_H
#define OSTREL_PATCHBAYGUI_H

#include "gxkit/subwindow.h"
#include "gxkit/textbox.h"
#include "gxkit/toggle.h"

class MainWindow;
class Patch;
class PatchBay;

// The strip of the main window beside (or above) the tracks that holds the
// patches' switches.  It lives in the main window and is used under the
// main window's lock, like everything in it.
class PatchBayGUI : public GX_SubWindow
{
public:
	PatchBayGUI(MainWindow *mwindow, PatchBay *patches, int x, int y, int w, int h);

	int create_objects() override;
	// A drag over the switches ends: a changed play switch restarts a
	// running playback at its position.
	int button_release() override;
	// A drag over the switches past the bay's top or bottom edge (left or
	// right with the tracks side by side) scrolls the tracks that far.
	int cursor_motion() override;

	MainWindow *mwindow;
	PatchBay *patches;

private:
	void scroll_tracks(int distance);
};

// The rule of a patch switch: a click copies the value into the flag, a
// Shift-click solos it, and a drag paints the value of the first switch.
class PatchSwitch
{
public:
	PatchSwitch(Patch *patch, int Patch::*flag, int restarts_playback);

	// The switch's new value after a click, with Shift held or not.
	void clicked(GX_Toggle *toggle, int value, int shift);
	// The pointer moved over the switch while the button is held.
	void dragged_over(GX_Toggle *toggle);

	Patch *patch;
	int Patch::*flag;
	int restarts_playback;

private:
	// The switches' new values; value becomes the one painted by a drag.
	void apply_click(GX_Toggle *toggle, int &value, int shift);
	void finish_click(int value);
};

// One switch widget, the toggle kind given.
template <class Toggle>
class PatchToggle : public Toggle, public PatchSwitch
{
public:
	template <class... Args>
	PatchToggle(Patch *patch, int Patch::*flag, int restarts_playback, Args... args)
		: Toggle(args...), PatchSwitch(patch, flag, restarts_playback)
	{
	}
	int handle_event() override
	{
		clicked(this, this->get_value(), this->shift_down());
		return 1;
	}
	int cursor_motion() override
	{
		dragged_over(this);
		return Toggle::cursor_motion();
	}
};

// The track's title; the console strip of the track shows it too.
class TitlePatch : public GX_TextBox
{
public:
	TitlePatch(Patch *patch, int x, int y);
	int handle_event() override;

	Patch *patch;
};

#endif
