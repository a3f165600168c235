/*
 * Keeps three integer settings, and the choice of the one that automation moves, in step between
 * the window, the settings text, the rc file and the picture processing. Widget events store into
 * the plug-in and announce the change, while settings that arrive as text are stored first and
 * then shown in the window. Processing takes a copy of the settings for each fragment, applies
 * automation to that copy alone, and passes it to the derived effect's prepare and then, frame by
 * frame, to process_rows in bands of rows.
 */
#include "plugins/client/threeparameffect.h"

#include <algorithm>
#include <string>

#include "core/filehtal.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/vframe.h"

class ThreeParamSlider : public GX_ISlider
{
public:
	ThreeParamSlider(ThreeParamEffect *plugin, int number, int x, int y)
		: GX_ISlider(x, y, 190, 25, 190, plugin->values[number], plugin->info.min[number],
					 plugin->info.max[number], 1),
		  plugin(plugin),
		  number(number)
	{
	}

	int handle_event() override
	{
		plugin->values[number] = get_value();
		plugin->send_configure_change();
		return 1;
	}

	ThreeParamEffect *plugin;
	int number;
};

class ThreeParamAutomated : public GX_CheckBox
{
public:
	ThreeParamAutomated(ThreeParamEffect *plugin, ThreeParamWindow *window, int number, int x,
						int y)
		: GX_CheckBox(x, y, plugin->automated_function == number, "Automate"),
		  plugin(plugin),
		  window(window),
		  number(number)
	{
	}

	int handle_event() override
	{
		// A click never leaves all three off.
		window->select_automated(number);
		plugin->automated_function = number;
		plugin->send_configure_change();
		return 1;
	}

	ThreeParamEffect *plugin;
	ThreeParamWindow *window;
	int number;
};

ThreeParamEffect::ThreeParamEffect(int argc, char *argv[], const ThreeParamInfo &info)
	: PluginWindowHost(argc, argv), info(info)
{
}

// Ends the window while the settings and defaults it works on still exist; the base destructors
// run only after these members are gone.
ThreeParamEffect::~ThreeParamEffect() { end_gui(); }

int ThreeParamEffect::start_realtime()
{
	engines = std::make_unique<BandEngines>(smp);
	return 0;
}

int ThreeParamEffect::stop_realtime()
{
	engines.reset();
	return 0;
}

int ThreeParamEffect::save_data(char *text)
{
	int saved[3], function;
	// The copy is taken in one step, so the text can't mix old and new settings while it is put
	// together below.
	with_settings([&] {
		std::copy(values, values + 3, saved);
		function = automated_function;
	});
	FileHTAL output;
	for(int i = 0; i < 3; i++)
	{
		output.tag.set_title(info.tags[i]);
		output.tag.set_property("VALUE", (int32_t)saved[i]);
		output.append_tag();
		output.tag.set_title((std::string("/") + info.tags[i]).c_str());
		output.append_tag();
	}
	output.tag.set_title("AUTOMATED");
	output.tag.set_property("FUNCTION", (int32_t)function);
	output.append_tag();
	output.tag.set_title("/AUTOMATED");
	output.append_tag();
	effect_settings_text(output, text, "ThreeParamEffect");
	return 0;
}

int ThreeParamEffect::read_data(char *text)
{
	with_settings([&] {
		effect_read_settings(text, [this](const HTALTag &tag) {
			// The current value is the fallback, so a missing tag or property leaves that setting
			// as it was.
			for(int i = 0; i < 3; i++)
				if(tag.title_is(info.tags[i]))
					values[i] = tag.get_property("VALUE", (int32_t)values[i]);
			if(tag.title_is("AUTOMATED"))
				automated_function = tag.get_property("FUNCTION", (int32_t)automated_function);
		});
	});
	// Comes after the whole text is read, so the window shows the complete new set.
	with_window([&](ThreeParamWindow *window) { window->update(); });
	return 0;
}

int ThreeParamEffect::load_defaults()
{
	return with_settings([&] {
		// Whichever of load and save runs first opens the defaults, and the other then uses the
		// same object.
		if(!defaults) defaults = effect_defaults(this, info.rc_name);
		for(int i = 0; i < 3; i++) values[i] = defaults->get(info.rc_keys[i], 0);
		automated_function = defaults->get("AUTOMATION", automated_function);
		return 0;
	});
}

int ThreeParamEffect::save_defaults()
{
	return with_settings([&] {
		if(!defaults) defaults = effect_defaults(this, info.rc_name);
		for(int i = 0; i < 3; i++) defaults->update(info.rc_keys[i], values[i]);
		defaults->update("AUTOMATION", automated_function);
		return defaults->save();
	});
}

int ThreeParamEffect::process_realtime(int64_t size, VFrame **input, VFrame **output)
{
	// One whole set of settings for the fragment, as the window's thread
	// may change them meanwhile.
	int settings[3], function;
	with_settings([&] {
		std::copy(values, values + 3, settings);
		function = automated_function;
	});
	if(automation_used())
	{
		// The number may come from settings text or the rc file, where nothing limits it;
		// unclamped, it could index past the array.
		int fn = std::clamp(function, 0, 2);
		// A setting of 10 with scale 100 and an automation value of 0.5 becomes 10 + 50 = 60, and
		// is then held to its range. The cast drops the fraction towards zero. The stored settings
		// don't change, so the shift doesn't add up from fragment to fragment.
		settings[fn] += (int)(get_automation_value(0) * info.automation_scale[fn]);
		for(int i = 0; i < 3; i++) settings[i] = std::clamp(settings[i], info.min[i], info.max[i]);
	}
	prepare(settings);
	// Covers a fragment that comes without start_realtime, or after stop_realtime has dropped the
	// engines.
	if(!engines) engines = std::make_unique<BandEngines>(smp);
	for(int64_t k = 0; k < size; k++)
		engines->run(input[k]->get_h(), [&](int first, int end) {
			process_rows(input[k], output[k], first, end, settings);
		});
	return 0;
}

ThreeParamWindow::ThreeParamWindow(ThreeParamEffect *plugin)
	: PluginClientWindow(plugin, 210, 170, 200, 170), plugin(plugin)
{
}

int ThreeParamWindow::create_objects()
{
	for(int i = 0; i < 3; i++)
	{
		// The three groups start at 10, 65 and 120, with each slider 20 below its caption.
		int top = 10 + i * 55;
		add_tool(new GX_Title(10, top, plugin->info.captions[i]));
		add_tool(automated[i] = new ThreeParamAutomated(plugin, this, i, 90, top));
		add_tool(sliders[i] = new ThreeParamSlider(plugin, i, 10, top + 20));
	}
	return 0;
}

int ThreeParamWindow::close_event()
{
	// The rc file is written on closing; moving a slider only tells the host.
	plugin->save_defaults();
	return PluginClientWindow::close_event();
}

void ThreeParamWindow::update()
{
	// The widget pointers are null until create_objects has run, so it must come before any
	// update.
	for(int i = 0; i < 3; i++) sliders[i]->update(plugin->values[i]);
	select_automated(plugin->automated_function);
}

void ThreeParamWindow::select_automated(int number)
{
	// A number outside 0 to 2 switches all three boxes off, although process_realtime would clamp
	// it to 0 or 2.
	for(int i = 0; i < 3; i++) automated[i]->update(i == number);
}
