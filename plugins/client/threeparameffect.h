#ifndef OSTREL_THREEPARAMEFFECT_H
#define OSTREL_THREEPARAMEFFECT_H

#include <memory>

#include "gxkit/defaults.h"
#include "plugins/client/effectshared.h"
#include "plugins/client/pluginclientwindow.h"
#include "plugins/client/pluginvclient.h"

class GX_CheckBox;
class GX_ISlider;
class ThreeParamWindow;
class VFrame;

// What an effect of three integer settings shows and stores: its title, rc
// name, settings tags, rc keys, window captions, slider ranges and the
// factor by which an automation value moves each setting.
struct ThreeParamInfo
{
	const char *title;
	const char *rc_name;
	const char *tags[3];
	const char *rc_keys[3];
	const char *captions[3];
	int min[3], max[3];
	int automation_scale[3];
};

// A one-channel realtime video effect of three integer settings, one of
// which automation drives: settings text, rc file, the 210 x 170 window of
// three sliders with their "Automate" boxes, and the row bands.  Derived
// effects supply the rows of one frame.
class ThreeParamEffect : public PluginWindowHost<PluginVClient, ThreeParamWindow, ThreeParamEffect>
{
public:
	ThreeParamEffect(int argc, char *argv[], const ThreeParamInfo &info);
	~ThreeParamEffect() override;

	const char *plugin_title() override { return info.title; }
	int is_realtime() override { return 1; }
	int is_multichannel() override { return 0; }
	int start_realtime() override;
	int stop_realtime() override;
	int save_data(char *text) override;
	int read_data(char *text) override;
	int load_defaults() override;
	int save_defaults() override;
	int process_realtime(int64_t size, VFrame **input, VFrame **output) override;

	// Rows first up to end of one frame with the fragment's settings; in and
	// out may be the same frame.
	virtual void process_rows(VFrame *in, VFrame *out, int first, int end, const int *settings) = 0;
	// Once per fragment, before the rows, with the fragment's settings.
	virtual void prepare(const int *) {}

	const ThreeParamInfo &info;
	int values[3] = { 0, 0, 0 };
	int automated_function = 0;
	std::unique_ptr<Defaults> defaults;
	std::unique_ptr<BandEngines> engines;
};

class ThreeParamSlider;
class ThreeParamAutomated;

class ThreeParamWindow : public PluginClientWindow
{
public:
	explicit ThreeParamWindow(ThreeParamEffect *plugin);
	int create_objects() override;
	int close_event() override;
	// Widgets from the plug-in's settings; the caller holds the lock.
	void update();
	// Only the box of number on.
	void select_automated(int number);

	ThreeParamEffect *plugin;
	ThreeParamSlider *sliders[3] = { nullptr, nullptr, nullptr };
	ThreeParamAutomated *automated[3] = { nullptr, nullptr, nullptr };
};

#endif
