#ifndef OSTREL_CLIPBOARD_H
#define OSTREL_CLIPBOARD_H

#include <string>

// Lengths and positions beyond this many units are refused in a clipboard
// text: no project is that long, and later sums must not overflow.
constexpr long clipboard_max_units = 1L << 40;

// Why a clipboard text (CLIPBOARD, or AUTOCLIPBOARD when automation is set)
// cannot be pasted, or empty when it can.  Texts come from other programs:
// a missing or unclosed block, a tag cut short, a tag that does not belong
// where it stands, or a negative, huge or out-of-order length or position
// is a reason.
std::string clipboard_damage(const char *text, bool automation);

#endif
