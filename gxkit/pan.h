#ifndef GXKIT_PAN_H
#define GXKIT_PAN_H

#include <vector>

#include "gxkit/windowbase.h"

// The audio pan control: a stick inside a circle with the output channels
// placed on it at their angles (degrees, 0 to the right, counter-clockwise).
// The stick lies in the control's own coordinates, -virtual_r to virtual_r
// on each axis with 0, 0 in the centre.  Each channel's gain is
// max_value * (1 - d / (2 virtual_r)), clamped to 0..max_value, with d the
// distance from the stick to the channel's point on the circle: the centre
// gives every channel half the maximum, a channel's own point gives it the
// maximum.  Dragging the stick calls handle_event() after every change.
class GX_Pan : public GX_WindowBase
{
public:
	GX_Pan(int x, int y, int size, int virtual_r, float max_value, int total_values,
		   const int *value_positions, int stick_x, int stick_y, const float *values = nullptr);

	virtual int handle_event();

	int get_stick_x() const { return stick_x; }
	int get_stick_y() const { return stick_y; }
	float *get_values() { return values.data(); }
	int get_total_values() const { return static_cast<int>(values.size()); }
	// Moves the stick and recomputes the gains; no handle_event.
	int update(int stick_x, int stick_y);
	int change_channels(int total_values, const int *value_positions);
	// The gain law for one channel, for callers that need it without a control.
	static float gain(int stick_x, int stick_y, int angle, int virtual_r, float max_value);

	int button_press() override;
	int button_release() override;
	int cursor_motion() override;
	int draw_face() override;
	const char *gx_class() const override { return "GX_Pan"; }
	void dump_state(std::string &out) override;

private:
	void compute_values();
	void stick_from_cursor();

	int virtual_r;
	float max_value;
	std::vector<int> positions;
	std::vector<float> values;
	int stick_x, stick_y;
	int dragging = 0;
};

#endif
