#ifndef GXKIT_DEFAULTS_H
#define GXKIT_DEFAULTS_H

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// Room a bare text pointer handed to Defaults::get is taken to have.
#define GX_TEXT_LENGTH 1024

// An rc file of settings: one "KEY value" a line, the value being the rest
// of the line (spaces allowed), saved in key order.  A missing file loads
// empty; save() writes a temporary file beside the rc file and renames it
// over it, so a failed save leaves the old file whole.  A leading "~" of the
// path is the home directory.
//
// Keys hold no white space (it becomes '_'); line breaks in a text value
// become spaces, since a value ends at the end of its line.  Numbers are
// written so that they read back exactly.
class Defaults
{
public:
	explicit Defaults(const char *path);
	~Defaults();

	Defaults(const Defaults &) = delete;
	Defaults &operator=(const Defaults &) = delete;

	// Replaces the settings with the file's.  0 when read or missing, 1 when
	// it exists but cannot be read.
	int load();
	// 0 when written, 1 (with a message) when the file could not be written.
	int save();

	// The value of key, or the default when the key is missing or its value
	// is not a number.
	int get(const char *key, int default_value);
	long get(const char *key, long default_value);
	float get(const char *key, float default_value);
	double get(const char *key, double default_value);
	// Overwrites value (which holds the default) only when the key exists;
	// at most size - 1 characters are copied (longer values are cut, with a
	// message).  Returns value.  An array passes its own size; a bare
	// pointer is taken to hold GX_TEXT_LENGTH bytes.
	char *get(const char *key, char *value, int size);
	template <size_t N>
	char *get(const char *key, char (&value)[N])
	{
		return get(key, value, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	char *get(const char *key, P value) { return get(key, value, GX_TEXT_LENGTH); }
	std::string get(const char *key, const std::string &default_value);

	int update(const char *key, int value);
	int update(const char *key, long value);
	int update(const char *key, float value);
	int update(const char *key, double value);
	int update(const char *key, const char *value);
	int update(const char *key, const std::string &value);

	// 1 when the key has a value.
	int exists(const char *key);
	int remove(const char *key);
	const char *get_path() const { return path.c_str(); }

private:
	int store(const char *key, const std::string &value);
	int lookup(const char *key, std::string &value);

	std::string path;
	std::map<std::string, std::string> values;
	std::mutex lock;
};

#endif
