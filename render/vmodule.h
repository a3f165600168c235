#ifndef OSTREL_VMODULE_H
#define OSTREL_VMODULE_H

#include "render/module.h"
#include "render/overlayframe.h"

class VModuleGUI;

// The console strip of a video track.
class VModule : public Module
{
public:
	VModule(MainWindow *mwindow);

	// A block without a MODE tag composites Normal.
	int load(FileHTAL *file, int offset) override;

	// The mode to composite with: a stored value outside 0 to 4 is Normal.
	int transfer_mode();
	static const char *mode_to_text(int mode);
	ConsoleStrip *get_gui() override;
	void set_gui(ConsoleStrip *strip) override;

	int mode = TRANSFER_NORMAL;
	// The strip window; none without one.
	VModuleGUI *gui = nullptr;

protected:
	float default_fade() const override { return 100; }
	Plugin *new_plugin(int number) override;
	void save_settings(FileHTAL *file) override;
	void load_setting(HTALTag &tag) override;
};

#endif
