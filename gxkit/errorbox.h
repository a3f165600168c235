#ifndef GXKIT_ERRORBOX_H
#define GXKIT_ERRORBOX_H

#include "gxkit/window.h"

class GX_BigButton;

// A modal message with an OK button (Return and Escape answer it too).
// run_window() returns 0.  The window fits its text.  Where its display
// cannot be opened, create_objects() writes the text to the terminal and
// returns 1, and run_window() returns 1 at once.
class ErrorBox : public GX_Window
{
public:
	ErrorBox(const char *display, const char *title = "Ostrel: Error");
	~ErrorBox() override;

	using GX_Window::create_objects;
	int create_objects(const char *text, const char *text2 = nullptr);
	int close_event() override;
	const char *gx_class() const override { return "ErrorBox"; }
};

#endif
