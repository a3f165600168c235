/*
 * Keeps an audio track's own settings and passes them between the project file, the strip and the
 * meter. create_objects resets inversion and pan, after which load_setting takes over what the
 * file holds. Peaks live in a ring that init_meters allocates, update_peak fills and update_meter
 * reads, until stop_meters frees it. Changes of meter format or channels go to the strip's widgets
 * under the console window's lock.
 */
#include "render/amodule.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "render/console.h"
#include "render/consolestrip.h"
#include "render/modules.h"
#include "render/plugin.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/windowlock.h"

#include <algorithm>
#include <cstdio>
#include <string>

AModule::AModule(MainWindow *mwindow) : Module(mwindow)
{
	data_type = 0;
	strip_h = 91;
	strip_w = 106;
}

AModule::~AModule() { delete[] peaks; }

static int channel_count(MainWindow *mwindow)
{
	// The pan array has ten gains, so no loop over the channels may run past 10.
	return std::clamp(mwindow->output_channels, 0, 10);
}

static std::string pan_name(int channel) { return "PAN" + std::to_string(channel); }

int AModule::create_objects(int pixel)
{
	inv = 0;
	int channels = channel_count(mwindow);
	int k = appended.number >= 0 ? appended.audio_number
			: modules            ? modules->number_of_audio(this)
								 : 0;
	// The divisor is at least 1, so a project without channels does not divide by zero. With two
	// channels, k = 2 comes out as channel 0.
	k %= std::max(channels, 1);
	for(int i = 0; i < channels; i++) pan[i] = i == k ? 1.0 : 0.0;
	pan_x = pan_y = 0;
	return Module::create_objects(pixel);
}

Plugin *AModule::new_plugin(int number) { return new APlugin(mwindow, this, number); }

void AModule::save_switches(FileHTAL *file)
{
	// load_setting can only turn inv on, so a missing tag leaves the 0 that create_objects set.
	if(inv) save_switch(file, "INV");
	Module::save_switches(file);
}

// The pan tag ends no line: the fade follows on the same one.
void AModule::save_settings(FileHTAL *file)
{
	file->tag.set_title("PAN");
	file->tag.set_property("X", (long)pan_x);
	file->tag.set_property("Y", (long)pan_y);
	for(int i = 0; i < channel_count(mwindow); i++)
		file->tag.set_property(pan_name(i).c_str(), pan[i]);
	file->append_tag();
}

void AModule::load_setting(HTALTag &tag)
{
	if(tag.title_is("INV"))
		inv = 1;
	else if(tag.title_is("PAN"))
	{
		pan_x = tag.get_property("X", 0L);
		pan_y = tag.get_property("Y", 0L);
		for(int i = 0; i < channel_count(mwindow); i++)
			pan[i] = (float)tag.get_property_within(pan_name(i).c_str(), 0.0, -1e9, 1e9, 0.0);
	}
}

int AModule::dump()
{
	printf("AModule::dump %p\n", (void *)this);
	printf("\tpan0 %f pan1 %f\n", pan[0], pan[1]);
	return 0;
}

int AModule::init_meters(int slots)
{
	delete[] peaks;
	total_peaks = std::max(slots, 0);
	peaks = new float[total_peaks]();
	return 0;
}

int AModule::update_peak(int slot, float peak)
{
	if(peaks && slot >= 0 && slot < total_peaks) peaks[slot] = peak;
	return 0;
}

int AModule::update_meter(int slot, int last_slot, int slots)
{
	// A caller counting on another ring size is turned away, as its slot numbers mean other
	// places.
	if(!peaks || slots != total_peaks || slot < 0 || slot >= total_peaks) return 0;
	// The slots form a ring: with 8 slots, last_slot 6 and slot 1 this clears 6, 7 and 0. A
	// last_slot outside the ring clears nothing.
	for(int i = last_slot; i != slot && i >= 0 && i < total_peaks; i = (i + 1) % total_peaks)
		peaks[i] = 0;
	meter_level = peaks[slot];
	meter_over = meter_level > 1.0f;
	return 0;
}

int AModule::stop_meters()
{
	delete[] peaks;
	peaks = nullptr;
	total_peaks = 0;
	meter_level = 0;
	meter_over = 0;
	return 0;
}

ConsoleStrip *AModule::get_gui() { return gui; }
void AModule::set_gui(ConsoleStrip *strip) { gui = static_cast<AModuleGUI *>(strip); }

int AModule::change_format()
{
	if(!mwindow || !mwindow->preferences) return 0;
	GX_WindowLock lock(console ? console->gui : nullptr, GX_WindowLock::UnlessHeld{});
	ConsoleStrip *strip = get_gui();
	if(strip && strip->meter)
		strip->meter->change_format(mwindow->preferences->meter_format,
									mwindow->preferences->min_meter_db);
	return 0;
}

int AModule::change_channels(int channels, int *positions)
{
	GX_WindowLock lock(console ? console->gui : nullptr, GX_WindowLock::UnlessHeld{});
	ConsoleStrip *strip = get_gui();
	if(!strip || !strip->pan || !positions) return 0;
	channels = std::clamp(channels, 1, 10);
	const std::vector<int> angles = console_pan_angles(positions, channels);
	strip->pan->change_channels(channels, angles.data());
	// Gains beyond the control's count keep their old values.
	const int count = std::min(strip->pan->get_total_values(), 10);
	std::copy(strip->pan->get_values(), strip->pan->get_values() + count, pan);
	return 0;
}
