/*
 * Moves a subwindow by a distance, adding it to the current position and passing the result to
 * reposition_window().
 */
#include "gxkit/subwindow.h"

GX_SubWindow::GX_SubWindow(int x, int y, int w, int h, int background)
	: GX_WindowBase(x, y, w, h, background)
{
}

GX_SubWindow::~GX_SubWindow() = default;

int GX_SubWindow::change_x(int distance) { return reposition_window(x + distance, y); }

int GX_SubWindow::change_y(int distance) { return reposition_window(x, y + distance); }
