/*
 * Reads one directory at a time into dir_list and offers static helpers that build and test paths.
 * update() drops the old listing, stats and filters each entry, sorts what is left and stores it
 * as FileItem objects that the FileSystem owns. A pointer from get_entry() therefore holds only
 * until the next update() or delete_directory(). The helpers that write to a caller's buffer build
 * their result as a std::string first and pass it to copy_out(), which enforces the buffer size.
 */
#include "gxkit/filesystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Copies text into a buffer of `size` bytes; 1 (and a message) when cut.
int copy_out(char *out, const std::string &text, int size, const char *operation)
{
	if(!out || size <= 0) return 1;
	size_t room = static_cast<size_t>(size) - 1;
	// One byte is kept for the terminator: with size 8 a text of 10 characters keeps its first 7
	// and the call returns 1.
	size_t length = std::min(text.size(), room);
	memmove(out, text.data(), length);
	out[length] = 0;
	if(text.size() > room)
	{
		fprintf(stderr, "FileSystem::%s: path longer than %d bytes cut\n", operation, size - 1);
		return 1;
	}
	return 0;
}

// An empty user means the calling user, for whom a non-empty HOME wins over the password database.
// An empty result means that no home was found, and complete_path() then leaves the "~" text as it
// is.
std::string home_of(const std::string &user)
{
	if(user.empty())
	{
		const char *home = getenv("HOME");
		if(home && *home) return home;
		passwd *entry = getpwuid(getuid());
		return entry && entry->pw_dir ? entry->pw_dir : "";
	}
	passwd *entry = getpwnam(user.c_str());
	return entry && entry->pw_dir ? entry->pw_dir : "";
}

} // namespace

FileItem::FileItem(const std::string &path, const std::string &name, int is_dir, int64_t size,
				   long date)
	: path(path), name(name), is_dir(is_dir), size(size), date(date)
{
}

FileSystem::FileSystem() {}

FileSystem::~FileSystem() { delete_directory(); }

void FileSystem::delete_directory()
{
	for(int i = 0; i < dir_list.total; i++) delete dir_list.values[i];
	dir_list.remove_all();
}

int FileSystem::set_filter(const char *pattern)
{
	filter = pattern ? pattern : "";
	return 0;
}

int FileSystem::matches_filter(const char *name) const
{
	if(filter.empty()) return 1;
	if(filter.find_first_of("*?[") != std::string::npos)
		return fnmatch(filter.c_str(), name, 0) == 0;
	size_t length = strlen(name);
	// The length test comes first so that the offset cannot go below zero. With filter ".plugin"
	// (7) and name "a.plugin" (8) the comparison starts at offset 1.
	return length >= filter.size() &&
		   filter.compare(0, filter.size(), name + length - filter.size()) == 0;
}

int FileSystem::update(const char *dir)
{
	// The old items go before the directory is opened, so a failed opendir() leaves an empty
	// listing and not the previous one.
	delete_directory();
	current_dir = dir && *dir ? dir : ".";
	DIR *stream = opendir(current_dir.c_str());
	if(!stream) return 1;

	std::vector<FileItem *> found;
	std::string prefix = current_dir;
	// current_dir has at least one character here, so back() is valid. The test keeps "/" from
	// turning into "//".
	if(prefix.back() != '/') prefix += '/';
	while(dirent *entry = readdir(stream))
	{
		if(!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
		std::string path = prefix + entry->d_name;
		struct stat info;
		int is_directory = 0;
		int64_t size = 0;
		long date = 0;
		// stat() follows symbolic links, so a link to a directory counts as a directory. When it
		// fails, as on a dangling link, the entry is treated as a plain file with size and date 0.
		if(stat(path.c_str(), &info) == 0)
		{
			is_directory = S_ISDIR(info.st_mode) ? 1 : 0;
			size = info.st_size;
			date = info.st_mtime;
		}
		if(!is_directory && !matches_filter(entry->d_name)) continue;
		found.push_back(new FileItem(path, entry->d_name, is_directory, size, date));
	}
	closedir(stream);

	// Names compare byte by byte, so "Z" sorts before "a", and directories are mixed with the
	// other entries.
	std::sort(found.begin(), found.end(),
			  [](FileItem *a, FileItem *b) { return a->name < b->name; });
	for(FileItem *item : found) dir_list.append(item);
	return 0;
}

FileItem *FileSystem::get_entry(int number)
{
	if(number < 0 || number >= dir_list.total) return nullptr;
	return dir_list.values[number];
}

std::string FileSystem::complete_path(const std::string &path)
{
	std::string result = path;
	if(!result.empty() && result[0] == '~')
	{
		// For "~user/x" the slash is at 5 and the name is the 4 characters after "~"; for "~/x"
		// the name is empty.
		size_t slash = result.find('/');
		std::string user =
			result.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
		std::string home = home_of(user);
		// With an unknown user the "~" stays, and the text is then handled below as an ordinary
		// relative path.
		if(!home.empty())
			result = home + (slash == std::string::npos ? std::string() : result.substr(slash));
	}
	if(!result.empty() && result[0] != '/')
	{
		std::vector<char> cwd(4096);
		// If getcwd() fails the path is returned still relative.
		if(getcwd(cwd.data(), cwd.size()))
		{
			std::string base = cwd.data();
			// A single leading "./" is dropped, and "." alone becomes the working directory with a
			// "/" at its end. Any ".." stays in the result.
			if(result.compare(0, 2, "./") == 0)
				result.erase(0, 2);
			else if(result == ".")
				result.clear();
			if(base.back() != '/') base += '/';
			result = base + result;
		}
	}
	return result;
}

int FileSystem::complete_path(char *path, int size)
{
	if(!path || !*path) return 0;
	// The source is copied into a string before anything is written, so path can be both input and
	// output.
	return copy_out(path, complete_path(std::string(path)), size, "complete_path");
}

int FileSystem::extract_name(char *out, const char *in, int size)
{
	std::string text = in ? in : "";
	size_t slash = text.rfind('/');
	return copy_out(out, slash == std::string::npos ? text : text.substr(slash + 1), size,
					"extract_name");
}

int FileSystem::extract_dir(char *out, const char *in, int size)
{
	std::string text = in ? in : "";
	size_t slash = text.rfind('/');
	return copy_out(out, slash == std::string::npos ? std::string() : text.substr(0, slash + 1),
					size, "extract_dir");
}

int FileSystem::join_names(char *out, const char *dir, const char *name, int size)
{
	std::string result = dir ? dir : "";
	// An empty dir adds no "/", so the name alone stays relative.
	if(!result.empty() && result.back() != '/') result += '/';
	result += name ? name : "";
	return copy_out(out, result, size, "join_names");
}

int FileSystem::add_end_slash(char *path, int size)
{
	if(!path) return 1;
	size_t length = strlen(path);
	if(length > 0 && path[length - 1] == '/') return 0;
	return copy_out(path, std::string(path) + '/', size, "add_end_slash");
}

int FileSystem::is_dir(const char *path)
{
	struct stat info;
	if(!path || stat(path, &info) != 0) return 1;
	return S_ISDIR(info.st_mode) ? 0 : 1;
}

int FileSystem::create_dir(const char *path)
{
	if(!path || !*path) return 1;
	if(mkdir(path, 0755) == 0) return 0;
	// errno is saved at once because the stat() inside is_dir() can overwrite it before the
	// message is printed.
	int error = errno;
	if(error == EEXIST && is_dir(path) == 0) return 0;
	fprintf(stderr, "FileSystem::create_dir: %s: %s\n", path, strerror(error));
	return 1;
}

long FileSystem::get_date(const char *path)
{
	struct stat info;
	if(!path || stat(path, &info) != 0) return 0;
	return info.st_mtime;
}

int64_t FileSystem::get_size(const char *path)
{
	struct stat info;
	if(!path || stat(path, &info) != 0) return 0;
	return info.st_size;
}
