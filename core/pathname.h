#ifndef OSTREL_PATHNAME_H
#define OSTREL_PATHNAME_H

#include <string>

// The directory part of a path without its last slash; empty for a bare name.
std::string directory_of(const char *path);
// The file name part of a path.
const char *name_of(const char *path);
// Copies text into a buffer of `size` bytes; longer text is cut, with a
// message naming `who`.
void copy_text(char *out, const char *text, int size, const char *who);

#endif
