#ifndef OSTREL_LABELTOGGLE_H
#define OSTREL_LABELTOGGLE_H

#include "gxkit/toggle.h"

class Label;
class MainWindow;

// A label's mark on the time bar: a click moves the cursor, or with Shift
// the nearer end of the selection, to the label.
class LabelToggle : public GX_Label
{
public:
	LabelToggle(MainWindow *mwindow, Label *label, int x, int y, long position);
	~LabelToggle() override;
	int handle_event() override;

	MainWindow *mwindow;
	Label *label;
};

#endif
