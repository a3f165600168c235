// The "ulaw" audio codec: one G.711 mu-law byte a sample.
#include <algorithm>
#include <vector>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"
#include "media/mov/ulaw.h"

namespace {

// Converts between 16-bit or float samples and one-byte mu-law codes, and installs decode and
// encode functions in an audio track's codec. Both directions are table lookups; the tables are
// built once, on first use, and shared by the codec and the free conversion functions. A track's
// state is one byte buffer of interleaved channels, which decoding fills from the file and
// encoding fills before writing. The init function must run first, since decode and encode take
// that state from the codec.
struct UlawTables
{
	float to_float[256];
	int16_t to_int16[256];
	unsigned char from_int16[65536];

	UlawTables()
	{
		static const int exponent_base[8] = { 0, 132, 396, 924, 1980, 4092, 8316, 16764 };
		for(int b = 0; b < 256; b++)
		{
			int u = ~b & 0xff;
			int exponent = (u >> 4) & 7;
			int mantissa = u & 15;
			// Each segment starts where the previous one ends, with twice its step. Code 0xCE
			// inverts to 0x31, exponent 3 and mantissa 1, giving 924 + (1 << 6) = 988.
			int value = exponent_base[exponent] + (mantissa << (exponent + 3));
			if(u & 0x80) value = -value;
			to_int16[b] = (int16_t)value;
			to_float[b] = (float)value / 32768.0f;
		}
		for(int v = -32768; v < 32768; v++)
		{
			int sign = v < 0 ? 0x80 : 0;
			// The cap holds the biased magnitude to 32767, so exponent 7 is enough; the bias
			// guarantees that bit 7 or a higher one is set. 1000 becomes 1132: exponent 3,
			// mantissa 1, byte 0xCE.
			int magnitude = std::min(v < 0 ? -v : v, 32635) + 132;
			int exponent = 7;
			while(exponent > 0 && !(magnitude >> (exponent + 7))) exponent--;
			int mantissa = (magnitude >> (exponent + 3)) & 15;
			from_int16[v + 32768] = (unsigned char)~(sign | exponent << 4 | mantissa);
		}
	}
};

const UlawTables &tables()
{
	static const UlawTables instance;
	return instance;
}

struct UlawState
{
	std::vector<unsigned char> buffer;
};

UlawState *state_of(quicktime_handle *file, int track)
{
	return static_cast<UlawState *>(file->audio_maps[track].codec->state);
}

int decode_ulaw(quicktime_handle *file, int16_t *output_i, float *output_f, int64_t samples,
				int track, int channel)
{
	UlawState *state = state_of(file, track);
	const int channels = file->audio_maps[track].channels;
	if(samples == 0) return 0;
	state->buffer.resize((size_t)(samples * channels));
	// The caller advances the track once all channels it wants are read.
	quicktime_audio_map &map = file->audio_maps[track];
	const int64_t start = map.current_sample;
	int64_t got = quicktime_read_audio(file, (char *)state->buffer.data(), samples, track);
	map.current_sample = start;
	if(!got) return 1;
	const UlawTables &t = tables();
	// A channel starts at its own index and steps by the channel count. With both outputs given,
	// only the float one is filled.
	const unsigned char *p = state->buffer.data() + channel;
	if(output_f)
		for(int64_t i = 0; i < samples; i++, p += channels) output_f[i] = t.to_float[*p];
	else if(output_i)
		for(int64_t i = 0; i < samples; i++, p += channels) output_i[i] = t.to_int16[*p];
	return 0;
}

int encode_ulaw(quicktime_handle *file, int16_t **input_i, float **input_f, int track,
				int64_t samples)
{
	UlawState *state = state_of(file, track);
	quicktime_audio_map &map = file->audio_maps[track];
	const int channels = map.channels;
	if(samples <= 0) return 0;
	if(!input_i && !input_f) return 1;
	state->buffer.resize((size_t)(samples * channels));
	for(int c = 0; c < channels; c++)
	{
		unsigned char *p = state->buffer.data() + c;
		for(int64_t i = 0; i < samples; i++, p += channels)
			*p = input_f ? ulaw_floattobyte(input_f[c][i]) : ulaw_int16tobyte(input_i[c][i]);
	}
	// Taken before the write moves the position on, because the tables need the chunk's start.
	int64_t offset = quicktime_position(file);
	int result = !quicktime_write_data(file, (char *)state->buffer.data(), samples * channels);
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_sample, samples,
							0);
	map.current_chunk++;
	return result;
}

int delete_ulaw(quicktime_audio_map *atrack)
{
	delete static_cast<UlawState *>(atrack->codec->state);
	// Cleared so that a repeated call deletes a null pointer, which does nothing.
	atrack->codec->state = nullptr;
	return 0;
}

} // namespace

float ulaw_bytetofloat(unsigned char byte) { return tables().to_float[byte]; }

int16_t ulaw_bytetoint16(unsigned char byte) { return tables().to_int16[byte]; }

unsigned char ulaw_int16tobyte(int16_t value) { return tables().from_int16[value + 32768]; }

unsigned char ulaw_floattobyte(float value)
{
	float scaled = value * 32768.0f;
	// The clamp must precede the cast, as converting an out-of-range float to int is undefined;
	// 1.0 scales to 32768 and becomes 32767.
	int v = (int)std::clamp(scaled, -32768.0f, 32767.0f);
	return ulaw_int16tobyte((int16_t)v);
}

int quicktime_init_codec_ulaw(quicktime_audio_map *atrack)
{
	if(atrack->channels <= 0 || atrack->channels > QUICKTIME_MAX_CHANNELS) return 1;
	quicktime_track_codec *codec = atrack->codec.get();
	// Held by a raw pointer until delete_ulaw frees it.
	codec->state = new UlawState;
	codec->delete_acodec = delete_ulaw;
	codec->decode_audio = decode_ulaw;
	codec->encode_audio = encode_ulaw;
	codec->decode_video = nullptr;
	codec->encode_video = nullptr;
	return 0;
}
