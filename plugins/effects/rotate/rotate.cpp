// "Rotate": frames turned about their centre; 90, 180 and 270 degrees are
// exact turns, other angles resample through a table of source positions,
// with or without bilinear interpolation as the project says.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/filehtal.h"
#include "gxkit/pot.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/vframe.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class RotateMain;
class RotateWindow;

// The fine angle knob, 0 to 359 degrees.
class RotateFine : public GX_IPot
{
public:
	RotateFine(RotateMain *plugin, RotateWindow *window);
	int handle_event() override;
	RotateMain *plugin;
	RotateWindow *window;
};

// One of the four right angles; the four act as one radio group.
class RotateToggle : public GX_Radial
{
public:
	RotateToggle(RotateMain *plugin, RotateWindow *window, int angle, int x, int y);
	int handle_event() override;
	RotateMain *plugin;
	RotateWindow *window;
	int angle;
};

class RotateWindow : public PluginClientWindow
{
public:
	explicit RotateWindow(RotateMain *plugin);
	int create_objects() override;
	int close_event() override;
	void update_parameters();
	void update_toggles();
	void update_fine();
	RotateMain *plugin;
	RotateFine *fine = nullptr;
	RotateToggle *toggles[4] = { nullptr, nullptr, nullptr, nullptr };
};

// A source table for one turn: the whole-degree angle, the kind and the frame
// size it was built for, so that a table is never reused for another.
struct RotateTable
{
	int degrees = -1000;
	int w = 0, h = 0;
	std::vector<int32_t> pixels;
	std::vector<float> coords;
};

class RotateMain : public PluginWindowHost<PluginVClient, RotateWindow, RotateMain>
{
public:
	RotateMain(int argc, char *argv[]) : PluginWindowHost(argc, argv) {}
	~RotateMain() override { end_gui(); }

	const char *plugin_title() override { return "Rotate"; }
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

	int save_data(char *text) override
	{
		float saved = with_settings([&] { return angle; });
		FileHTAL output;
		output.tag.set_title("ROTATE");
		output.tag.set_property("ANGLE", saved);
		output.append_tag();
		effect_settings_text(output, text, "RotateMain");
		return 0;
	}

	int read_data(char *text) override
	{
		with_settings([&] {
			effect_read_settings(text, [this](const HTALTag &tag) {
				if(tag.title_is("ROTATE")) angle = tag.get_property("ANGLE", angle);
			});
		});
		with_window([&](RotateWindow *window) { window->update_parameters(); });
		return 0;
	}

	int load_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "rotate");
			angle = defaults->get("ANGLE", angle);
			return 0;
		});
	}

	int save_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "rotate");
			defaults->update("ANGLE", angle);
			return defaults->save();
		});
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		if(!engines) engines = std::make_unique<BandEngines>(smp);
		int interpolate = get_use_interpolation();
		// Read once, as the window's thread may change it meanwhile.
		float saved = with_settings([&] { return angle; });
		for(int64_t i = 0; i < size; i++)
		{
			float frame_angle = saved;
			if(automation_used())
			{
				frame_angle = saved + get_automation_value(i) * 360;
				if(frame_angle >= 360) frame_angle -= 360;
				if(frame_angle < 0) frame_angle += 360;
			}
			turn(input[i], output[i], frame_angle, interpolate);
		}
		return 0;
	}

	void turn(VFrame *in, VFrame *out, float a, int interpolate)
	{
		if(a == 0)
		{
			if(!same_frames() && in->get_data() != out->get_data())
				memcpy(out->get_data(), in->get_data(), (size_t)in->get_w() * in->get_h() * 4);
		}
		else if(a == 180)
			turn_180(in, out);
		else if(a == 90 || a == 270)
			turn_square(in, out, a == 90, same_frames());
		else
			resample(in, out, a, interpolate);
	}

	// The fragment's input and output are the same frames: one segment, one
	// offset (the segment may be mapped at two addresses).
	int same_frames()
	{
		return buffers_identical(0) && offset_in.values[0] == offset_out.values[0];
	}

	static uint32_t *pixel(VFrame *frame, int x, int y)
	{
		return (uint32_t *)frame->get_rows()[y] + x;
	}

	static void turn_180(VFrame *in, VFrame *out)
	{
		int w = in->get_w(), h = in->get_h();
		// Pairs of pixels exchanged from the outside in, so that the turn
		// works in place too.
		for(int y = 0; y < (h + 1) / 2; y++)
		{
			int y2 = h - 1 - y;
			int end = y == y2 ? (w + 1) / 2 : w;
			for(int x = 0; x < end; x++)
			{
				uint32_t a = *pixel(in, x, y), b = *pixel(in, w - 1 - x, y2);
				*pixel(out, x, y) = b;
				*pixel(out, w - 1 - x, y2) = a;
			}
		}
	}

	// The central square turned by a quarter, the rest of the frame blank.
	// shared: in and out are one segment, maybe mapped at two addresses;
	// the square is then copied aside first and turned from the copy.
	void turn_square(VFrame *in, VFrame *out, bool clockwise, bool shared)
	{
		int w = in->get_w(), h = in->get_h();
		int c = std::min(w, h);
		int x0 = w / 2 - c / 2, y0 = h / 2 - c / 2;
		const uint32_t *source;
		size_t stride;
		if(shared)
		{
			square.resize((size_t)c * c);
			for(int v = 0; v < c; v++)
				memcpy(&square[(size_t)v * c], pixel(in, x0, y0 + v), (size_t)c * 4);
			source = square.data();
			stride = c;
		}
		else
		{
			source = pixel(in, x0, y0);
			stride = c > 1 ? pixel(in, x0, y0 + 1) - source : c;
		}
		// out (u, v) = in (v, c-1-u) for a clockwise turn, in (c-1-v, u)
		// otherwise, in tiles so that the strided reads stay in the cache.
		constexpr int TILE = 32;
		engines->run(c, [&](int first, int end) {
			for(int tv = first; tv < end; tv += TILE)
				for(int tu = 0; tu < c; tu += TILE)
				{
					int v_end = std::min(end, tv + TILE), u_end = std::min(c, tu + TILE);
					for(int v = tv; v < v_end; v++)
					{
						uint32_t *row = pixel(out, x0, y0 + v);
						if(clockwise)
						{
							const uint32_t *column = source + v;
							for(int u = tu; u < u_end; u++) row[u] = column[(c - 1 - u) * stride];
						}
						else
						{
							const uint32_t *column = source + (c - 1 - v);
							for(int u = tu; u < u_end; u++) row[u] = column[u * stride];
						}
					}
				}
		});
		for(int y = 0; y < h; y++)
		{
			uint32_t *row = pixel(out, 0, y);
			if(y < y0 || y >= y0 + c)
				memset(row, 0, (size_t)w * 4);
			else
			{
				memset(row, 0, (size_t)x0 * 4);
				memset(row + x0 + c, 0, (size_t)(w - x0 - c) * 4);
			}
		}
	}

	void build_table(RotateTable &table, float a, int degrees, int w, int h, int interpolate)
	{
		table.degrees = degrees;
		table.w = w;
		table.h = h;
		if(interpolate)
			table.coords.resize((size_t)w * h * 2);
		else
			table.pixels.resize((size_t)w * h);
		double radians = a * M_PI / 180;
		double cos_a = cos(radians), sin_a = sin(radians);
		int cx = w / 2, cy = h / 2;
		engines->run(h, [&](int first, int end) {
			for(int y = first; y < end; y++)
				for(int x = 0; x < w; x++)
				{
					int dx = x - cx, dy = y - cy;
					double sx = cx + dx * cos_a + dy * sin_a;
					double sy = cy - dx * sin_a + dy * cos_a;
					size_t index = (size_t)y * w + x;
					if(interpolate)
					{
						table.coords[index * 2] = sx < 0 || sx >= w ? -1 : sx;
						table.coords[index * 2 + 1] = sy < 0 || sy >= h ? -1 : sy;
					}
					else
					{
						// Truncated toward zero first: a source just left of
						// or above the frame (-1 < s < 0) is column or row 0.
						int ix = (int)sx, iy = (int)sy;
						table.pixels[index] =
							ix >= 0 && iy >= 0 && ix < w && iy < h ? iy * w + ix : -1;
					}
				}
		});
	}

	void resample(VFrame *in, VFrame *out, float a, int interpolate)
	{
		int w = in->get_w(), h = in->get_h();
		int degrees = (int)a;
		RotateTable &table = tables[interpolate ? 1 : 0];
		if(table.degrees != degrees || table.w != w || table.h != h)
			build_table(table, a, degrees, w, h, interpolate);
		if(work.size() != (size_t)w * h) work.assign((size_t)w * h, 0);
		const uint32_t *src = (const uint32_t *)in->get_data();
		uint32_t *dst = work.data();
		engines->run(h, [&](int first, int end) {
			for(int y = first; y < end; y++)
				for(int x = 0; x < w; x++)
				{
					size_t index = (size_t)y * w + x;
					if(!interpolate)
					{
						int32_t entry = table.pixels[index];
						dst[index] = entry < 0 ? 0 : src[entry];
						continue;
					}
					float sx = table.coords[index * 2], sy = table.coords[index * 2 + 1];
					if(sx < 0 || sy < 0)
					{
						dst[index] = 0;
						continue;
					}
					int x0 = (int)sx, x1 = (int)(sx + 1), y0 = (int)sy, y1 = (int)(sy + 1);
					float weight[4] = { (x1 - sx) * (y1 - sy), (sx - x0) * (y1 - sy),
										(x1 - sx) * (sy - y0), (sx - x0) * (sy - y0) };
					const unsigned char *near[4];
					static const unsigned char zero[4] = { 0, 0, 0, 0 };
					near[0] = (const unsigned char *)&src[(size_t)y0 * w + x0];
					near[1] = x1 < w ? (const unsigned char *)&src[(size_t)y0 * w + x1] : zero;
					near[2] = y1 < h ? (const unsigned char *)&src[(size_t)y1 * w + x0] : zero;
					near[3] =
						x1 < w && y1 < h ? (const unsigned char *)&src[(size_t)y1 * w + x1] : zero;
					unsigned char *pixel_out = (unsigned char *)&dst[index];
					for(int c = 0; c < 4; c++)
						pixel_out[c] =
							(unsigned char)(near[0][c] * weight[0] + near[1][c] * weight[1] +
											near[2][c] * weight[2] + near[3][c] * weight[3]);
				}
		});
		size_t centre = (size_t)(h / 2) * w + w / 2;
		work[centre] = src[centre];
		memcpy(out->get_data(), work.data(), work.size() * 4);
	}

	float angle = 0;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
	// Without and with interpolation.
	RotateTable tables[2];
	std::vector<uint32_t> work;
	// The central square of a quarter turn in place.
	std::vector<uint32_t> square;
};

RotateFine::RotateFine(RotateMain *plugin, RotateWindow *window)
	: GX_IPot(140, 10, (int)plugin->angle, 0, 359), plugin(plugin), window(window)
{
}

int RotateFine::handle_event()
{
	plugin->angle = get_value();
	window->update_toggles();
	plugin->send_configure_change();
	return 1;
}

RotateToggle::RotateToggle(RotateMain *plugin, RotateWindow *window, int angle, int x, int y)
	: GX_Radial(x, y, plugin->angle == angle, std::to_string(angle).c_str()),
	  plugin(plugin),
	  window(window),
	  angle(angle)
{
}

int RotateToggle::handle_event()
{
	plugin->angle = angle;
	window->update_parameters();
	plugin->send_configure_change();
	return 1;
}

RotateWindow::RotateWindow(RotateMain *plugin)
	: PluginClientWindow(plugin, 250, 120, 250, 120), plugin(plugin)
{
}

int RotateWindow::create_objects()
{
	add_tool(new GX_Title(10, 10, "Rotate"));
	struct Place
	{
		int angle, x, y;
	} places[4] = { { 0, 60, 30 }, { 90, 90, 60 }, { 180, 60, 90 }, { 270, 30, 60 } };
	for(int i = 0; i < 4; i++)
		add_tool(toggles[i] =
					 new RotateToggle(plugin, this, places[i].angle, places[i].x, places[i].y));
	add_tool(fine = new RotateFine(plugin, this));
	int y = fine->get_y() + fine->get_h() + 10;
	add_tool(new GX_Title(140, y, "Angle"));
	add_tool(new GX_Title(140, y + 20, "(Automated)"));
	return 0;
}

int RotateWindow::close_event()
{
	plugin->save_defaults();
	return PluginClientWindow::close_event();
}

void RotateWindow::update_toggles()
{
	for(RotateToggle *toggle : toggles) toggle->update(plugin->angle == toggle->angle);
}

void RotateWindow::update_fine() { fine->update((int)plugin->angle); }

void RotateWindow::update_parameters()
{
	update_toggles();
	update_fine();
}

int main(int argc, char *argv[])
{
	RotateMain *plugin = new RotateMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
