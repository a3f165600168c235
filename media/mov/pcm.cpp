// Linear PCM audio codecs: "twos" (signed, big-endian, 8 or 16 bits), "in24"
// (signed 24 bits, big-endian unless the description says otherwise), "sowt"
// (signed 16 bits, little-endian), "raw " (unsigned, offset binary) and
// integer "lpcm" of version 2 sound descriptions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"

namespace {

// Converts between stored linear PCM bytes and the 16-bit integer or float samples that callers
// use. init_pcm turns the track's sound description into a PcmLayout, hangs a PcmState on the
// codec and installs the hooks, so it must succeed before they run. decode_pcm reads interleaved
// frames into the state's work buffer and picks out one channel through sample_value. encode_pcm
// interleaves all channels in that same buffer through store_value and writes them out in one go.
struct PcmLayout
{
	int bits = 0;
	bool is_signed = true;
	bool little_endian = false;
};

struct PcmState
{
	PcmLayout layout;
	std::vector<unsigned char> work_buffer;
};

// Float lpcm comes out as 0 bits, which init_pcm refuses.
PcmLayout layout_of(const quicktime_stsd_entry *entry)
{
	PcmLayout layout;
	layout.bits = entry->sample_size;
	if(quicktime_match_32(entry->format, "in24"))
	{
		layout.bits = 24;
		layout.little_endian = entry->little_endian;
	}
	else if(quicktime_match_32(entry->format, "sowt"))
	{
		layout.little_endian = true;
		// A sowt description with another size, say 12, is read as 16 bits; 8 and 24 are kept.
		if(layout.bits != 8 && layout.bits != 24) layout.bits = 16;
	}
	else if(quicktime_match_32(entry->format, "raw "))
		layout.is_signed = false;
	else if(quicktime_match_32(entry->format, "lpcm"))
	{
		// Version 2 flags: 1 float, 2 big-endian, 4 signed integer.
		if(entry->lpcm_flags & 1) layout.bits = 0;
		layout.little_endian = !(entry->lpcm_flags & 2);
		layout.is_signed = (entry->lpcm_flags & 4) != 0 || layout.bits > 8;
	}
	return layout;
}

PcmState *state_of(quicktime_handle *file, int track)
{
	return static_cast<PcmState *>(file->audio_maps[track].codec->state);
}

// The sample at p as a signed value of layout.bits bits.
int32_t sample_value(const unsigned char *p, const PcmLayout &layout)
{
	// Gathers the bytes most significant first, then sign-extends by flipping the sign bit and
	// subtracting it. Signed 8-bit 0xFF gives 127 - 128 = -1; unsigned 0x80 becomes 0 first and
	// gives 0. The shift by bits - 1 needs a nonzero depth, which init_pcm ensures.
	uint32_t value = 0;
	const int bytes = layout.bits / 8;
	for(int i = 0; i < bytes; i++)
		value = (value << 8) | p[layout.little_endian ? bytes - 1 - i : i];
	const uint32_t sign = 1u << (layout.bits - 1);
	if(!layout.is_signed) value ^= sign;
	return (int32_t)(value ^ sign) - (int32_t)sign;
}

void store_value(unsigned char *p, int32_t value, const PcmLayout &layout)
{
	const int bytes = layout.bits / 8;
	uint32_t bits = (uint32_t)value;
	if(!layout.is_signed) bits ^= 1u << (layout.bits - 1);
	for(int i = 0; i < bytes; i++)
	{
		// i counts from the most significant byte: little-endian 0x1234 puts 0x12 in p[1] and 0x34
		// in p[0].
		unsigned char byte = (unsigned char)(bits >> (8 * (bytes - 1 - i)));
		p[layout.little_endian ? bytes - 1 - i : i] = byte;
	}
}

int decode_pcm(quicktime_handle *file, int16_t *output_i, float *output_f, int64_t samples,
			   int track, int channel)
{
	PcmState *state = state_of(file, track);
	const PcmLayout &layout = state->layout;
	const int channels = file->audio_maps[track].channels;
	const int64_t frame = (int64_t)layout.bits / 8 * channels;
	if(samples == 0) return 0;
	state->work_buffer.resize((size_t)(samples * frame));
	// The caller advances the track once all channels it wants are read.
	quicktime_audio_map &map = file->audio_maps[track];
	const int64_t start = map.current_sample;
	int64_t got = quicktime_read_audio(file, (char *)state->work_buffer.data(), samples, track);
	// The position is put back before the result is tested, so a failed read leaves it unchanged
	// too.
	map.current_sample = start;
	if(!got) return 1;

	const unsigned char *p = state->work_buffer.data() + channel * layout.bits / 8;
	// 24-bit samples drop their low 8 bits, while 8-bit ones are multiplied by 256, so -128
	// becomes -32768.
	const int shift = layout.bits - 16;
	// Dividing by the positive maximum maps it to exactly 1.0; the minimum lands just below -1.0,
	// as with -128 / 127.
	const float scale = layout.bits == 8 ? 127.0f : layout.bits == 16 ? 32767.0f : 8388607.0f;
	for(int64_t i = 0; i < samples; i++, p += frame)
	{
		int32_t value = sample_value(p, layout);
		// If both outputs are given, only the integer one is filled.
		if(output_i)
			output_i[i] = (int16_t)(shift >= 0 ? value >> shift : value * 256);
		else if(output_f)
			output_f[i] = (float)value / scale;
	}
	return 0;
}

int encode_pcm(quicktime_handle *file, int16_t **input_i, float **input_f, int track,
			   int64_t samples)
{
	PcmState *state = state_of(file, track);
	const PcmLayout &layout = state->layout;
	quicktime_audio_map &map = file->audio_maps[track];
	const int channels = map.channels;
	const int bytes = layout.bits / 8;
	const int64_t frame = (int64_t)bytes * channels;
	if(samples <= 0) return 0;
	if(!input_i && !input_f) return 1;
	state->work_buffer.resize((size_t)(samples * frame));
	// For 16 bits this is 32767. Float input of 1.0 gives 32767, and -1.5 is clamped to -32768
	// instead of wrapping into a positive sample.
	const double full = (double)((1 << (layout.bits - 1)) - 1);
	for(int c = 0; c < channels; c++)
	{
		unsigned char *p = state->work_buffer.data() + c * bytes;
		for(int64_t i = 0; i < samples; i++, p += frame)
		{
			int32_t value;
			if(input_f)
				value = (int32_t)std::clamp((double)input_f[c][i] * full, -full - 1, full);
			else
				value = layout.bits >= 16 ? (int32_t)input_i[c][i] * (1 << (layout.bits - 16))
										  : input_i[c][i] >> 8;
			store_value(p, value, layout);
		}
	}
	// Taken before the write, so that the tables record where these samples begin.
	int64_t offset = quicktime_position(file);
	int result = !quicktime_write_data(file, (char *)state->work_buffer.data(), samples * frame);
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_sample, samples,
							0);
	map.current_chunk++;
	return result;
}

int delete_pcm(quicktime_audio_map *atrack)
{
	delete static_cast<PcmState *>(atrack->codec->state);
	atrack->codec->state = nullptr;
	return 0;
}

int init_pcm(quicktime_audio_map *atrack)
{
	PcmLayout layout = layout_of(quicktime_first_stsd(atrack->track));
	// The scaling and sign arithmetic above handle just these depths. Both checks come before the
	// allocation, so a refused track keeps its codec unchanged.
	if(layout.bits != 8 && layout.bits != 16 && layout.bits != 24) return 1;
	if(atrack->channels <= 0 || atrack->channels > QUICKTIME_MAX_CHANNELS) return 1;
	auto *state = new PcmState;
	state->layout = layout;
	quicktime_track_codec *codec = atrack->codec.get();
	// The codec holds a raw pointer; delete_pcm frees it.
	codec->state = state;
	codec->delete_acodec = delete_pcm;
	codec->decode_audio = decode_pcm;
	codec->encode_audio = encode_pcm;
	codec->decode_video = nullptr;
	codec->encode_video = nullptr;
	return 0;
}

} // namespace

// Both entry points share init_pcm, because the format code in the sound description selects the
// layout.
int quicktime_init_codec_twos(quicktime_audio_map *atrack) { return init_pcm(atrack); }

int quicktime_init_codec_rawaudio(quicktime_audio_map *atrack) { return init_pcm(atrack); }
