#ifndef OSTREL_CONSOLESTRIP_H
#define OSTREL_CONSOLESTRIP_H

#include "gxkit/subwindow.h"

#include <vector>

class ConsoleWindow;
class GX_FSlider;
class GX_Meter;
class GX_SmallButton;
class GX_Pan;
class GX_PopupMenu;
class GX_TextBox;
class GX_Title;
class GX_Toggle;
class Module;

// One console strip: the module's title, mute (and for audio invert),
// fade, pan or transfer mode, and the four effect slots with their Show
// and On toggles.  Built from a module under the main window's lock.
class ConsoleStrip : public GX_SubWindow
{
public:
	// The strip sizes along the row: side by side, and one under the other.
	static constexpr int strip_w = 106;
	static constexpr int strip_h = 91;

	// Made and added under the main window's lock: it reads the module.
	ConsoleStrip(ConsoleWindow *window, Module *module, int number, int x, int y, int w, int h,
				 int vertical);

	int create_objects() override;
	// Shows the module's values that changed elsewhere.  Main window's lock
	// held.
	void refresh(Module *module);
	// A slot's title and its Send and Receive marks.
	void show_slot(int slot, int in, int out, const char *text);

	ConsoleWindow *window;
	// Only compared, never followed without the main window's lock.
	Module *module;
	int number;
	int vertical;
	int data_type;

	GX_TextBox *title = nullptr;
	GX_Toggle *mute = nullptr;
	GX_Toggle *invert = nullptr;
	GX_FSlider *fade = nullptr;
	GX_Pan *pan = nullptr;
	// The audio strip's level while playing.
	GX_Meter *meter = nullptr;
	// Clears the overload marks of every meter.
	GX_SmallButton *reset = nullptr;
	GX_PopupMenu *mode = nullptr;
	// Each slot's menu, showing the slot's title.
	GX_PopupMenu *slot_menus[4] = {};
	GX_Toggle *show_toggles[4] = {};
	GX_Toggle *on_toggles[4] = {};
};

#endif
