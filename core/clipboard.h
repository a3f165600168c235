#ifndef OSTREL_CLIPBOARD_H
#define OSTREL_CLIPBOARD_H

#include <string>

// Lengths and positions beyond this many units are refused in a clipboard
// text: no project is that long, and later sums must not overflow.
constexpr long clipboard_max_units = 1L << 40;

// What a clipboard text (CLIPBOARD, or AUTOCLIPBOARD when automation is
// set) holds, as the paste reads it.  Texts come from other programs: tags
// the paste does not know, or blocks where the paste does not look for
// them, are passed over; a missing or unclosed block, a tag cut short, or a
// negative, huge or out-of-order length or position anywhere in the block
// refuses the whole text.  Titles are compared as the paste's readers
// compare them (exactly in the edit clipboard, without regard to case in
// the automation clipboard), so the check ends where the paste ends.
struct ClipboardContents
{
	// Why the text is refused; empty when it can be pasted.
	std::string damage;
	// The text up to the end of the clipboard block: all that the paste
	// reads.
	std::string text;
};
ClipboardContents read_clipboard(const char *text, bool automation);
// read_clipboard's reason alone.
std::string clipboard_damage(const char *text, bool automation);

#endif
