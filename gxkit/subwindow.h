#ifndef GXKIT_SUBWINDOW_H
#define GXKIT_SUBWINDOW_H

#include "gxkit/windowbase.h"

// A rectangular part of a window that holds widgets and further
// subwindows.  Adding it runs its create_objects().
class GX_SubWindow : public GX_WindowBase
{
public:
	GX_SubWindow(int x, int y, int w, int h, int background = -1);
	~GX_SubWindow() override;

	// Moves by a distance.
	int change_x(int distance);
	int change_y(int distance);

	const char *gx_class() const override { return "GX_SubWindow"; }
};

#endif
