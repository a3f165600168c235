// "Scale": every frame resized about its centre by an x and a y factor; what
// falls outside the frame is cut off and the uncovered border is cleared.
// The resizing itself is one compositor transfer.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/filehtal.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/vframe.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"
#include "render/overlayframe.h"

// For each frame, scale_frame places the whole source on a rectangle centred in the output, clip
// trims source and output edges together, and the OverlayFrame draws the result. The factor boxes
// write through pointers into the plugin's width and height, and an edit ends in
// send_configure_change. Settings that arrive as text take the opposite way, from read_data to the
// boxes through update_parameters. The overlayer and the scratch frame are kept between frames and
// replaced only when they no longer fit.
class ScaleMain;
class ScaleWin;

// One factor box; the other box follows it while the ratio is constrained.
class ScaleFactorBox : public GX_TextBox
{
public:
	ScaleFactorBox(ScaleMain *plugin, ScaleWin *window, int y, float *factor);
	int handle_event() override;
	ScaleMain *plugin;
	ScaleWin *window;
	// Points at width or height inside the ScaleMain object, so an edit changes the setting itself
	// and the box must not outlive the plugin.
	float *factor;
};

class ScaleWidth : public ScaleFactorBox
{
public:
	ScaleWidth(ScaleMain *plugin, ScaleWin *window);
};

class ScaleHeight : public ScaleFactorBox
{
public:
	ScaleHeight(ScaleMain *plugin, ScaleWin *window);
};

class ScaleConstrain : public GX_CheckBox
{
public:
	explicit ScaleConstrain(ScaleMain *plugin);
	int handle_event() override;
	ScaleMain *plugin;
};

class ScaleWin : public PluginClientWindow
{
public:
	explicit ScaleWin(ScaleMain *plugin);
	int create_objects() override;
	// Hides the window, saves the rc file and tells the host.
	int close_event() override;
	void update_parameters();
	ScaleMain *plugin;
	// Null until create_objects has run; update_parameters and the factor boxes use these pointers
	// without testing them.
	ScaleWidth *width = nullptr;
	ScaleHeight *height = nullptr;
	ScaleConstrain *constrain = nullptr;
};

// A factor as the boxes show it.
static std::string factor_text(float factor)
{
	char text[32];
	snprintf(text, sizeof(text), "%.3f", factor);
	return text;
}

class ScaleMain : public PluginWindowHost<PluginVClient, ScaleWin, ScaleMain>
{
public:
	ScaleMain(int argc, char *argv[]) : PluginWindowHost(argc, argv) {}
	// end_gui has to be called here, while the settings and other members still exist; by the time
	// a base destructor runs they are already destroyed.
	~ScaleMain() override { end_gui(); }

	const char *plugin_title() override { return "Scale"; }
	int is_realtime() override { return 1; }
	int is_multichannel() override { return 0; }
	int start_realtime() override { return 0; }
	int stop_realtime() override { return 0; }

	int save_data(char *text) override
	{
		float x_factor, y_factor;
		int constrained;
		// The values are copied in one with_settings call, and the text is then built from the
		// copies outside it.
		with_settings([&] {
			x_factor = width, y_factor = height;
			constrained = constrain;
		});
		FileHTAL output;
		output.tag.set_title("SCALE");
		output.tag.set_property("WIDTH", x_factor);
		output.tag.set_property("HEIGHT", y_factor);
		output.append_tag();
		// CONSTRAIN carries no value: its presence means on, its absence off.
		if(constrained)
		{
			output.tag.set_title("CONSTRAIN");
			output.append_tag();
		}
		effect_settings_text(output, text, "ScaleMain");
		return 0;
	}

	int read_data(char *text) override
	{
		with_settings([&] {
			// Cleared first because text without a CONSTRAIN tag means off. A missing WIDTH or
			// HEIGHT, in contrast, keeps the current factor.
			constrain = 0;
			effect_read_settings(text, [this](const HTALTag &tag) {
				if(tag.title_is("SCALE"))
				{
					width = tag.get_property("WIDTH", width);
					height = tag.get_property("HEIGHT", height);
				}
				else if(tag.title_is("CONSTRAIN"))
					constrain = 1;
			});
		});
		// Called after with_settings has returned, so the boxes are not updated from inside the
		// settings call.
		with_window([&](ScaleWin *window) { window->update_parameters(); });
		return 0;
	}

	int load_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "scale");
			// With nothing stored, the picture keeps its size and the ratio is constrained,
			// although the member itself starts at 0.
			width = defaults->get("WIDTH", 1.0f);
			height = defaults->get("HEIGHT", 1.0f);
			constrain = defaults->get("CONSTRAIN", 1);
			return 0;
		});
	}

	int save_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "scale");
			defaults->update("WIDTH", width);
			defaults->update("HEIGHT", height);
			defaults->update("CONSTRAIN", constrain);
			return defaults->save();
		});
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		// One segment at one offset is one frame, even when it is mapped at
		// two addresses.
		int shared = buffers_identical(0) && offset_in.values[0] == offset_out.values[0];
		for(int64_t i = 0; i < size; i++) scale_frame(input[i], output[i], shared);
		return 0;
	}

	void scale_frame(VFrame *input, VFrame *output, int shared)
	{
		// Read once, as the window's thread may change them meanwhile.
		float x_factor, y_factor;
		with_settings([&] { x_factor = width, y_factor = height; });
		// At exactly 1 by 1 the overlayer is not needed: the frame is copied, or left as it is
		// when input and output are the same.
		if(x_factor == 1.0f && y_factor == 1.0f)
		{
			if(!shared) output->copy_from(input);
			return;
		}
		VFrame *destination = output;
		// Drawing straight into a shared frame would lose the picture, as clear_frame below would
		// wipe the source before it is read. The scratch frame takes the result instead, and is
		// rebuilt only when the frame size changes.
		if(shared)
		{
			if(!temp_frame || temp_frame->get_w() != input->get_w() ||
			   temp_frame->get_h() != input->get_h())
				temp_frame = std::make_unique<VFrame>(nullptr, input->get_w(), input->get_h(),
													  VFRAME_VPIXEL, -1);
			destination = temp_frame.get();
		}
		// The overlayer is built for fixed project settings, so a change of one of them drops it
		// and the next test makes a new one.
		if(overlayer && !overlayer->compare_with(project_use_float, project_use_alpha,
												 project_use_interpolation, 0))
			overlayer.reset();
		if(!overlayer)
			overlayer =
				std::make_unique<OverlayFrame>(project_use_alpha, project_use_float,
											   project_use_interpolation, 0, OVERLAY_KIND_FRAME);

		float w = input->get_w(), h = input->get_h();
		float in_x1 = 0, in_y1 = 0, in_x2 = w, in_y2 = h;
		// With w 720, a factor of 0.5 gives 180 to 540, and a factor of 2 gives -360 to 1080,
		// which clip then cuts to the frame.
		float out_x1 = w * 0.5f - w * x_factor * 0.5f, out_x2 = w * 0.5f + w * x_factor * 0.5f;
		float out_y1 = h * 0.5f - h * y_factor * 0.5f, out_y2 = h * 0.5f + h * y_factor * 0.5f;
		clip(in_x1, in_x2, out_x1, out_x2, w, x_factor);
		clip(in_y1, in_y2, out_y1, out_y2, h, y_factor);

		// The transfer covers only the output rectangle, so without this a reduced picture would
		// be surrounded by whatever the frame held before.
		destination->clear_frame();
		overlayer->overlay(destination, input, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
						   out_y2, 255);
		if(shared) output->copy_from(destination);
	}

	// Cuts the part of an enlarged picture that lies outside 0..size, moving
	// the source edge by the same amount in source pixels.
	static void clip(float &in1, float &in2, float &out1, float &out2, float size, float factor)
	{
		// For size 720 and factor 2, out1 of -360 moves in1 to 180, and out2 of 1080 moves in2 to
		// 540: the middle 360 source pixels fill all 720. A factor of 0 puts both output edges at
		// the middle, so neither division is reached.
		if(out1 < 0)
		{
			in1 = -out1 / factor;
			out1 = 0;
		}
		if(out2 > size)
		{
			in2 = size - (out2 - size) / factor;
			out2 = size;
		}
	}

	float width = 1.0f;
	float height = 1.0f;
	int constrain = 0;
	std::unique_ptr<OverlayFrame> overlayer;
	std::unique_ptr<VFrame> temp_frame;
	std::unique_ptr<Defaults> defaults;
};

ScaleFactorBox::ScaleFactorBox(ScaleMain *plugin, ScaleWin *window, int y, float *factor)
	: GX_TextBox(10, y, 100, factor_text(*factor).c_str()),
	  plugin(plugin),
	  window(window),
	  factor(factor)
{
}

int ScaleFactorBox::handle_event()
{
	// atof gives 0 for text without a number, so an emptied box counts as a factor of 1.
	float value = (float)atof(get_text());
	// Nothing at or below 0 or beyond 100 times makes a picture.
	if(value <= 0 || value > 100) value = 1.0f;
	*factor = value;
	// Constraining makes both factors equal; it does not keep an earlier proportion. With x at 2
	// and y at 1, typing 3 for x sets both to 3.
	if(plugin->constrain)
	{
		ScaleFactorBox *other = this == window->width ? (ScaleFactorBox *)window->height
													  : (ScaleFactorBox *)window->width;
		*other->factor = value;
		other->update(get_text());
	}
	plugin->send_configure_change();
	return 1;
}

ScaleWidth::ScaleWidth(ScaleMain *plugin, ScaleWin *window)
	: ScaleFactorBox(plugin, window, 30, &plugin->width)
{
}

ScaleHeight::ScaleHeight(ScaleMain *plugin, ScaleWin *window)
	: ScaleFactorBox(plugin, window, 80, &plugin->height)
{
}

ScaleConstrain::ScaleConstrain(ScaleMain *plugin)
	: GX_CheckBox(10, 115, plugin->constrain, "Constrain ratio"), plugin(plugin)
{
}

int ScaleConstrain::handle_event()
{
	// Switching this on leaves the two factors as they are; they become equal at the next edit of
	// either box.
	plugin->constrain = get_value();
	plugin->send_configure_change();
	return 1;
}

ScaleWin::ScaleWin(ScaleMain *plugin)
	: PluginClientWindow(plugin, 150, 150, 150, 150), plugin(plugin)
{
}

int ScaleWin::create_objects()
{
	add_tool(new GX_Title(10, 10, "X Scale:"));
	add_tool(width = new ScaleWidth(plugin, this));
	add_tool(new GX_Title(10, 60, "Y Scale:"));
	add_tool(height = new ScaleHeight(plugin, this));
	add_tool(constrain = new ScaleConstrain(plugin));
	return 0;
}

int ScaleWin::close_event()
{
	plugin->save_defaults();
	return PluginClientWindow::close_event();
}

void ScaleWin::update_parameters()
{
	width->update(factor_text(plugin->width).c_str());
	height->update(factor_text(plugin->height).c_str());
	constrain->update(plugin->constrain);
}

int main(int argc, char *argv[])
{
	ScaleMain *plugin = new ScaleMain(argc, argv);
	plugin->plugin_run();
	// Runs ~ScaleMain, and with it end_gui.
	delete plugin;
	return 0;
}
