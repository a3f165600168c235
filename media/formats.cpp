// The format table: one entry per format code, in probe order.

#include "media/formats.h"
#include "core/asset.h"
#include "media/file.h"
#include "media/filejpeg.h"
#include "media/filejpeglist.h"
#include "media/filemov.h"
#include "media/filepcm.h"
#include "media/filepng.h"
#include "media/filetiff.h"
#include "media/mov/quicktime.h"

#include <cstring>

bool FormatProbe::has(size_t offset, const char *text, size_t text_length) const
{
	return offset + text_length <= length && !memcmp(head + offset, text, text_length);
}

namespace {

template <class T>
FileBase *make(Asset *asset, File *file)
{
	return new T(asset, file);
}

bool probe_wav(const FormatProbe &p) { return p.has(0, "RIFF", 4) && p.has(8, "WAVE", 4); }

// Every JPEG starts with a start-of-image marker followed by another marker,
// whether JFIF, Exif or neither.
bool probe_jpeg(const FormatProbe &p) { return p.has(0, "\xff\xd8\xff", 3); }

bool probe_png(const FormatProbe &p) { return p.has(0, "\x89PNG\r\n\x1a\n", 8); }

// Both byte orders, with the version number 42 that follows the order mark.
bool probe_tiff(const FormatProbe &p) { return p.has(0, "II*\0", 4) || p.has(0, "MM\0*", 4); }

bool probe_jpeg_list(const FormatProbe &p) { return p.has(0, "JPEGLIST", 8); }

bool probe_mov(const FormatProbe &p) { return quicktime_check_sig(p.path); }

constexpr FileFormatEntry formats[] = {
	//code             name          audio   video   probe             late    create
	{ FILE_WAV, "WAV", true, false, probe_wav, false, make<FileWAV> },
	{ FILE_PNG, "PNG", false, true, probe_png, false, make<FilePNG> },
	{ FILE_JPEG, "JPEG", false, true, probe_jpeg, false, make<FileJPEG> },
	{ FILE_JPEG_LIST, "JPEG List", false, true, probe_jpeg_list, false, make<FileJPEGList> },
	{ FILE_TIFF, "TIFF", false, true, probe_tiff, false, make<FileTIFF> },
	{ FILE_MOV, "Quicktime", true, true, probe_mov, true, make<FileMOV> },
	{ FILE_PCM, "PCM", true, false, nullptr, false, make<FilePCM> },
};

} // namespace

const FileFormatEntry *file_formats(size_t &count)
{
	count = sizeof(formats) / sizeof(formats[0]);
	return formats;
}

const FileFormatEntry *file_format_of(int code)
{
	for(const FileFormatEntry &entry : formats)
		if(entry.code == code) return &entry;
	return nullptr;
}
