#ifndef GXKIT_METER_H
#define GXKIT_METER_H

#include "gxkit/windowbase.h"

// A level meter, horizontal when w > h.  update(level, over) takes a linear
// peak (1.0 full scale) and shows it in dB from min_db to 0 (format 0) or in
// percent of full scale (format 1).  A peak mark holds for peak_delay
// updates; the over light, lit by over or a level above 1.0, holds for
// over_delay updates or until reset_over().
class GX_Meter : public GX_WindowBase
{
public:
	enum
	{
		METER_DB = 0,
		METER_PERCENT = 1
	};

	GX_Meter(int x, int y, int w, int h, float min_db, int format, int over_delay = 150,
			 int peak_delay = 15);

	int update(float level, int over);
	int reset_over();
	int set_delays(int over_delay, int peak_delay);
	int change_format(int format, float min_db);
	// Mark k (0 to 5, from the low end): its pixel offset along the meter
	// from the low end and its label.  text holds at least 16 bytes.
	int get_scale_mark(int k, int &offset, char *text);
	// The fraction of the meter a level fills.
	float level_fraction(float level) const;

	int get_over() const { return over_count > 0; }
	float get_level() const { return level; }
	float get_peak() const { return peak; }

	int draw_face() override;
	const char *gx_class() const override { return "GX_Meter"; }
	void dump_state(std::string &out) override;

private:
	int length() const { return w > h ? w : h; }

	float min_db;
	int format;
	int over_delay, peak_delay;
	float level = 0, peak = 0;
	int peak_count = 0, over_count = 0;
};

#endif
