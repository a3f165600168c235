#ifndef OSTREL_FILEHTAL_H
#define OSTREL_FILEHTAL_H

// HTAL, the one tag markup of the system: a text buffer with one current tag.
//
// Writing: set the tag's title and properties, append_tag(); text between
// tags goes in with append_text().  Reading: read_tag() steps from tag to tag;
// read_text() gives the text behind a tag without its newlines,
// read_text_until() everything up to a closing tag (an effect's settings text
// inside its DATA block).
//
// Values and texts round-trip exactly: '&', '<', '>' and '"' are written as
// "&amp;", "&lt;", "&gt;" and "&quot;" (and the delimiters of a script buffer,
// '(' and ')', as "&#40;" and "&#41;"); readers turn them back.  Text without
// those characters is written byte for byte.  An effect's settings text is
// markup itself: appended as text it is stored escaped, and read_text_until
// gives it back exactly (older files that hold it unescaped read the same).
// An empty value is written as two double quotes.  Tag texts, titles, names
// and values have no length limit.
//
// The library rests on the C and C++ libraries alone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class HTALTag
{
public:
	enum
	{
		MAX_PROPERTIES = 32
	};

	HTALTag();
	~HTALTag();

	HTALTag(const HTALTag &) = delete;
	HTALTag &operator=(const HTALTag &) = delete;

	void set_delimiters(char left, char right);

	// Frees the properties; the title stays.
	int reset_tag();

	int set_title(const char *title);
	const char *get_title() const;
	// Copies the title into out when it is not empty; out is left untouched
	// otherwise.  The copy is cut to the buffer.
	int get_title(char *out, size_t size) const;
	template <size_t N>
	int get_title(char (&out)[N]) const
	{
		return get_title(out, N);
	}

	// 1 when the title equals text, case ignored.
	int title_is(const char *text) const;
	// 1 when the title equals text exactly.
	int title_equals(const char *text) const;

	// Appends a property.  Numbers are written with "%d", "%ld", "%lld" and
	// "%f" (a double is narrowed to float first, as floats are stored).  A
	// tag holds at most 32 properties; more are refused with a message.
	int set_property(const char *name, const char *value);
	int set_property(const char *name, const std::string &value);
	int set_property(const char *name, int32_t value);
	int set_property(const char *name, int64_t value);
	int set_property(const char *name, long long value);
	int set_property(const char *name, float value);
	int set_property(const char *name, double value);

	// The value of the first property of that name, case ignored, or null.
	const char *get_property(const char *name) const;
	// Copies the first matching value into value (cut to size) and returns 0;
	// with no match empties value and returns 1.
	int get_property(const char *name, char *value, size_t size) const;
	template <size_t N>
	int get_property(const char *name, char (&value)[N]) const
	{
		return get_property(name, value, N);
	}
	int get_property(const char *name, std::string &value) const;
	// Number lookups: the default when the property is missing or empty.
	int32_t get_property(const char *name, int32_t default_) const;
	int64_t get_property(const char *name, int64_t default_) const;
	long long get_property(const char *name, long long default_) const;
	float get_property(const char *name, float default_) const;
	double get_property(const char *name, double default_) const;

	// Longer tag or property names, and longer values, are refused with a
	// message as they are read: no project holds them.
	static constexpr int64_t max_title_length = 1024;
	static constexpr int64_t max_value_length = 1 << 20;
	// 1: those refusals print nothing (a first pass over a text that is read
	// again).
	int quiet = 0;

	// A number a reader can use only within min..max.  A value outside
	// that range, not finite, or without a number at all gives `refused`
	// and one message on the terminal naming the tag, the property and the
	// value; a missing or empty property gives default_.
	int64_t get_property_within(const char *name, int64_t default_, int64_t min, int64_t max,
								int64_t refused) const;
	double get_property_within(const char *name, double default_, double min, double max,
							   double refused) const;

	// The name of the i-th property as text, integer or float; "", 0 or 0.0
	// past the last one.  Command scripts read their arguments this way.
	const char *get_property_text(int i) const;
	int32_t get_property_int(int i) const;
	float get_property_float(int i) const;

	// 1 when a property has that name and that value, both compared ignoring
	// case.
	int test_property(const char *name, const char *value) const;

	// Builds the tag text into text / text_length.  Returns 0.
	int write_tag();
	// Parses one tag from input at position, which advances.  Returns 0 when
	// the tag had a title or a property, 1 otherwise.
	int read_tag(const char *input, int64_t &position, int64_t length);

	std::string title;
	std::string property_names[MAX_PROPERTIES];
	std::string property_values[MAX_PROPERTIES];
	int total_properties;
	// The tag text built by write_tag (it grows; no terminator counted).
	std::string text;
	int64_t text_length;
	char left_delimiter;
	char right_delimiter;

private:
	int add_property(const char *name, size_t name_length, const char *value, size_t value_length);
	int find_property(const char *name) const;
	void append_escaped(const std::string &value);
	char number_text[64];
};

class FileHTAL
{
public:
	explicit FileHTAL(char left_delimiter = '<', char right_delimiter = '>');
	~FileHTAL();

	FileHTAL(const FileHTAL &) = delete;
	FileHTAL &operator=(const FileHTAL &) = delete;

	// Writes the current tag and clears its properties; the title stays.
	int append_tag();
	// Text, escaped so that read_text and read_text_until give it back.
	int append_text(const char *text);
	int append_text(const char *text, int64_t length);
	// Markup appended byte for byte, for texts built of tags that read_tag
	// reads next (not for text that read_text_until reads back).
	int append_markup(const char *text);
	int append_markup(const char *text, int64_t length);
	int append_newline();
	// Appends one NUL byte, counted in position.
	int terminate_string();
	// Ends what was written so that it can be read from the start.
	int rewind();

	// Next tag into `tag`.  Returns 0 when a tag was read, 1 at the end of the
	// text (also for a tag with neither title nor property).
	int read_tag();
	// The plain text from position up to the next tag, newlines dropped and
	// entities turned back.  Owned by this object until the next call.
	const char *read_text();
	// The text, newlines and any unescaped tags included, up to the first
	// left delimiter followed by tag_end, entities turned back, copied into
	// output and terminated.  Text beyond size - 1 bytes is cut with a message
	// (result 1); position always ends on the closing tag's delimiter, so the
	// closing tag is read next.  Returns 0 when all of it fitted.
	int read_text_until(const char *tag_end, char *output, size_t size);
	template <size_t N>
	int read_text_until(const char *tag_end, char (&output)[N])
	{
		return read_text_until(tag_end, output, N);
	}
	int read_text_until(const char *tag_end, std::string &output);

	// Replaces the text by the whole file.  Returns 1, with the system error
	// printed unless ignore_error is set, when the file can't be read; the
	// text is then unchanged.
	int read_from_file(const char *path, int ignore_error = 0);
	int read_from_string(const char *text);
	// Works in the caller's buffer of length bytes from now on; it is never
	// grown or freed.  Appends beyond it are cut with a message, keeping the
	// last byte for the terminator.  Ignored when a buffer is shared already.
	int set_shared_string(char *buffer, int64_t length);

	// Writes position - 1 bytes of the text and one NUL byte: the markup
	// followed by its terminator when terminate_string was called.  The path
	// form writes a temporary file beside the target and renames it over the
	// target, so a failed write leaves the old file as it was.  Returns 0, or
	// 1 after printing the system error.
	int write_to_file(const char *path);
	int write_to_file(FILE *file);

	int reallocate_string(int64_t new_available);

	// The path given to the last successful read_from_file, else empty.
	const char *get_filename() const { return filename; }

	// The text; the next byte to read (or, while writing, the end of what was
	// written); the end of the readable text; the bytes allocated.
	char *string;
	int64_t position;
	int64_t length;
	int64_t available;
	int share_string;
	HTALTag tag;
	char left_delimiter;
	char right_delimiter;
	// Read only: the path of the last successful read_from_file, else "".
	const char *filename;

private:
	int append_bytes(const char *data, int64_t count);
	void free_string();
	int write_all(FILE *file, const char *who);
	std::string output;
	std::string filename_text;
	int overflow_reported;
};

#endif
