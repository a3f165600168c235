// The format table: one entry per format code, in probe order.

#include "media/formats.h"
#include "core/asset.h"
#include "media/file.h"
#include "media/filemov.h"
#include "media/filepcm.h"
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

bool probe_wav(const FormatProbe &p)
{
	return p.has(0, "RIFF", 4) && p.has(8, "WAVE", 4);
}

bool probe_mov(const FormatProbe &p)
{
	return quicktime_check_sig(p.path);
}

// Formats whose class is not part of the program yet keep their code and
// name, and fail to open.
constexpr FileFormatEntry formats[] = {
	// code            name         audio  video  probe      late   create
	{ FILE_WAV,       "WAV",       true,  false, probe_wav, false, make<FileWAV> },
	{ FILE_PNG,       "PNG",       false, true,  nullptr,   false, nullptr },
	{ FILE_JPEG,      "JPEG",      false, true,  nullptr,   false, nullptr },
	{ FILE_JPEG_LIST, "JPEG List", false, true,  nullptr,   false, nullptr },
	{ FILE_TIFF,      "TIFF",      false, true,  nullptr,   false, nullptr },
	{ FILE_MOV,       "Quicktime", true,  true,  probe_mov, true,  make<FileMOV> },
	{ FILE_PCM,       "PCM",       true,  false, nullptr,   false, make<FilePCM> },
};

}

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
