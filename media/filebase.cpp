/*
 * Holds what the format classes share: conversion between float samples and interleaved raw audio,
 * the u-law tables behind it, scratch buffers made on demand, and the cycle of closing and
 * resetting. close_file frees the buffers, lets the derived class close, then calls
 * reset_parameters, which clears positions, turns dither off and drops the tables. The conversions
 * rebuild the tables when they need them. The read and write methods here are defaults that do no
 * work.
 */
#include "media/filebase.h"
#include "core/asset.h"
#include "media/file.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

inline float clip(float x) { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

inline void swap2(char *p) { std::swap(p[0], p[1]); }

// The u-law exponent of a biased magnitude's top byte.
int ulaw_exponent(int top)
{
	int e = 0;
	for(int v = top >> 1; v; v >>= 1) e++;
	return e;
}

// Loads an unaligned 16-bit sample.
inline int16_t load16(const char *p)
{
	int16_t v;
	memcpy(&v, p, 2);
	return v;
}

} // namespace

FileBase::FileBase(Asset *asset, File *file) : asset(asset), file(file)
{
	// 1 means little-endian here and in samples_to_raw's byte_order, so the two can be compared
	// directly.
	internal_byte_order = std::endian::native == std::endian::little ? 1 : 0;
	int channels = asset ? asset->channels : 0;
	// Multiplying before halving keeps the odd half: two channels give 2046 / 2 + 4 = 1027, one
	// gives 511 + 4 = 515.
	ima4_block_size = (long)channels * 1023 / 2 + 4;
	ima4_block_samples = 1024;
	// During base construction the virtual hook resolves to the empty one in FileBase, so a
	// derived class with its own reset must call reset_parameters again in its constructor.
	reset_parameters();
}

FileBase::~FileBase()
{
	// The derived part is already gone, so its close hook can't be reached; a derived destructor
	// has to call close_file itself.
	free_buffers();
	delete_ulaw_tables();
}

void FileBase::free_buffers()
{
	delete[] audio_buffer_in;
	delete[] audio_buffer_out;
	delete[] float_buffer;
	delete[] video_buffer_in;
	delete[] video_buffer_out;
	delete[] row_pointers_in;
	delete[] row_pointers_out;
	audio_buffer_in = audio_buffer_out = nullptr;
	float_buffer = nullptr;
	video_buffer_in = video_buffer_out = nullptr;
	row_pointers_in = row_pointers_out = nullptr;
	audio_buffer_in_size = audio_buffer_out_size = 0;
	float_buffer_size = 0;
}

// The derived close must run before the reset, because a reset hook may simply forget its file
// handle, as FileJPEGList's does.
int FileBase::close_file()
{
	free_buffers();
	int result = close_file_derived();
	reset_parameters();
	return result;
}

int FileBase::reset_parameters()
{
	dither = 0;
	prev_buffer_position = -1;
	prev_frame_position = -1;
	prev_track = -1;
	prev_layer = -1;
	prev_bytes = 0;
	prev_len = 0;
	current_sample = 0;
	current_frame = 0;
	current_channel = 0;
	current_layer = 0;
	delete_ulaw_tables();
	reset_parameters_derived();
	return 0;
}

int FileBase::set_dither()
{
	dither = 1;
	return 0;
}

int FileBase::write_samples(float **, PluginBuffer *, long, long, long) { return 0; }

int FileBase::write_frames(VFrame ***, PluginBuffer *, int, int, int) { return 0; }

int FileBase::read_samples(PluginBuffer *, long, long, int, long, float, float) { return 0; }

int FileBase::read_frame(VFrame *, PluginBuffer *, long, float, float, float, float, float, float,
						 float, float, int, int, int, int)
{
	return 0;
}

VFrame *FileBase::read_frame(int, int) { return nullptr; }

int FileBase::get_render_strategy(ArrayList<int> *) { return STRATEGY_VIRTUAL_CONSOLE; }

long FileBase::samples_to_raw(char *out, float **in, long len, int bits, int channels,
							  int byte_order, int signed_)
{
	const long frame_bytes = (long)channels * File::bytes_per_sample(bits);
	switch(bits)
	{
		case 8:
			for(int c = 0; c < channels; c++)
			{
				const float *src = in[c];
				char *dst = out + c;
				if(dither)
				{
					for(long i = 0; i < len; i++, dst += frame_bytes)
					{
						int v = (int)(clip(src[i]) * 32767);
						// The guard keeps the quotient at -127 or above: -32767 less 254 would
						// divide to -128.
						if(v > -32512) v -= rand() % 255;
						*dst = (char)(v / 256);
					}
				}
				else
				{
					for(long i = 0; i < len; i++, dst += frame_bytes)
						*dst = (char)(int)(clip(src[i]) * 127);
				}
			}
			// Flipping the top bit moves zero to 128: -127, stored as 0x81, becomes 1.
			if(!signed_)
				for(long i = 0, n = len * channels; i < n; i++) out[i] ^= 0x80;
			break;

		case 16:
		{
			const bool swap = byte_order != internal_byte_order;
			for(int c = 0; c < channels; c++)
			{
				const float *src = in[c];
				char *dst = out + c * 2;
				for(long i = 0; i < len; i++, dst += frame_bytes)
				{
					int16_t value;
					if(dither)
					{
						int v = (int)(clip(src[i]) * 8388607);
						if(v >= -8388351) v -= rand() % 255;
						value = (int16_t)(v / 256);
					}
					else
						value = (int16_t)(int)(clip(src[i]) * 32767);
					if(!signed_) value ^= (int16_t)0x8000;
					memcpy(dst, &value, 2);
					if(swap) swap2(dst);
				}
			}
			break;
		}

		case 24:
			for(int c = 0; c < channels; c++)
			{
				const float *src = in[c];
				unsigned char *dst = (unsigned char *)out + c * 3;
				for(long i = 0; i < len; i++, dst += frame_bytes)
				{
					int v = (int)(clip(src[i]) * 8388607);
					if(!signed_) v ^= 0x800000;
					if(byte_order)
					{
						dst[0] = v & 0xff;
						dst[1] = (v >> 8) & 0xff;
						dst[2] = (v >> 16) & 0xff;
					}
					else
					{
						dst[2] = v & 0xff;
						dst[1] = (v >> 8) & 0xff;
						dst[0] = (v >> 16) & 0xff;
					}
				}
			}
			break;

		case BITS_ULAW:
			generate_ulaw_tables();
			for(int c = 0; c < channels; c++)
			{
				const float *src = in[c];
				char *dst = out + c;
				for(long i = 0; i < len; i++, dst += frame_bytes) *dst = (char)floattoulaw(src[i]);
			}
			break;

		case BITS_IMA4: generate_ulaw_tables(); break;
	}
	return len * frame_bytes;
}

// Input is taken as signed, 16-bit samples in the machine's byte order and 24-bit ones low byte
// first. With feather set, out must already hold samples, because they are mixed or added to.
int FileBase::raw_to_samples(float *out, const char *in, long len, int bits, int channels,
							 int channel, int feather, float feather_len, float feather_start,
							 float feather_slope)
{
	const long frame_bytes = (long)channels * File::bytes_per_sample(bits);
	// in is captured by reference, so each case's step to its channel before the call moves the
	// point where the loops start.
	auto convert = [&](auto sample) {
		if(!feather)
		{
			const char *p = in;
			for(long i = 0; i < len; i++, p += frame_bytes) out[i] = sample(p);
			return;
		}
		const char *p = in;
		long i = 0;
		for(; i < len && (float)i < feather_len; i++, p += frame_bytes)
		{
			// With a start of 0, a slope of 0.25 and a length of 4 the new samples weigh 0, 0.25,
			// 0.5 and 0.75; later ones are added at full level.
			float k = feather_start + feather_slope * i;
			out[i] = (1 - k) * out[i] + k * sample(p);
		}
		for(; i < len; i++, p += frame_bytes) out[i] += sample(p);
	};

	switch(bits)
	{
		case 8:
			in += channel;
			convert([](const char *p) { return (float)(signed char)*p / 127.0f; });
			break;
		case 16:
			in += channel * 2;
			convert([](const char *p) { return (float)load16(p) / 32767.0f; });
			break;
		case 24:
			in += channel * 3;
			convert([](const char *p) {
				const unsigned char *b = (const unsigned char *)p;
				// Only the top byte carries the sign. Bytes ff ff ff give 255 + 65280 - 65536 =
				// -1.
				int v = b[0] | (b[1] << 8) | ((int)(signed char)b[2] * 65536);
				return (float)v / 8388607.0f;
			});
			break;
		case BITS_ULAW:
			generate_ulaw_tables();
			in += channel;
			convert([this](const char *p) { return ulaw_decode_table[(unsigned char)*p]; });
			break;
		case BITS_IMA4: generate_ulaw_tables(); break;
	}
	return 0;
}

int FileBase::overlay_float_buffer(float *out, const float *in, long len, float feather_len,
								   float feather_start, float feather_slope)
{
	long i = 0;
	for(; i < len && (float)i < feather_len; i++)
	{
		float k = feather_start + feather_slope * i;
		out[i] = (1 - k) * out[i] + k * in[i];
	}
	for(; i < len; i++) out[i] += in[i];
	return 0;
}

int FileBase::generate_ulaw_tables()
{
	if(!ulaw_encode_table)
	{
		ulaw_encode_table = new unsigned char[65536];
		for(int v = -32768; v < 32768; v++)
		{
			int sign = v < 0 ? 0x80 : 0;
			// The cap keeps the biased magnitude within 32767. Without it 32768 + 132 = 32900
			// would leave 1 in the masked byte, and a full-scale sample would get exponent 0.
			int m = std::min(std::abs(v), 32635) + 0x84;
			int e = ulaw_exponent((m >> 7) & 0xff);
			// 1000 becomes 1132, with exponent 3 and mantissa 1, so 0x31, stored inverted as 0xce.
			int mantissa = (m >> (e + 3)) & 0x0f;
			ulaw_encode_table[v + 32768] = (unsigned char)~(sign | (e << 4) | mantissa);
		}
	}
	if(!ulaw_decode_table)
	{
		// base holds each exponent's smallest magnitude. 0xce inverts to 0x31, so 924 + (1 << 6) =
		// 988, close to the 1000 encoded.
		static const int base[8] = { 0, 132, 396, 924, 1980, 4092, 8316, 16764 };
		ulaw_decode_table = new float[256];
		for(int u = 0; u < 256; u++)
		{
			int n = ~u & 0xff;
			int e = (n >> 4) & 7;
			int mantissa = n & 15;
			int magnitude = base[e] + (mantissa << (e + 3));
			ulaw_decode_table[u] = (u & 0x80) ? magnitude / 32768.0f : -magnitude / 32768.0f;
		}
	}
	return 0;
}

int FileBase::delete_ulaw_tables()
{
	delete[] ulaw_encode_table;
	delete[] ulaw_decode_table;
	ulaw_encode_table = nullptr;
	ulaw_decode_table = nullptr;
	return 0;
}

unsigned char FileBase::floattoulaw(float value)
{
	generate_ulaw_tables();
	// The index runs from 1 for -1.0 to 65535 for 1.0, inside the table.
	return ulaw_encode_table[(int)(clip(value) * 32767) + 32768];
}

float FileBase::ulawtofloat(char ulaw)
{
	generate_ulaw_tables();
	return ulaw_decode_table[(unsigned char)ulaw];
}

int FileBase::get_audio_buffer(char **buffer, long len, long bits, long channels)
{
	long bytes = len * channels * File::bytes_per_sample((int)bits);
	// The capacity is chosen by the pointer's address, so callers pass the member itself, not a
	// copy.
	long &size = buffer == &audio_buffer_out ? audio_buffer_out_size : audio_buffer_in_size;
	if(*buffer && size < bytes)
	{
		delete[] * buffer;
		*buffer = nullptr;
	}
	if(!*buffer)
	{
		*buffer = new char[std::max(bytes, 1L)];
		size = bytes;
	}
	prev_bytes = bytes;
	return 0;
}

int FileBase::get_float_buffer(float **buffer, long len)
{
	if(*buffer && float_buffer_size < len)
	{
		delete[] * buffer;
		*buffer = nullptr;
	}
	prev_len = len;
	if(!*buffer)
	{
		*buffer = new float[std::max(len, 1L)];
		float_buffer_size = len;
	}
	return 0;
}

int FileBase::get_video_buffer(unsigned char **buffer, int depth)
{
	if(!*buffer)
		*buffer = new unsigned char[std::max((long)asset->width * asset->height * depth / 8, 1L)];
	return 0;
}

int FileBase::get_row_pointers(unsigned char *buffer, unsigned char ***rows, int depth)
{
	// The table points into buffer without owning it; a first row elsewhere means it was made for
	// another buffer.
	if(*rows && (*rows)[0] != buffer)
	{
		delete[] * rows;
		*rows = nullptr;
	}
	if(!*rows)
	{
		// At least one entry, so the check of row 0 above has something to read for an empty
		// picture.
		int h = std::max(asset->height, 1);
		*rows = new unsigned char *[h];
		for(int i = 0; i < h; i++) (*rows)[i] = buffer + (long)i * asset->width * depth / 8;
	}
	return 0;
}

// mode needs room for four characters, counting the terminator. For both directions an existing
// readable file is opened without being emptied; otherwise one is created.
int FileBase::get_mode(char *mode, int rd, int wr)
{
	if(rd && !wr)
		strcpy(mode, "rb");
	else if(!rd && wr)
		strcpy(mode, "wb");
	else if(rd && wr)
		strcpy(mode, access(asset->path, R_OK) == 0 ? "rb+" : "wb+");
	return 0;
}

int FileBase::match4(const char *a, const char *b) { return !strncmp(a, b, 4); }

int FileBase::search_render_strategies(ArrayList<int> *strategies, int strategy)
{
	for(int i = 0; i < strategies->total; i++)
		if(strategies->values[i] == strategy) return 1;
	return 0;
}

long FileBase::ima4_bytes_to_samples(long bytes, int channels)
{
	if(channels <= 0 || ima4_block_size <= 0) return 0;
	// A partial block counts for nothing: in mono, 1100 bytes hold two blocks of 515 and give 2048
	// samples.
	return bytes / channels / ima4_block_size * ima4_block_samples;
}
