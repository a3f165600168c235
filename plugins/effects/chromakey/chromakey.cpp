// "Chroma key": pixels whose colour lies within a threshold of the key
// colour get alpha 0; colour bytes are always copied unchanged.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/filehtal.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class BluescreenMain;

// A slider of one float setting.
class BlueSlider : public GX_FSlider
{
public:
	BlueSlider(BluescreenMain *plugin, float *output, int x, int y, float min, float max);
	int handle_event() override;
	BluescreenMain *plugin;
	float *output;
};

class BlueWindow : public PluginClientWindow
{
public:
	explicit BlueWindow(BluescreenMain *plugin);
	int create_objects() override;
	void update();
	BluescreenMain *plugin;
	BlueSlider *sliders[5] = { nullptr, nullptr, nullptr, nullptr, nullptr };
};

class BluescreenMain : public PluginVClient
{
public:
	static constexpr const char *TAGS[8] = { "HUE",   "SATURATION", "VALUE",     "RED",
											 "GREEN", "BLUE",       "THRESHOLD", "FEATHER" };

	BluescreenMain(int argc, char *argv[]) : PluginVClient(argc, argv) {}
	~BluescreenMain() override { delete thread; }

	const char *plugin_title() override { return "Chroma key"; }
	int is_realtime() override { return 1; }
	int is_multichannel() override { return 0; }
	int start_realtime() override
	{
		engines = std::make_unique<BandEngines>(smp);
		return 0;
	}
	int stop_realtime() override
	{
		engines.reset();
		return 0;
	}

	float *fields[8] = { &hue, &saturation, &value, &red, &green, &blue, &threshold, &feather };

	int set_string() override
	{
		if(BlueWindow *window = thread ? thread->lock_window() : nullptr)
		{
			window->set_title(gui_string);
			thread->unlock_window();
		}
		return 0;
	}

	int show_gui() override
	{
		load_defaults();
		thread = new PluginClientThread<BlueWindow, BluescreenMain>(this);
		thread->show();
		return 0;
	}

	int hide_gui() override
	{
		save_defaults();
		delete thread;
		thread = nullptr;
		return 0;
	}

	int save_data(char *text) override
	{
		FileHTAL output;
		for(int i = 0; i < 8; i++)
		{
			output.tag.set_title(TAGS[i]);
			output.tag.set_property("VALUE", *fields[i]);
			output.append_tag();
		}
		effect_settings_text(output, text, "BluescreenMain");
		return 0;
	}

	int read_data(char *text) override
	{
		effect_read_settings(text, [this](const HTALTag &tag) {
			for(int i = 0; i < 8; i++)
				if(tag.title_is(TAGS[i])) *fields[i] = tag.get_property("VALUE", *fields[i]);
		});
		// The key's hue lives in [0, 360), like every hue.
		hue = HSVConverter::wrap_hue(hue);
		if(BlueWindow *window = thread ? thread->lock_window() : nullptr)
		{
			window->update();
			thread->unlock_window();
		}
		return 0;
	}

	int load_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "bluescreen");
		for(int i : { 0, 1, 2, 6, 7 }) *fields[i] = defaults->get(TAGS[i], 0.0f);
		hue = HSVConverter::wrap_hue(hue);
		return 0;
	}

	int save_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "bluescreen");
		for(int i : { 0, 1, 2, 6, 7 }) defaults->update(TAGS[i], *fields[i]);
		return defaults->save();
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		float r, g, b;
		HSVConverter::hsv_to_rgb(r, g, b, hue, saturation, value);
		float key[3] = { r, g, b };
		float d = threshold * 0.5f;
		int low[3], high[3];
		for(int c = 0; c < 3; c++)
		{
			int level = (int)(key[c] * 255);
			low[c] = std::max(0, (int)(level - d));
			high[c] = std::min(255, (int)(level + d + 0.5f));
		}
		if(!engines) engines = std::make_unique<BandEngines>(smp);
		for(int64_t k = 0; k < size; k++)
			engines->run(input[k]->get_h(), [&](int first, int end) {
				int w = input[k]->get_w();
				for(int row = first; row < end; row++)
				{
					const unsigned char *src = input[k]->get_rows()[row];
					unsigned char *dst = output[k]->get_rows()[row];
					for(int x = 0; x < w; x++, src += 4, dst += 4)
					{
						bool keyed = src[0] >= low[0] && src[0] <= high[0] && src[1] >= low[1] &&
									 src[1] <= high[1] && src[2] >= low[2] && src[2] <= high[2];
						unsigned char alpha = keyed ? 0 : src[3];
						dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = alpha;
					}
				}
			});
		return 0;
	}

	float hue = 0, saturation = 0, value = 0, red = 0, green = 0, blue = 0, threshold = 0,
		  feather = 0;
	PluginClientThread<BlueWindow, BluescreenMain> *thread = nullptr;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
};

BlueSlider::BlueSlider(BluescreenMain *plugin, float *output, int x, int y, float min, float max)
	: GX_FSlider(x, y, 150, 25, 150, *output, min, max), plugin(plugin), output(output)
{
}

int BlueSlider::handle_event()
{
	*output = get_value();
	plugin->send_configure_change();
	return 1;
}

BlueWindow::BlueWindow(BluescreenMain *plugin)
	: PluginClientWindow(plugin, 420, 290, 420, 290), plugin(plugin)
{
}

int BlueWindow::create_objects()
{
	struct Control
	{
		const char *caption;
		float *field;
		int x, y;
		float min, max;
	} controls[5] = {
		// Hues stop below 360, which is red again.
		{ "Hue", &plugin->hue, 250, 10, 0, 359 },
		{ "Saturation", &plugin->saturation, 250, 55, 0, 1 },
		{ "Value", &plugin->value, 250, 100, 0, 1 },
		{ "Threshold", &plugin->threshold, 10, 190, 0, 255 },
		{ "Feather", &plugin->feather, 10, 235, 0, 255 },
	};
	for(int i = 0; i < 5; i++)
	{
		add_tool(new GX_Title(controls[i].x, controls[i].y, controls[i].caption));
		add_tool(sliders[i] = new BlueSlider(plugin, controls[i].field, controls[i].x,
											 controls[i].y + 15, controls[i].min, controls[i].max));
	}
	return 0;
}

void BlueWindow::update()
{
	float *fields[5] = { &plugin->hue, &plugin->saturation, &plugin->value, &plugin->threshold,
						 &plugin->feather };
	for(int i = 0; i < 5; i++) sliders[i]->update(*fields[i]);
}

int main(int argc, char *argv[])
{
	BluescreenMain *plugin = new BluescreenMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
