#ifndef GXKIT_POT_H
#define GXKIT_POT_H

#include "gxkit/windowbase.h"

// A rotary knob, 40 x 40.  Dragging up or right turns it up, down or left
// turns it down (150 pixels span the range); handle_event() after every
// change the user makes.
class GX_Pot : public GX_WindowBase
{
public:
	GX_Pot(int x, int y, double value, double min, double max, int integer);

	virtual int handle_event();

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	int draw_face() override;
	void dump_state(std::string &out) override;

	static constexpr int size = 40;

protected:
	int set_value(double value);

	double value, min, max;
	int integer;
	int dragging = 0;
	int start_x = 0, start_y = 0;
	double start_value = 0;
};

class GX_IPot : public GX_Pot
{
public:
	GX_IPot(int x, int y, int value, int min, int max);
	int get_value() const;
	int update(int value) { return set_value(value); }
	const char *gx_class() const override { return "GX_IPot"; }
};

class GX_FPot : public GX_Pot
{
public:
	GX_FPot(int x, int y, float value, float min, float max);
	float get_value() const { return static_cast<float>(value); }
	int update(float value) { return set_value(value); }
	const char *gx_class() const override { return "GX_FPot"; }
};

#endif
