// MPEG audio frame headers: the search for the next usable 32-bit header
// and its parse into the decoder's fields.
#include "audio.h"

#include <cstdio>

namespace {

// Slides of the search window before it gives up.
constexpr int max_slides = 65536;
// Bytes after the header beyond which a frame cannot be.
constexpr int max_framesize = 1792;
// Version, layer and sampling frequency bits, which stay the same through a
// stream; a header that differs is taken only when the search has found
// none that matches within this many bytes, so that a stream whose first
// header was a false one still finds its frames.
constexpr uint32_t signature_mask = 0x001e0c00u;
constexpr int locked_slides = 4096;

bool usable(dorvaudio_t *audio, uint32_t h, bool locked)
{
	if((h & 0xffe00000u) != 0xffe00000u) return false;
	if(!((h >> 17) & 3)) return false;
	int index = (h >> 12) & 0xf;
	if(index == 15 || index == 0) return false;
	if(((h >> 10) & 3) == 3) return false;
	// MPEG-1 layer 1, which this decoder does not take.
	if((h & (1u << 19)) && ((h >> 17) & 3) == 3 && (h & (1u << 16))) return false;
	if((h >> 16) == 0xfffe) return false;
	if(locked && audio->stream_signature && (h & signature_mask) != audio->stream_signature)
		return false;
	audio->header = h;
	return !dorvaudio_decode_mpeg_header(audio);
}

} // namespace

int dorvaudio_decode_mpeg_header(dorvaudio_t *audio)
{
	const uint32_t h = audio->header;
	if(h & (1u << 20))
	{
		audio->lsf = 1 - ((h >> 19) & 1);
		audio->mpeg25 = 0;
	}
	else
	{
		audio->lsf = 1;
		audio->mpeg25 = 1;
	}
	audio->layer = 4 - ((h >> 17) & 3);
	audio->sampling_frequency_code = ((h >> 10) & 3) + (audio->mpeg25 ? 6 : 3 * audio->lsf);
	audio->error_protection = 1 - ((h >> 16) & 1);
	audio->bitrate_index = (h >> 12) & 0xf;
	audio->padding = (h >> 9) & 1;
	audio->extension = (h >> 8) & 1;
	audio->mode = (h >> 6) & 3;
	audio->mode_ext = (h >> 4) & 3;
	audio->copyright = (h >> 3) & 1;
	audio->original = (h >> 2) & 1;
	audio->emphasis = h & 3;
	audio->frame_channels = audio->mode == 3 ? 1 : 2;
	audio->single = audio->frame_channels == 1 ? 3 : -1;
	audio->prev_framesize = audio->framesize;
	if(!audio->bitrate_index || audio->sampling_frequency_code > 8 || audio->layer > 3) return 1;
	const int k = dorvaudio_bitrate_kbps(audio->lsf, audio->layer, audio->bitrate_index);
	if(!k) return 1;
	audio->bitrate = k * 1000;
	const int f = dorvaudio_sample_rates[audio->sampling_frequency_code];
	audio->sample_rate = f;
	switch(audio->layer)
	{
		case 1: audio->framesize = ((k * 12000 / f) + audio->padding) * 4 - 4; break;
		case 2: audio->framesize = k * 144000 / f + audio->padding - 4; break;
		case 3:
			audio->framesize = k * 144000 / (f << audio->lsf) + audio->padding - 4;
			if(audio->lsf)
				audio->side_info_size = audio->frame_channels == 1 ? 9 : 17;
			else
				audio->side_info_size = audio->frame_channels == 1 ? 17 : 32;
			if(audio->error_protection) audio->side_info_size += 2;
			break;
		default: return 1;
	}
	return audio->framesize > max_framesize ? 1 : 0;
}

int dorvaudio_read_mpeg_header(dorvaudio_t *audio)
{
	dorv_bits_t *bits = audio->astream;
	dorv_demuxer_t *demuxer = audio->track->demuxer;
	uint32_t candidate = dorv_bits_showbits(bits, 32);
	int slides = 0;
	for(; slides < max_slides && !usable(audio, candidate, slides < locked_slides); slides++)
	{
		// An ID3v2 tag (cover pictures make it larger than any search) is
		// passed over by the size its header states.
		if((candidate >> 8) == 0x494433)
		{
			dorv_bits_getbits(bits, 32);
			dorv_bits_getbits(bits, 8);
			const uint32_t flags = dorv_bits_getbits(bits, 8);
			uint32_t size = 0;
			for(int i = 0; i < 4; i++) size = (size << 7) | (dorv_bits_getbits(bits, 8) & 0x7f);
			if(flags & 0x10) size += 10;
			// The tag at the stream's start, met again by every rewind.
			if(audio->tag_bytes < 10 + (int64_t)size) audio->tag_bytes = 10 + (int64_t)size;
			for(uint32_t i = 0; i < size && !dorvdemux_eof(demuxer); i++)
				dorv_bits_getbits(bits, 8);
			candidate = dorv_bits_showbits(bits, 32);
			slides = 0;
			continue;
		}
		dorv_bits_getbits(bits, 8);
		candidate = dorv_bits_showbits(bits, 32);
		if(demuxer->error_flag && dorvdemux_eof(demuxer)) return 1;
	}
	dorv_bits_getbits(bits, 32);
	if(slides < max_slides) audio->stream_signature = candidate & signature_mask;
	return 0;
}
