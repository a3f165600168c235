#ifndef OSTREL_FIXEDTEXT_H
#define OSTREL_FIXEDTEXT_H

#include <cstdio>
#include <cstring>

// Copies text into a field of `size` bytes, always terminated; longer text
// is cut, with a message naming `who`.  A null text copies as empty.
inline void copy_text(char *out, const char *text, int size, const char *who)
{
	if(!out || size <= 0) return;
	if(!text) text = "";
	size_t length = strlen(text);
	if(length >= static_cast<size_t>(size))
	{
		fprintf(stderr, "%s: text of %zu characters cut to %d\n", who, length, size - 1);
		length = static_cast<size_t>(size) - 1;
	}
	memmove(out, text, length);
	out[length] = 0;
}

#endif
