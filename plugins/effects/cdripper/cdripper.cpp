// "CD Ripper": a non-realtime audio source that reads digital audio from a
// CD-ROM drive between two positions (track, minutes, seconds) and writes it
// into the tracks it was applied to.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gxkit/button.h"
#include "gxkit/errorbox.h"
#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/window.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginaclient.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginprogress.h"
#include "plugins/effects/cdripper/cdripengine.h"

class CDRipMain;

// A number box of the range: each change stores the text read as a decimal
// number.
class CDRipTextValue : public GX_TextBox
{
public:
	CDRipTextValue(int x, int y, int32_t *value) : GX_TextBox(x, y, 50, (int)*value), value(value)
	{
	}
	// Text that doesn't start with a number reads as 0, which check_range refuses for a track and
	// takes as no offset for minutes and seconds.
	int handle_event() override
	{
		*value = (int32_t)strtol(get_text(), nullptr, 10);
		return 1;
	}
	// Points into the plug-in's settings, which must outlive the box. An edit is stored at once
	// and stays there even if the dialog is then cancelled.
	int32_t *value;
};

// Stores the device path as it is typed, without trying it; a path that can't be opened shows only
// when check_range runs after OK.
class CDRipWindowDevice : public GX_TextBox
{
public:
	explicit CDRipWindowDevice(std::string *device)
		: GX_TextBox(110, 125, 200, device->c_str()), device(device)
	{
		set_max_length(1024);
	}
	int handle_event() override
	{
		*device = get_text();
		return 1;
	}
	std::string *device;
};

// Edits the caller's settings directly and keeps no copy, so a dialog built again after a failed
// check shows what was entered last.
class CDRipWindow : public GX_Window
{
public:
	explicit CDRipWindow(CDRipSettings &settings)
		: GX_Window("", 0xafafaf, "CD Ripper", 450, 192, 450, 192), settings(settings)
	{
	}
	int create_objects() override
	{
		add_tool(new GX_Title(10, 10, "Select the range to transfer:"));
		const char *heads[3] = { "Track", "Min", "Sec" };
		int32_t *values[6] = { &settings.track1, &settings.min1, &settings.sec1,
							   &settings.track2, &settings.min2, &settings.sec2 };
		for(int i = 0; i < 6; i++)
		{
			// The start boxes stand at x 10, 80 and 150, the end boxes at 250, 320 and 390, in the
			// same order as the pointers in values.
			int x = (i < 3 ? 10 : 250) + (i % 3) * 70;
			add_tool(new GX_Title(x, 35, heads[i % 3]));
			add_tool(new CDRipTextValue(x, 60, values[i]));
		}
		add_tool(new GX_Title(10, 90, "From", MEDIUMFONT, 0xff0000));
		add_tool(new GX_Title(250, 90, "To", MEDIUMFONT, 0xff0000));
		add_tool(new GX_Title(10, 125, "CD Device:"));
		add_tool(new CDRipWindowDevice(&settings.device));
		// get_parameters takes 0 from the dialog as accepted and anything else as cancelled.
		add_tool(new PluginDialogButton(this, 10, 160, "OK", GX_RETURN, 0));
		add_tool(new PluginDialogButton(this, 310, 160, "Cancel", GX_ESCAPE, 1));
		return 0;
	}
	CDRipSettings &settings;
};

// Joins the dialog, the engine and the host: get_parameters settles the frame range,
// process_plugin lets the engine fill the host's output buffers, and the engine's messages come
// back through show_error.
class CDRipMain : public PluginAClient
{
public:
	// Room for 54 frame pairs, so a full chunk of the transfer writes 63504 of these samples per
	// channel.
	static constexpr int64_t BUFFER_SAMPLES = 64000;

	CDRipMain(int argc, char *argv[])
		: PluginAClient(argc, argv),
		  engine(cdrom_io(), [this](const char *message) { show_error(message); })
	{
	}

	const char *plugin_title() override { return "CD Ripper"; }
	int is_realtime() override { return 0; }
	int is_multichannel() override { return 1; }
	// The rate of CD audio; the engine passes the samples on without converting them.
	int get_samplerate() override { return 44100; }
	int64_t get_in_buffers(int64_t) override { return BUFFER_SAMPLES; }
	int64_t get_out_buffers(int64_t) override { return BUFFER_SAMPLES; }

	int load_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "cdripper");
		settings.track1 = defaults->get("TRACK1", 1);
		settings.min1 = defaults->get("MIN1", 0);
		settings.sec1 = defaults->get("SEC1", 0);
		settings.track2 = defaults->get("TRACK2", 2);
		settings.min2 = defaults->get("MIN2", 0);
		settings.sec2 = defaults->get("SEC2", 0);
		settings.device = defaults->get("DEVICE", std::string("/dev/cdrom"));
		// The frame range is kept beside the positions because the transfer reads only these two
		// numbers, and only get_parameters has them worked out anew. A run without the dialog
		// therefore depends on the stored ones.
		settings.startlba = defaults->get("STARTLBA", 0L);
		settings.endlba = defaults->get("ENDLBA", 0L);
		return 0;
	}

	int save_defaults() override
	{
		if(!defaults) defaults = effect_defaults(this, "cdripper");
		defaults->update("TRACK1", settings.track1);
		defaults->update("MIN1", settings.min1);
		defaults->update("SEC1", settings.sec1);
		defaults->update("TRACK2", settings.track2);
		defaults->update("MIN2", settings.min2);
		defaults->update("SEC2", settings.sec2);
		defaults->update("DEVICE", settings.device.c_str());
		defaults->update("STARTLBA", (long)settings.startlba);
		defaults->update("ENDLBA", (long)settings.endlba);
		return defaults->save();
	}

	// The dialog comes back until the range passes its check or the user
	// cancels.
	int get_parameters() override
	{
		int result;
		// Cancel is tested first, so it leaves without touching the drive. A failed check has
		// already shown its message through show_error when the next window opens.
		do {
			CDRipWindow window(settings);
			window.create_objects();
			result = window.run_window();
		} while(!result && engine.check_range(settings));
		send_completed();
		return result;
	}

	int process_plugin() override
	{
		int tracks = total_out_buffers;
		// The engine writes to as many buffers as it is told, so a host that supplied fewer than
		// it announced is refused here.
		if(tracks <= 0 || data_out.total < tracks) return 1;
		std::vector<float *> out(tracks);
		for(int j = 0; j < tracks; j++) out[j] = (float *)data_out.values[j]->get_data();
		std::unique_ptr<PluginProgress> progress;
		// Without a user the pointer stays null, and the progress callback below then does
		// nothing.
		if(interactive)
			progress = std::make_unique<PluginProgress>(
				"CD Ripper", CDRipEngine::progress_length(settings, out_buffer_size));
		int cancel_sent = 0;
		in_transfer = 1;
		int result = engine.transfer(
			settings, out.data(), tracks, out_buffer_size,
			[this](int64_t samples) { return write_samples(samples); },
			[&](int64_t chunk) {
				// A cancelled window asks the host once to stop; its next
				// answer does.
				if(progress && progress->update(chunk) && !cancel_sent)
				{
					// Sent only once, as update may go on reporting the cancel for chunks that
					// pass before the host's answer stops the run.
					send_cancel();
					cancel_sent = 1;
				}
				return 0;
			});
		in_transfer = 0;
		return result;
	}

	// Errors of the dialog and of an interactive run go to an error box; a
	// run without a user only reports them on the terminal.
	void show_error(const char *message)
	{
		fprintf(stderr, "CDRipMain::show_error: %s\n", message);
		if(!interactive && in_transfer) return;
		ErrorBox box("");
		box.create_objects(message);
		box.run_window();
	}

	CDRipSettings settings;
	CDRipEngine engine;
	std::unique_ptr<Defaults> defaults;
	// Nonzero only while the engine transfers. It lets show_error tell a message of the run from
	// one of the dialog's range check, which gets its box even when interactive is 0.
	int in_transfer = 0;
};

int main(int argc, char *argv[])
{
	CDRipMain *plugin = new CDRipMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
