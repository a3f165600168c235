// "Time Average": every output frame is the average of the last N input
// frames, byte by byte (alpha too), kept as running sums so that the cost
// per byte does not grow with N.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/filehtal.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/vframe.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class TimeAvgMain;

class TimeAvgSlider : public GX_ISlider
{
public:
	explicit TimeAvgSlider(TimeAvgMain *plugin);
	int handle_event() override;
	TimeAvgMain *plugin;
};

class TimeAvgWindow : public PluginClientWindow
{
public:
	explicit TimeAvgWindow(TimeAvgMain *plugin);
	int create_objects() override;
	TimeAvgMain *plugin;
	TimeAvgSlider *slider = nullptr;
};

class TimeAvgMain : public PluginWindowHost<PluginVClient, TimeAvgWindow, TimeAvgMain>
{
public:
	static constexpr int MAX_FRAMES = 30;

	TimeAvgMain(int argc, char *argv[]) : PluginWindowHost(argc, argv) {}
	~TimeAvgMain() override { end_gui(); }

	const char *plugin_title() override { return "Time Average"; }
	int is_realtime() override { return 1; }
	int is_multichannel() override { return 0; }
	int start_realtime() override { return 0; }
	// The history goes, and with it what it held: a restart fills it again
	// from its first input instead of averaging frames that never came.
	int stop_realtime() override
	{
		history.clear();
		sums.clear();
		filled = 0;
		sums_valid = 0;
		reallocate = 1;
		return 0;
	}

	int save_data(char *text) override
	{
		int frames = with_settings([&] { return total_frames; });
		FileHTAL output;
		output.tag.set_title("TIME_AVERAGE");
		output.tag.set_property("TOTAL_FRAMES", (int32_t)frames);
		output.append_tag();
		effect_settings_text(output, text, "TimeAvgMain");
		return 0;
	}

	int read_data(char *text) override
	{
		with_settings([&] {
			effect_read_settings(text, [this](const HTALTag &tag) {
				if(tag.title_is("TIME_AVERAGE"))
					total_frames = tag.get_property("TOTAL_FRAMES", (int32_t)total_frames);
			});
		});
		with_window([&](TimeAvgWindow *window) { window->slider->update(total_frames); });
		reallocate = 1;
		return 0;
	}

	int load_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "brightness");
			total_frames = defaults->get("TOTAL_FRAMES", total_frames);
			return 0;
		});
	}

	int save_defaults() override
	{
		return with_settings([&] {
			if(!defaults) defaults = effect_defaults(this, "brightness");
			defaults->update("TOTAL_FRAMES", total_frames);
			return defaults->save();
		});
	}

	// Keeps the first min(old, N) history frames; frames not yet filled
	// take the next input frame, so that no output averages a frame that
	// never came.
	void reallocate_history(size_t bytes)
	{
		// Out of range counts as 1, as the slider stores it.
		int frames = with_settings([&] { return total_frames; });
		int n = frames >= 1 && frames <= MAX_FRAMES ? frames : 1;
		if(frame_bytes != bytes)
		{
			history.clear();
			filled = 0;
		}
		frame_bytes = bytes;
		history.resize(n);
		for(std::vector<unsigned char> &frame : history) frame.resize(bytes);
		filled = std::min(filled, n);
		if(position >= n) position = 0;
		for(int i = 0; i < 256 * MAX_FRAMES; i++) quotient[i] = (unsigned char)std::min(255, i / n);
		reallocate = 0;
		sums_valid = 0;
	}

	void recompute_sums()
	{
		sums.assign(frame_bytes, 0);
		for(const std::vector<unsigned char> &frame : history)
			for(size_t i = 0; i < frame_bytes; i++) sums[i] += frame[i];
		sums_valid = 1;
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		for(int64_t k = 0; k < size; k++)
		{
			size_t bytes = (size_t)input[k]->get_w() * input[k]->get_h() * 4;
			if(reallocate || bytes != frame_bytes) reallocate_history(bytes);
			int n = history.size();
			const unsigned char *in = input[k]->get_data();
			if(filled < n)
			{
				for(int i = filled; i < n; i++) memcpy(history[i].data(), in, bytes);
				filled = n;
				sums_valid = 0;
			}
			unsigned char *slot = history[position].data();
			if(!sums_valid)
			{
				memcpy(slot, in, bytes);
				recompute_sums();
			}
			else
			{
				uint16_t *sum = sums.data();
				for(size_t i = 0; i < bytes; i++)
				{
					sum[i] += in[i] - slot[i];
					slot[i] = in[i];
				}
			}
			unsigned char *out = output[k]->get_data();
			const uint16_t *sum = sums.data();
			for(size_t i = 0; i < bytes; i++) out[i] = quotient[sum[i]];
			position = (position + 1) % n;
		}
		return 0;
	}

	int total_frames = 1;
	int reallocate = 1;
	int position = 0;
	// History frames that hold an input frame.
	int filled = 0;
	int sums_valid = 0;
	size_t frame_bytes = 0;
	std::vector<std::vector<unsigned char>> history;
	std::vector<uint16_t> sums;
	unsigned char quotient[256 * MAX_FRAMES];
	std::unique_ptr<Defaults> defaults;
};

TimeAvgSlider::TimeAvgSlider(TimeAvgMain *plugin)
	: GX_ISlider(10, 30, 190, 25, 190, plugin->total_frames, 1, TimeAvgMain::MAX_FRAMES, 1),
	  plugin(plugin)
{
}

int TimeAvgSlider::handle_event()
{
	int value = get_value();
	plugin->total_frames = value >= 1 && value <= TimeAvgMain::MAX_FRAMES ? value : 1;
	plugin->send_configure_change();
	return 1;
}

TimeAvgWindow::TimeAvgWindow(TimeAvgMain *plugin)
	: PluginClientWindow(plugin, 210, 80, 200, 80), plugin(plugin)
{
}

int TimeAvgWindow::create_objects()
{
	add_tool(new GX_Title(10, 10, "Frames to average"));
	add_tool(slider = new TimeAvgSlider(plugin));
	return 0;
}

int main(int argc, char *argv[])
{
	TimeAvgMain *plugin = new TimeAvgMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
