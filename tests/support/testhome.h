#ifndef OSTREL_TESTHOME_H
#define OSTREL_TESTHOME_H

#include <string>

namespace testing_support {

// The temporary folder that is HOME for the running test case.
const std::string &test_home();

// A fresh temporary directory that is removed, with its contents, when the
// test case ends.
std::string make_temp_dir(const char *name = "tmp");

// Removes a directory tree; quiet when it is already gone.
void remove_tree(const std::string &path);

// Runs a shell command and returns its exit status (-1 when it could not run).
int run_command(const std::string &command);

// Runs a shell command and returns what it wrote on standard output.
std::string command_output(const std::string &command);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string &path);

// Writes a whole file; false on failure.
bool write_file(const std::string &path, const std::string &data);

// A test case name of letters, digits and underscores made from any text:
// "-" becomes "m", "." becomes "p", other runs of characters one "_".
std::string name_of(const std::string &text);

// The text on one line: line breaks become spaces, trailing spaces go.
std::string one_line(const std::string &text);

// An environment variable set for the scope and put back (or removed) after
// it, so that a test binary run whole sees what it started with.
class ScopedEnv
{
public:
	ScopedEnv(const char *name, const std::string &value);
	~ScopedEnv();
	ScopedEnv(const ScopedEnv &) = delete;
	ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
	const char *name;
	std::string previous;
	bool had = false;
};

} // namespace testing_support

#endif
