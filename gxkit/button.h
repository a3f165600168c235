#ifndef GXKIT_BUTTON_H
#define GXKIT_BUTTON_H

#include <string>

#include "gxkit/windowbase.h"

// A push button: handle_event() runs when the pointer was pressed and
// released inside it.  Subclasses answer their own keys in
// keypress_event().  A disabled button draws greyed and takes no input.
class GX_Button : public GX_WindowBase
{
public:
	GX_Button(int x, int y, int w, int h, const char *text = "");
	~GX_Button() override;

	virtual int handle_event();

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;

	int set_text(const char *text);
	const char *get_text() const { return text.c_str(); }
	// 1 while the pointer holds the button down inside it.
	int is_down() const { return down && inside; }

	int draw_face() override;
	const char *gx_class() const override { return "GX_Button"; }
	void dump_state(std::string &out) override;

protected:
	void pointer_left() override;
	// Draws the label or symbol on a face of the given state.
	virtual void draw_content(int pressed);
	// The face colour; transport buttons change it with their look.
	virtual int face_color(int pressed);

	std::string text;
	int down = 0;   // pressed inside and not yet released
	int inside = 0; // the pointer is over the button
};

// A dialog button (OK, Cancel, Yes, No, Browse...), 30 pixels high and as
// wide as its text plus padding (at least 70).
class GX_BigButton : public GX_Button
{
public:
	GX_BigButton(int x, int y, const char *text);
	const char *gx_class() const override { return "GX_BigButton"; }

protected:
	void compute_size() override;
};

// A small button, 22 pixels high; as wide as its text unless a width is given.
class GX_SmallButton : public GX_Button
{
public:
	GX_SmallButton(int x, int y, const char *text);
	GX_SmallButton(int x, int y, int w, const char *text);
	const char *gx_class() const override { return "GX_SmallButton"; }

protected:
	void compute_size() override;

private:
	int fixed_w;
};

// Buttons with an arrow: 20 x 20 unless a size is given.  flag 1 draws the
// arrow without the button's bevel (the time bar's small arrows).
class GX_TriangleButton : public GX_Button
{
public:
	enum Direction
	{
		UP,
		DOWN,
		LEFT,
		RIGHT
	};
	GX_TriangleButton(Direction direction, int x, int y, int w, int h, int flag);
	const char *gx_class() const override;

protected:
	void draw_content(int pressed) override;
	int draw_face() override;

	Direction direction;
	int flat;
};

class GX_UpTriangleButton : public GX_TriangleButton
{
public:
	GX_UpTriangleButton(int x, int y, int flag = 0) : GX_TriangleButton(UP, x, y, 20, 20, flag) {}
	GX_UpTriangleButton(int x, int y, int w, int h, int flag = 0)
		: GX_TriangleButton(UP, x, y, w, h, flag)
	{
	}
};

class GX_DownTriangleButton : public GX_TriangleButton
{
public:
	GX_DownTriangleButton(int x, int y, int flag = 0) : GX_TriangleButton(DOWN, x, y, 20, 20, flag)
	{
	}
	GX_DownTriangleButton(int x, int y, int w, int h, int flag = 0)
		: GX_TriangleButton(DOWN, x, y, w, h, flag)
	{
	}
};

class GX_LeftTriangleButton : public GX_TriangleButton
{
public:
	GX_LeftTriangleButton(int x, int y, int flag = 0) : GX_TriangleButton(LEFT, x, y, 20, 20, flag)
	{
	}
	GX_LeftTriangleButton(int x, int y, int w, int h, int flag = 0)
		: GX_TriangleButton(LEFT, x, y, w, h, flag)
	{
	}
};

class GX_RightTriangleButton : public GX_TriangleButton
{
public:
	GX_RightTriangleButton(int x, int y, int flag = 0)
		: GX_TriangleButton(RIGHT, x, y, 20, 20, flag)
	{
	}
	GX_RightTriangleButton(int x, int y, int w, int h, int flag = 0)
		: GX_TriangleButton(RIGHT, x, y, w, h, flag)
	{
	}
};

#endif
