// "Chroma key": pixels whose colour lies within a threshold of the key
// colour get alpha 0; colour bytes are always copied unchanged.  The key
// colour is picked on a hue and saturation wheel with a value bar, or with
// sliders for hue, saturation and value or red, green and blue.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/filehtal.h"
#include "gxkit/bitmap.h"
#include "gxkit/canvas.h"
#include "gxkit/resources.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"
#include "plugins/effects/chromakey/palette.h"

class BluescreenMain;
class BlueWindow;

// The hue and saturation wheel; a drag picks both.
class PaletteWheel : public GX_Canvas
{
public:
	PaletteWheel(BluescreenMain *plugin, BlueWindow *window);
	int draw_face() override;
	int button_press() override;
	int cursor_motion() override;
	int button_release() override;
	// Moves the marker to the key's hue and saturation.
	void update();

	BluescreenMain *plugin;
	BlueWindow *window;
	// Set by a button 1 press inside the wheel, so that motion and release are claimed only for a
	// drag that began here.
	int dragging = 0;
	// Where the marker now stands on the canvas, which may lag behind the plug-in's hue and
	// saturation. update() needs this old place to erase the marker before it moves.
	float marker_hue = 0, marker_saturation = 0;

private:
	void draw_marker();
	void follow_cursor();
	// Built at the first draw and then kept, since the wheel's colours do not depend on the key.
	std::unique_ptr<GX_Bitmap> picture;
};

// The value bar in the key's hue and saturation; a drag picks the value.
class PaletteWheelValue : public GX_Canvas
{
public:
	PaletteWheelValue(BluescreenMain *plugin, BlueWindow *window);
	int draw_face() override;
	int button_press() override;
	int cursor_motion() override;
	int button_release() override;

	BluescreenMain *plugin;
	BlueWindow *window;
	int dragging = 0;

private:
	void follow_cursor();
	// Both buffers are allocated once, but their pixels are made anew at each draw because hue and
	// saturation colour the whole bar.
	std::unique_ptr<VFrame> frame;
	std::unique_ptr<GX_Bitmap> picture;
};

// The swatch of the key colour.
class PaletteOutput : public GX_Canvas
{
public:
	explicit PaletteOutput(BluescreenMain *plugin);
	int draw_face() override;
	BluescreenMain *plugin;
};

// An integer setting stored as a float: the hue and the threshold.
class PaletteISlider : public GX_ISlider
{
public:
	PaletteISlider(BluescreenMain *plugin, BlueWindow *window, float *field, int x, int y, int max,
				   int updates_window);
	int handle_event() override;
	BluescreenMain *plugin;
	BlueWindow *window;
	float *field;
	// 1 when the setting is part of the key colour, so that the other widgets must follow it; 0
	// for the threshold, which changes no colour.
	int updates_window;
};

class PaletteHue : public PaletteISlider
{
public:
	PaletteHue(BluescreenMain *plugin, BlueWindow *window);
};

class Threshold : public PaletteISlider
{
public:
	Threshold(BluescreenMain *plugin, BlueWindow *window);
};

// Saturation or value.
class PaletteFSlider : public GX_FSlider
{
public:
	PaletteFSlider(BluescreenMain *plugin, BlueWindow *window, float *field, int x, int y);
	int handle_event() override;
	BluescreenMain *plugin;
	BlueWindow *window;
	float *field;
};

class PaletteSaturation : public PaletteFSlider
{
public:
	PaletteSaturation(BluescreenMain *plugin, BlueWindow *window);
};

class PaletteValue : public PaletteFSlider
{
public:
	PaletteValue(BluescreenMain *plugin, BlueWindow *window);
};

// Red, green or blue: the three together give the key a new hue,
// saturation and value.  The effect's stored red, green and blue stay.
class PaletteRGBSlider : public GX_FSlider
{
public:
	// Takes a starting value instead of a field pointer, because a move of this slider is not
	// stored in a field of its own but goes through rgb_changed().
	PaletteRGBSlider(BluescreenMain *plugin, BlueWindow *window, float initial, int y);
	int handle_event() override;
	BluescreenMain *plugin;
	BlueWindow *window;
};

class PaletteRed : public PaletteRGBSlider
{
public:
	PaletteRed(BluescreenMain *plugin, BlueWindow *window);
};

class PaletteGreen : public PaletteRGBSlider
{
public:
	PaletteGreen(BluescreenMain *plugin, BlueWindow *window);
};

class PaletteBlue : public PaletteRGBSlider
{
public:
	PaletteBlue(BluescreenMain *plugin, BlueWindow *window);
};

// Drags and sliders write the plug-in's fields, then call update_window() to bring the other
// widgets in line. That method follows the widget pointers unchecked, so it must not run before
// create_objects() has set them.
class BlueWindow : public PluginClientWindow
{
public:
	explicit BlueWindow(BluescreenMain *plugin);
	int create_objects() override;
	// Clamps the key colour and shows it on every widget.
	void update_window();
	// The colour sliders moved.
	void rgb_changed();

	BluescreenMain *plugin;
	PaletteWheel *wheel = nullptr;
	PaletteWheelValue *wheel_value = nullptr;
	PaletteOutput *output = nullptr;
	PaletteHue *hue = nullptr;
	PaletteSaturation *saturation = nullptr;
	PaletteValue *value = nullptr;
	PaletteRed *red = nullptr;
	PaletteGreen *green = nullptr;
	PaletteBlue *blue = nullptr;
	Threshold *threshold = nullptr;
};

// A colour of the picker as 8-bit components, each truncated.
static void key_bytes(float h, float s, float v, int &r, int &g, int &b)
{
	float fr, fg, fb;
	HSVConverter::hsv_to_rgb(fr, fg, fb, h, s, v);
	// process_realtime truncates its key in the same way, so the swatch shows the level at the
	// centre of the keyed range: a component of 0.5 becomes 127 in both.
	r = static_cast<int>(fr * 255), g = static_cast<int>(fg * 255), b = static_cast<int>(fb * 255);
}

class BluescreenMain : public PluginWindowHost<PluginVClient, BlueWindow, BluescreenMain>
{
public:
	// Runs parallel to fields: index i must name the same setting in both arrays. The default
	// routines also pick settings by these indices, so a new order here means changing their
	// lists.
	static constexpr const char *TAGS[8] = { "HUE",   "SATURATION", "VALUE",     "RED",
											 "GREEN", "BLUE",       "THRESHOLD", "FEATHER" };

	BluescreenMain(int argc, char *argv[]) : PluginWindowHost(argc, argv) {}
	// The widgets hold pointers into this object, and the body of the destructor runs while those
	// members still exist.
	~BluescreenMain() override { end_gui(); }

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

	// These point at this object's own members, so a copied plug-in would still read and write the
	// settings of the first one.
	float *fields[8] = { &hue, &saturation, &value, &red, &green, &blue, &threshold, &feather };

	int save_data(char *text) override
	{
		// The values are copied out first so that the text is built after the settings section has
		// ended, from one consistent set.
		float saved[8];
		with_settings([&] {
			for(int i = 0; i < 8; i++) saved[i] = *fields[i];
		});
		FileHTAL output;
		for(int i = 0; i < 8; i++)
		{
			output.tag.set_title(TAGS[i]);
			output.tag.set_property("VALUE", saved[i]);
			output.append_tag();
		}
		effect_settings_text(output, text, "BluescreenMain");
		return 0;
	}

	int read_data(char *text) override
	{
		with_settings([&] {
			effect_read_settings(text, [this](const HTALTag &tag) {
				// The present value serves as the fallback, so a tag without its property leaves
				// the setting as it was. Tags with other titles are ignored.
				for(int i = 0; i < 8; i++)
					if(tag.title_is(TAGS[i])) *fields[i] = tag.get_property("VALUE", *fields[i]);
			});
		});
		// Runs after the settings section has closed. update_window() also brings a loaded hue,
		// saturation or value that is out of range back into it.
		with_window([](BlueWindow *window) { window->update_window(); });
		return 0;
	}

	int load_defaults() override
	{
		return with_settings([&] {
			// Load and save share this object, and whichever is called first creates it.
			if(!defaults) defaults = effect_defaults(this, "bluescreen");
			// Indices 3, 4 and 5, the stored red, green and blue, are skipped and keep their
			// values. A setting missing from the defaults becomes 0 rather than keeping its
			// present value.
			for(int i : { 0, 1, 2, 6, 7 }) *fields[i] = defaults->get(TAGS[i], 0.0f);
			return 0;
		});
	}

	int save_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "bluescreen");
			// The same indices as in load_defaults(), so what is written here is what is read back
			// there.
			for(int i : { 0, 1, 2, 6, 7 }) defaults->update(TAGS[i], *fields[i]);
			return defaults->save();
		});
	}

	// Turns the key into a range of levels per channel once, then tests the pixels of each frame
	// against these ranges in bands of rows.
	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		// One key for the fragment, as the window's thread may change it meanwhile.
		float key_hue, key_saturation, key_value, key_threshold;
		with_settings([&] {
			key_hue = hue, key_saturation = saturation, key_value = value;
			key_threshold = threshold;
		});
		float r, g, b;
		HSVConverter::hsv_to_rgb(r, g, b, key_hue, key_saturation, key_value);
		float key[3] = { r, g, b };
		// The threshold is the full width of the range, so half of it lies on either side of the
		// key's level.
		float d = key_threshold * 0.5f;
		int low[3], high[3];
		for(int c = 0; c < 3; c++)
		{
			int level = (int)(key[c] * 255);
			// With level 100 and threshold 5, d is 2.5: low is 97.5 cut to 97, and high is 103.
			// The added 0.5 evens out the truncation, so the range reaches 3 levels both ways.
			// Threshold 0 leaves just the key's own level.
			low[c] = std::max(0, (int)(level - d));
			high[c] = std::min(255, (int)(level + d + 0.5f));
		}
		// Covers a fragment that arrives while no engines exist, such as before start_realtime()
		// or after stop_realtime().
		if(!engines) engines = std::make_unique<BandEngines>(smp);
		for(int64_t k = 0; k < size; k++)
			engines->run(input[k]->get_h(), [&](int first, int end) {
				// Handles rows first up to but not including end of frame k. Bands share only
				// values they read, and each writes its own rows.
				int w = input[k]->get_w();
				for(int row = first; row < end; row++)
				{
					const unsigned char *src = input[k]->get_rows()[row];
					unsigned char *dst = output[k]->get_rows()[row];
					for(int x = 0; x < w; x++, src += 4, dst += 4)
					{
						// The match is a box, not a distance: one channel out of range keeps the
						// pixel. For pure green and threshold 100 the ranges are 0-50, 205-255 and
						// 0-50, so (40, 210, 60) stays because its blue is above 50.
						bool keyed = src[0] >= low[0] && src[0] <= high[0] && src[1] >= low[1] &&
									 src[1] <= high[1] && src[2] >= low[2] && src[2] <= high[2];
						// A pixel outside the key keeps its source alpha, so transparency from an
						// earlier step survives.
						unsigned char alpha = keyed ? 0 : src[3];
						// The test and the alpha are finished before the first write, so input and
						// output may be the same frame.
						dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = alpha;
					}
				}
			});
		return 0;
	}

	// Keying takes its colour from hue, saturation and value. The stored red, green and blue give
	// the colour sliders their starting positions and are carried through the saved text.
	float hue = 0, saturation = 0, value = 0, red = 0, green = 0, blue = 0, threshold = 0,
		  feather = 0;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
};

PaletteWheel::PaletteWheel(BluescreenMain *plugin, BlueWindow *window)
	: GX_Canvas(10, 10, 130, 130), plugin(plugin), window(window)
{
}

int PaletteWheel::draw_face()
{
	// The bitmap is created on the top level window, so nothing can be drawn until the canvas has
	// been added to one.
	if(!get_top_level()) return 1;
	if(!picture)
	{
		int background = gx_resources().bg_color;
		VFrame frame(nullptr, w, h, VFRAME_VPIXEL);
		float radius = w / 2.0f;
		for(int y = 0; y < h; y++)
		{
			unsigned char *row = frame.get_rows()[y];
			for(int x = 0; x < w; x++, row += 4)
			{
				float dx = x - w / 2.0f, dy = y - h / 2.0f;
				float d = std::sqrt(dx * dx + dy * dy);
				int r, g, b;
				// The canvas is square, so its corners lie outside the circle and take the
				// window's background. On a 130 pixel wheel the radius is 65, while the corner (0,
				// 0) is about 92 from the centre.
				if(d > radius)
					r = background >> 16 & 0xff, g = background >> 8 & 0xff, b = background & 0xff;
				else
					key_bytes(palette::wheel_hue(x, y, w, h), d / radius, 1.0f, r, g, b);
				row[0] = r, row[1] = g, row[2] = b, row[3] = 255;
			}
		}
		picture = std::make_unique<GX_Bitmap>(get_top_level(), w, h, 0);
		picture->read_frame(&frame, 0, 0, w, h, 0);
	}
	// Covers any old marker, so the marker can be inverted onto clean wheel pixels afterwards. In
	// the other order the picture would hide it.
	draw_bitmap(picture.get(), 1);
	draw_marker();
	return flash();
}

void PaletteWheel::draw_marker()
{
	int x, y;
	palette::wheel_marker(marker_hue, marker_saturation, w, h, x, y);
	// Inverting twice restores the pixels, so a second call with the same hue and saturation
	// erases the marker. It also stays visible on light and dark colours.
	set_inverse();
	set_color(0xffffff);
	draw_circle(x - 5, y - 5, 10, 10);
	// The drawing mode outlasts this call, so it is put back for whatever is drawn next.
	set_opaque();
}

void PaletteWheel::update()
{
	// Erases the marker at its old place, which works only while marker_hue and marker_saturation
	// still hold what was last drawn. Setting them first would leave the old circle behind and
	// invert a wrong spot.
	draw_marker();
	marker_hue = plugin->hue;
	marker_saturation = plugin->saturation;
	draw_marker();
	flash();
}

int PaletteWheel::button_press()
{
	// Returning 0 leaves the press to other widgets.
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	follow_cursor();
	return 1;
}

int PaletteWheel::cursor_motion()
{
	if(!dragging) return 0;
	follow_cursor();
	return 1;
}

int PaletteWheel::button_release()
{
	if(!dragging) return 0;
	dragging = 0;
	return 1;
}

void PaletteWheel::follow_cursor()
{
	float x = get_cursor_x(), y = get_cursor_y();
	// The cursor may leave the wheel during a drag: the hue still follows its angle, and the
	// saturation stops at 1. On the 130 pixel wheel (130, 65) gives hue 90 and saturation 1, and
	// the centre gives 0 for both.
	plugin->hue = palette::wheel_hue(x, y, w, h);
	plugin->saturation = palette::wheel_saturation(x, y, w, h);
	// Comes before the change is sent, since it clamps the settings that the change announces.
	window->update_window();
	plugin->send_configure_change();
}

PaletteWheelValue::PaletteWheelValue(BluescreenMain *plugin, BlueWindow *window)
	: GX_Canvas(150, 10, 40, 130), plugin(plugin), window(window)
{
}

int PaletteWheelValue::draw_face()
{
	if(!get_top_level()) return 1;
	if(!frame)
	{
		frame = std::make_unique<VFrame>(nullptr, w, h, VFRAME_VPIXEL);
		picture = std::make_unique<GX_Bitmap>(get_top_level(), w, h, 0);
	}
	// One colour per row, from nearly full value at the top down to black: of 130 rows, row 0
	// shows 129/130 and row 129 shows 0.
	for(int y = 0; y < h; y++)
	{
		int r, g, b;
		key_bytes(plugin->hue, plugin->saturation, palette::bar_row_value(y, h), r, g, b);
		unsigned char *row = frame->get_rows()[y];
		for(int x = 0; x < w; x++, row += 4) row[0] = r, row[1] = g, row[2] = b;
	}
	picture->read_frame(frame.get(), 0, 0, w, h, 0);
	draw_bitmap(picture.get(), 1);
	set_color(0x000000);
	// Drawn after the picture, which wipes the previous line. A value of 0.5 puts it at row 65 of
	// 130.
	int line = palette::bar_line(plugin->value, h);
	draw_line(0, line, w, line);
	return flash();
}

int PaletteWheelValue::button_press()
{
	if(!cursor_inside() || get_buttonpress() != 1) return 0;
	dragging = 1;
	follow_cursor();
	return 1;
}

int PaletteWheelValue::cursor_motion()
{
	if(!dragging) return 0;
	follow_cursor();
	return 1;
}

int PaletteWheelValue::button_release()
{
	if(!dragging) return 0;
	dragging = 0;
	return 1;
}

void PaletteWheelValue::follow_cursor()
{
	// A drag past either end gives a value outside 0 to 1, which update_window() then clamps. Ten
	// rows above a 130 row bar gives 140/130, which becomes 1.
	plugin->value = palette::bar_value(get_cursor_y(), h);
	window->update_window();
	plugin->send_configure_change();
}

PaletteOutput::PaletteOutput(BluescreenMain *plugin) : GX_Canvas(10, 150, 180, 30), plugin(plugin)
{
}

int PaletteOutput::draw_face()
{
	int r, g, b;
	key_bytes(plugin->hue, plugin->saturation, plugin->value, r, g, b);
	set_color(r << 16 | g << 8 | b);
	draw_box(0, 0, w, h);
	return flash();
}

PaletteISlider::PaletteISlider(BluescreenMain *plugin, BlueWindow *window, float *field, int x,
							   int y, int max, int updates_window)
	: GX_ISlider(x, y, 150, 25, 200, static_cast<int>(*field), 0, max, 0, 1),
	  plugin(plugin),
	  window(window),
	  field(field),
	  updates_window(updates_window)
{
}

int PaletteISlider::handle_event()
{
	*field = get_value();
	if(updates_window) window->update_window();
	plugin->send_configure_change();
	return 1;
}

PaletteHue::PaletteHue(BluescreenMain *plugin, BlueWindow *window)
	: PaletteISlider(plugin, window, &plugin->hue, 250, 25, 359, 1)
{
}

Threshold::Threshold(BluescreenMain *plugin, BlueWindow *window)
	: PaletteISlider(plugin, window, &plugin->threshold, 10, 205, 255, 0)
{
}

PaletteFSlider::PaletteFSlider(BluescreenMain *plugin, BlueWindow *window, float *field, int x,
							   int y)
	: GX_FSlider(x, y, 150, 25, 200, *field, 0, 1, 0, 1),
	  plugin(plugin),
	  window(window),
	  field(field)
{
}

int PaletteFSlider::handle_event()
{
	*field = get_value();
	// Needed after a saturation or value move too, since the wheel, bar, swatch and colour sliders
	// are derived from them.
	window->update_window();
	plugin->send_configure_change();
	return 1;
}

PaletteSaturation::PaletteSaturation(BluescreenMain *plugin, BlueWindow *window)
	: PaletteFSlider(plugin, window, &plugin->saturation, 250, 70)
{
}

PaletteValue::PaletteValue(BluescreenMain *plugin, BlueWindow *window)
	: PaletteFSlider(plugin, window, &plugin->value, 250, 115)
{
}

PaletteRGBSlider::PaletteRGBSlider(BluescreenMain *plugin, BlueWindow *window, float initial, int y)
	: GX_FSlider(250, y, 150, 25, 200, initial, 0, 1, 0, 1), plugin(plugin), window(window)
{
}

int PaletteRGBSlider::handle_event()
{
	// One component alone cannot give a hue, so the window reads the three sliders together.
	window->rgb_changed();
	return 1;
}

PaletteRed::PaletteRed(BluescreenMain *plugin, BlueWindow *window)
	: PaletteRGBSlider(plugin, window, plugin->red, 160)
{
}

PaletteGreen::PaletteGreen(BluescreenMain *plugin, BlueWindow *window)
	: PaletteRGBSlider(plugin, window, plugin->green, 205)
{
}

PaletteBlue::PaletteBlue(BluescreenMain *plugin, BlueWindow *window)
	: PaletteRGBSlider(plugin, window, plugin->blue, 250)
{
}

BlueWindow::BlueWindow(BluescreenMain *plugin)
	: PluginClientWindow(plugin, 410, 290, 410, 290), plugin(plugin)
{
}

int BlueWindow::create_objects()
{
	add_tool(wheel = new PaletteWheel(plugin, this));
	// The marker has to be given the loaded key before the draw below, or it would be painted at
	// hue 0 and saturation 0.
	wheel->marker_hue = plugin->hue;
	wheel->marker_saturation = plugin->saturation;
	wheel->draw_face();
	add_tool(wheel_value = new PaletteWheelValue(plugin, this));
	add_tool(output = new PaletteOutput(plugin));
	add_tool(new GX_Title(250, 10, "Hue", SMALLFONT, 0x000000));
	add_tool(hue = new PaletteHue(plugin, this));
	add_tool(new GX_Title(250, 55, "Saturation", SMALLFONT, 0x000000));
	add_tool(saturation = new PaletteSaturation(plugin, this));
	add_tool(new GX_Title(250, 100, "Value", SMALLFONT, 0x000000));
	add_tool(value = new PaletteValue(plugin, this));
	add_tool(new GX_Title(250, 145, "Red", SMALLFONT, 0x000000));
	add_tool(red = new PaletteRed(plugin, this));
	add_tool(new GX_Title(250, 190, "Green", SMALLFONT, 0x000000));
	add_tool(green = new PaletteGreen(plugin, this));
	add_tool(new GX_Title(10, 190, "Threshold", SMALLFONT, 0x000000));
	add_tool(threshold = new Threshold(plugin, this));
	add_tool(new GX_Title(250, 235, "Blue", SMALLFONT, 0x000000));
	add_tool(blue = new PaletteBlue(plugin, this));
	return 0;
}

// The single place where a changed key reaches the widgets, whichever of them caused the change.
// The updates here must not fire the sliders' handle_event(), which would lead straight back into
// this method.
void BlueWindow::update_window()
{
	// Clamping comes first, as the marker, the bar's line and the sliders take their positions
	// from these values. Hue may be exactly 360, which the wheel draws where 0 is.
	plugin->hue = std::clamp(plugin->hue, 0.0f, 360.0f);
	plugin->saturation = std::clamp(plugin->saturation, 0.0f, 1.0f);
	plugin->value = std::clamp(plugin->value, 0.0f, 1.0f);
	wheel->update();
	wheel_value->draw_face();
	output->draw_face();
	hue->update(static_cast<int>(plugin->hue));
	saturation->update(plugin->saturation);
	value->update(plugin->value);
	float r, g, b;
	// The colour sliders are computed from the clamped key, not from the stored red, green and
	// blue.
	HSVConverter::hsv_to_rgb(r, g, b, plugin->hue, plugin->saturation, plugin->value);
	red->update(r);
	green->update(g);
	blue->update(b);
}

void BlueWindow::rgb_changed()
{
	// Writes the result straight into the plug-in's key. Red 1, green 0.5 and blue 0 give hue 30,
	// saturation 1 and value 1, and update_window() then sets the sliders from that key.
	HSVConverter::rgb_to_hsv(red->get_value(), green->get_value(), blue->get_value(), plugin->hue,
							 plugin->saturation, plugin->value);
	update_window();
	plugin->send_configure_change();
}

int main(int argc, char *argv[])
{
	BluescreenMain *plugin = new BluescreenMain(argc, argv);
	plugin->plugin_run();
	// Runs the destructor, and with it end_gui(), before the process ends.
	delete plugin;
	return 0;
}
