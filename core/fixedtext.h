#ifndef OSTREL_FIXEDTEXT_H
#define OSTREL_FIXEDTEXT_H

#include <cstddef>
#include <cstdio>

// Copies text into a fixed-size field, cut to fit and always terminated.
template <size_t N>
void set_text(char (&out)[N], const char *text)
{
	snprintf(out, N, "%s", text ? text : "");
}

#endif
