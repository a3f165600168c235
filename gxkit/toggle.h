#ifndef GXKIT_TOGGLE_H
#define GXKIT_TOGGLE_H

#include <string>

#include "gxkit/windowbase.h"

// A two-state widget.  A click flips the value and calls handle_event();
// update() sets the value without calling it.  Toggles never consume
// pointer motion, so a drag that began on another widget can pass over
// them (the patch bay's drag rule is the program's, in cursor_motion).
class GX_Toggle : public GX_WindowBase
{
public:
	GX_Toggle(int x, int y, int w, int h, int value, const char *caption = "");

	virtual int handle_event();
	int get_value() const { return value; }
	int update(int value);
	const char *get_caption() const { return caption.c_str(); }
	int set_caption(const char *caption);

	int button_press() override;
	int cursor_motion() override;
	int draw_face() override;
	const char *gx_class() const override { return "GX_Toggle"; }
	void dump_state(std::string &out) override;

protected:
	void compute_size() override;
	void pointer_left() override;
	// Draws the box (size box_w x box_h at the left) in the current state.
	virtual void draw_indicator(int bx, int by);

	int value;
	std::string caption;
	int box_w, box_h;
	int hover = 0;
};

// A 16 x 16 check box with an optional caption to its right, or a letter
// drawn inside the box ("A", "D").
class GX_CheckBox : public GX_Toggle
{
public:
	GX_CheckBox(int x, int y, int value, const char *caption = "", const char *letter = "");
	const char *gx_class() const override { return "GX_CheckBox"; }

protected:
	void draw_indicator(int bx, int by) override;

private:
	std::string letter;
};

// A round 16 x 16 choice.  It does not clear its siblings; the program does.
class GX_Radial : public GX_Toggle
{
public:
	GX_Radial(int x, int y, int value, const char *caption = "");
	const char *gx_class() const override { return "GX_Radial"; }

protected:
	void draw_indicator(int bx, int by) override;
};

// The 15 x 15 toggle of a timeline label.
class GX_Label : public GX_Toggle
{
public:
	GX_Label(int x, int y, int value);
	int set_status(int value) { return update(value); }
	int get_status() const { return value; }
	const char *gx_class() const override { return "GX_Label"; }

protected:
	void draw_indicator(int bx, int by) override;
};

// The patch bay's 16 x 16 play and record toggles.
class GX_PlayPatch : public GX_Toggle
{
public:
	GX_PlayPatch(int x, int y, int value);
	const char *gx_class() const override { return "GX_PlayPatch"; }

protected:
	void draw_indicator(int bx, int by) override;
};

class GX_RecordPatch : public GX_Toggle
{
public:
	GX_RecordPatch(int x, int y, int value);
	const char *gx_class() const override { return "GX_RecordPatch"; }

protected:
	void draw_indicator(int bx, int by) override;
};

#endif
