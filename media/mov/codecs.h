// The MOV codec registry: one entry per four-character code, one registry for
// video and one for audio, shared by every handle of the process and safe to
// use from several threads.
//
// How a built-in codec registers:
//   1. Write its init function, e.g.
//        int quicktime_init_codec_raw(quicktime_video_map *vtrack);
//      It fills vtrack->codec: the slots it serves (delete_vcodec,
//      decode_video, encode_video, and reads_colormodel / writes_colormodel
//      when it has them; audio codecs: delete_acodec, decode_audio,
//      encode_audio) and its own record in codec->state.  Slots it leaves
//      alone keep the stubs.  It returns 0, or 1 after freeing what it made
//      (the track then keeps the stubs and counts as unsupported).
//      The delete slot frees the state and returns 0.
//   2. Declare it below (the video codecs are declared already) and add one
//      line {"code", init} to the table in media/mov/codecs.cpp.
// External codec modules are loaded from the directory set with
// quicktime_set_codec_dir, or from the library search path when none is
// set (the default), see below.
#ifndef OSTREL_MEDIA_MOV_CODECS_H
#define OSTREL_MEDIA_MOV_CODECS_H

#include <cstdint>

#include "media/mov/quicktime.h"

using quicktime_vcodec_init = int (*)(quicktime_video_map *vtrack);
using quicktime_acodec_init = int (*)(quicktime_audio_map *atrack);

// A built-in codec: its code and its init (one of the two is set).
struct quicktime_builtin_codec
{
	const char *fourcc;
	quicktime_vcodec_init init_video;
	quicktime_acodec_init init_audio;
};

// The built-in tables of media/mov/codecs.cpp, each ended by a null code.
extern const quicktime_builtin_codec quicktime_builtin_vcodecs[];
extern const quicktime_builtin_codec quicktime_builtin_acodecs[];

// Built-in video codecs (their own units).
int quicktime_init_codec_raw(quicktime_video_map *vtrack);  // "raw "
int quicktime_init_codec_dv(quicktime_video_map *vtrack);   // "dvc "
int quicktime_init_codec_jpeg(quicktime_video_map *vtrack); // "jpeg", "mjpa"
int quicktime_init_codec_png(quicktime_video_map *vtrack);  // "png "
int quicktime_init_codec_yuv2(quicktime_video_map *vtrack); // "yuv2"
int quicktime_init_codec_yuv4(quicktime_video_map *vtrack); // "yuv4"
int quicktime_init_codec_yv12(quicktime_video_map *vtrack); // "yv12"

// Built-in audio codecs.
int quicktime_init_codec_twos(quicktime_audio_map *atrack);     // "twos", "in24", "sowt", "lpcm"
int quicktime_init_codec_rawaudio(quicktime_audio_map *atrack); // "raw "
int quicktime_init_codec_ima4(quicktime_audio_map *atrack);     // "ima4"
int quicktime_init_codec_ulaw(quicktime_audio_map *atrack);     // "ulaw"
int quicktime_flush_ima4(quicktime_handle *file, int track);

// ---------------------------------------------------------------- external modules
//
// A module is the shared object "quicktime_codec_" + code + ".so" in the codec
// directory, for a code of letters, digits and spaces only.  It exports
//   extern "C" int quicktime_codec_register(quicktime_codec_entry *entry);
// which checks entry->version and entry->size, fills fourcc, init_video (or
// init_audio) and external_delete (video modules also external_decode and
// external_encode), and returns nonzero when it has filled the entry.

constexpr uint32_t QUICKTIME_CODEC_ENTRY_VERSION = 1;

struct quicktime_codec_entry
{
	uint32_t version = QUICKTIME_CODEC_ENTRY_VERSION; // set by the library
	uint32_t size = sizeof(quicktime_codec_entry);    // set by the library
	char fourcc[5] = { 0, 0, 0, 0, 0 };
	quicktime_vcodec_init init_video = nullptr;
	quicktime_acodec_init init_audio = nullptr;
	// Slots copied into a track's table before init runs (null = keep the stub).
	quicktime_track_codec ops;
	// External modules: decodes one frame of size bytes into the rows.
	int (*external_decode)(quicktime_handle *file, int track, int64_t size, unsigned char *data,
						   unsigned char **row_pointers) = nullptr;
	// External modules: encodes the rows into output (output_size bytes);
	// the encoded size, 0 or less on failure.
	int64_t (*external_encode)(quicktime_handle *file, int track, unsigned char **row_pointers,
							   unsigned char *output, int64_t output_size) = nullptr;
	int (*external_delete)(void *track_map) = nullptr;
};

using quicktime_codec_register_function = int (*)(quicktime_codec_entry *entry);

// The directory of external codec modules; empty (the default) looks them
// up on the library search path.  Only an absolute path is taken.
void quicktime_set_codec_dir(const char *path);
const char *quicktime_get_codec_dir();

// ---------------------------------------------------------------- registry

int quicktime_register_internal_vcodec();
int quicktime_register_internal_acodec();
int quicktime_register_vcodec(const char *fourcc, quicktime_vcodec_init init);
int quicktime_register_acodec(const char *fourcc, quicktime_acodec_init init);
int quicktime_find_vcodec(const char *fourcc); // index, -1 when none
int quicktime_find_acodec(const char *fourcc);
int quicktime_vcodec_size();
int quicktime_acodec_size();
int quicktime_register_external_vcodec(const char *fourcc); // index, -1 on failure
int quicktime_register_external_acodec(const char *fourcc);
// A copy of entry index, false when there is none.
bool quicktime_get_vcodec(int index, quicktime_codec_entry *entry);
bool quicktime_get_acodec(int index, quicktime_codec_entry *entry);

int quicktime_init_vcodec(quicktime_video_map *vtrack); // 0, -1 when no codec is found
int quicktime_init_acodec(quicktime_audio_map *atrack);
int quicktime_init_vcodec_core(int index, quicktime_video_map *vtrack);
int quicktime_init_acodec_core(int index, quicktime_audio_map *atrack);
int quicktime_delete_vcodec(quicktime_video_map *vtrack);
int quicktime_delete_acodec(quicktime_audio_map *atrack);
int quicktime_codec_defaults(quicktime_track_codec *codec);
int quicktime_flush_acodec(quicktime_handle *file, int track);
void quicktime_flush_vcodec();

#endif
