/*
 * Helpers for tests that work with temporary folders, shell commands, whole files, names and
 * environment variables. Two file-level variables carry state between calls: the home path, which
 * is stored and handed back without touching HOME itself, and the list of folders made so far.
 * Each folder created is added to that list, and a later cleanup call deletes them all and empties
 * it. Neither variable is locked.
 */
#include "testhome.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace testing_support {

namespace {
std::string current_home;
std::vector<std::string> temp_dirs;
} // namespace

void set_test_home(const std::string &home) { current_home = home; }

const std::string &test_home() { return current_home; }

std::string make_temp_dir(const char *name)
{
	std::string pattern =
		std::filesystem::temp_directory_path().string() + "/ostrel-" + name + "-XXXXXX";
	// mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. On failure
	// the result is empty and nothing is recorded for removal.
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back(0);
	if(!mkdtemp(buffer.data())) return std::string();
	temp_dirs.emplace_back(buffer.data());
	return temp_dirs.back();
}

void remove_temp_dirs()
{
	for(const auto &dir : temp_dirs) remove_tree(dir);
	temp_dirs.clear();
}

void remove_tree(const std::string &path)
{
	std::error_code error;
	// Make read-only folders writable again so they can be removed.
	std::filesystem::path root(path);
	if(std::filesystem::is_directory(root, error))
	{
		for(auto it = std::filesystem::recursive_directory_iterator(
				root, std::filesystem::directory_options::skip_permission_denied, error);
			it != std::filesystem::recursive_directory_iterator(); it.increment(error))
		{
			// Runs before the increment descends into this folder, so its contents can then be
			// listed.
			if(it->is_directory(error))
				std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
											 std::filesystem::perm_options::add, error);
		}
		std::filesystem::permissions(root, std::filesystem::perms::owner_all,
									 std::filesystem::perm_options::add, error);
	}
	std::filesystem::remove_all(root, error);
}

int run_command(const std::string &command)
{
	int status = std::system(command.c_str());
	if(status == -1) return -1;
	// An exit status of 3 returns 3; a shell ended by a signal gives -1.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string command_output(const std::string &command)
{
	std::string result;
	FILE *pipe = popen(command.c_str(), "r");
	if(!pipe) return result;
	std::array<char, 4096> buffer;
	size_t got;
	// Appending by count keeps zero bytes, so binary output survives.
	while((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
		result.append(buffer.data(), got);
	pclose(pipe);
	return result;
}

std::string read_file(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	if(!in) return std::string();
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

bool write_file(const std::string &path, const std::string &data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	if(!out) return false;
	out.write(data.data(), data.size());
	return bool(out);
}

std::string name_of(const std::string &text)
{
	// For example, "-1.5 dB" becomes "m1p5_dB"; leading and trailing separators leave no
	// underscore.
	std::string name;
	for(char ch : text)
	{
		if(std::isalnum(static_cast<unsigned char>(ch)))
			name += ch;
		else if(ch == '-')
			name += 'm';
		else if(ch == '.')
			name += 'p';
		else if(!name.empty() && name.back() != '_')
			name += '_';
	}
	while(!name.empty() && name.back() == '_') name.pop_back();
	return name;
}

std::string one_line(const std::string &text)
{
	std::string line;
	for(char ch : text) line += ch == '\n' ? ' ' : ch;
	while(!line.empty() && line.back() == ' ') line.pop_back();
	return line;
}

// Only the name's pointer is kept, so that string must outlive the object.
ScopedEnv::ScopedEnv(const char *name, const std::string &value) : name(name)
{
	if(const char *old = getenv(name))
	{
		// Copied before setenv, which may invalidate getenv's pointer.
		previous = old;
		had = true;
	}
	setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
	// Tells a variable that was set but empty from one that was unset.
	if(had)
		setenv(name, previous.c_str(), 1);
	else
		unsetenv(name);
}

} // namespace testing_support
