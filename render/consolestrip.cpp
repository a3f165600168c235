/*
 * Builds the strips of the console window and carries their widgets' events into the modules they
 * show. A handler reads its control and passes a function to ConsoleStrip::with_module, which has
 * the window call it with the module. Values travel back through refresh and show_settings, which
 * compare first and update only widgets that differ. Changes of a slot's routing go through
 * reconfigure, which stops a playback around them. The audio and video strips make their widgets
 * in create_objects and leave the positions to place_widgets, which flip_vertical calls again for
 * the other orientation.
 */
#include "render/consolestrip.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "gui/plugindialog.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/consolewindow.h"
#include "render/module.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/plugin.h"
#include "render/vmodule.h"
#include "gxkit/button.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/slider.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/windowlock.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// ----------------------------------------------------------------------------
// The drag family of toggles

template <class Base>
ConsoleToggle<Base>::ConsoleToggle(ConsoleStrip *strip, int x, int y, int value, StripSetter set,
								   int reconfigures, int slot_kind)
	: Base(x, y, value),
	  strip(strip),
	  set(std::move(set)),
	  reconfigures(reconfigures),
	  slot_kind(slot_kind)
{
}

// A click starts a drag: the value it leaves is stored in the console for cursor_motion to paint
// over other toggles. Shift on a slot toggle goes to solo instead, whose result is then the value
// painted. A slot_kind of 0 ignores shift.
template <class Base>
int ConsoleToggle<Base>::handle_event()
{
	Console *console = strip->window->console;
	int value = this->get_value();
	if(slot_kind && strip->window->shift_down())
		value = solo();
	else
		apply(value);
	console->button_down = 1;
	console->new_status = value;
	if(reconfigures) console->reconfigure_trigger = 1;
	return 1;
}

// Brings a toggle under the cursor to the drag's value. Once it matches, further motion inside it
// applies nothing, so a module is set once per pass. The console keeps one value for all toggles,
// so a drag begun on a mute box also sets an On toggle it crosses.
template <class Base>
int ConsoleToggle<Base>::cursor_motion()
{
	Console *console = strip->window->console;
	if(console->button_down && this->cursor_inside() && this->get_value() != console->new_status)
	{
		this->update(console->new_status);
		apply(console->new_status);
		if(reconfigures) console->reconfigure_trigger = 1;
	}
	return Base::cursor_motion();
}

template <class Base>
void ConsoleToggle<Base>::apply(int value)
{
	strip->with_module([&](Module *module) { set(module, value); });
}

// Shift-click on an On toggle (slot_kind 1) or a Show toggle (slot_kind 2). The modules still hold
// the flags from before the click, since handle_event has not applied the new value.
template <class Base>
int ConsoleToggle<Base>::solo()
{
	int result = 0;
	strip->with_module([&](Module *module) {
		Modules *modules = module->modules;
		const int on = slot_kind == 1, show = slot_kind == 2;
		const int selected = modules->toggles_selected(on, show, 0);
		// The value before the click, which the toolkit already flipped.
		const int was = !this->get_value();
		// A count of 0, or of 1 with this toggle on, turns all of the kind on, which undoes an
		// earlier solo. With a count of 3 all go off and this one comes back on.
		if(selected == 0 || (selected == 1 && was))
			modules->select_all_toggles(on, show, 0);
		else
		{
			modules->deselect_all_toggles(on, show, 0);
			set(module, 1);
		}
		result = 1;
		// The other strips show the new flags at once.
		strip->window->refresh_strips();
	});
	// The click may have flipped the toggle off while solo leaves its flag on, so the widget is
	// set to the result. The result is 1 only once the function above has run.
	this->update(result);
	return result;
}

// The member functions are defined in this file, so other files can link only against the two
// bases instantiated here.
template class ConsoleToggle<GX_CheckBox>;
template class ConsoleToggle<GX_Radial>;

namespace {

void set_show(Module *module, int slot, int value)
{
	Plugin *plugin = module->plugins[slot];
	// An unchanged flag returns early, so show_gui is not called again for a flag that is already
	// set.
	if(!plugin || plugin->show == value) return;
	plugin->show = value;
	if(!plugin->plugin_server) return;
	if(value)
		plugin->show_gui();
	else
		plugin->hide_gui();
}

void set_on(Module *module, int slot, int value)
{
	if(Plugin *plugin = module->plugins[slot]) plugin->on = value;
}

// The mute and invert boxes: 16 x 16, no caption.
class StripBox : public ConsoleToggle<GX_CheckBox>
{
public:
	// The 0 is reconfigures: a change of mute or invert does not set the console's
	// reconfigure_trigger.
	StripBox(ConsoleStrip *strip, int x, int y, int value, StripSetter set)
		: ConsoleToggle<GX_CheckBox>(strip, x, y, value, std::move(set), 0)
	{
	}
};

void set_mute(Module *module, int value) { module->set_mute(value); }

class AModuleInv : public StripBox
{
public:
	AModuleInv(ConsoleStrip *strip, int x, int y, int value)
		: StripBox(strip, x, y, value, [](Module *m, int v) { static_cast<AModule *>(m)->inv = v; })
	{
	}
};

class AModuleMute : public StripBox
{
public:
	AModuleMute(ConsoleStrip *strip, int x, int y, int value)
		: StripBox(strip, x, y, value, set_mute)
	{
	}
};

class VModuleMute : public StripBox
{
public:
	VModuleMute(ConsoleStrip *strip, int x, int y, int value)
		: StripBox(strip, x, y, value, set_mute)
	{
	}
};

// The title box: every edit retitles the patch, the module and the slots'
// open effect windows.
class StripTitle : public GX_TextBox
{
public:
	StripTitle(ConsoleStrip *strip, int x, int y, const char *text)
		: GX_TextBox(x, y, 100, 1, text), strip(strip)
	{
	}
	int handle_event() override
	{
		std::string text = get_text();
		strip->with_module([&](Module *module) {
			if(Patch *patch = module->get_patch_of()) patch->set_title(text.c_str());
			module->set_title(text.c_str());
		});
		return 0;
	}

private:
	ConsoleStrip *strip;
};

class AModuleTitle : public StripTitle
{
public:
	using StripTitle::StripTitle;
};

class VModuleTitle : public StripTitle
{
public:
	using StripTitle::StripTitle;
};

class AModuleFade : public GX_FSlider
{
public:
	AModuleFade(ConsoleStrip *strip, int x, int y, int w, int h, float value)
		: GX_FSlider(x, y, w, h, 200, value, -40.0f, 6.0f, 0xE0E0E0, 0xAFAFAF, 1, 1), strip(strip)
	{
	}
	int handle_event() override
	{
		const float value = get_value();
		strip->with_module([&](Module *module) { module->fade = value; });
		return 1;
	}

private:
	ConsoleStrip *strip;
};

class VModuleFade : public GX_ISlider
{
public:
	VModuleFade(ConsoleStrip *strip, int x, int y, int w, int h, int value)
		: GX_ISlider(x, y, w, h, 200, value, 0, 100, 0xE0E0E0, 0xAFAFAF, 1, 1), strip(strip)
	{
	}
	int handle_event() override
	{
		const int value = get_value();
		// Both kinds of module share the fade field: here it holds whole numbers from 0 to 100, in
		// an audio strip -40 to 6.
		strip->with_module([&](Module *module) { module->fade = value; });
		return 1;
	}

private:
	ConsoleStrip *strip;
};

class AModulePan : public GX_Pan
{
public:
	AModulePan(ConsoleStrip *strip, int x, int y, AModule *module, int channels, const int *angles)
		: GX_Pan(x, y, 30, 150, 1.0f, channels, angles, module->pan_x, module->pan_y, module->pan),
		  strip(strip)
	{
	}
	int handle_event() override
	{
		// The module's pan array has ten places, so a control with more values is cut off there.
		const int count = std::min(get_total_values(), 10);
		std::vector<float> values(get_values(), get_values() + count);
		const int x = get_stick_x(), y = get_stick_y();
		strip->with_module([&](Module *module) {
			auto *amodule = static_cast<AModule *>(module);
			std::copy(values.begin(), values.end(), amodule->pan);
			amodule->pan_x = x;
			amodule->pan_y = y;
		});
		return 1;
	}

private:
	ConsoleStrip *strip;
};

class VModuleModeItem : public GX_PopupItem
{
public:
	VModuleModeItem(ConsoleStrip *strip, int mode)
		: GX_PopupItem(VModule::mode_to_text(mode)), strip(strip), mode(mode)
	{
	}
	int handle_event() override
	{
		GX_PopupItem::handle_event();
		strip->with_module([&](Module *module) { static_cast<VModule *>(module)->mode = mode; });
		return 1;
	}

private:
	ConsoleStrip *strip;
	int mode;
};

class VModuleMode : public GX_PopupMenu
{
public:
	VModuleMode(ConsoleStrip *strip, int x, int y, int mode)
		: GX_PopupMenu(x, y, 80, VModule::mode_to_text(mode)), strip(strip)
	{
	}
	int add_items() override
	{
		// The menu walks the modes by number, so a mode outside these two ends would not be
		// offered.
		for(int mode = TRANSFER_NORMAL; mode <= TRANSFER_DIVIDE; mode++)
			add_item(new VModuleModeItem(strip, mode));
		return 0;
	}

private:
	ConsoleStrip *strip;
};

// Clears the overload marks of the level window and of every strip.
class AModuleReset : public GX_SmallButton
{
public:
	AModuleReset(ConsoleStrip *strip, int x, int y) : GX_SmallButton(x, y, "O"), strip(strip) {}
	int handle_event() override
	{
		ConsoleWindow *window = strip->window;
		MainWindow *mwindow = window->mwindow;
		// The main window's reset takes the level window's lock before this
		// window's.
		if(mwindow && mwindow->gui)
		{
			// The handler is entered with this window's lock held, so the lock is taken again
			// before it returns.
			window->unlock_window();
			mwindow->reset_meters();
			window->lock_window();
		}
		else if(window->console->modules)
			window->console->modules->reset_meters();
		return 1;
	}

private:
	ConsoleStrip *strip;
};

// The pan control places the channels counter-clockwise from the right;
// the project's positions run clockwise from straight up.
std::vector<int> pan_angles(const int *positions, int channels)
{
	std::vector<int> angles;
	// Position 0, straight up, becomes 90; 90, to the right, becomes 0; 270 becomes 180. The + 360
	// is for positions above 450: 500 gives -50 and then 310.
	for(int i = 0; i < channels; i++) angles.push_back(((450 - positions[i]) % 360 + 360) % 360);
	return angles;
}

} // namespace

// Opens the conversion to the audio module, so that the gains it takes after a channel change rest
// on the same angles as a new strip's.
std::vector<int> console_pan_angles(const int *positions, int channels)
{
	return pan_angles(positions, channels);
}

// ----------------------------------------------------------------------------
// The slots' widgets

PluginShowToggle::PluginShowToggle(ConsoleStrip *strip, int slot, int x, int y, int value)
	: ConsoleToggle<GX_Radial>(
		  strip, x, y, value, [slot](Module *m, int v) { set_show(m, slot, v); }, 0, 2)
{
}

// The last two arguments are reconfigures and slot_kind. On passes 1 and 1, as a playback has to
// take up the change; Show passes 0 and 2, as it only opens or closes a window.
PluginOnToggle::PluginOnToggle(ConsoleStrip *strip, int slot, int x, int y, int value)
	: ConsoleToggle<GX_Radial>(
		  strip, x, y, value, [slot](Module *m, int v) { set_on(m, slot, v); }, 1, 1)
{
}

namespace {

// A change of a slot's routing that a running or armed playback takes up:
// the playback stops with this window's lock let go, the change is made
// under the lock, and the playback starts again.
void reconfigure(ConsoleStrip *strip, const std::function<void(Module *)> &change)
{
	Console *console = strip->window->console;
	console->start_reconfigure(1);
	{
		// start_reconfigure gives the lock up only while a playback is on, so it may still be held
		// here and is then not taken twice.
		GX_WindowLock lock(strip->window, GX_WindowLock::UnlessHeld{});
		strip->with_module(change);
	}
	// The block above has ended its lock by now, so the playback starts again without it; the 1
	// asks for the lock back for the handler's caller.
	console->stop_reconfigure(1);
}

// "Send" and "Receive": the flag written as IN, and the one written as OUT.
class PluginPopupFlag : public GX_PopupItem
{
public:
	PluginPopupFlag(PluginPopup *popup, const char *text, int checked, int Plugin::*flag)
		: GX_PopupItem(text, checked), popup(popup), flag(flag)
	{
	}
	int handle_event() override
	{
		ConsoleStrip *strip = popup->strip;
		const int slot = popup->slot;
		reconfigure(strip, [&](Module *module) {
			// The slot is looked up again here because it may have changed while the lock was let
			// go.
			Plugin *plugin = module->plugins[slot];
			if(!plugin) return;
			plugin->*flag = !(plugin->*flag);
			plugin->update_derived();
		});
		return 1;
	}

private:
	PluginPopup *popup;
	int Plugin::*flag;
};

class PluginPopupDetach : public GX_PopupItem
{
public:
	explicit PluginPopupDetach(PluginPopup *popup) : GX_PopupItem("Detach"), popup(popup) {}
	int handle_event() override
	{
		ConsoleStrip *strip = popup->strip;
		const int slot = popup->slot;
		// An empty slot has nothing to detach, and a running playback is
		// left alone.
		int kind = 0;
		strip->with_module([&](Module *module) {
			if(Plugin *plugin = module->plugins[slot]) kind = plugin->plugin_type;
		});
		if(!kind) return 1;
		reconfigure(strip, [&](Module *module) {
			Plugin *plugin = module->plugins[slot];
			if(!plugin || !plugin->plugin_type) return;
			plugin->detach(1);
			plugin->update(0, 0, 0, "Plugin", nullptr, nullptr);
		});
		return 1;
	}

private:
	PluginPopup *popup;
};

} // namespace

// The attach dialog for the slot, in a thread of its own that applies the
// choice itself.  The thread holds the slot's life, not the slot.
class PluginPopupAttach : public GX_PopupItem
{
public:
	explicit PluginPopupAttach(PluginPopup *popup) : GX_PopupItem("Attach..."), popup(popup) {}
	int handle_event() override
	{
		ConsoleStrip *strip = popup->strip;
		// The first use makes the dialog thread and later ones start it again. For a slot without
		// a plugin it stays null and nothing opens.
		if(!popup->dialog)
			strip->with_module([&](Module *module) {
				if(Plugin *plugin = module->plugins[popup->slot])
					popup->dialog = std::make_unique<PluginDialogThread>(
						strip->window->mwindow, plugin, nullptr, "Ostrel: Plugin");
			});
		if(popup->dialog) popup->dialog->start();
		return 1;
	}

private:
	PluginPopup *popup;
};

// window is stored beside strip so that the destructor can hand over a dialog without reading the
// strip.
PluginPopup::PluginPopup(ConsoleStrip *strip, int slot, int x, int y, const char *title, int in,
						 int out)
	: GX_PopupMenu(x, y, 100, title && title[0] ? title : "Plugin", 0, 1),
	  strip(strip),
	  slot(slot),
	  in(in),
	  out(out),
	  window(strip->window)
{
}

PluginPopup::~PluginPopup()
{
	// A dialog still open ends on its own time: its thread finds the slot
	// again when it applies the choice.
	if(dialog) window->retire_dialog(std::move(dialog));
}

// update addresses Send and Receive as items 1 and 2, so the order of these calls has to stay.
int PluginPopup::add_items()
{
	add_item(new PluginPopupAttach(this));
	add_item(new PluginPopupFlag(this, "Send", in, &Plugin::in));
	add_item(new PluginPopupFlag(this, "Receive", out, &Plugin::out));
	add_item(new PluginPopupDetach(this));
	return 0;
}

int PluginPopup::update(int in, int out, const char *title)
{
	const char *text = title && title[0] ? title : "Plugin";
	if(strcmp(get_text(), text)) GX_PopupMenu::update(text);
	this->in = in;
	this->out = out;
	// Before add_items has run there is nothing to check; the stored in and out then give the new
	// items their marks.
	if(total_items() >= 3)
	{
		if(get_item(1)->get_checked() != in) get_item(1)->set_checked(in);
		if(get_item(2)->get_checked() != out) get_item(2)->set_checked(out);
	}
	return 0;
}

// ----------------------------------------------------------------------------
// The strip

ConsoleStrip::ConsoleStrip(ConsoleWindow *window, Module *module, int number, int x, int y, int w,
						   int h, int vertical)
	: GX_SubWindow(x, y, w, h, 0xAFAFAF),
	  window(window),
	  module(module),
	  number(number),
	  vertical(vertical),
	  data_type(module->data_type)
{
}

ConsoleStrip::~ConsoleStrip() = default;

void ConsoleStrip::with_module(const std::function<void(Module *)> &use)
{
	window->with_module(number, module, use);
}

// Moves x and y to the next slot's place. Vertical strips stack the slots downwards. Otherwise
// they go in columns of two: with steps of 44 and 103, the slots lie at (106, 3), (106, 47), (209,
// 3) and (209, 47), and x ends at 312. A column has to start at y 3, or the test below would break
// it too early.
void ConsoleStrip::next_slot(int vertical, int &x, int &y)
{
	const int was = y;
	y += slot_h;
	if(vertical) return;
	// The second slot of a column: the next one starts a new column.
	if(was > 3)
	{
		x += slot_column;
		y = 3;
	}
}

void ConsoleStrip::create_slots(int x, int y)
{
	for(int slot = 0; slot < 4; slot++)
	{
		if(Plugin *plugin = module->plugins[slot]) plugin->create_objects(x, y);
		// The place moves on for an empty slot too, so the others keep theirs.
		next_slot(vertical, x, y);
	}
}

void ConsoleStrip::release_slots()
{
	for(Plugin *plugin : module->plugins)
		if(plugin) plugin->forget_widgets();
}

void ConsoleStrip::place(GX_WindowBase *widget, int x, int y, int w, int h)
{
	if(widget) widget->reposition_window(x, y, w, h);
}

void ConsoleStrip::resize_strip()
{
	// Leaves 17 pixels of the window's other side free for the scroll bar.
	const int scroll = 17;
	const int pixel = module->pixel;
	if(vertical)
		reposition_window(pixel, 0, strip_w, window->get_h() - scroll);
	else
		reposition_window(0, pixel, window->get_w() - scroll, strip_h);
}

void ConsoleStrip::show_slot(int slot, int in, int out, const char *text)
{
	if(auto *popup = static_cast<PluginPopup *>(slot_menus[slot])) popup->update(in, out, text);
}

void ConsoleStrip::refresh(Module *module)
{
	// Flags are brought to 0 or 1 before comparing, so a module value of 2 does not update a
	// toggle that is already on.
	auto follow = [](GX_Toggle *toggle, int value) {
		if(toggle && toggle->get_value() != (value ? 1 : 0)) toggle->update(value);
	};
	follow(mute, module->mute);
	if(data_type == 0)
	{
		follow(invert, static_cast<AModule *>(module)->inv);
		auto *slider = static_cast<GX_FSlider *>(fade);
		// A slider being dragged is left alone, or its handle would jump away from the pointer.
		if(slider && !slider->in_use() && slider->get_value() != module->fade)
			slider->update(module->fade);
	}
	else
	{
		auto *slider = static_cast<GX_ISlider *>(fade);
		// The fade is cut to an integer first; otherwise 50.5 would differ from the slider's 50 at
		// every refresh.
		if(slider && !slider->in_use() && slider->get_value() != static_cast<int>(module->fade))
			slider->update(static_cast<int>(module->fade));
	}
	if(title && !title->has_focus() && strcmp(title->get_text(), module->title))
		title->update(module->title);
	// The Show flags follow through the slots (set_show_derived): the
	// effects' window threads set them.
	for(int slot = 0; slot < 4; slot++)
		if(Plugin *plugin = module->plugins[slot]) follow(on_toggles[slot], plugin->on);
}

// Adds the pan stick and the mode menu, which refresh leaves alone.
void ConsoleStrip::show_settings(Module *module)
{
	refresh(module);
	if(pan && data_type == 0)
	{
		auto *amodule = static_cast<AModule *>(module);
		if(pan->get_stick_x() != amodule->pan_x || pan->get_stick_y() != amodule->pan_y)
			pan->update(amodule->pan_x, amodule->pan_y);
	}
	if(mode && data_type == 1)
	{
		const char *text = VModule::mode_to_text(static_cast<VModule *>(module)->mode);
		if(strcmp(mode->get_text(), text)) mode->update(text);
	}
}

// ----------------------------------------------------------------------------
// The audio strip

AModuleGUI::AModuleGUI(ConsoleWindow *window, AModule *module, int number, int x, int y, int w,
					   int h, int vertical)
	: ConsoleStrip(window, module, number, x, y, w, h, vertical)
{
}

int AModuleGUI::create_objects()
{
	const GX_Resources &r = gx_resources();
	add_border(r.shadow1, r.bg_color, r.light1);
	auto *amodule = static_cast<AModule *>(module);
	MainWindow *mwindow = window->mwindow;
	// Every widget is made at its place for the layout just below.
	add_subwindow(title = new AModuleTitle(this, 3, 3, module->title));
	add_subwindow(invert = new AModuleInv(this, 35, 25, amodule->inv));
	add_subwindow(inv_title = new GX_Title(55, 27, "Inv"));
	// The start has to match the one in place_widgets, so that slots and widgets agree on both
	// layouts.
	create_slots(vertical ? 3 : 106, vertical ? 45 : 3);
	const int channels = std::clamp(mwindow ? mwindow->output_channels : 2, 1, 10);
	// Without a main window there are two channels at 0 and 90, which pan_angles turns into 90 and
	// 0. The ten entries cover the clamp's upper end.
	static const int fallback[10] = { 0, 90, 180, 270, 45, 135, 225, 315, 30, 330 };
	const std::vector<int> angles =
		pan_angles(mwindow ? mwindow->channel_positions : fallback, channels);
	add_subwindow(pan = new AModulePan(this, 0, 0, amodule, channels, angles.data()));
	add_subwindow(fade_title = new GX_Title(0, 0, "Fade"));
	add_subwindow(
		fade = new AModuleFade(this, 0, 0, vertical ? 30 : 184, vertical ? 184 : 30, module->fade));
	const Preferences *p = mwindow ? mwindow->preferences : nullptr;
	add_subwindow(meter = new GX_Meter(0, 0, vertical ? 30 : 184, vertical ? 129 : 30,
									   p ? p->min_meter_db : -40,
									   p ? p->meter_format : GX_Meter::METER_DB, 150, 15));
	add_subwindow(mute = new AModuleMute(this, 0, 0, module->mute));
	add_subwindow(mute_title = new GX_Title(0, 0, "Mute"));
	add_subwindow(reset = new AModuleReset(this, 0, 0));
	place_widgets();
	return 0;
}

void AModuleGUI::place_widgets()
{
	place(title, 3, 3);
	place(invert, 35, 25);
	place(inv_title, 55, 27);
	int x = vertical ? 3 : 106, y = vertical ? 45 : 3;
	module->flip_plugins(x, y);
	if(vertical)
	{
		// y is 221 after the four slots.
		place(pan, 3, y);
		place(fade_title, 70, y - 3);
		place(fade, 70, y + 10, 30, 184);
		// With y at 221 the fade runs from 231 to 415 and the shorter meter from 286, so both end
		// at 415.
		place(meter, 5, y + 10 + 55, 30, 129);
		place(mute, 40, y + 10 + 55 + 10);
		place(mute_title, 40, y + 10 + 55 + 10 + 20);
		place(reset, 40, y + 10 + 55 + 10 + 80);
	}
	else
	{
		// x is 312 after the four slots.
		place(pan, x, 3);
		place(fade_title, x + 70, 33);
		place(fade, x + 70, 3, 184, 30);
		place(meter, x + 70, 56, 184, 30);
		place(mute, x + 70 + 32, 33);
		place(mute_title, x + 70 + 52, 35);
		place(reset, x + 70 + 150, 33);
	}
}

// resize_strip reads module->pixel and vertical, so both are set before it; place_widgets then
// lays out for the same orientation.
int AModuleGUI::flip_vertical(int pixel)
{
	module->pixel = pixel;
	vertical = window->console->vertical;
	resize_strip();
	place_widgets();
	return 0;
}

// ----------------------------------------------------------------------------
// The video strip

VModuleGUI::VModuleGUI(ConsoleWindow *window, VModule *module, int number, int x, int y, int w,
					   int h, int vertical)
	: ConsoleStrip(window, module, number, x, y, w, h, vertical)
{
}

int VModuleGUI::create_objects()
{
	const GX_Resources &r = gx_resources();
	add_border(r.shadow1, r.bg_color, r.light1);
	auto *vmodule = static_cast<VModule *>(module);
	add_subwindow(title = new VModuleTitle(this, 3, 3, module->title));
	// The video strip has no invert row, so its slots start at 25 where the audio strip's start at
	// 45.
	create_slots(vertical ? 3 : 106, vertical ? 25 : 3);
	add_subwindow(mode = new VModuleMode(this, 0, 0, vmodule->mode));
	add_subwindow(mode_title = new GX_Title(0, 0, "Mode"));
	add_subwindow(fade_title = new GX_Title(0, 0, "Fade"));
	add_subwindow(fade = new VModuleFade(this, 0, 0, vertical ? 30 : 184, vertical ? 184 : 30,
										 static_cast<int>(module->fade)));
	add_subwindow(mute = new VModuleMute(this, 0, 0, module->mute));
	add_subwindow(mute_title = new GX_Title(0, 0, "Mute"));
	place_widgets();
	return 0;
}

void VModuleGUI::place_widgets()
{
	place(title, 3, 3);
	int x = vertical ? 3 : 106, y = vertical ? 25 : 3;
	module->flip_plugins(x, y);
	if(vertical)
	{
		// y is 201 after the four slots.
		place(mode, 3, y);
		place(mode_title, 3, y + 25);
		place(fade_title, 70, y + 22);
		// With y at 201 the fade runs from 236 to 420, and the mute box sits beside it at 300.
		place(fade, 70, y + 22 + 13, 30, 184);
		place(mute, 40, y + 22 + 13 + 65);
		place(mute_title, 40, y + 22 + 13 + 65 + 20);
	}
	else
	{
		// x is 312 after the four slots.
		place(fade_title, x + 70, 33);
		place(fade, x + 70, 3, 184, 30);
		place(mute, x + 70 + 32, 33);
		place(mute_title, x + 70 + 52, 35);
		place(mode, x + 70 + 32, 58);
		place(mode_title, x + 70, 63);
	}
}

// The new orientation is read from the console, whose vertical must be set before its
// flip_vertical is called.
int VModuleGUI::flip_vertical(int pixel)
{
	module->pixel = pixel;
	vertical = window->console->vertical;
	resize_strip();
	place_widgets();
	return 0;
}
