/*
 * Turns X keysyms into the toolkit's key codes, first through a table searched from the top, then
 * by passing printable ASCII through unchanged. Special and keypad keys need the table because
 * their keysyms lie far above the character range.
 */
#include "gxkit/keys.h"

#include <X11/keysym.h>

namespace {

struct KeyEntry
{
	unsigned long keysym;
	int code;
};

// Both keysyms of each keypad key (NumLock on and off) share one code.
constexpr KeyEntry key_table[] = {
	{ XK_Return, GX_RETURN },
	{ XK_KP_Enter, GX_RETURN },
	{ XK_Escape, GX_ESCAPE },
	{ XK_Left, GX_LEFT },
	{ XK_Right, GX_RIGHT },
	{ XK_Up, GX_UP },
	{ XK_Down, GX_DOWN },
	{ XK_Delete, GX_DELETE },
	{ XK_KP_Delete, GX_DELETE },
	{ XK_Page_Up, GX_PAGEUP },
	{ XK_Page_Down, GX_PAGEDOWN },
	{ XK_KP_1, GX_KP1 },
	{ XK_KP_End, GX_KP1 },
	{ XK_KP_2, GX_KP2 },
	{ XK_KP_Down, GX_KP2 },
	{ XK_KP_3, GX_KP3 },
	{ XK_KP_Page_Down, GX_KP3 },
	{ XK_KP_4, GX_KP4 },
	{ XK_KP_Left, GX_KP4 },
	{ XK_KP_5, GX_KP5 },
	{ XK_KP_Begin, GX_KP5 },
	{ XK_KP_6, GX_KP6 },
	{ XK_KP_Right, GX_KP6 },
	{ XK_KP_7, GX_KP7 },
	{ XK_KP_Home, GX_KP7 },
	{ XK_KP_8, GX_KP8 },
	{ XK_KP_Up, GX_KP8 },
	{ XK_KP_0, GX_KP0 },
	{ XK_KP_Insert, GX_KP0 },
	{ XK_BackSpace, GX_BACKSPACE },
	{ XK_Tab, GX_TAB },
	{ XK_ISO_Left_Tab, GX_TAB },
	{ XK_Home, GX_HOME },
	{ XK_End, GX_END },
	{ XK_Insert, GX_INSERT },
	{ XK_KP_Space, ' ' },
	{ XK_KP_Multiply, '*' },
	{ XK_KP_Add, '+' },
	{ XK_KP_Subtract, '-' },
	{ XK_KP_Decimal, '.' },
	{ XK_KP_Divide, '/' },
	{ XK_KP_9, '9' },
	{ XK_KP_Prior, GX_PAGEUP },
};

} // namespace

// XK_KP_Add is found in the table and gives '+', while the keysym 65 of "A" misses it and is
// returned as 65.
int gx_keysym_to_code(unsigned long keysym)
{
	for(const KeyEntry &entry : key_table)
	{
		if(entry.keysym == keysym) return entry.code;
	}
	// Latin-1 keysyms equal their character codes.
	if(keysym >= 32 && keysym <= 126) return static_cast<int>(keysym);
	// Latin-1 characters above 126, such as accented letters, also end here.
	return 0;
}
