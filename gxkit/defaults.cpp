/*
 * Keeps settings as text in a sorted map and converts numbers on the way in and out. Each update
 * goes through store and each get through lookup, which clean the key and take the lock, so the
 * typed methods need no locking of their own. load and save move the whole map from and to the
 * file. Changes stay in memory until save is called.
 */
#include "gxkit/defaults.h"

#include "gxkit/filesystem.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Used for storing, finding and removing alike, so "MY KEY" and "MY_KEY" name the same setting. A
// space left in a key would make load split the line too early. A null key becomes empty.
std::string clean_key(const char *key)
{
	std::string result = key ? key : "";
	for(char &c : result)
	{
		if(c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
	}
	return result;
}

std::string clean_value(const std::string &value)
{
	std::string result = value;
	for(char &c : result)
	{
		if(c == '\n' || c == '\r') c = ' ';
	}
	return result;
}

// std::to_chars gives the shortest text that reads back as the same value, whatever the locale:
// 0.1f becomes "0.1".
template <class T>
std::string number_text(T value)
{
	char text[64];
	auto result = std::to_chars(text, text + sizeof(text), value);
	return std::string(text, result.ptr);
}

// Whole text as an integer of type T; false when it is not one.
template <class T>
bool parse_integer(const std::string &text, T &out)
{
	const char *start = text.c_str();
	while(*start == ' ' || *start == '\t') start++;
	if(!*start) return false;
	// strtoll reports overflow only through errno and never resets it, so an old ERANGE would
	// reject a good number.
	errno = 0;
	char *end = nullptr;
	long long value = strtoll(start, &end, 10);
	if(end == start || errno == ERANGE) return false;
	// A stored real number reads as its whole part, as atoi would.
	if(*end == '.' || *end == 'e' || *end == 'E')
	{
		double real = strtod(start, &end);
		if(!std::isfinite(real)) return false;
		value = static_cast<long long>(real);
	}
	while(*end == ' ' || *end == '\t') end++;
	if(*end) return false;
	// "3000000000" is a valid long long but not an int, so an int setting falls back to its
	// default instead of wrapping.
	if(value < static_cast<long long>(std::numeric_limits<T>::min()) ||
	   value > static_cast<long long>(std::numeric_limits<T>::max()))
		return false;
	out = static_cast<T>(value);
	return true;
}

// Accepts infinities but not NaN; text after the number, as in "3dB", fails. out is written only
// on success.
bool parse_real(const std::string &text, double &out)
{
	const char *start = text.c_str();
	while(*start == ' ' || *start == '\t') start++;
	if(!*start) return false;
	char *end = nullptr;
	double value = strtod(start, &end);
	if(end == start) return false;
	while(*end == ' ' || *end == '\t') end++;
	if(*end || std::isnan(value)) return false;
	out = value;
	return true;
}

} // namespace

Defaults::Defaults(const char *path)
	: path(FileSystem::complete_path(std::string(path ? path : "")))
{
}

Defaults::~Defaults() = default;

int Defaults::load()
{
	std::lock_guard<std::mutex> hold(lock);
	// Old settings go even if the file then proves missing or unreadable.
	values.clear();
	FILE *file = fopen(path.c_str(), "r");
	if(!file)
	{
		if(errno == ENOENT) return 0;
		fprintf(stderr, "Defaults::load: %s: %s\n", path.c_str(), strerror(errno));
		return 1;
	}

	std::string line;
	int c;
	// Splits at the first space: "TITLE My song" stores "My song" under TITLE. A line without a
	// space is a key with an empty value, one that starts with a space is dropped, and a repeated
	// key keeps its last value. The carriage return of a CRLF line is removed.
	auto take_line = [&]() {
		if(!line.empty() && line.back() == '\r') line.pop_back();
		if(!line.empty())
		{
			size_t space = line.find(' ');
			if(space == std::string::npos)
				values[line] = "";
			else if(space > 0)
				values[line.substr(0, space)] = line.substr(space + 1);
		}
		line.clear();
	};
	while((c = fgetc(file)) != EOF)
	{
		if(c == '\n')
			take_line();
		else if(c != 0)
			line += static_cast<char>(c);
	}
	// The last line may lack a newline; an empty one is ignored.
	take_line();
	int failed = ferror(file);
	fclose(file);
	if(failed)
	{
		fprintf(stderr, "Defaults::load: %s: read error\n", path.c_str());
		return 1;
	}
	return 0;
}

int Defaults::save()
{
	// The text is built under the lock and written after it is released, so slow disk work does
	// not hold up other threads.
	std::string text;
	{
		std::lock_guard<std::mutex> hold(lock);
		for(auto &[key, value] : values)
		{
			text += key;
			text += ' ';
			text += value;
			text += '\n';
		}
	}

	// The temporary file lies in the same directory because rename cannot cross file systems.
	std::string temp = path + ".XXXXXX";
	int fd = mkstemp(temp.data());
	if(fd < 0)
	{
		fprintf(stderr, "Defaults::save: %s: %s\n", path.c_str(), strerror(errno));
		return 1;
	}
	struct stat old_info;
	// mkstemp creates the file with mode 0600; the old file's permissions are carried over, or
	// 0644 used for a new one.
	fchmod(fd, stat(path.c_str(), &old_info) == 0 ? (old_info.st_mode & 07777) : 0644);

	const char *data = text.data();
	size_t left = text.size();
	int error = 0;
	// write may take only part of the data or be interrupted by a signal, so the loop continues
	// with what is left.
	while(left > 0)
	{
		ssize_t written = write(fd, data, left);
		if(written < 0)
		{
			if(errno == EINTR) continue;
			error = errno;
			break;
		}
		data += written;
		left -= static_cast<size_t>(written);
	}
	// The data must reach the disk before the rename, or a crash could leave an empty file under
	// the real name. The first error is kept for the message.
	if(!error && fsync(fd) != 0) error = errno;
	if(close(fd) != 0 && !error) error = errno;
	if(!error && rename(temp.c_str(), path.c_str()) != 0) error = errno;
	if(error)
	{
		unlink(temp.c_str());
		fprintf(stderr, "Defaults::save: %s: %s\n", path.c_str(), strerror(error));
		return 1;
	}
	return 0;
}

// Copies the value out while the lock is held, since another thread may change the map afterwards.
// value stays untouched when the key is missing.
int Defaults::lookup(const char *key, std::string &value)
{
	std::lock_guard<std::mutex> hold(lock);
	auto found = values.find(clean_key(key));
	if(found == values.end()) return 0;
	value = found->second;
	return 1;
}

int Defaults::store(const char *key, const std::string &value)
{
	std::string name = clean_key(key);
	// An empty key would be saved as a line starting with a space, which load drops.
	if(name.empty()) return 1;
	std::lock_guard<std::mutex> hold(lock);
	values[name] = clean_value(value);
	return 0;
}

int Defaults::get(const char *key, int default_value)
{
	std::string text;
	int value;
	if(lookup(key, text) && parse_integer(text, value)) return value;
	return default_value;
}

long Defaults::get(const char *key, long default_value)
{
	std::string text;
	long value;
	if(lookup(key, text) && parse_integer(text, value)) return value;
	return default_value;
}

float Defaults::get(const char *key, float default_value)
{
	std::string text;
	double value;
	if(lookup(key, text) && parse_real(text, value)) return static_cast<float>(value);
	return default_value;
}

double Defaults::get(const char *key, double default_value)
{
	std::string text;
	double value;
	if(lookup(key, text) && parse_real(text, value)) return value;
	return default_value;
}

char *Defaults::get(const char *key, char *value, int size)
{
	std::string text;
	if(!value || size <= 0 || !lookup(key, text)) return value;
	// One byte is kept for the terminator: size 8 takes at most 7 characters.
	size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
	if(length < text.size())
		fprintf(stderr, "Defaults::get: value of %s longer than %d bytes cut\n", key, size - 1);
	memcpy(value, text.data(), length);
	value[length] = 0;
	return value;
}

std::string Defaults::get(const char *key, const std::string &default_value)
{
	std::string text;
	if(lookup(key, text)) return text;
	return default_value;
}

int Defaults::update(const char *key, int value) { return store(key, number_text(value)); }

int Defaults::update(const char *key, long value) { return store(key, number_text(value)); }

int Defaults::update(const char *key, float value) { return store(key, number_text(value)); }

int Defaults::update(const char *key, double value) { return store(key, number_text(value)); }

int Defaults::update(const char *key, const char *value) { return store(key, value ? value : ""); }

int Defaults::update(const char *key, const std::string &value) { return store(key, value); }

int Defaults::exists(const char *key)
{
	std::string text;
	return lookup(key, text);
}

// Returns 0 when the key was there and 1 when it was not.
int Defaults::remove(const char *key)
{
	std::lock_guard<std::mutex> hold(lock);
	return values.erase(clean_key(key)) ? 0 : 1;
}
