#include "gui/rawprompt.h"
#include "core/asset.h"
#include "gxkit/button.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"

#include <cstdlib>

namespace {

// A number of the asset that its text box edits in place.
class FieldBox : public GX_TextBox
{
public:
	FieldBox(int x, int y, int *field)
		: GX_TextBox(x, y, 90, *field), field(field)
	{
	}
	int handle_event() override
	{
		*field = atoi(get_text());
		return 1;
	}
	int *field;
};

class AnswerButton : public GX_BigButton
{
public:
	AnswerButton(int x, int y, const char *text, GX_Window *window, int answer)
		: GX_BigButton(x, y, text), window(window), answer(answer)
	{
	}
	int handle_event() override
	{
		window->set_done(answer);
		return 1;
	}
	GX_Window *window;
	int answer;
};

}

FileFormat::FileFormat(const char *display)
	: GX_Window(display, 0, "Ostrel: File Format", 380, 290)
{
}

FileFormat::~FileFormat() = default;

int FileFormat::create_objects(Asset *asset, const char *text)
{
	this->asset = asset;
	add_subwindow(new GX_Title(10, 10, text));
	struct Row
	{
		const char *label;
		int *field;
	};
	const Row rows[] = {
		{ "Channels:", &asset->channels },
		{ "Sample rate:", &asset->sample_rate },
		{ "Bits:", &asset->bits },
		{ "Byte order (1 little-endian):", &asset->byte_order },
		{ "Signed (1 yes):", &asset->signed_ },
		{ "Header bytes:", &asset->header },
	};
	int y = 40;
	for(const Row &row : rows)
	{
		add_subwindow(new GX_Title(10, y + 4, row.label));
		add_subwindow(new FieldBox(260, y, row.field));
		y += 32;
	}
	add_subwindow(new AnswerButton(10, y + 5, "OK", this, 0));
	add_subwindow(new AnswerButton(280, y + 5, "Cancel", this, 1));
	return 0;
}
