// "Color Balance": each colour channel shifted toward one pole of its axis
// (cyan-red, magenta-green, yellow-blue), strongest in the midtones, through
// one lookup table per channel; optionally keeping each pixel's HSV value.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/filehtal.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class ColorBalanceMain;
class ColorBalanceWindow;

class ColorBalanceSlider : public GX_ISlider
{
public:
	ColorBalanceSlider(ColorBalanceMain *plugin, ColorBalanceWindow *window, float *output, int x,
					   int y);
	int handle_event() override;
	ColorBalanceMain *plugin;
	ColorBalanceWindow *window;
	// Points at the plug-in's field for this channel. apply_lock() also writes through it when
	// another slider moves.
	float *output;
};

class ColorBalanceToggle : public GX_CheckBox
{
public:
	ColorBalanceToggle(ColorBalanceMain *plugin, int *output, int x, int y, const char *caption);
	int handle_event() override;
	ColorBalanceMain *plugin;
	int *output;
};

class ColorBalanceWindow : public PluginClientWindow
{
public:
	explicit ColorBalanceWindow(ColorBalanceMain *plugin);
	int create_objects() override;
	void update();
	// With the sliders locked, the others follow the change of one.
	void apply_lock(ColorBalanceSlider *moved, float change);

	ColorBalanceMain *plugin;
	// In the order cyan, magenta, yellow, which is also the order of the red, green and blue
	// lookups.
	ColorBalanceSlider *sliders[3] = { nullptr, nullptr, nullptr };
	ColorBalanceToggle *preserve = nullptr, *lock = nullptr;
};

class ColorBalanceMain
	: public PluginWindowHost<PluginVClient, ColorBalanceWindow, ColorBalanceMain>
{
public:
	ColorBalanceMain(int argc, char *argv[]) : PluginWindowHost(argc, argv) { build_curve(); }
	~ColorBalanceMain() override { end_gui(); }

	const char *plugin_title() override { return "Color Balance"; }
	int is_realtime() override { return 1; }
	int is_multichannel() override { return 0; }
	int start_realtime() override
	{
		build_curve();
		engines = std::make_unique<BandEngines>(smp);
		return 0;
	}
	int stop_realtime() override
	{
		engines.reset();
		return 0;
	}

	// A parabola that peaks at 0.667 for level 127 and falls to 0 at levels 0 and 254, so black
	// and near-white hardly move. Level 64 gets about 0.503. Level 255 would come out slightly
	// negative, which the lower bound turns into 0.
	void build_curve()
	{
		// Never below 0, so that a positive shift never lowers level 255.
		for(int i = 0; i < 256; i++)
			curve[i] = std::max(0.0, 0.667 * (1 - ((i - 127) / 127.0) * ((i - 127) / 127.0)));
		// The lookups are computed from the curve, so they have to be rebuilt before their next
		// use.
		tables_stale = 1;
	}

	// The settings one fragment uses, copied at once.
	struct Settings
	{
		float shifts[3];
		int preserve;
	};

	Settings current_settings()
	{
		// Takes the values in one settings section, so a fragment cannot mix shifts from before
		// and after a change. The order makes index 0 red, 1 green and 2 blue.
		return with_settings([&] { return Settings{ { cyan, magenta, yellow }, preserve }; });
	}

	// Needs the curve to be built. A shift of 50 moves level 127 by 0.5 * 255 * 0.667, cut to 85,
	// giving 212. A shift of -100 moves it by -170, and the clamp turns -43 into 0.
	void build_lookups(const float *shifts)
	{
		for(int c = 0; c < 3; c++)
			for(int i = 0; i < 256; i++)
				lookup[c][i] = std::clamp(i + (int)(shifts[c] / 100 * 255 * curve[i]), 0, 255);
		// Remembered so that process_realtime can tell when the shifts have changed since this
		// build.
		std::copy(shifts, shifts + 3, table_shifts);
		tables_stale = 0;
	}

	int save_data(char *text) override
	{
		float c, m, y;
		int keep, locked;
		with_settings([&] {
			c = cyan, m = magenta, y = yellow;
			keep = preserve, locked = lock_params;
		});
		FileHTAL output;
		output.tag.set_title("COLORBALANCE");
		output.tag.set_property("CYAN", c);
		output.tag.set_property("MAGENTA", m);
		output.tag.set_property("YELLOW", y);
		output.tag.set_property("PRESERVELUMINOSITY", (int32_t)keep);
		output.tag.set_property("LOCKPARAMS", (int32_t)locked);
		output.append_tag();
		effect_settings_text(output, text, "ColorBalanceMain");
		return 0;
	}

	int read_data(char *text) override
	{
		with_settings([&] {
			effect_read_settings(text, [this](const HTALTag &tag) {
				if(!tag.title_is("COLORBALANCE")) return;
				// A missing property leaves the setting as it was, because the present value is
				// passed as the fallback.
				cyan = tag.get_property("CYAN", cyan);
				magenta = tag.get_property("MAGENTA", magenta);
				yellow = tag.get_property("YELLOW", yellow);
				preserve = tag.get_property("PRESERVELUMINOSITY", (int32_t)preserve);
				lock_params = tag.get_property("LOCKPARAMS", (int32_t)lock_params);
			});
		});
		// Called after the settings section has closed, so the sliders show the newly read values.
		with_window([&](ColorBalanceWindow *window) { window->update(); });
		tables_stale = 1;
		return 0;
	}

	int load_defaults() override
	{
		with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "colorbalance");
			// Unlike a reset to zero, an entry missing from the defaults keeps the present value.
			cyan = defaults->get("CYAN", cyan);
			magenta = defaults->get("MAGENTA", magenta);
			yellow = defaults->get("YELLOW", yellow);
			preserve = defaults->get("PRESERVELUMINOSITY", preserve);
			lock_params = defaults->get("LOCKPARAMS", lock_params);
		});
		tables_stale = 1;
		return 0;
	}

	int save_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "colorbalance");
			defaults->update("CYAN", cyan);
			defaults->update("MAGENTA", magenta);
			defaults->update("YELLOW", yellow);
			defaults->update("PRESERVELUMINOSITY", preserve);
			defaults->update("LOCKPARAMS", lock_params);
			return defaults->save();
		});
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		Settings settings = current_settings();
		const float *shifts = settings.shifts;
		// With no shift the frames pass through even when luminosity is to be preserved, which
		// avoids the rounding of a trip through HSV.
		if(shifts[0] == 0 && shifts[1] == 0 && shifts[2] == 0)
		{
			// The same segment at another offset still needs the copy.
			if(!buffers_identical(0) || offset_in.values[0] != offset_out.values[0])
				for(int64_t k = 0; k < size; k++)
					memcpy(output[k]->get_data(), input[k]->get_data(),
						   (size_t)input[k]->get_w() * input[k]->get_h() * 4);
			return 0;
		}
		// Has to finish before the bands start, since they read the lookups at the same time. The
		// comparison catches slider moves, which do not set the flag themselves.
		if(tables_stale || !std::equal(shifts, shifts + 3, table_shifts)) build_lookups(shifts);
		// start_realtime() normally makes the engines; this covers a fragment that arrives without
		// them.
		if(!engines) engines = std::make_unique<BandEngines>(smp);
		for(int64_t k = 0; k < size; k++)
			engines->run(input[k]->get_h(), [&](int first, int end) {
				process_rows(input[k], output[k], first, end, settings.preserve);
			});
		return 0;
	}

	// Works on rows first up to but not including end, and reads only the lookups and its
	// arguments, so bands can run side by side.
	void process_rows(VFrame *in, VFrame *out, int first, int end, int preserve)
	{
		int w = in->get_w();
		const int *r_lookup = lookup[0], *g_lookup = lookup[1], *b_lookup = lookup[2];
		for(int row = first; row < end; row++)
		{
			const unsigned char *src = in->get_rows()[row];
			unsigned char *dst = out->get_rows()[row];
			if(!preserve)
			{
				for(int x = 0; x < w; x++, src += 4, dst += 4)
				{
					// The three results are held in locals before anything is written, so input
					// and output may be the same frame. The lookups are already clamped to 0-255,
					// so the narrowing loses nothing.
					unsigned char r = r_lookup[src[0]], g = g_lookup[src[1]], b = b_lookup[src[2]];
					dst[3] = src[3];
					dst[0] = r, dst[1] = g, dst[2] = b;
				}
				continue;
			}
			for(int x = 0; x < w; x++, src += 4, dst += 4)
			{
				float h, s, v, unused_h, unused_s, r, g, b;
				// Hue and saturation come from the shifted colour, and the value found here is
				// replaced by the next call.
				HSVConverter::rgb_to_hsv(r_lookup[src[0]], g_lookup[src[1]], b_lookup[src[2]], h, s,
										 v);
				// Puts the source pixel's value into v, so this must follow the first conversion.
				// With cyan at 50, grey (127, 127, 127) shifts to (212, 127, 127), of saturation
				// about 0.4. With value 127 put back, the pixel becomes (127, 76, 76).
				HSVConverter::rgb_to_hsv(src[0], src[1], src[2], unused_h, unused_s, v);
				HSVConverter::hsv_to_rgb(r, g, b, h, s, v);
				dst[3] = src[3];
				// The conversion ran on levels, not on 0 to 1, so rounding is enough. The clamp
				// guards the narrowing against a result just outside the range.
				dst[0] = (unsigned char)std::clamp((int)std::lround(r), 0, 255);
				dst[1] = (unsigned char)std::clamp((int)std::lround(g), 0, 255);
				dst[2] = (unsigned char)std::clamp((int)std::lround(b), 0, 255);
			}
		}
	}

	float cyan = 0, magenta = 0, yellow = 0;
	int preserve = 0, lock_params = 0;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
	int lookup[3][256];
	// The shifts the lookups were built for.
	float table_shifts[3] = { 0, 0, 0 };
	double curve[256];
	// Starts set, because the lookup arrays hold nothing useful until the first build.
	int tables_stale = 1;
};

ColorBalanceSlider::ColorBalanceSlider(ColorBalanceMain *plugin, ColorBalanceWindow *window,
									   float *output, int x, int y)
	: GX_ISlider(x, y, 190, 25, 190, (int)*output, -100, 100, 1),
	  plugin(plugin),
	  window(window),
	  output(output)
{
}

int ColorBalanceSlider::handle_event()
{
	// The difference must be taken before the field is overwritten below. Moving from 10 to 25
	// gives 15, which the locked sliders then follow.
	float change = get_value() - *output;
	*output = get_value();
	// Done before the change is sent, so that the other channels' new values go with it.
	window->apply_lock(this, change);
	plugin->send_configure_change();
	return 1;
}

ColorBalanceToggle::ColorBalanceToggle(ColorBalanceMain *plugin, int *output, int x, int y,
									   const char *caption)
	: GX_CheckBox(x, y, *output, caption), plugin(plugin), output(output)
{
}

int ColorBalanceToggle::handle_event()
{
	*output = get_value();
	plugin->send_configure_change();
	return 1;
}

ColorBalanceWindow::ColorBalanceWindow(ColorBalanceMain *plugin)
	: PluginClientWindow(plugin, 330, 160, 330, 160), plugin(plugin)
{
}

int ColorBalanceWindow::create_objects()
{
	const char *left[3] = { "Cyan", "Magenta", "Yellow" };
	const char *right[3] = { "Red", "Green", "Blue" };
	// The three arrays share one index: row i pairs a field with the names of the two poles of its
	// axis.
	float *fields[3] = { &plugin->cyan, &plugin->magenta, &plugin->yellow };
	add_tool(new GX_Title(10, 10, "Color Balance"));
	for(int i = 0; i < 3; i++)
	{
		int top = 35 + i * 25;
		add_tool(new GX_Title(10, top, left[i]));
		add_tool(sliders[i] = new ColorBalanceSlider(plugin, this, fields[i], 80, top));
		add_tool(new GX_Title(280, top, right[i]));
	}
	add_tool(preserve =
				 new ColorBalanceToggle(plugin, &plugin->preserve, 80, 110, "Preserve luminosity"));
	add_tool(lock =
				 new ColorBalanceToggle(plugin, &plugin->lock_params, 80, 135, "Lock parameters"));
	return 0;
}

void ColorBalanceWindow::update()
{
	float values[3] = { plugin->cyan, plugin->magenta, plugin->yellow };
	for(int i = 0; i < 3; i++) sliders[i]->update((int)values[i]);
	preserve->update(plugin->preserve);
	lock->update(plugin->lock_params);
}

// Adds the same step to the other two channels and clamps them one by one, so the distances
// between sliders can shrink at the limits. A channel at 90 moved by 15 stops at 100, and moving
// back by 15 leaves it at 85.
void ColorBalanceWindow::apply_lock(ColorBalanceSlider *moved, float change)
{
	if(!plugin->lock_params) return;
	for(ColorBalanceSlider *slider : sliders)
	{
		// The moved slider's field already holds its new value, and adding the step again would
		// count it twice.
		if(slider == moved) continue;
		*slider->output = std::clamp(*slider->output + change, -100.0f, 100.0f);
		slider->update((int)*slider->output);
	}
}

int main(int argc, char *argv[])
{
	ColorBalanceMain *plugin = new ColorBalanceMain(argc, argv);
	plugin->plugin_run();
	// The destructor calls end_gui() while the fields that the sliders point to still exist.
	delete plugin;
	return 0;
}
