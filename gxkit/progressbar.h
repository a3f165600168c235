#ifndef GXKIT_PROGRESSBAR_H
#define GXKIT_PROGRESSBAR_H

#include "gxkit/windowbase.h"

// A bar that fills from the left as position goes from 0 to length, with
// the percentage written on it.
class GX_ProgressBar : public GX_WindowBase
{
public:
	GX_ProgressBar(int x, int y, int w, int h, long length);

	int update(long position);
	int update_length(long length);
	long get_position() const { return position; }
	long get_length() const { return length; }
	int get_percent() const;

	int draw_face() override;
	const char *gx_class() const override { return "GX_ProgressBar"; }
	void dump_state(std::string &out) override;

private:
	long length, position = 0;
};

#endif
