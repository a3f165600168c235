/*
 * Stacks one or two texts, then derives the window's size and the button's place from their
 * measured sizes. Sizes are read only after add_tool. The button, its keys and closing the window
 * all end in set_done(0), so the caller cannot tell them apart.
 */
#include "gxkit/errorbox.h"

#include <algorithm>
#include <cstdio>

#include "gxkit/button.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"

namespace {

class GX_ErrorBoxOK : public GX_BigButton
{
public:
	GX_ErrorBoxOK(GX_Window *window, int x, int y) : GX_BigButton(x, y, "OK"), window(window) {}
	int handle_event() override
	{
		window->set_done(0);
		return 1;
	}
	int keypress_event() override
	{
		if(get_keypress() == GX_RETURN || get_keypress() == GX_ESCAPE)
		{
			window->set_done(0);
			return 1;
		}
		return 0;
	}
	GX_Window *window;
};

} // namespace

ErrorBox::ErrorBox(const char *display, const char *title)
	: GX_Window(display, 0xAFAFAF, title ? title : "Ostrel: Error", 340, 120, 200, 100, 0, 0)
{
}

ErrorBox::~ErrorBox() = default;

int ErrorBox::create_objects(const char *text, const char *text2)
{
	GX_Title *first = nullptr, *second = nullptr;
	add_tool(first = new GX_Title(10, 10, text ? text : ""));
	int bottom = first->get_y() + first->get_h();
	int widest = first->get_w();
	if(text2)
	{
		add_tool(second = new GX_Title(10, bottom + 5, text2));
		bottom = second->get_y() + second->get_h();
		widest = std::max(widest, second->get_w());
	}
	// A widest text of 500 asks for 520. The limit is the screen less 40, but never below 340,
	// because std::clamp needs its bounds in order.
	int width = std::clamp(widest + 20, 340, std::max(get_root_w() - 40, 340));
	int height = bottom + 60;
	resize_window(width, std::max(height, 120));
	add_tool(new GX_ErrorBoxOK(this, 0, 0));
	// The button was added last, so it is the last child.
	GX_WindowBase *ok = get_children().back();
	ok->reposition_window((get_w() - ok->get_w()) / 2, get_h() - ok->get_h() - 10);
	if(create_failed())
	{
		// No one sees the box: the terminal keeps what it would have said.
		fprintf(stderr, "ErrorBox::create_objects: %s%s%s\n", text ? text : "", text2 ? " " : "",
				text2 ? text2 : "");
		return 1;
	}
	return 0;
}

int ErrorBox::close_event()
{
	set_done(0);
	return 1;
}
