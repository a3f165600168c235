#ifndef GXKIT_SLIDER_H
#define GXKIT_SLIDER_H

#include "gxkit/windowbase.h"

// A slider along the longer side of its box (vertical when h > w).
// Pressing anywhere on the track moves the knob there and drags it;
// handle_event() runs after every change the user makes, not after update().
// Arguments: pixels is kept for callers (the box's size sets the track);
// show_value 1 writes the value beside the knob; the last flag is kept for
// callers and has no effect.  Colours: the knob's face and the track's
// background.
class GX_Slider : public GX_WindowBase
{
public:
	GX_Slider(int x, int y, int w, int h, int pixels, double value, double min, double max,
		int color, int background, int show_value, int flag, int integer);

	virtual int handle_event();

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	int draw_face() override;
	void dump_state(std::string &out) override;

	int in_use() const { return dragging; }

protected:
	int set_value(double value);
	double value_at_cursor() const;
	int knob_position() const;
	int vertical() const { return h > w; }

	double value, min, max;
	int knob_color, track_color;
	int show_value;
	int integer;
	int dragging = 0;
	static constexpr int knob_size = 12;
};

class GX_ISlider : public GX_Slider
{
public:
	GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
		int show_value = 0, int flag = 1);
	GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max, int color,
		int background, int show_value, int flag);

	int get_value() const;
	int update(int value);
	const char *gx_class() const override { return "GX_ISlider"; }
};

class GX_FSlider : public GX_Slider
{
public:
	GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
		int show_value = 0, int flag = 1);
	GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
		int color, int background, int show_value, int flag);

	float get_value() const { return static_cast<float>(value); }
	int update(float value);
	const char *gx_class() const override { return "GX_FSlider"; }
};

#endif
