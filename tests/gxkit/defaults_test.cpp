/*
 * Exercises the settings store through real files: values are put in with update, written by save,
 * and read back by load and the typed get calls. Each get takes a fallback whose type selects how
 * the stored text is read, and the fallback comes back when the key is missing or its text does
 * not fit. The later tests make save fail in two ways and check that the previous file survives on
 * disk.
 */
#include "gxkit/defaults.h"

#include "testhome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::read_file;
using testing_support::test_home;
using testing_support::write_file;

TEST(Defaults, RoundTripOfEveryKind)
{
	// The folder is made first, so that the save below has a place for its file.
	mkdir((test_home() + "/.ostrel").c_str(), 0755);
	{
		Defaults defaults("~/.ostrel/ostrelrc");
		EXPECT_EQ(defaults.load(), 0);
		defaults.update("SAMPLERATE", 48000);
		// 3000000000 does not fit a 32-bit int, so this value and its fallback below are long.
		defaults.update("INDEX_SIZE", 3000000000L);
		defaults.update("NEGATIVE", -7);
		defaults.update("FRAMERATE", 29.97f);
		// Six fixed decimals would turn this into 0, so the text form must keep enough significant
		// digits for the exact comparison below.
		defaults.update("TINY", 1.0e-7f);
		defaults.update("DEFAULTDIR", "/tmp/a path with  two spaces ");
		defaults.update("EMPTY", "");
		EXPECT_EQ(defaults.save(), 0);
	}
	// A second object starts without the values above, so what it returns has come from the file.
	Defaults defaults("~/.ostrel/ostrelrc");
	ASSERT_EQ(defaults.load(), 0);
	EXPECT_EQ(defaults.get("SAMPLERATE", 0), 48000);
	EXPECT_EQ(defaults.get("INDEX_SIZE", 0L), 3000000000L);
	EXPECT_EQ(defaults.get("NEGATIVE", 0), -7);
	EXPECT_EQ(defaults.get("FRAMERATE", 0.0f), 29.97f);
	EXPECT_EQ(defaults.get("TINY", 0.0f), 1.0e-7f);
	char text[1024] = "default";
	defaults.get("DEFAULTDIR", text);
	EXPECT_STREQ(text, "/tmp/a path with  two spaces ");
	// The buffer starts with other text to tell a stored empty value, which overwrites it, from a
	// missing key, which leaves it alone.
	char empty[16] = "default";
	defaults.get("EMPTY", empty);
	EXPECT_STREQ(empty, "");
}

TEST(Defaults, FileIsOneKeyAndValueALineInKeyOrder)
{
	std::string path = test_home() + "/rc";
	Defaults defaults(path.c_str());
	defaults.update("ZOOM", 1);
	defaults.update("ALPHA", "two words");
	defaults.update("MIDDLE", 2.5f);
	// A line break would split the entry in two, so it is saved as an underscore in the key and as
	// a space in the value.
	defaults.update("BROKEN\nKEY", "line\nbreak");
	ASSERT_EQ(defaults.save(), 0);
	EXPECT_EQ(read_file(path), "ALPHA two words\nBROKEN_KEY line break\nMIDDLE 2.5\nZOOM 1\n");
}

TEST(Defaults, MissingFileLoadsEmptyAndDefaultsHold)
{
	// Even the folder is missing here, and load still reports success with no keys.
	Defaults defaults("~/no/such/rc");
	EXPECT_EQ(defaults.load(), 0);
	EXPECT_EQ(defaults.get("KEY", 17), 17);
	EXPECT_EQ(defaults.get("KEY", 17L), 17L);
	EXPECT_EQ(defaults.get("KEY", 0.5f), 0.5f);
	char value[64] = "kept";
	EXPECT_EQ(defaults.get("KEY", value), value);
	EXPECT_STREQ(value, "kept");
	EXPECT_EQ(defaults.exists("KEY"), 0);
}

TEST(Defaults, HandWrittenFileReadsTolerantly)
{
	std::string path = test_home() + "/rc";
	// CR line ends, a blank line, a key without value, no final newline, a
	// number that is not one, and a long text cut to the caller's buffer.
	write_file(path, "A 1\r\n\nBARE\nNOTNUM 12abc\nREAL 2.75\nLONGTEXT abcdefghij\nLAST 9");
	Defaults defaults(path.c_str());
	ASSERT_EQ(defaults.load(), 0);
	EXPECT_EQ(defaults.get("A", 0), 1);
	EXPECT_EQ(defaults.exists("BARE"), 1);
	// A key without a value exists, yet gives the fallback when read as a number.
	EXPECT_EQ(defaults.get("BARE", 5), 5);
	EXPECT_EQ(defaults.get("NOTNUM", 5), 5);
	// The same text serves both types: 2.75 read as an int is cut to 2.
	EXPECT_EQ(defaults.get("REAL", 0), 2);
	EXPECT_EQ(defaults.get("REAL", 0.0f), 2.75f);
	EXPECT_EQ(defaults.get("LAST", 0), 9);
	// Five bytes hold four characters and the terminating zero, so abcdefghij becomes abcd.
	char small[5] = "";
	testing::internal::CaptureStderr();
	defaults.get("LONGTEXT", small);
	testing::internal::GetCapturedStderr();
	EXPECT_STREQ(small, "abcd");
}

TEST(Defaults, FailedSaveKeepsTheOldFile)
{
	std::string dir = testing_support::make_temp_dir("rc");
	std::string path = dir + "/ostrelrc";
	write_file(path, "OLD 1\n");
	Defaults defaults(path.c_str());
	ASSERT_EQ(defaults.load(), 0);
	defaults.update("NEW", 2);
	// A directory without write permission refuses the temporary file; a
	// path inside a file fails even for root.
	Defaults impossible((path + "/inside").c_str());
	impossible.update("NEW", 2);
	testing::internal::CaptureStderr();
	EXPECT_NE(impossible.save(), 0);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("Defaults::save"), std::string::npos);
	EXPECT_EQ(read_file(path), "OLD 1\n");
	// The loaded OLD entry is written along with the new one, in key order.
	EXPECT_EQ(defaults.save(), 0);
	EXPECT_EQ(read_file(path), "NEW 2\nOLD 1\n");
}

TEST(Defaults, WriteErrorLeavesTheOldFileAndNoTemporary)
{
	std::string dir = testing_support::make_temp_dir("rc");
	std::string path = dir + "/ostrelrc";
	write_file(path, "OLD 1\n");
	// The limit is set in a child process because it applies to the whole process and would hit
	// later tests too.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		// The file size limit makes the write of the new text fail.
		signal(SIGXFSZ, SIG_IGN);
		// The 4000 characters exceed these 64 bytes. With SIGXFSZ ignored the write returns an
		// error instead of killing the child.
		struct rlimit limit = { 64, 64 };
		setrlimit(RLIMIT_FSIZE, &limit);
		Defaults defaults(path.c_str());
		defaults.load();
		defaults.update("BIG", std::string(4000, 'x'));
		// The exit status carries the result to the parent, 0 meaning that save failed as
		// expected. _exit skips the exit handlers inherited from the test program.
		_exit(defaults.save() != 0 ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(read_file(path), "OLD 1\n");
	// Names with a leading dot, among them . and .., are not counted, so the settings file alone
	// gives 1.
	int entries = 0;
	DIR *listing = opendir(dir.c_str());
	while(dirent *entry = readdir(listing)) entries += entry->d_name[0] != '.';
	closedir(listing);
	EXPECT_EQ(entries, 1);
}
