#ifndef GXKIT_SLIDER_H
#define GXKIT_SLIDER_H

#include <string>

#include "gxkit/windowbase.h"

// A slider along the longer side of its box (vertical when h > w).
// Pressing anywhere on the track moves the knob there and drags it.
// Arguments: pixels is the length of the track, centred in the box along
// its longer side (0, or more than the box holds, takes the whole side);
// show_value 1 writes the value beside the knob; live 1 calls
// handle_event() after every change during a drag, live 0 once when the
// drag that changed the value ends.  handle_event() never runs after
// update().  Colours: the knob's face and the track's background.
class GX_Slider : public GX_WindowBase
{
public:
	GX_Slider(int x, int y, int w, int h, int pixels, double value, double min, double max,
			  int color, int background, int show_value, int live, int integer);

	virtual int handle_event();

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	int draw_face() override;
	void dump_state(std::string &out) override;

	int in_use() const { return dragging; }
	// The text shown beside the knob ("" when the value is not shown).
	std::string get_value_text() const;
	int get_pixels() const { return pixels; }

protected:
	int set_value(double value);
	double value_at_cursor() const;
	// Moves the knob under the pointer; a live slider reports a change.
	void follow_cursor();
	int knob_position() const;
	int vertical() const { return h > w; }
	// The knob's travel and where it starts along the longer side.
	int track_length() const;
	int track_start() const;

	double value, min, max;
	int knob_color, track_color;
	int show_value;
	int integer;
	int pixels;
	int live;
	int dragging = 0;
	double value_at_press = 0;
	static constexpr int knob_size = 12;
};

class GX_ISlider : public GX_Slider
{
public:
	GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max,
			   int show_value = 0, int live = 1);
	GX_ISlider(int x, int y, int w, int h, int pixels, int value, int min, int max, int color,
			   int background, int show_value, int live);

	int get_value() const;
	int update(int value);
	const char *gx_class() const override { return "GX_ISlider"; }
};

class GX_FSlider : public GX_Slider
{
public:
	GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max,
			   int show_value = 0, int live = 1);
	GX_FSlider(int x, int y, int w, int h, int pixels, float value, float min, float max, int color,
			   int background, int show_value, int live);

	float get_value() const { return static_cast<float>(value); }
	int update(float value);
	const char *gx_class() const override { return "GX_FSlider"; }
};

#endif
