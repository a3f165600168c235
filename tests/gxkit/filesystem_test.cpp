/*
 * Runs FileSystem's path helpers and directory listing against real files in temporary folders.
 * The path helpers write their result into the caller's char array, and complete_path and
 * add_end_slash change the text in place. Listing goes through an object: set_filter chooses the
 * names, update reads a folder, and total_files and get_entry give access to the result. Results
 * mostly follow the convention of 0 for success, which is_dir shares and is_directory reverses.
 */
#include "gxkit/filesystem.h"
#include "gxkit/timer.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::test_home;
using testing_support::write_file;

TEST(FileSystem, CompletePathExpandsHomeAndMakesAbsolute)
{
	// The result is longer than the input and replaces it, so the array needs room for the full
	// path.
	char path[1024] = "~/x";
	EXPECT_EQ(FileSystem::complete_path(path), 0);
	EXPECT_EQ(std::string(path), test_home() + "/x");

	char home[1024] = "~";
	FileSystem::complete_path(home);
	EXPECT_EQ(std::string(home), test_home());

	// The home of root differs between systems, so just the leading slash and the tail are
	// compared.
	char root_home[1024] = "~root/y";
	FileSystem::complete_path(root_home);
	EXPECT_EQ(std::string(root_home).substr(std::string(root_home).size() - 2), "/y");
	EXPECT_EQ(root_home[0], '/');

	std::string dir = make_temp_dir("cwd");
	std::vector<char> old(4096);
	ASSERT_TRUE(getcwd(old.data(), old.size()));
	// The working directory belongs to the whole process. It is put back before the results are
	// compared, so a failed comparison cannot leave later tests in the wrong folder.
	ASSERT_EQ(chdir(dir.c_str()), 0);
	char relative[1024] = "./a/b";
	FileSystem::complete_path(relative);
	char plain[1024] = "c";
	FileSystem::complete_path(plain);
	ASSERT_EQ(chdir(old.data()), 0);
	// The temporary folder may be reached through a link: compare with the
	// working directory as the system reports it.
	char real[4096];
	ASSERT_TRUE(realpath(dir.c_str(), real));
	EXPECT_EQ(std::string(relative), std::string(real) + "/a/b");
	EXPECT_EQ(std::string(plain), std::string(real) + "/c");

	char absolute[1024] = "/already/there";
	FileSystem::complete_path(absolute);
	EXPECT_STREQ(absolute, "/already/there");
}

TEST(FileSystem, CompletePathCutsToTheBuffer)
{
	// Eight bytes leave seven characters and the terminating zero. The return value 1 reports the
	// cut, and the array still holds the start of the full path.
	char small[8] = "~/x";
	testing::internal::CaptureStderr();
	EXPECT_EQ(FileSystem::complete_path(small), 1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("FileSystem::complete_path"),
			  std::string::npos);
	EXPECT_EQ(std::string(small), test_home().substr(0, 7));
}

TEST(FileSystem, NameAndDirectoryHelpers)
{
	struct Case
	{
		const char *path, *name, *dir;
	};
	const Case cases[] = {
		{ "/home/u/movie.mov", "movie.mov", "/home/u/" },
		{ "movie.mov", "movie.mov", "" },
		{ "/home/u/", "", "/home/u/" },
		{ "/", "", "/" },
		{ "", "", "" },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.path);
		// The array is reused without clearing, so an empty name or folder must be written as an
		// empty string.
		char out[1024];
		FileSystem::extract_name(out, c.path);
		EXPECT_STREQ(out, c.name);
		FileSystem::extract_dir(out, c.path);
		EXPECT_STREQ(out, c.dir);
	}
	char joined[1024];
	FileSystem::join_names(joined, "/a", "b");
	EXPECT_STREQ(joined, "/a/b");
	FileSystem::join_names(joined, "/a/", "b");
	EXPECT_STREQ(joined, "/a/b");
	char slash[1024] = "/a";
	// The second call finds the slash already there and adds nothing.
	FileSystem::add_end_slash(slash);
	FileSystem::add_end_slash(slash);
	EXPECT_STREQ(slash, "/a/");
}

TEST(FileSystem, IsDirCreateDirDateAndSize)
{
	std::string dir = test_home() + "/.ostrel";
	// The folder must not exist yet, as 1 here means that it is not a directory.
	EXPECT_EQ(FileSystem::is_dir(dir.c_str()), 1);
	EXPECT_EQ(FileSystem::create_dir(dir.c_str()), 0);
	// 0 means: a directory.
	EXPECT_EQ(FileSystem::is_dir(dir.c_str()), 0);
	EXPECT_EQ(FileSystem::is_directory(dir.c_str()), 1);
	// Creating a folder that already exists counts as success.
	EXPECT_EQ(FileSystem::create_dir(dir.c_str()), 0);

	std::string file = dir + "/data";
	write_file(file, std::string(5000, 'x'));
	EXPECT_EQ(FileSystem::is_dir(file.c_str()), 1);
	EXPECT_EQ(FileSystem::get_size(file.c_str()), 5000);
	EXPECT_EQ(FileSystem::get_size((dir + "/missing").c_str()), 0);
	testing::internal::CaptureStderr();
	// The parent is a regular file, so no folder can be made below it.
	EXPECT_NE(FileSystem::create_dir((file + "/sub").c_str()), 0);
	testing::internal::GetCapturedStderr();

	// Sizes beyond 32 bits, without writing them.
	std::string sparse = dir + "/sparse";
	write_file(sparse, "");
	// Extending an empty file sets its length without storing the bytes; 5000000000 is more than
	// 32 bits can count.
	ASSERT_EQ(truncate(sparse.c_str(), 5000000000LL), 0);
	EXPECT_EQ(FileSystem::get_size(sparse.c_str()), 5000000000LL);

	std::string older = dir + "/older";
	write_file(older, "o");
	// The two entries are the access and the modification time, in that order. Both get the same
	// value, which get_date returns in seconds.
	struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
	utimensat(AT_FDCWD, older.c_str(), times, 0);
	EXPECT_LT(FileSystem::get_date(older.c_str()), FileSystem::get_date(file.c_str()));
	EXPECT_EQ(FileSystem::get_date(older.c_str()), 1000000000L);
}

TEST(FileSystem, FilteredListingKeepsDirectories)
{
	std::string dir = make_temp_dir("list");
	for(const char *name : { "b.idx", "a.idx", "c.wav", "idx", "d.idx.old" })
		write_file(dir + "/" + name, "x");
	mkdir((dir + "/sub.dir").c_str(), 0755);
	// Opening a pipe for reading waits until a writer appears, so a listing that opened its
	// entries could hang here. The time limit below watches for such delays.
	mkfifo((dir + "/pipe.idx").c_str(), 0600);

	struct Case
	{
		const char *filter;
		std::vector<std::string> names;
	};
	// A filter starting with a dot matches the end of the name: idx lacks the dot and d.idx.old
	// ends otherwise, so both drop out. sub.dir passes every filter, and names come sorted.
	const Case cases[] = {
		{ ".idx", { "a.idx", "b.idx", "pipe.idx", "sub.dir" } },
		{ "*.wav", { "c.wav", "sub.dir" } },
		{ "", { "a.idx", "b.idx", "c.wav", "d.idx.old", "idx", "pipe.idx", "sub.dir" } },
	};
	// One object serves all the cases, so each update has to replace the previous list rather than
	// add to it.
	FileSystem fs;
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.filter);
		fs.set_filter(c.filter);
		Timer timer;
		ASSERT_EQ(fs.update(dir.c_str()), 0);
		EXPECT_LT(timer.get_difference(), 2000);
		std::vector<std::string> names;
		for(int i = 0; i < fs.total_files(); i++) names.push_back(fs.get_entry(i)->name);
		EXPECT_EQ(names, c.names);
	}
	fs.set_filter(".idx");
	fs.update(dir.c_str());
	for(int i = 0; i < fs.total_files(); i++)
	{
		FileItem *item = fs.get_entry(i);
		EXPECT_EQ(item->path, dir + "/" + item->name);
		EXPECT_EQ(item->is_dir, item->name == "sub.dir" ? 1 : 0);
	}
	// Valid indexes end at total_files() - 1; the one after gives a null pointer.
	EXPECT_EQ(fs.get_entry(fs.total_files()), nullptr);
}

TEST(FileSystem, UnreadableDirectoryFailsPromptly)
{
	FileSystem fs;
	EXPECT_NE(fs.update((test_home() + "/missing").c_str()), 0);
	EXPECT_EQ(fs.total_files(), 0);
	std::string file = test_home() + "/plain";
	write_file(file, "x");
	// A regular file cannot be listed as a folder.
	EXPECT_NE(fs.update(file.c_str()), 0);

	// A directory without read permission, seen by a user other than root
	// (root reads it anyway), in a child process that gives up root.
	std::string dir = make_temp_dir("closed");
	write_file(dir + "/inside", "x");
	chmod(dir.c_str(), 0);
	// Giving up root cannot be undone, so it happens in a child and the test program keeps its
	// rights.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		// Status 3 tells a failure to change the user apart from 1, a wrong result of the listing.
		if(getuid() == 0 && setuid(65534) != 0) _exit(3);
		FileSystem closed;
		Timer timer;
		int result = closed.update(dir.c_str());
		_exit(result != 0 && closed.total_files() == 0 && timer.get_difference() < 2000 ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	// The permissions come back before the assertions, so that the folder is accessible again even
	// if one of them fails.
	chmod(dir.c_str(), 0700);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
}
