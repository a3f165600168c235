// "YUV": every pixel to Y, U and V through integer tables, each component
// scaled by a percentage, and back to RGB.  Automation drives one of the
// three percentages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class YUVMain;
class YUVWindow;

class YUVSlider : public GX_ISlider
{
public:
	YUVSlider(YUVMain *plugin, int *output, int x, int y);
	int handle_event() override;
	YUVMain *plugin;
	int *output;
};

class AutomatedFn : public GX_CheckBox
{
public:
	AutomatedFn(YUVMain *plugin, YUVWindow *window, int x, int y, int number);
	int handle_event() override;
	YUVMain *plugin;
	YUVWindow *window;
	int number;
};

class YUVWindow : public PluginClientWindow
{
public:
	explicit YUVWindow(YUVMain *plugin);
	int create_objects() override;
	int close_event() override;
	void update();

	YUVMain *plugin;
	YUVSlider *sliders[3] = { nullptr, nullptr, nullptr };
	AutomatedFn *automated[3] = { nullptr, nullptr, nullptr };
};

class YUVMain : public PluginVClient
{
public:
	YUVMain(int argc, char *argv[]) : PluginVClient(argc, argv) {}
	~YUVMain() override { delete thread; }

	const char *plugin_title() override { return "YUV"; }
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

	int set_string() override
	{
		if(YUVWindow *window = thread ? thread->lock_window() : nullptr)
		{
			window->set_title(gui_string);
			thread->unlock_window();
		}
		return 0;
	}

	int show_gui() override
	{
		load_defaults();
		thread = new PluginClientThread<YUVWindow, YUVMain>(this);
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
		const char *tags[3] = { "Y", "U", "V" };
		int values[3] = { y, u, v };
		for(int i = 0; i < 3; i++)
		{
			output.tag.set_title(tags[i]);
			output.tag.set_property("VALUE", (int32_t)values[i]);
			output.append_tag();
			output.tag.set_title((std::string("/") + tags[i]).c_str());
			output.append_tag();
		}
		output.tag.set_title("AUTOMATED");
		output.tag.set_property("FUNCTION", (int32_t)automated_function);
		output.append_tag();
		output.tag.set_title("/AUTOMATED");
		output.append_tag();
		effect_settings_text(output, text, "YUVMain");
		return 0;
	}

	int read_data(char *text) override
	{
		effect_read_settings(text, [this](const HTALTag &tag) {
			if(tag.title_is("Y"))
				y = tag.get_property("VALUE", (int32_t)y);
			else if(tag.title_is("U"))
				u = tag.get_property("VALUE", (int32_t)u);
			else if(tag.title_is("V"))
				v = tag.get_property("VALUE", (int32_t)v);
			else if(tag.title_is("AUTOMATED"))
				automated_function = tag.get_property("FUNCTION", (int32_t)automated_function);
		});
		if(YUVWindow *window = thread ? thread->lock_window() : nullptr)
		{
			window->update();
			thread->unlock_window();
		}
		return 0;
	}

	int load_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "yuv");
		y = defaults->get("Y", 0);
		u = defaults->get("U", 0);
		v = defaults->get("V", 0);
		automated_function = defaults->get("AUTOMATION", automated_function);
		return 0;
	}

	int save_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "yuv");
		defaults->update("Y", y);
		defaults->update("U", u);
		defaults->update("V", v);
		defaults->update("AUTOMATION", automated_function);
		return defaults->save();
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		int values[3] = { y, u, v };
		if(automation_used())
		{
			int fn = std::clamp(automated_function, 0, 2);
			values[fn] += (int)(get_automation_value(0) * 100);
			for(int &value : values) value = std::clamp(value, -100, 100);
		}
		int factor[3];
		for(int i = 0; i < 3; i++) factor[i] = (int)((values[i] + 100) / 100.0 * 256);
		if(!engines) engines = std::make_unique<BandEngines>(smp);
		for(int64_t k = 0; k < size; k++)
			engines->run(input[k]->get_h(), [&](int first, int end) {
				process_rows(input[k], output[k], first, end, factor);
			});
		return 0;
	}

	void process_rows(VFrame *in, VFrame *out, int first, int end, const int *factor)
	{
		const YUVTables &t = tables;
		int w = in->get_w();
		for(int row = first; row < end; row++)
		{
			const unsigned char *src = in->get_rows()[row];
			unsigned char *dst = out->get_rows()[row];
			for(int x = 0; x < w; x++, src += 4, dst += 4)
			{
				int r = src[0], g = src[1], b = src[2];
				// Sums in 1/256 and products of two 1/256 factors are
				// rounded, not floored, so that 0/0/0 is an identity.
				int Y = (t.r_to_y[r] + t.g_to_y[g] + t.b_to_y[b] + 128) >> 8;
				int U = (t.r_to_u[r] + t.g_to_u[g] + t.b_to_u[b] + 128) >> 8;
				int V = (t.r_to_v[r] + t.g_to_v[g] + t.b_to_v[b] + 128) >> 8;
				Y = std::clamp((Y * factor[0] + 128) >> 8, 0, 255);
				U = std::clamp((U * factor[1] + 128) >> 8, -127, 127);
				V = std::clamp((V * factor[2] + 128) >> 8, -127, 127);
				int base = (Y << 8) + 128;
				dst[0] = (unsigned char)std::clamp((base + t.v_to_r[V]) >> 8, 0, 255);
				dst[1] = (unsigned char)std::clamp((base + t.u_to_g[U] + t.v_to_g[V]) >> 8, 0, 255);
				dst[2] = (unsigned char)std::clamp((base + t.u_to_b[U]) >> 8, 0, 255);
				dst[3] = src[3];
			}
		}
	}

	int y = 0, u = 0, v = 0;
	int automated_function = 0;
	PluginClientThread<YUVWindow, YUVMain> *thread = nullptr;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
	YUVTables tables;
};

YUVSlider::YUVSlider(YUVMain *plugin, int *output, int x, int y)
	: GX_ISlider(x, y, 190, 25, 190, *output, -100, 100, 1), plugin(plugin), output(output)
{
}

int YUVSlider::handle_event()
{
	*output = get_value();
	plugin->send_configure_change();
	return 1;
}

AutomatedFn::AutomatedFn(YUVMain *plugin, YUVWindow *window, int x, int y, int number)
	: GX_CheckBox(x, y, plugin->automated_function == number, "Automate"),
	  plugin(plugin),
	  window(window),
	  number(number)
{
}

int AutomatedFn::handle_event()
{
	plugin->automated_function = number;
	for(int i = 0; i < 3; i++) window->automated[i]->update(i == number);
	plugin->send_configure_change();
	return 1;
}

YUVWindow::YUVWindow(YUVMain *plugin)
	: PluginClientWindow(plugin, 210, 170, 200, 170), plugin(plugin)
{
}

int YUVWindow::create_objects()
{
	const char *names[3] = { "Y:", "U:", "V:" };
	int *values[3] = { &plugin->y, &plugin->u, &plugin->v };
	for(int i = 0; i < 3; i++)
	{
		int top = 10 + i * 55;
		add_tool(new GX_Title(10, top, names[i]));
		add_tool(automated[i] = new AutomatedFn(plugin, this, 90, top, i));
		add_tool(sliders[i] = new YUVSlider(plugin, values[i], 10, top + 20));
	}
	return 0;
}

int YUVWindow::close_event()
{
	plugin->save_defaults();
	return PluginClientWindow::close_event();
}

void YUVWindow::update()
{
	int values[3] = { plugin->y, plugin->u, plugin->v };
	for(int i = 0; i < 3; i++)
	{
		sliders[i]->update(values[i]);
		automated[i]->update(plugin->automated_function == i);
	}
}

int main(int argc, char *argv[])
{
	YUVMain *plugin = new YUVMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
