/*
 * Splits paths at their last slash and copies text into fixed buffers.
 */
#include "core/pathname.h"

#include <cstdio>
#include <cstring>

std::string directory_of(const char *path)
{
	if(!path) return std::string();
	const char *slash = strrchr(path, '/');
	if(!slash) return std::string();
	// A file directly under the root keeps "/", since an empty result means a bare name.
	if(slash == path) return std::string("/");
	return std::string(path, slash - path);
}

const char *name_of(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

void copy_text(char *out, const char *text, int size, const char *who)
{
	if(size <= 0) return;
	if(!text) text = "";
	size_t length = strlen(text);
	// The closing zero needs a byte: size 8 holds 7 characters.
	if(length >= (size_t)size)
	{
		fprintf(stderr, "%s: text of %zu characters cut to %d\n", who, length, size - 1);
		length = size - 1;
	}
	memcpy(out, text, length);
	out[length] = 0;
}
