#ifndef GXKIT_KEYS_H
#define GXKIT_KEYS_H

// Key codes that GX_Window::get_keypress() reports.  Printable keys give
// their Latin-1 character after Shift ("a" 97, "A" 65); the others are
// numbered from 256 on.
enum
{
	GX_RETURN = 13,
	GX_PAGEUP = 256,
	GX_PAGEDOWN = 257,
	GX_LEFT = 258,
	GX_RIGHT = 259,
	GX_UP = 260,
	GX_DOWN = 261,
	GX_DELETE = 262,
	GX_ESCAPE = 263,
	// Keypad transport keys, the same in both NumLock states.
	GX_KP1 = 265,
	GX_KP2 = 266,
	GX_KP3 = 267,
	GX_KP4 = 268,
	GX_KP5 = 269,
	GX_KP6 = 270,
	GX_KP7 = 271,
	GX_KP8 = 272,
	GX_KP0 = 273,
	// Keys that only text boxes use.
	GX_BACKSPACE = 274,
	GX_TAB = 275,
	GX_HOME = 276,
	GX_END = 277,
	GX_INSERT = 278
};

// The key code of an X keysym as XLookupString returned it (so Shift and
// NumLock are already applied); 0 for keys without a code (modifiers, function keys).
int gx_keysym_to_code(unsigned long keysym);

// 1 for codes that a text box inserts as characters.
inline int gx_is_printable(int code) { return code >= 32 && code <= 126; }

#endif
