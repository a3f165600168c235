#ifndef OSTREL_CONSOLESTRIP_H
#define OSTREL_CONSOLESTRIP_H

#include "gxkit/popupmenu.h"
#include "gxkit/subwindow.h"
#include "gxkit/toggle.h"

#include <functional>
#include <memory>
#include <vector>

class AModule;
class ConsoleWindow;
class GX_FSlider;
class GX_ISlider;
class GX_Meter;
class GX_Pan;
class GX_Slider;
class GX_SmallButton;
class GX_TextBox;
class GX_Title;
class Module;
class Plugin;
class PluginDialogThread;
class VModule;

// The strip window of one module, a subwindow of the console window:
// AModuleGUI for audio tracks, VModuleGUI for video tracks.
//
// Strips are made and deleted only in the console window's thread, under
// the main window's lock, so no handler of a strip ever runs on a deleted
// one.  A strip never follows its module pointer without finding it again
// by number under the main window's lock (with_module): the main window's
// thread deletes modules at any time.
class ConsoleStrip : public GX_SubWindow
{
public:
	// The strip sizes along the row: side by side, and one under the other.
	static constexpr int strip_w = 106;
	static constexpr int strip_h = 91;
	// The slots' layout: 44 pixels a slot, two to a column one under the
	// other, columns 103 apart.
	static constexpr int slot_h = 44;
	static constexpr int slot_column = 103;

	// Made and added under the main window's lock: it reads the module.
	ConsoleStrip(ConsoleWindow *window, Module *module, int number, int x, int y, int w, int h,
				 int vertical);
	~ConsoleStrip() override;

	// Shows the module's switches and fade as other threads left them.
	// Main window's lock held.
	void refresh(Module *module);
	// The module's settings as a MODULE block left them: switches, fade,
	// pan stick, transfer mode.  The caller holds this window's lock.
	void show_settings(Module *module);
	// A slot's title and its Send and Receive marks.
	void show_slot(int slot, int in, int out, const char *text);
	// The strip's size and every widget's place for the console's layout.
	virtual int flip_vertical(int pixel) = 0;
	// Runs use with this strip's module when it still is the module at the
	// strip's number; the caller holds this window's lock.
	void with_module(const std::function<void(Module *)> &use);
	// The place of the slots from (x, y) on: four in a column when the
	// strips stand side by side, two to a column when they lie one under
	// the other; x and y advance past them.
	static void next_slot(int vertical, int &x, int &y);

	ConsoleWindow *window;
	// Only compared, never followed without the main window's lock.
	Module *module;
	int number;
	int vertical;
	int data_type;

	GX_TextBox *title = nullptr;
	GX_Toggle *mute = nullptr;
	GX_Toggle *invert = nullptr;
	GX_Slider *fade = nullptr;
	GX_Pan *pan = nullptr;
	// The audio strip's level while playing.
	GX_Meter *meter = nullptr;
	// Clears the overload marks of every meter.
	GX_SmallButton *reset = nullptr;
	GX_PopupMenu *mode = nullptr;
	GX_Title *mute_title = nullptr;
	GX_Title *inv_title = nullptr;
	GX_Title *fade_title = nullptr;
	GX_Title *mode_title = nullptr;
	// The slots' widgets, made by the slots (Plugin::create_objects).
	GX_PopupMenu *slot_menus[4] = {};
	GX_Toggle *show_toggles[4] = {};
	GX_Toggle *on_toggles[4] = {};

protected:
	// The four slots' widgets from (x, y) on.
	void create_slots(int x, int y);
	// The module's slots forget the widgets of this strip.
	void release_slots();
	void place(GX_WindowBase *widget, int x, int y, int w = -1, int h = -1);
	// The strip window's own place (at the module's pixel) and size for
	// the layout.
	void resize_strip();
};

class AModuleGUI : public ConsoleStrip
{
public:
	AModuleGUI(ConsoleWindow *window, AModule *module, int number, int x, int y, int w, int h,
			   int vertical);
	int create_objects() override;
	int flip_vertical(int pixel) override;

private:
	void place_widgets();
};

class VModuleGUI : public ConsoleStrip
{
public:
	VModuleGUI(ConsoleWindow *window, VModule *module, int number, int x, int y, int w, int h,
			   int vertical);
	int create_objects() override;
	int flip_vertical(int pixel) override;

private:
	void place_widgets();
};

// The pan control's angles (counter-clockwise from the right) of the
// project's channel positions (clockwise from straight up).
std::vector<int> console_pan_angles(const int *positions, int channels);

// What a toggle of the strip switches in its module.
using StripSetter = std::function<void(Module *, int value)>;

// The drag family of the console: mute and invert boxes, the slots' Show
// and On toggles.  A click sets the flag and starts a drag that paints the
// same value into every toggle of the family the pointer passes; an On
// toggle makes the drag's end restart a running playback.  Shift on a
// slot's toggle keeps it alone switched on (slot_kind 1 On, 2 Show).
template <class Base>
class ConsoleToggle : public Base
{
public:
	ConsoleToggle(ConsoleStrip *strip, int x, int y, int value, StripSetter set, int reconfigures,
				  int slot_kind = 0);
	int handle_event() override;
	int cursor_motion() override;

protected:
	void apply(int value);
	int solo();

	ConsoleStrip *strip;
	StripSetter set;
	int reconfigures;
	int slot_kind;
};

class PluginShowToggle : public ConsoleToggle<GX_Radial>
{
public:
	PluginShowToggle(ConsoleStrip *strip, int slot, int x, int y, int value);
};

class PluginOnToggle : public ConsoleToggle<GX_Radial>
{
public:
	PluginOnToggle(ConsoleStrip *strip, int slot, int x, int y, int value);
};

// A slot's menu, showing its title: "Attach...", "Send", "Receive",
// "Detach".
class PluginPopup : public GX_PopupMenu
{
public:
	PluginPopup(ConsoleStrip *strip, int slot, int x, int y, const char *title, int in, int out);
	~PluginPopup() override;
	int add_items() override;
	// The title ("Plugin" for none) and the Send and Receive marks.
	int update(int in, int out, const char *title);

	ConsoleStrip *strip;
	int slot;

private:
	int in, out;
	// The strip's window, kept apart from the strip: the menu goes with
	// the strip's base, after the strip itself has gone.
	ConsoleWindow *window;
	// The attach dialog's thread, ended before the menu goes.
	std::unique_ptr<PluginDialogThread> dialog;
	friend class PluginPopupAttach;
};

#endif
