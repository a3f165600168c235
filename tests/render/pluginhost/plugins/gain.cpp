// A small plug-in program on the client library for the tests.  Built three
// times: "gain" (audio, one channel per instance), "vgain" (video,
// multichannel, with PLUGIN_VIDEO) and "vgain1" (video, one channel, with
// PLUGIN_ONE_CHANNEL too).
//
// Realtime: output = input x gain + automation value at the unit (audio), or
// per colour byte of frame k: clamp(input x gain + automation value at k)
// with alpha kept (video).
// Non-realtime: every chunk the host hands over comes back reversed (audio)
// or inverted (video: 255 - colour), times gain.
// Settings text: <GAIN VALUE=g> plus CLOSE=1 to close the window as a user
// would, BYPASS=1 to process nothing.  SAVE_DATA also reports a few things the tests check, the position and
// length of the last fragment among them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gxkit/vframe.h"
#include "plugins/client/pluginaclient.h"
#include "plugins/client/pluginvclient.h"

#ifdef PLUGIN_VIDEO
#include "gxkit/title.h"
#include "plugins/client/pluginclientwindow.h"
typedef PluginVClient Base;
class GainMain;

// The video variant's settings window: the gain as text.
class GainWindow : public PluginClientWindow
{
public:
	explicit GainWindow(GainMain *plugin);
	int create_objects() override;
	GX_Title *value = nullptr;
	GainMain *plugin;
};
#else
typedef PluginAClient Base;
#endif

class GainMain : public Base
{
public:
	GainMain(int argc, char *argv[]) : Base(argc, argv) {}

	const char *plugin_title() override
	{
#if defined(PLUGIN_NONREALTIME)
		return "Reverse Gain";
#elif defined(PLUGIN_VIDEO) && defined(PLUGIN_ONE_CHANNEL)
		return "Video Gain One";
#elif defined(PLUGIN_VIDEO)
		return "Video Gain";
#else
		return "Gain";
#endif
	}
#ifdef PLUGIN_NONREALTIME
	int is_realtime() override { return 0; }
	int get_parameters() override
	{
		send_completed();
		return 0;
	}
	int load_defaults() override
	{
		if(const char *text = getenv("OSTREL_GAIN")) gain = atof(text);
		return 0;
	}
	int get_samplerate() override
	{
		const char *text = getenv("OSTREL_OUTPUT_RATE");
		return text ? atoi(text) : -1;
	}
#else
	int is_realtime() override { return 1; }
#endif
	int is_multichannel() override
	{
#if defined(PLUGIN_VIDEO) && !defined(PLUGIN_ONE_CHANNEL)
		return 1;
#else
		return 0;
#endif
	}
	float get_framerate() override { return 29.97; }
	int start_realtime() override { return 0; }
	int stop_realtime() override { return 0; }

	int save_data(char *text) override
	{
		snprintf(
			text, plugin_protocol::MESSAGE_MAX,
			"<GAIN VALUE=%f> TITLE=%zu CPUS=%d GUI=%d AUTO0=%f AUTO49=%f AUTO50=%f USED=%d SAME=%d "
			"POSITION=%lld LENGTH=%lld",
			gain, strlen(gui_string), smp, gui_status, last_auto[0], last_auto[1], last_auto[2],
			last_used, last_identical, (long long)realtime_position, (long long)realtime_length);
		return 0;
	}

	int read_data(char *text) override
	{
		sscanf(text, "<GAIN VALUE=%f", &gain);
		bypass = strstr(text, "BYPASS=1") != nullptr;
		update_window();
		if(strstr(text, "CLOSE=1")) send_hide_gui();
		return 0;
	}

	int show_gui() override
	{
#ifdef PLUGIN_VIDEO
		load_defaults();
		thread = new PluginClientThread<GainWindow, GainMain>(this);
		thread->show();
#endif
		// A window would send its settings on its first change.
		send_configure_change();
		return 0;
	}

#ifdef PLUGIN_VIDEO
	int hide_gui() override
	{
		save_defaults();
		delete thread;
		thread = nullptr;
		return 0;
	}

	int set_string() override
	{
		if(GainWindow *window = thread ? thread->window : nullptr)
		{
			GX_WindowLock hold(window);
			window->set_title(gui_string);
		}
		return 0;
	}

	void update_window()
	{
		if(GainWindow *window = thread ? thread->window : nullptr)
		{
			GX_WindowLock hold(window);
			char text[64];
			snprintf(text, sizeof(text), "%.2f", gain);
			window->value->update(text);
		}
	}

	PluginClientThread<GainWindow, GainMain> *thread = nullptr;
#else
	void update_window() {}
#endif

	int plugin_command_derived(int code) override
	{
		// Lets a test see that unknown codes arrive here.
		char text[64];
		snprintf(text, sizeof(text), "derived %d", code);
		messages->write_message(text);
		return 0;
	}

	void remember_fragment()
	{
		last_auto[0] = get_automation_value(0);
		last_auto[1] = get_automation_value(49);
		last_auto[2] = get_automation_value(50);
		last_used = automation_used();
		last_identical = buffers_identical(0);
	}

#ifdef PLUGIN_VIDEO
	static unsigned char clamp_byte(float value)
	{
		if(value < 0) return 0;
		if(value > 255) return 255;
		return (unsigned char)value;
	}

	void process_frame(VFrame *in, VFrame *out, float add)
	{
		int64_t bytes = (int64_t)in->get_w() * in->get_h() * 4;
		unsigned char *src = in->get_data();
		unsigned char *dst = out->get_data();
		for(int64_t i = 0; i < bytes; i += 4)
		{
			for(int c = 0; c < 3; c++) dst[i + c] = clamp_byte(src[i + c] * gain + add);
			dst[i + 3] = src[i + 3];
		}
	}

	int process_realtime(int64_t size, VFrame ***input, VFrame ***output) override
	{
		remember_fragment();
		if(bypass) return 0;
		for(int channel = 0; channel < total_in_buffers; channel++)
			for(int64_t k = 0; k < size; k++)
				process_frame(input[channel][k], output[channel][k], get_automation_value(k));
		return 0;
	}

	int process_realtime(int64_t size, VFrame **input, VFrame **output) override
	{
		remember_fragment();
		if(bypass) return 0;
		for(int64_t k = 0; k < size; k++)
			process_frame(input[k], output[k], get_automation_value(k));
		return 0;
	}

	int process_plugin() override
	{
		return process_chunks(&PluginClient::read_frames, &PluginClient::write_frames,
							  [this](int track, int64_t length) {
								  for(int64_t k = 0; k < length; k++)
								  {
									  VFrame *in = video_in[track][k];
									  VFrame *out = video_out[track][k];
									  int64_t bytes = (int64_t)in->get_w() * in->get_h() * 4;
									  for(int64_t i = 0; i < bytes; i += 4)
									  {
										  for(int c = 0; c < 3; c++)
											  out->get_data()[i + c] =
												  clamp_byte((255 - in->get_data()[i + c]) * gain);
										  out->get_data()[i + 3] = in->get_data()[i + 3];
									  }
								  }
							  });
	}
#else
	int process_realtime(int64_t size, float *input, float *output) override
	{
		remember_fragment();
		if(bypass) return 0;
		for(int64_t i = 0; i < size; i++) output[i] = input[i] * gain + get_automation_value(i);
		return 0;
	}

	int process_plugin() override
	{
		return process_chunks(&PluginClient::read_samples, &PluginClient::write_samples,
							  [this](int track, int64_t length) {
								  float *in = (float *)data_in.values[track]->get_data();
								  float *out = (float *)data_out.values[track]->get_data();
								  for(int64_t i = 0; i < length; i++)
									  out[i] = in[length - 1 - i] * gain;
							  });
	}
#endif

	// The non-realtime run: every chunk of the range is read, transformed
	// track by track and written back.
	template <class Transform>
	int process_chunks(int (PluginClient::*read)(int64_t, int64_t),
					   int (PluginClient::*write)(int64_t), Transform transform)
	{
		int64_t chunk = in_buffer_size;
		for(int64_t position = start; position < end; position += chunk)
		{
			int64_t length = std::min(chunk, end - position);
			if((this->*read)(position, length)) return 1;
			for(int track = 0; track < total_in_buffers; track++) transform(track, length);
			if((this->*write)(length)) return 1;
		}
		return 0;
	}

	float gain = 1;
	// Leaves the output alone, so that a fragment costs only its round trip.
	bool bypass = false;
	float last_auto[3] = { 0, 0, 0 };
	int last_used = 0;
	int last_identical = 0;
};

#ifdef PLUGIN_VIDEO
GainWindow::GainWindow(GainMain *plugin)
	: PluginClientWindow(plugin, 210, 80, 200, 80), plugin(plugin)
{
}

int GainWindow::create_objects()
{
	add_tool(value = new GX_Title(10, 10, "1.00"));
	return 0;
}
#endif

int main(int argc, char *argv[])
{
	GainMain *plugin = new GainMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
