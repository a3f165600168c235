// "Normalize": a non-realtime audio effect that reads the range twice, first
// for each track's peak, then to write the tracks scaled so that the peak
// reaches the level asked for, with a gain per track or one for all.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gxkit/button.h"
#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginaclient.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginprogress.h"
#include "plugins/effects/normalize/normalizegains.h"

// The dialog edits db_over and separate_tracks directly in the plugin object, and process_plugin
// later hands the range to scan_and_scale. The first loop there collects one absolute peak per
// track, normalize_gains turns the peaks into factors, and the second loop rereads the range and
// writes the scaled samples. No sample can be written before the first loop ends, since a gain
// depends on the loudest sample of the whole range. Both loops share one progress count.
class NormalizeMain;

class NormalizeWindow : public GX_Window
{
public:
	explicit NormalizeWindow(NormalizeMain *plugin);
	int create_objects() override;
	NormalizeMain *plugin;
};

class NormalizeWindowOverload : public GX_TextBox
{
public:
	NormalizeWindowOverload(NormalizeMain *plugin);
	int handle_event() override;
	NormalizeMain *plugin;
};

class NormalizeWindowSeparate : public GX_CheckBox
{
public:
	NormalizeWindowSeparate(NormalizeMain *plugin);
	int handle_event() override;
	NormalizeMain *plugin;
};

class NormalizeMain : public PluginAClient
{
public:
	NormalizeMain(int argc, char *argv[]) : PluginAClient(argc, argv) {}

	const char *plugin_title() override { return "Normalize"; }
	int is_realtime() override { return 0; }
	int is_multichannel() override { return 1; }

	int load_defaults() override
	{
		// Whichever of load_defaults and save_defaults runs first creates the object. The key
		// SEPERATE_TRACKS must stay spelled the same in both, or a stored choice is no longer
		// found.
		if(!defaults) defaults = effect_defaults(this, "normalize");
		db_over = defaults->get("DBOVER", 0.0f);
		separate_tracks = defaults->get("SEPERATE_TRACKS", 1);
		return 0;
	}

	int save_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "normalize");
		defaults->update("DBOVER", db_over);
		defaults->update("SEPERATE_TRACKS", separate_tracks);
		return defaults->save();
	}

	int get_parameters() override
	{
		int result;
		{
			// The inner block destroys the window before send_completed tells the host that the
			// dialog is done.
			NormalizeWindow window(this);
			window.create_objects();
			result = window.run_window();
		}
		send_completed();
		return result;
	}

	int process_plugin() override
	{
		int tracks = total_in_buffers;
		// An empty range or a missing buffer counts as success with nothing written. The
		// in_buffer_size test also keeps the loops finite: a fragment of 0 would never move
		// position.
		if(tracks <= 0 || in_buffer_size <= 0 || end <= start) return 0;
		// Twice the range, because each sample is read once per loop: 48000 samples make a bar of
		// 96000.
		if(interactive) progress = std::make_unique<PluginProgress>("Normalize", 2 * (end - start));
		int result = scan_and_scale(tracks);
		// Reached after a failed read or write too, so the progress window goes away either way.
		progress.reset();
		return result;
	}

	int scan_and_scale(int tracks)
	{
		std::vector<float> peaks(tracks, 0);
		for(int64_t position = start; position < end;)
		{
			int64_t fragment = std::min(in_buffer_size, end - position);
			if(read_samples(position, fragment)) return 1;
			for(int t = 0; t < tracks; t++)
			{
				const float *in = samples(data_in, t);
				for(int64_t i = 0; i < fragment; i++) peaks[t] = std::max(peaks[t], fabsf(in[i]));
			}
			position += fragment;
			show_progress(position - start);
		}

		// At 0 dB the target is 1, so peaks of 0.5 and 0.25 give gains of 2 and 4; with
		// separate_tracks off both tracks get 2, which keeps their balance.
		std::vector<float> gains =
			normalize_gains(peaks, normalize_target(db_over), separate_tracks);
		if(progress) progress->update_title(normalize_title(gains).c_str());
		for(int64_t position = start; position < end;)
		{
			int64_t fragment = std::min(in_buffer_size, end - position);
			if(read_samples(position, fragment)) return 1;
			for(int t = 0; t < tracks; t++)
			{
				// A level above 0 dB asks for peaks beyond full scale, and the clamp cuts them: at
				// +6 dB the target is about 1.995, so the loudest samples end at 1 or -1.
				const float *in = samples(data_in, t);
				float *out = samples(data_out, t);
				for(int64_t i = 0; i < fragment; i++)
					out[i] = std::clamp(in[i] * gains[t], -1.0f, 1.0f);
			}
			if(write_samples(fragment)) return 1;
			position += fragment;
			// Starts at end - start, where the first loop left the bar.
			show_progress(end - start + position - start);
		}
		return 0;
	}

	// A cancelled window asks the host once to stop; its next answer does.
	void show_progress(int64_t position)
	{
		if(progress && progress->update(position) && !cancel_sent)
		{
			send_cancel();
			cancel_sent = 1;
		}
	}

	static float *samples(ArrayList<PluginBuffer *> &buffers, int track)
	{
		return (float *)buffers.values[track]->get_data();
	}

	float db_over = 0;
	int separate_tracks = 1;
	std::unique_ptr<PluginProgress> progress;
	int cancel_sent = 0;
	std::unique_ptr<Defaults> defaults;
};

NormalizeWindow::NormalizeWindow(NormalizeMain *plugin)
	: GX_Window("", 0xafafaf, "Normalize", 320, 110), plugin(plugin)
{
}

int NormalizeWindow::create_objects()
{
	add_tool(new GX_Title(10, 10, "Enter the DB to overload by:"));
	add_tool(new NormalizeWindowOverload(plugin));
	add_tool(new NormalizeWindowSeparate(plugin));
	add_tool(new GX_Title(40, 60, "Treat tracks independantly"));
	add_tool(new PluginDialogButton(this, 10, 80, "OK", GX_RETURN, 0));
	add_tool(new PluginDialogButton(this, 200, 80, "Cancel", GX_ESCAPE, 1));
	return 0;
}

NormalizeWindowOverload::NormalizeWindowOverload(NormalizeMain *plugin)
	: GX_TextBox(5, 25, 200, plugin->db_over), plugin(plugin)
{
}

int NormalizeWindowOverload::handle_event()
{
	// atof gives 0 for text without a number, so an empty box means 0 dB.
	plugin->db_over = (float)atof(get_text());
	return 1;
}

NormalizeWindowSeparate::NormalizeWindowSeparate(NormalizeMain *plugin)
	: GX_CheckBox(10, 60, plugin->separate_tracks), plugin(plugin)
{
}

int NormalizeWindowSeparate::handle_event()
{
	plugin->separate_tracks = get_value();
	return 1;
}

int main(int argc, char *argv[])
{
	NormalizeMain *plugin = new NormalizeMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
