#ifndef OSTREL_VMODULE_H
#define OSTREL_VMODULE_H

#include "render/module.h"
#include "render/overlayframe.h"

// The console strip of a video track.
class VModule : public Module
{
public:
	VModule(MainWindow *mwindow);

	int create_objects(int pixel) override;
	int save(FileHTAL *file) override;
	int load(FileHTAL *file, int offset) override;
	int set_pixel(int pixel) override;

	// The mode to composite with: a stored value outside 0 to 4 is Normal.
	int transfer_mode();
	static const char *mode_to_text(int mode);

	int mode = TRANSFER_NORMAL;
	int pixel = 0;
};

#endif
