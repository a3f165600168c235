#ifndef OSTREL_AMODULE_H
#define OSTREL_AMODULE_H

#include "render/module.h"

class AModuleGUI;

// The console strip of an audio track.
class AModule : public Module
{
public:
	AModule(MainWindow *mwindow);
	~AModule() override;

	// Also clears the inversion and pans the strip to its own channel.
	int create_objects(int pixel) override;
	int dump() override;
	int change_format() override;
	// With a strip window, the pan control takes the channels and their
	// positions and its new gains become the module's.
	int change_channels(int channels, int *positions) override;
	ConsoleStrip *get_gui() override;
	void set_gui(ConsoleStrip *strip) override;

	int init_meters(int slots);
	int update_peak(int slot, float peak);
	int stop_meters();
	// Clears the slots from last_slot up to slot and shows slot's peak.
	int update_meter(int slot, int last_slot, int slots);

	float pan[10] = {};
	int pan_x = 0;
	int pan_y = 0;
	int inv = 0;
	float *peaks = nullptr;
	int total_peaks = 0;
	// What the strip's meter shows, and whether it marks an overload.
	float meter_level = 0;
	int meter_over = 0;
	// The strip window; none without one.
	AModuleGUI *gui = nullptr;

protected:
	Plugin *new_plugin(int number) override;
	void save_switches(FileHTAL *file) override;
	void save_settings(FileHTAL *file) override;
	void load_setting(HTALTag &tag) override;
};

#endif
