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
#include "render/playbackengine.h"
#include "render/vmodule.h"
#include "gxkit/button.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/popupmenu.h"
#include "gxkit/slider.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// What a toggle of the strip switches in its module.
using Setter = std::function<void(Module *, int value)>;

// A mute, invert, Show or On toggle.  A click sets the module's flag and
// starts a drag that paints the same value into every console toggle the
// pointer passes; On toggles make the drag's end restart a running
// playback.  Shift on a slot's toggle keeps it alone switched on.
class StripToggle : public GX_CheckBox
{
public:
	StripToggle(ConsoleStrip *strip, int x, int y, int value, const char *caption, Setter set,
				int reconfigures, int slot_kind = 0)
		: GX_CheckBox(x, y, value, caption),
		  strip(strip),
		  set(std::move(set)),
		  reconfigures(reconfigures),
		  slot_kind(slot_kind)
	{
	}
	int handle_event() override
	{
		Console *console = strip->window->console;
		int value = get_value();
		if(slot_kind && shift_down())
			value = solo();
		else
			apply(value);
		console->button_down = 1;
		console->new_status = value;
		if(reconfigures) console->reconfigure_trigger = 1;
		return 1;
	}
	int cursor_motion() override
	{
		Console *console = strip->window->console;
		if(console->button_down && cursor_inside() && get_value() != console->new_status)
		{
			update(console->new_status);
			apply(console->new_status);
			if(reconfigures) console->reconfigure_trigger = 1;
		}
		return GX_CheckBox::cursor_motion();
	}

private:
	void apply(int value)
	{
		strip->window->with_module(strip->number, strip->module,
								   [&](Module *module) { set(module, value); });
	}
	// slot_kind 1 works on the On flags, 2 on the Show flags of every slot.
	int solo()
	{
		int result = 0;
		strip->window->with_module(strip->number, strip->module, [&](Module *module) {
			Modules *modules = module->modules;
			const int on = slot_kind == 1, show = slot_kind == 2;
			const int selected = modules->toggles_selected(on, show, 0);
			// The value before the click, which the toolkit already flipped.
			const int was = !get_value();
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
		update(result);
		return result;
	}

	ConsoleStrip *strip;
	Setter set;
	int reconfigures;
	int slot_kind;
};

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
		strip->window->with_module(strip->number, strip->module, [&](Module *module) {
			module->set_title(text.c_str());
			if(Patch *patch = module->get_patch_of()) patch->set_title(text.c_str());
		});
		return 0;
	}

private:
	ConsoleStrip *strip;
};

class StripFade : public GX_FSlider
{
public:
	StripFade(ConsoleStrip *strip, int x, int y, int w, int h, float value, float min, float max)
		: GX_FSlider(x, y, w, h, 0, value, min, max, 1, 1), strip(strip)
	{
	}
	int handle_event() override
	{
		const float value = get_value();
		strip->window->with_module(strip->number, strip->module,
								   [&](Module *module) { module->fade = value; });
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
	for(int i = 0; i < channels; i++) angles.push_back(((450 - positions[i]) % 360 + 360) % 360);
	return angles;
}

class StripPan : public GX_Pan
{
public:
	StripPan(ConsoleStrip *strip, int x, int y, AModule *module, int channels, const int *positions)
		: GX_Pan(x, y, 50, 50, 1.0f, channels, pan_angles(positions, channels).data(),
				 module->pan_x, module->pan_y, module->pan),
		  strip(strip)
	{
	}
	int handle_event() override
	{
		const int count = std::min(get_total_values(), 10);
		std::vector<float> values(get_values(), get_values() + count);
		const int x = get_stick_x(), y = get_stick_y();
		strip->window->with_module(strip->number, strip->module, [&](Module *module) {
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

class ModeItem : public GX_PopupItem
{
public:
	ModeItem(ConsoleStrip *strip, int mode)
		: GX_PopupItem(VModule::mode_to_text(mode)), strip(strip), mode(mode)
	{
	}
	int handle_event() override
	{
		GX_PopupItem::handle_event();
		strip->window->with_module(strip->number, strip->module, [&](Module *module) {
			static_cast<VModule *>(module)->mode = mode;
		});
		return 1;
	}

private:
	ConsoleStrip *strip;
	int mode;
};

class ModeMenu : public GX_PopupMenu
{
public:
	ModeMenu(ConsoleStrip *strip, int x, int y, int mode)
		: GX_PopupMenu(x, y, 90, VModule::mode_to_text(mode)), strip(strip)
	{
	}
	int add_items() override
	{
		for(int mode = TRANSFER_NORMAL; mode <= TRANSFER_DIVIDE; mode++)
			add_item(new ModeItem(strip, mode));
		return 0;
	}

private:
	ConsoleStrip *strip;
};

// Stops a running playback for a change of the routing and starts it again
// from its place after; the console window's lock is let go meanwhile, as
// the pass's threads take it.
void reconfigure(ConsoleStrip *strip, const std::function<void()> &change)
{
	MainWindow *mwindow = strip->window->mwindow;
	PlaybackEngine *engine = mwindow ? mwindow->playback_engine : nullptr;
	const bool playing = engine && engine->state == PlaybackEngine::PLAYING;
	if(playing)
	{
		strip->window->unlock_window();
		engine->start_reconfigure();
		strip->window->lock_window();
	}
	change();
	if(playing)
	{
		strip->window->unlock_window();
		engine->stop_reconfigure();
		strip->window->lock_window();
	}
}

// "Send", "Receive" and "Detach" of a slot's menu.
class SlotItem : public GX_PopupItem
{
public:
	enum Kind
	{
		ATTACH,
		SEND,
		RECEIVE,
		DETACH
	};
	SlotItem(ConsoleStrip *strip, int slot, Kind kind, const char *text, int checked)
		: GX_PopupItem(text, checked), strip(strip), slot(slot), kind(kind)
	{
	}
	int handle_event() override
	{
		if(kind == ATTACH) return attach();
		int in = 0, out = 0;
		std::string title;
		reconfigure(strip, [&] {
			strip->window->with_module(strip->number, strip->module, [&](Module *module) {
				Plugin *plugin = module->plugins[slot];
				if(!plugin) return;
				if(kind == SEND) plugin->in = !plugin->in;
				if(kind == RECEIVE) plugin->out = !plugin->out;
				// An empty slot has nothing to detach.
				if(kind == DETACH && plugin->plugin_type != 0)
				{
					plugin->detach(1);
					plugin->update(0, 0, 0, "Plugin", nullptr, nullptr);
				}
				in = plugin->in;
				out = plugin->out;
				title = plugin->title;
			});
		});
		if(!title.empty()) strip->show_slot(slot, in, out, title.c_str());
		return 1;
	}

private:
	// The attach dialog for the slot, in a thread of its own that applies
	// the choice itself.  The thread keeps the slot by module and number.
	int attach()
	{
		if(!dialog)
			strip->window->with_module(strip->number, strip->module, [&](Module *module) {
				if(Plugin *plugin = module->plugins[slot])
					dialog = std::make_unique<PluginDialogThread>(strip->window->mwindow, plugin,
																  nullptr, "Ostrel: Plugin");
			});
		if(dialog) dialog->start();
		return 1;
	}

	ConsoleStrip *strip;
	int slot;
	Kind kind;
	std::unique_ptr<PluginDialogThread> dialog;
};

class SlotMenu : public GX_PopupMenu
{
public:
	SlotMenu(ConsoleStrip *strip, int slot, int x, int y, int w, const char *title, int in, int out)
		: GX_PopupMenu(x, y, w, title, 0, 1), strip(strip), slot(slot), in(in), out(out)
	{
	}
	int add_items() override
	{
		add_item(new SlotItem(strip, slot, SlotItem::ATTACH, "Attach...", 0));
		add_item(new SlotItem(strip, slot, SlotItem::SEND, "Send", in));
		add_item(new SlotItem(strip, slot, SlotItem::RECEIVE, "Receive", out));
		add_item(new SlotItem(strip, slot, SlotItem::DETACH, "Detach", 0));
		return 0;
	}

private:
	ConsoleStrip *strip;
	int slot, in, out;
};

void set_show(Module *module, int slot, int value)
{
	Plugin *plugin = module->plugins[slot];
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

// Clears the overload marks of the level window and of every strip.
class MeterReset : public GX_SmallButton
{
public:
	MeterReset(ConsoleStrip *strip, int x, int y) : GX_SmallButton(x, y, "O"), strip(strip) {}
	int handle_event() override
	{
		ConsoleWindow *window = strip->window;
		MainWindow *mwindow = window->mwindow;
		// The main window's reset takes the level window's lock before this
		// window's.
		if(mwindow && mwindow->gui)
		{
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

} // namespace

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

int ConsoleStrip::create_objects()
{
	const GX_Resources &r = gx_resources();
	add_border(r.shadow1, r.bg_color, r.light1);
	// Side by side the parts stack down the strip; one under the other
	// they run along it.
	struct Place
	{
		int x, y;
	};
	const Place title_at = vertical ? Place{ 3, 3 } : Place{ 3, 3 };
	const Place mute_at = vertical ? Place{ 3, 28 } : Place{ 3, 28 };
	const Place invert_at = vertical ? Place{ 55, 28 } : Place{ 3, 50 };
	const Place extra_at = vertical ? Place{ 28, 235 } : Place{ 110, 3 };
	add_subwindow(title = new StripTitle(this, title_at.x, title_at.y, module->title));
	add_subwindow(mute = new StripToggle(
					  this, mute_at.x, mute_at.y, module->mute, "Mute",
					  [](Module *m, int v) { m->set_mute(v); }, 0));
	if(data_type == 0)
	{
		auto *amodule = static_cast<AModule *>(module);
		add_subwindow(invert = new StripToggle(
						  this, invert_at.x, invert_at.y, amodule->inv, "Inv",
						  [](Module *m, int v) { static_cast<AModule *>(m)->inv = v; }, 0));
		MainWindow *mwindow = window->mwindow;
		const int channels = std::clamp(mwindow ? mwindow->output_channels : 2, 1, 10);
		static const int fallback[10] = { 270, 90, 0, 180, 45, 135, 225, 315, 30, 330 };
		add_subwindow(pan = new StripPan(this, extra_at.x, extra_at.y, amodule, channels,
										 mwindow ? mwindow->channel_positions : fallback));
	}
	else
		add_subwindow(mode = new ModeMenu(this, extra_at.x, extra_at.y,
										  static_cast<VModule *>(module)->mode));
	const float min = data_type == 0 ? -40 : 0, max = data_type == 0 ? 6 : 100;
	if(vertical)
		add_subwindow(fade =
						  new StripFade(this, 35, 290, 30, get_h() - 300, module->fade, min, max));
	else
		add_subwindow(fade = new StripFade(this, 170, 3, 150, 30, module->fade, min, max));
	if(data_type == 0)
	{
		// Beside the fade slider when the strips stand side by side, under
		// it when they lie one under the other.
		const Preferences *p = window->mwindow ? window->mwindow->preferences : nullptr;
		const int format = p ? p->meter_format : GX_Meter::METER_DB;
		const float min_db = p ? p->min_meter_db : -40;
		if(vertical)
		{
			add_subwindow(meter =
							  new GX_Meter(72, 290, 25, get_h() - 330, min_db, format, 150, 15));
			add_subwindow(reset = new MeterReset(this, 70, get_h() - 32));
		}
		else
		{
			add_subwindow(meter = new GX_Meter(170, 45, 125, 25, min_db, format, 150, 15));
			add_subwindow(reset = new MeterReset(this, 300, 46));
		}
	}
	for(int slot = 0; slot < 4; slot++)
	{
		Plugin *plugin = module->plugins[slot];
		const Place at = vertical ? Place{ 3, 52 + 45 * slot } : Place{ 330 + 60 * slot, 3 };
		add_subwindow(slot_menus[slot] =
						  new SlotMenu(this, slot, at.x, at.y - 2, vertical ? 100 : 58,
									   plugin ? plugin->title : "Plugin", plugin ? plugin->in : 0,
									   plugin ? plugin->out : 0));
		add_subwindow(show_toggles[slot] = new StripToggle(
						  this, at.x, at.y + 14, plugin ? plugin->show : 0, "Show",
						  [slot](Module *m, int v) { set_show(m, slot, v); }, 0, 2));
		add_subwindow(on_toggles[slot] = new StripToggle(
						  this, vertical ? at.x + 52 : at.x, vertical ? at.y + 14 : at.y + 34,
						  plugin ? plugin->on : 0, "On",
						  [slot](Module *m, int v) { set_on(m, slot, v); }, 1, 1));
	}
	return 0;
}

void ConsoleStrip::show_slot(int slot, int in, int out, const char *text)
{
	GX_PopupMenu *menu = slot_menus[slot];
	if(!menu) return;
	if(strcmp(menu->get_text(), text)) menu->update(text);
	if(menu->total_items() >= 3)
	{
		if(menu->get_item(1)->get_checked() != in) menu->get_item(1)->set_checked(in);
		if(menu->get_item(2)->get_checked() != out) menu->get_item(2)->set_checked(out);
	}
}

void ConsoleStrip::refresh(Module *module)
{
	auto follow = [](GX_Toggle *toggle, int value) {
		if(toggle && toggle->get_value() != (value ? 1 : 0)) toggle->update(value);
	};
	follow(mute, module->mute);
	if(data_type == 0) follow(invert, static_cast<AModule *>(module)->inv);
	if(fade && !fade->in_use() && fade->get_value() != module->fade) fade->update(module->fade);
	if(title && !title->has_focus() && strcmp(title->get_text(), module->title))
		title->update(module->title);
	for(int slot = 0; slot < 4; slot++)
	{
		Plugin *plugin = module->plugins[slot];
		if(!plugin) continue;
		follow(show_toggles[slot], plugin->show);
		follow(on_toggles[slot], plugin->on);
		show_slot(slot, plugin->in, plugin->out, plugin->title);
	}
}
