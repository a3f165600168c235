#ifndef OSTREL_TESTS_FUZZ_SUPPORT_H
#define OSTREL_TESTS_FUZZ_SUPPORT_H

// What the fuzz targets share: a private folder for the files that the
// readers want by path, and the caps that keep one input quick.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace fuzz_support {

// Inputs may declare any length; the targets read this much of it.
constexpr int64_t max_frames = 16;
constexpr int64_t max_samples = 1 << 16;
// Pictures larger than this are skipped: their buffers alone would pass the
// fuzzer's memory limit.
constexpr int64_t max_pixels = 2048 * 2048;

// A folder of this process, removed with what it holds at exit.
class PrivateDir
{
public:
	PrivateDir()
	{
		const char *tmp = getenv("TMPDIR");
		std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrel-fuzz-XXXXXX";
		if(mkdtemp(pattern.data()))
			path = pattern;
		else
			perror("PrivateDir::PrivateDir: mkdtemp");
	}
	~PrivateDir()
	{
		if(path.empty()) return;
		if(DIR *dir = opendir(path.c_str()))
		{
			while(dirent *entry = readdir(dir))
			{
				std::string name = entry->d_name;
				if(name != "." && name != "..") unlink((path + "/" + name).c_str());
			}
			closedir(dir);
		}
		rmdir(path.c_str());
	}
	PrivateDir(const PrivateDir &) = delete;
	PrivateDir &operator=(const PrivateDir &) = delete;

	std::string path;
};

inline const std::string &private_dir()
{
	static PrivateDir dir;
	return dir.path;
}

// Writes the input to one file of the private folder, replaced by each run.
inline std::string write_input(const uint8_t *data, size_t size, const char *name)
{
	std::string path = private_dir() + "/" + name;
	FILE *file = fopen(path.c_str(), "wb");
	if(!file)
	{
		perror("fuzz_support::write_input: fopen");
		abort();
	}
	if(size && fwrite(data, 1, size, file) != size)
	{
		perror("fuzz_support::write_input: fwrite");
		abort();
	}
	fclose(file);
	return path;
}

// Consumes the first bytes of an input as parameters.
class Reader
{
public:
	Reader(const uint8_t *data, size_t size) : data(data), size(size) {}

	uint8_t byte()
	{
		if(!size) return 0;
		size--;
		return *data++;
	}
	const uint8_t *data;
	size_t size;
};

} // namespace fuzz_support

#endif
