#ifndef OSTREL_FORMATS_H
#define OSTREL_FORMATS_H

#include <cstddef>

class Asset;
class File;
class FileBase;

// What a probe sees of a file: its first bytes and its path.
struct FormatProbe
{
	const unsigned char *head;
	size_t length;
	const char *path;

	// True when the bytes at offset equal text (positions past the end of
	// the file match nothing).
	bool has(size_t offset, const char *text, size_t text_length) const;
};

// One entry of the format table: the format code with its name, what the
// format can hold, how to recognise its files and how to make its object.
struct FileFormatEntry
{
	int code;
	const char *name;
	bool audio;
	bool video;
	// Null for formats that are only chosen by their code.
	bool (*probe)(const FormatProbe &probe);
	// True when the probe runs after the file-format plug-ins have declined.
	bool after_plugins;
	FileBase *(*create)(Asset *asset, File *file);
};

// Bytes a probe is given.
constexpr size_t FORMAT_PROBE_BYTES = 16;

// The format table, in probe order.
const FileFormatEntry *file_formats(size_t &count);
const FileFormatEntry *file_format_of(int code);

#endif
