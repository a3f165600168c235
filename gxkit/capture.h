#ifndef GXKIT_CAPTURE_H
#define GXKIT_CAPTURE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

class VFrame;

// Grabs w x h pixels of a screen's root window, on a connection of its own.
// With MIT-SHM the pixels come through a private shared segment (mode
// 0600, marked for removal as soon as both sides have attached it); a
// region cut by the screen's edge, or a server without the extension, is
// read with XGetImage.
class GX_Capture
{
public:
	// display: null or "" for the default.
	GX_Capture(int w, int h, const char *display = nullptr);
	~GX_Capture();

	GX_Capture(const GX_Capture &) = delete;
	GX_Capture &operator=(const GX_Capture &) = delete;

	// The region at (x, y) of the screen goes to the frame's top left (colour
	// models 0 and 1), cut to the screen and to the frame.  0 on success.
	int capture_frame(VFrame *frame, int x, int y);
	int get_w() const { return w; }
	int get_h() const { return h; }
	int is_open() const { return display != nullptr; }
	// 1 while full-size grabs go through shared memory.
	int uses_shm() const { return shm_image != nullptr; }

private:
	void open_shm();
	void close_shm();
	void copy_out(XImage *image, VFrame *frame, int columns, int rows);

	Display *display = nullptr;
	int w, h;
	XImage *shm_image = nullptr;
	XShmSegmentInfo shm_info{};
};

#endif
