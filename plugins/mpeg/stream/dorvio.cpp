// File layer: one stdio file with its path, size and the library's own count
// of the position.
#include "dorv.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Only records the path, cut to 1023 characters; the zeroed structure leaves file null until
// dorvio_open_file runs.
dorv_fs_t *dorvio_new(const char *path)
{
	dorv_fs_t *fs = (dorv_fs_t *)calloc(1, sizeof(dorv_fs_t));
	snprintf(fs->path, sizeof(fs->path), "%s", path);
	return fs;
}

int dorvio_delete(dorv_fs_t *fs)
{
	if(fs && fs->file) fclose(fs->file);
	free(fs);
	return 0;
}

int dorvio_copy_path(dorv_fs_t *dst, dorv_fs_t *src)
{
	snprintf(dst->path, sizeof(dst->path), "%s", src->path);
	dst->current_byte = 0;
	return 0;
}

int dorvio_open_file(dorv_fs_t *fs)
{
	if(!(fs->file = fopen(fs->path, "rb")))
	{
		perror("dorvio_open_file");
		return 1;
	}
	// Packets are read a few kilobytes at a time: a larger stdio buffer
	// saves most of the system calls.
	setvbuf(fs->file, 0, _IOFBF, 1 << 18);
	fseeko(fs->file, 0, SEEK_END);
	fs->total_bytes = ftello(fs->file);
	fseeko(fs->file, 0, SEEK_SET);
	fs->current_byte = 0;
	fs->stdio_byte = 0;
	// An empty file counts as a failed open, so it is closed again here.
	if(fs->total_bytes <= 0)
	{
		dorvio_close_file(fs);
		return 1;
	}
	return 0;
}

int dorvio_close_file(dorv_fs_t *fs)
{
	if(fs->file) fclose(fs->file);
	fs->file = 0;
	return 0;
}

// A short read still succeeds: with 500 bytes left, a request for 2048 moves current_byte by 2048
// but stdio_byte by 500, and returns 0. Only a read that yields nothing returns 1.
int dorvio_read_data(uint8_t *buffer, int64_t bytes, dorv_fs_t *fs)
{
	size_t got = bytes > 0 && fs->file ? fread(buffer, 1, bytes, fs->file) : 0;
	fs->current_byte += bytes;
	fs->stdio_byte += got;
	return bytes > 0 && got == 0;
}

int64_t dorvio_read_some(uint8_t *buffer, int64_t bytes, dorv_fs_t *fs)
{
	size_t got = bytes > 0 && fs->file ? fread(buffer, 1, bytes, fs->file) : 0;
	fs->current_byte += got;
	fs->stdio_byte += got;
	return got;
}

int dorvio_read_char(dorv_fs_t *fs)
{
	// Counted even at the end of the file, so the position can pass total_bytes.
	fs->current_byte++;
	int c = fs->file ? fgetc(fs->file) : EOF;
	if(c != EOF) fs->stdio_byte++;
	return c;
}

int dorvio_seek(dorv_fs_t *fs, int64_t byte)
{
	// Set before the checks, so a negative target is kept and dorvio_bof can report it.
	fs->current_byte = byte;
	if(!fs->file || byte < 0) return 1;
	if(byte == fs->stdio_byte) return 0;
	if(fseeko(fs->file, byte, SEEK_SET))
	{
		// No valid target equals -1, so the next seek cannot take the shortcut above and really
		// repositions the stream.
		fs->stdio_byte = -1;
		return 1;
	}
	fs->stdio_byte = byte;
	return 0;
}

int dorvio_seek_relative(dorv_fs_t *fs, int64_t bytes)
{
	return dorvio_seek(fs, fs->current_byte + bytes);
}

int dorvio_complete_path(char *out, const char *path)
{
	if(path[0] == '/')
	{
		snprintf(out, 1024, "%s", path);
		return 0;
	}
	char cwd[1024];
	if(!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
	snprintf(out, 1024, "%s/%s", cwd, path);
	return 0;
}

// Without a slash out is left as it was, so the caller sets a default first; "/a" gives an empty
// string.
int dorvio_get_directory(char *out, const char *path)
{
	const char *slash = strrchr(path, '/');
	if(slash)
	{
		size_t len = slash - path;
		memmove(out, path, len);
		out[len] = 0;
	}
	return 0;
}

int dorvio_get_filename(char *out, const char *path)
{
	const char *slash = strrchr(path, '/');
	// The extra byte copies the terminator, and memmove lets out and path overlap.
	memmove(out, slash ? slash + 1 : path, strlen(slash ? slash + 1 : path) + 1);
	return 0;
}

int dorvio_join_path(char *out, const char *dir, const char *name)
{
	snprintf(out, 1024, "%s/%s", dir, name);
	return 0;
}

int64_t dorvio_file_size(const char *path)
{
	struct stat st;
	// A failed stat gives 0, the same as an empty file.
	if(stat(path, &st)) return 0;
	return st.st_size;
}
