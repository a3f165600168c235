/*
 * Checks how FileHTAL saves to disk and loads back, chiefly that a save which fails leaves the
 * previous file untouched. The tests build text in memory with write_project, write it by path or
 * by stream, and then compare the bytes on disk, the parsed tags and the directory listing.
 * Reading after writing in memory needs a rewind first, while a loaded file already starts at
 * position 0. The failure cases bring about real system errors through a file size limit, a tiny
 * or read-only tmpfs, or plain permissions, and two of them skip when the machine cannot provide
 * that.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/filehtal.h"
#include "testhome.h"

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::write_file;

namespace {

// A small project-like text: a few blocks with numbers, paths and text.
void write_project(FileHTAL &file, int tracks)
{
	file.tag.set_title("HTAL");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("ASSET");
	// The value holds spaces and both delimiters, so it survives a reload only if the writer
	// quotes and escapes it and the reader undoes both.
	file.tag.set_property("SRC", "/media/my take <1>.mov");
	file.append_tag();
	file.append_newline();
	for(int t = 0; t < tracks; t++)
	{
		file.tag.set_title("TRACK");
		file.tag.set_property("TYPE", t % 2 ? "VIDEO" : "AUDIO");
		file.append_tag();
		file.tag.set_title("TITLE");
		file.append_tag();
		file.append_text(("Track & " + std::to_string(t)).c_str());
		file.tag.set_title("/TITLE");
		file.append_tag();
		file.append_newline();
		file.tag.set_title("EDIT");
		file.tag.set_property("STARTSOURCE", (int64_t)t * 1000);
		file.tag.set_property("SAMPLES", (int64_t)441000);
		file.tag.set_property("CENTERZ", 1.5f);
		file.append_tag();
		file.tag.set_title("/TRACK");
		file.append_tag();
		file.append_newline();
	}
	file.tag.set_title("/HTAL");
	file.append_tag();
	file.append_newline();
	// The NUL counts towards position, which is why the round-trip test can compare the file size
	// with position directly.
	file.terminate_string();
}

// Every tag of a text as one line each: title, properties and text.
std::string dump(FileHTAL &file)
{
	std::string out;
	// read_tag returns 0 for as long as it finds a tag, so the loop ends on the first nonzero
	// result.
	while(!file.read_tag())
	{
		out += file.tag.get_title();
		for(int i = 0; i < file.tag.total_properties; i++)
			out += " [" + file.tag.property_names[i] + "=" + file.tag.property_values[i] + "]";
		out += std::string(" {") + file.read_text() + "}\n";
	}
	return out;
}

// directory_iterator promises no order, so the names are sorted before they are compared. Listing
// the whole directory also exposes a temporary file left behind by a save.
std::vector<std::string> names_in(const std::string &dir)
{
	std::vector<std::string> names;
	for(const auto &entry : std::filesystem::directory_iterator(dir))
		names.push_back(entry.path().filename().string());
	std::sort(names.begin(), names.end());
	return names;
}

TEST(HTALFile, NulTerminatedRoundTrip)
{
	std::string dir = make_temp_dir("htal");
	std::string path = dir + "/project.htal";
	FileHTAL file;
	write_project(file, 3);
	ASSERT_EQ(file.write_to_file(path.c_str()), 0);

	std::string data = read_file(path);
	ASSERT_EQ((int64_t)data.size(), file.position) << "the text and one NUL";
	EXPECT_EQ(data.back(), '\0');
	// The first NUL is also the last byte, so no second terminator slipped in before the end.
	EXPECT_EQ(data.find('\0'), data.size() - 1);
	EXPECT_EQ(data.compare(0, 7, "<HTAL>\n"), 0);

	// This in-memory twin never touches the disk. After its rewind it gives the expected dump, so
	// a difference from the loaded file comes from saving or loading.
	FileHTAL written;
	write_project(written, 3);
	written.rewind();
	FileHTAL loaded;
	ASSERT_EQ(loaded.read_from_file(path.c_str()), 0);
	EXPECT_EQ(loaded.length, (int64_t)data.size());
	EXPECT_EQ(loaded.position, 0);
	EXPECT_STREQ(loaded.get_filename(), path.c_str());
	std::string tags = dump(loaded);
	EXPECT_EQ(tags, dump(written));
	EXPECT_NE(tags.find("ASSET [SRC=/media/my take <1>.mov] {}"), std::string::npos);
	EXPECT_NE(tags.find("TITLE {Track & 2}"), std::string::npos);
	EXPECT_EQ(names_in(dir), std::vector<std::string>{ "project.htal" });
}

TEST(HTALFile, StreamFormLeavesTheStreamOpen)
{
	// The stream form writes all but the last byte: an unterminated block
	// loses its final newline to the NUL.
	FileHTAL file;
	file.tag.set_title("ASSET");
	file.append_tag();
	file.append_newline();
	FILE *stream = tmpfile();
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(file.write_to_file(stream), 0);
	EXPECT_EQ(fputs("more", stream), 1);
	std::string data((size_t)ftell(stream), '?');
	::rewind(stream);
	ASSERT_EQ(fread(data.data(), 1, data.size(), stream), data.size());
	fclose(stream);
	// The 12 bytes are 7 for the tag, 1 for the NUL that replaced the newline and 4 for the text
	// added later. The length is passed explicitly because a plain literal would stop at the NUL.
	EXPECT_EQ(data, std::string("<ASSET>\0more", 12));

	// Writes to /dev/full fail with "no space left". This text fits in a normal stdio buffer, so
	// the error shows up only when the stream is flushed, and a result of 1 means that happened
	// inside the call.
	FILE *full = fopen("/dev/full", "w");
	ASSERT_NE(full, nullptr);
	testing::internal::CaptureStderr();
	EXPECT_EQ(file.write_to_file(full), 1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("FileHTAL::write_to_file:"),
			  std::string::npos);
	fclose(full);
}

TEST(HTALFile, ReplacesTheOldFileAndKeepsItsMode)
{
	std::string dir = make_temp_dir("htal");
	std::string path = dir + "/project.htal";
	ASSERT_TRUE(write_file(path, "old contents"));
	ASSERT_EQ(chmod(path.c_str(), 0640), 0);
	std::string link = dir + "/link.htal";
	// The link target is relative and resolves against the directory of the link, so it names the
	// same file as path.
	ASSERT_EQ(symlink("project.htal", link.c_str()), 0);

	FileHTAL file;
	file.append_text("new");
	file.terminate_string();
	ASSERT_EQ(file.write_to_file(link.c_str()), 0);
	EXPECT_EQ(read_file(path), std::string("new\0", 4));
	struct stat status;
	// lstat looks at the link itself, while the stat below follows a path to the file. Replacing
	// the link instead of its target would fail here.
	ASSERT_EQ(lstat(link.c_str(), &status), 0);
	EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link stays a link";
	ASSERT_EQ(stat(path.c_str(), &status), 0);
	EXPECT_EQ(status.st_mode & 07777, 0640u);
	EXPECT_EQ(names_in(dir), (std::vector<std::string>{ "link.htal", "project.htal" }));
}

TEST(HTALFile, FailedWriteKeepsTheOldFile)
{
	std::string dir = make_temp_dir("htal");
	std::string path = dir + "/project.htal";
	const std::string old_contents = "<HTAL>\n</HTAL>\n";
	ASSERT_TRUE(write_file(path, old_contents));

	// A file size limit makes the write fail halfway, like a full disk.
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if(child == 0)
	{
		// By default SIGXFSZ kills the process. When it is ignored, the write past the limit
		// returns an error that write_to_file can report.
		signal(SIGXFSZ, SIG_IGN);
		// The limit is 8192 bytes. Each track takes more than 100 bytes, so 2000 tracks pass it
		// many times over. It applies to the child alone, leaving the test process free to write.
		struct rlimit limit = { 8192, 8192 };
		setrlimit(RLIMIT_FSIZE, &limit);
		FileHTAL file;
		write_project(file, 2000);
		// _exit skips the exit handlers and stream flushing inherited from the parent. The exit
		// code is 0 when the save failed as it should.
		_exit(file.write_to_file(path.c_str()) == 1 ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0) << "write_to_file reported success";
	EXPECT_EQ(read_file(path), old_contents);
	EXPECT_EQ(names_in(dir), std::vector<std::string>{ "project.htal" });
}

TEST(HTALFile, MissingDirectoryFails)
{
	std::string dir = make_temp_dir("htal");
	FileHTAL file;
	file.append_text("x");
	testing::internal::CaptureStderr();
	EXPECT_EQ(file.write_to_file((dir + "/none/project.htal").c_str()), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "FileHTAL::write_to_file: No such file or directory\n");
	EXPECT_TRUE(names_in(dir).empty());
}

// A tmpfs of a few pages, mounted when the test runs as root.
class TinyFilesystem
{
public:
	explicit TinyFilesystem(const std::string &dir, const char *size) : dir(dir)
	{
		std::string options = std::string("size=") + size + ",mode=0755";
		// The mount is tried only as root. If it fails, mounted stays false and the tests fall
		// back or skip.
		mounted = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
	}
	~TinyFilesystem()
	{
		// A lazy unmount detaches the directory even if something in it is still open.
		if(mounted) umount2(dir.c_str(), MNT_DETACH);
	}
	bool read_only()
	{
		// A remount changes the flags of the existing mount and keeps its files, so the old
		// project must be written before this call.
		return mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
	}
	std::string dir;
	bool mounted;
};

TEST(HTALFile, ReadOnlyDirectoryKeepsTheOldFile)
{
	std::string dir = make_temp_dir("htal");
	std::string path = dir + "/project.htal";
	const std::string old_contents = "<HTAL>\n</HTAL>\n";
	TinyFilesystem filesystem(dir, "64k");
	ASSERT_TRUE(write_file(path, old_contents));
	if(filesystem.mounted)
	{
		ASSERT_TRUE(filesystem.read_only());
	}
	else
	{
		// Permission bits do not stop root from writing, so the chmod below would prove nothing
		// for that user.
		if(geteuid() == 0)
			GTEST_SKIP() << "root without a tmpfs mount cannot make a read-only folder";
		ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
	}

	FileHTAL file;
	write_project(file, 2);
	testing::internal::CaptureStderr();
	EXPECT_EQ(file.write_to_file(path.c_str()), 1);
	// rfind with start 0 tests for a prefix. The rest of the message differs between a read-only
	// mount and a denied permission.
	EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("FileHTAL::write_to_file: ", 0), 0u);
	EXPECT_EQ(read_file(path), old_contents);
	EXPECT_EQ(names_in(dir), std::vector<std::string>{ "project.htal" });
	// Gives back write permission so that the directory can be removed later. The result is
	// ignored because a read-only mount refuses the change.
	chmod(dir.c_str(), 0755);
}

TEST(HTALFile, FullDiskKeepsTheOldFile)
{
	std::string dir = make_temp_dir("htal");
	TinyFilesystem filesystem(dir, "16k");
	if(!filesystem.mounted) GTEST_SKIP() << "needs root to mount a small tmpfs";
	std::string path = dir + "/project.htal";
	const std::string old_contents = "<HTAL>\n</HTAL>\n";
	ASSERT_TRUE(write_file(path, old_contents));

	FileHTAL file;
	write_project(file, 1000);
	// Confirms that the text is over 64 KiB and so cannot fit on the 16 KiB filesystem.
	ASSERT_GT(file.position, 64 * 1024);
	testing::internal::CaptureStderr();
	EXPECT_EQ(file.write_to_file(path.c_str()), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "FileHTAL::write_to_file: No space left on device\n");
	EXPECT_EQ(read_file(path), old_contents);
	EXPECT_EQ(names_in(dir), std::vector<std::string>{ "project.htal" });
}

TEST(HTALFile, UnreadableFileLeavesTheText)
{
	std::string dir = make_temp_dir("htal");
	FileHTAL file;
	file.read_from_string("<KEEP>");
	struct Case
	{
		std::string path;
		int ignore_error;
		const char *message;
	};
	// ignore_error silences the message but not the result: the second row prints nothing and
	// still returns 1.
	const Case cases[] = {
		{ dir + "/missing.htal", 0, "FileHTAL::read_from_file: No such file or directory\n" },
		{ dir + "/missing.htal", 1, "" },
		{ dir, 0, "FileHTAL::read_from_file: Is a directory\n" },
	};
	for(const auto &c : cases)
	{
		testing::internal::CaptureStderr();
		EXPECT_EQ(file.read_from_file(c.path.c_str(), c.ignore_error), 1) << c.path;
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.path;
	}
	// The text loaded before the failed reads is still there and still at its start, and no file
	// name was recorded.
	ASSERT_EQ(file.read_tag(), 0);
	EXPECT_STREQ(file.tag.get_title(), "KEEP");
	EXPECT_STREQ(file.get_filename(), "");
}

// A file of zero bytes is a successful load with length 0, unlike a missing one. Reading then
// gives no tag and an empty string rather than a null pointer.
TEST(HTALFile, EmptyFileReadsAsNoTags)
{
	std::string path = make_temp_dir("htal") + "/empty.htal";
	ASSERT_TRUE(write_file(path, ""));
	FileHTAL file;
	ASSERT_EQ(file.read_from_file(path.c_str()), 0);
	EXPECT_EQ(file.length, 0);
	EXPECT_EQ(file.read_tag(), 1);
	EXPECT_STREQ(file.read_text(), "");
}

} // namespace
