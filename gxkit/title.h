#ifndef GXKIT_TITLE_H
#define GXKIT_TITLE_H

#include <string>

#include "gxkit/windowbase.h"

// A text label on its parent's background.  Fonts: 0 large, 1 small,
// 2 normal.  Texts with newlines show several lines; the size follows the text.
class GX_Title : public GX_WindowBase
{
public:
	GX_Title(int x, int y, const char *text, int font = MEDIUMFONT, int color = 0);

	int update(const char *text);
	const char *get_text() const { return text.c_str(); }
	int set_color_value(int color);

	int draw_face() override;
	const char *gx_class() const override { return "GX_Title"; }
	void dump_state(std::string &out) override;

protected:
	void compute_size() override;

private:
	std::string text;
	int font;
	int color;
};

#endif
