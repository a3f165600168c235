// An external codec module for the registry tests.  Built three times: as the
// video code "ztst", which registers, as "zbad", which declines, and as
// "zreg", which registers a second code of its own from its register call.
#include <cstring>

#include "media/mov/codecs.h"

namespace {

struct ModuleState
{
	int frames_decoded = 0;
};

int init_video(quicktime_video_map *vtrack)
{
	vtrack->codec->state = new ModuleState;
	return 0;
}

int delete_state(void *track_map)
{
	auto *vtrack = static_cast<quicktime_video_map *>(track_map);
	delete static_cast<ModuleState *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

// The stored frame is copied into the first row, every byte plus one.
int decode(quicktime_handle *file, int track, int64_t size, unsigned char *data,
		   unsigned char **rows)
{
	auto *state = static_cast<ModuleState *>(file->video_maps[track].codec->state);
	state->frames_decoded++;
	for(int64_t i = 0; i < size; i++) rows[0][i] = (unsigned char)(data[i] + 1);
	return 0;
}

int64_t encode(quicktime_handle *, int, unsigned char **rows, unsigned char *output,
			   int64_t output_size)
{
	memcpy(output, rows[0], (size_t)output_size);
	return output_size;
}

} // namespace

extern "C" int quicktime_codec_register(quicktime_codec_entry *entry)
{
	if(entry->version != QUICKTIME_CODEC_ENTRY_VERSION ||
	   entry->size != sizeof(quicktime_codec_entry))
		return 0;
	memcpy(entry->fourcc, MODULE_CODE, 4);
	entry->init_video = init_video;
	entry->external_decode = decode;
	entry->external_encode = encode;
	entry->external_delete = delete_state;
#ifdef REGISTER_INSIDE
	// Back into the library that is loading this module.
	if(quicktime_register_vcodec("zrg2", init_video) < 0 || quicktime_find_vcodec("zrg2") < 0)
		return 0;
#endif
#ifdef DECLINE
	// Fills the entry, then declines: the library must not keep it.
	return 0;
#else
	return 1;
#endif
}
