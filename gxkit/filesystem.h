#ifndef GXKIT_FILESYSTEM_H
#define GXKIT_FILESYSTEM_H

#include "core/arraylist.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>

// Room that the path operations assume in a caller's buffer given as a bare
// pointer; an array passes its own size.  Longer results are cut, with a
// message, and the operation returns 1.
#define GX_PATH_LENGTH 1024

// One entry of a directory listing.
class FileItem
{
public:
	FileItem(const std::string &path, const std::string &name, int is_dir, int64_t size, long date);

	const char *get_path() const { return path.c_str(); }
	const char *get_name() const { return name.c_str(); }
	int get_is_dir() const { return is_dir; }
	int64_t get_size() const { return size; }
	long get_date() const { return date; }

	std::string path;
	std::string name;
	int is_dir;
	int64_t size;
	long date;
};

// Directory listings and path helpers.
//
// update(dir) lists a directory's entries, sorted by name, without "." and
// "..".  Directories are always listed; other entries only when their name
// matches the filter: a pattern with '*', '?' or '[' is matched as a shell
// pattern, any other pattern as the end of the name (".plugin").  No entry
// is opened, so a listing never waits on a device or a FIFO.
class FileSystem
{
public:
	FileSystem();
	~FileSystem();

	FileSystem(const FileSystem &) = delete;
	FileSystem &operator=(const FileSystem &) = delete;

	// An empty or null pattern lists every entry.
	int set_filter(const char *pattern);
	const char *get_filter() const { return filter.c_str(); }
	// Lists `dir` (null or empty: the current directory).  0 when listed,
	// 1 when it cannot be read; the listing is then empty.
	int update(const char *dir = nullptr);
	const char *get_current_dir() const { return current_dir.c_str(); }
	int total_files() const { return dir_list.total; }
	FileItem *get_entry(int number);
	void delete_directory();

	// In place: a leading "~" or "~user" becomes the home directory and a
	// relative path is made absolute from the working directory.
	static int complete_path(char *path, int size);
	static std::string complete_path(const std::string &path);
	// The last component of a path ("" when it ends in '/').
	static int extract_name(char *out, const char *in, int size);
	// Everything up to and including the last '/' ("" without one).
	static int extract_dir(char *out, const char *in, int size);
	// dir and name with one '/' between them.
	static int join_names(char *out, const char *dir, const char *name, int size);
	// Appends a '/' unless the path already ends in one.
	static int add_end_slash(char *path, int size);

	template <size_t N>
	static int complete_path(char (&path)[N])
	{
		return complete_path(path, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	static int complete_path(P path) { return complete_path(path, GX_PATH_LENGTH); }
	template <size_t N>
	static int extract_name(char (&out)[N], const char *in)
	{
		return extract_name(out, in, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	static int extract_name(P out, const char *in) { return extract_name(out, in, GX_PATH_LENGTH); }
	template <size_t N>
	static int extract_dir(char (&out)[N], const char *in)
	{
		return extract_dir(out, in, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	static int extract_dir(P out, const char *in) { return extract_dir(out, in, GX_PATH_LENGTH); }
	template <size_t N>
	static int join_names(char (&out)[N], const char *dir, const char *name)
	{
		return join_names(out, dir, name, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	static int join_names(P out, const char *dir, const char *name)
	{
		return join_names(out, dir, name, GX_PATH_LENGTH);
	}
	template <size_t N>
	static int add_end_slash(char (&path)[N])
	{
		return add_end_slash(path, static_cast<int>(N));
	}
	template <class P>
	requires std::same_as<P, char *>
	static int add_end_slash(P path) { return add_end_slash(path, GX_PATH_LENGTH); }

	// 0 when the path is a directory (after symbolic links), else 1.
	static int is_dir(const char *path);
	// The plain form: 1 for a directory, else 0.
	static int is_directory(const char *path) { return is_dir(path) == 0; }
	// Makes one directory (mode 0755 less the umask).  0 when made or
	// already a directory.
	static int create_dir(const char *path);
	// Modification time in seconds, 0 when the path is missing.
	static long get_date(const char *path);
	// Size in bytes, 0 when the path is missing.
	static int64_t get_size(const char *path);

	// The entries of the last update().
	ArrayList<FileItem *> dir_list;

private:
	int matches_filter(const char *name) const;

	std::string filter;
	std::string current_dir;
};

#endif
