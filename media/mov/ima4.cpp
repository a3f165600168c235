// The "ima4" audio codec: IMA ADPCM in block groups of 64 sample frames, one
// 34-byte block per channel.  Chunks whose sample count is not a multiple of
// 64 end in a partial group that is still coded as a whole one.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"
#include "media/mov/ima4.h"

// Decoding finds the chunk that holds the current sample, expands one channel of it into a work
// buffer and copies the wanted span out, moving from chunk to chunk until the request is filled.
// Encoding interleaves the input into a pending queue and writes the complete groups of 64 frames
// as one chunk per call. The remainder waits for the next call, or for the flush, which pads it
// with zeros and so has to follow the last encode. Both directions carry a predictor and a step
// index per channel from block to block in the track's state.
const int quicktime_ima4_step[89] = {
	7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
	25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
	88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
	307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
	1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
	3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
	12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};

// Step index change for each 4-bit code: small magnitudes (0 to 3) lower it by one, larger ones
// raise it by 2 to 8. The second half repeats the first because bit 8 is just the sign.
const int quicktime_ima4_index[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

void ima4_decode_block(int16_t *output, const unsigned char *input, int *predictor, int *index)
{
	// The top 9 bits are the predictor, the low 7 the step index. Bytes 0x12 0x85 give predictor
	// 0x1280 = 4736 and index 5. Seven bits can hold up to 127, hence the cut to 88, the last
	// entry of the step table.
	int header_predictor = (int16_t)((input[0] << 8) | (input[1] & 0x80));
	int header_index = std::min(input[1] & 0x7f, 88);
	// The header holds the predictor cut to 9 bits: a decoder that comes from
	// the previous block keeps its exact predictor when the two agree.
	if(*index != header_index || std::abs(header_predictor - *predictor) > 0x7f)
	{
		*predictor = header_predictor;
		*index = header_index;
	}
	int step = quicktime_ima4_step[*index];
	for(int i = 0; i < IMA4_BLOCK_SAMPLES; i++)
	{
		// Two codes to a byte, the low half first.
		int code = i & 1 ? input[2 + i / 2] >> 4 : input[2 + i / 2] & 0x0f;
		*index = std::clamp(*index + quicktime_ima4_index[code], 0, 88);
		// Rebuilds the difference from the step in force before this code. With step 16 (index 8),
		// code 5 gives 2 + 16 + 4 = 22, and the index moves to 12, so the next step is 23.
		int difference = step >> 3;
		if(code & 4) difference += step;
		if(code & 2) difference += step >> 1;
		if(code & 1) difference += step >> 2;
		*predictor += code & 8 ? -difference : difference;
		*predictor = std::clamp(*predictor, -32768, 32767);
		step = quicktime_ima4_step[*index];
		output[i] = (int16_t)*predictor;
	}
}

void ima4_encode_block(unsigned char *output, const int16_t *input, int step_values, int *last,
					   int *index)
{
	// Adding 64 rounds to the nearest multiple of 128 once the low 7 bits are dropped: 1000 is
	// stored as 1024. Above 0x7fbf the sum would pass 32767 and turn negative, so there the value
	// is just cut; 32767 becomes 32640, 127 away, which the decoder still accepts as agreeing.
	int header = *last <= 0x7fbf ? *last + 64 : *last;
	header &= 0xffff;
	output[0] = (unsigned char)(header >> 8);
	output[1] = (unsigned char)((header & 0x80) | (*index & 0x7f));

	for(int i = 0; i < IMA4_BLOCK_SAMPLES; i++)
	{
		int step = quicktime_ima4_step[*index];
		int difference_in = input[i * step_values] - *last;
		int code = 0;
		if(difference_in < 0)
		{
			code = 8;
			difference_in = -difference_in;
		}
		int difference = step >> 3;
		// Picks the magnitude bits greedily against step, step / 2 and step / 4, while summing
		// what the decoder will rebuild. An input difference of 25 at step 16 gives code 6 and a
		// rebuilt difference of 2 + 16 + 8 = 26. Tracking the rebuilt value in *last keeps
		// rounding errors from piling up.
		for(int mask = 4; mask; mask >>= 1)
		{
			if(difference_in >= step)
			{
				code |= mask;
				difference_in -= step;
				difference += step;
			}
			step >>= 1;
		}
		*last += code & 8 ? -difference : difference;
		*last = std::clamp(*last, -32767, 32767);
		*index = std::clamp(*index + quicktime_ima4_index[code], 0, 88);
		// The even sample assigns the byte and clears its high half, so the odd one can OR its
		// code in, even over a reused buffer.
		if(i & 1)
			output[2 + i / 2] |= (unsigned char)(code << 4);
		else
			output[2 + i / 2] = (unsigned char)code;
	}
}

// Counts complete groups only: 100 samples in 2 channels give 1 * 2 * 34 = 68 bytes. Reading a
// chunk rounds up instead.
int64_t ima4_samples_to_bytes(int64_t samples, int channels)
{
	return samples / IMA4_BLOCK_SAMPLES * channels * IMA4_BLOCK_BYTES;
}

namespace {

// Chunk numbers start at 1, so -1 in chunk or end_chunk matches none. pending holds
// pending_samples * channels values, and fewer than 64 frames remain in it after each write.
struct Ima4State
{
	// decoding: one channel of one chunk
	std::vector<int16_t> work_buffer;
	std::vector<unsigned char> read_buffer;
	int64_t chunk = -1;
	int channel = -1;
	int64_t chunk_samples = 0;
	// per channel: the last chunk decoded and the decoder state at its end
	std::vector<int64_t> end_chunk;
	std::vector<int> end_predictor, end_index;
	// encoding
	std::vector<int16_t> pending; // interleaved frames not yet coded
	int64_t pending_samples = 0;
	std::vector<int> last_samples, last_indexes;
	std::vector<unsigned char> write_buffer;
};

Ima4State *state_of(quicktime_handle *file, int track)
{
	return static_cast<Ima4State *>(file->audio_maps[track].codec->state);
}

// Decodes one channel of a chunk into the work buffer.
int decode_chunk(quicktime_handle *file, int track, int64_t chunk, int channel)
{
	Ima4State *state = state_of(file, track);
	quicktime_audio_map &map = file->audio_maps[track];
	const int channels = map.channels;
	int64_t samples = quicktime_chunk_samples(map.track, chunk);
	// Chunks larger than any real one come from a damaged table.
	if(samples <= 0 || samples > (int64_t)1 << 30) return 1;
	// A partial group is stored whole, so 100 samples take 2 groups.
	int64_t groups = (samples + IMA4_BLOCK_SAMPLES - 1) / IMA4_BLOCK_SAMPLES;
	int64_t bytes = groups * channels * IMA4_BLOCK_BYTES;
	// Turns down sizes the file can't hold before the buffers are allocated.
	if(bytes > file->file_length) return 1;

	state->chunk = chunk;
	state->channel = channel;
	state->chunk_samples = samples;
	state->work_buffer.assign((size_t)(groups * IMA4_BLOCK_SAMPLES), 0);
	state->read_buffer.resize((size_t)bytes);
	if(quicktime_read_chunk(file, (char *)state->read_buffer.data(), track, chunk, 0, bytes))
	{
		// The buffer was already marked as holding this chunk; without this reset a later call
		// would take its zeros for decoded sound.
		state->chunk = -1;
		return 1;
	}
	// The track starts from silence; a chunk read in sequence goes on from
	// the previous one; any other starts from its first header.
	int predictor = 0, index = 0;
	// Index -1 differs from any header index, so the first block loads its header before the step
	// table is read.
	if(chunk > 1)
	{
		if(state->end_chunk[channel] == chunk - 1)
		{
			predictor = state->end_predictor[channel];
			index = state->end_index[channel];
		}
		else
			index = -1;
	}
	// Blocks of the channels alternate within a group, so one channel's blocks lie channels * 34
	// bytes apart.
	const unsigned char *block = state->read_buffer.data() + channel * IMA4_BLOCK_BYTES;
	for(int64_t g = 0; g < groups; g++, block += channels * IMA4_BLOCK_BYTES)
		ima4_decode_block(state->work_buffer.data() + g * IMA4_BLOCK_SAMPLES, block, &predictor,
						  &index);
	state->end_chunk[channel] = chunk;
	state->end_predictor[channel] = predictor;
	state->end_index[channel] = index;
	return 0;
}

int decode_ima4(quicktime_handle *file, int16_t *output_i, float *output_f, int64_t samples,
				int track, int channel)
{
	Ima4State *state = state_of(file, track);
	quicktime_audio_map &map = file->audio_maps[track];
	const int64_t chunks = (int64_t)map.track->mdia.minf.stbl.stco.table.size();
	int64_t chunk_sample, chunk;
	quicktime_chunk_of_sample(&chunk_sample, &chunk, map.track, map.current_sample);
	const int64_t start = map.current_sample;
	const int64_t end = start + samples;
	int64_t done = 0;

	while(done < samples)
	{
		if(chunk < 1 || chunk > chunks) return 1;
		if(state->chunk != chunk || state->channel != channel)
			if(decode_chunk(file, track, chunk, channel)) return 1;
		// The chunk's own sample count, not the padded group size, so the filler of a partial last
		// group is never handed out.
		int64_t n = state->chunk_samples;
		// With chunks of 1024 samples, a request for 1000 from sample 1500 takes 476 to 1023 of
		// the second chunk (548 samples), then 0 to 451 of the third.
		int64_t from = std::max<int64_t>(0, start - chunk_sample);
		int64_t to = std::min<int64_t>(n, end - chunk_sample);
		for(int64_t i = from; i < to; i++, done++)
		{
			int16_t value = state->work_buffer[i];
			if(output_i)
				output_i[done] = value;
			else if(output_f)
				output_f[done] = (float)value / 32767.0f;
		}
		chunk++;
		chunk_sample += n;
	}
	return 0;
}

// Clamps before the cast, since converting an out-of-range float to an integer is undefined.
int16_t to_int16(float value) { return (int16_t)std::clamp(value * 32767.0f, -32768.0f, 32767.0f); }

// Codes every complete group of pending frames as one chunk.
int write_groups(quicktime_handle *file, int track)
{
	Ima4State *state = state_of(file, track);
	quicktime_audio_map &map = file->audio_maps[track];
	const int channels = map.channels;
	int64_t groups = state->pending_samples / IMA4_BLOCK_SAMPLES;
	if(!groups) return 0;
	state->write_buffer.resize((size_t)(groups * channels * IMA4_BLOCK_BYTES));
	unsigned char *output = state->write_buffer.data();
	for(int64_t g = 0; g < groups; g++)
		for(int c = 0; c < channels; c++, output += IMA4_BLOCK_BYTES)
			ima4_encode_block(output, state->pending.data() + g * IMA4_BLOCK_SAMPLES * channels + c,
							  channels, &state->last_samples[c], &state->last_indexes[c]);

	// Taken before the write moves the file position, because the tables need the chunk's start.
	int64_t offset = quicktime_position(file);
	int result = !quicktime_write_data(file, (char *)state->write_buffer.data(),
									   (int64_t)state->write_buffer.size());
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_sample,
							groups * IMA4_BLOCK_SAMPLES, 0);
	map.current_chunk++;

	int64_t coded = groups * IMA4_BLOCK_SAMPLES * channels;
	// Drops the coded frames and moves the rest to the front, where the next input is appended.
	state->pending.erase(state->pending.begin(), state->pending.begin() + coded);
	state->pending_samples -= groups * IMA4_BLOCK_SAMPLES;
	return result;
}

int encode_ima4(quicktime_handle *file, int16_t **input_i, float **input_f, int track,
				int64_t samples)
{
	Ima4State *state = state_of(file, track);
	const int channels = file->audio_maps[track].channels;
	if(samples <= 0) return 0;
	if(!input_i && !input_f) return 1;
	// Each channel is written at its own offset with a stride of channels, turning separate input
	// arrays into interleaved frames. Two calls of 100 frames code 64 and leave 36, then code 128
	// and leave 8.
	size_t base = state->pending.size();
	state->pending.resize(base + (size_t)(samples * channels));
	for(int c = 0; c < channels; c++)
	{
		int16_t *p = state->pending.data() + base + c;
		for(int64_t i = 0; i < samples; i++, p += channels)
			*p = input_i ? input_i[c][i] : to_int16(input_f[c][i]);
	}
	state->pending_samples += samples;
	return write_groups(file, track);
}

int delete_ima4(quicktime_audio_map *atrack)
{
	delete static_cast<Ima4State *>(atrack->codec->state);
	atrack->codec->state = nullptr;
	return 0;
}

} // namespace

int quicktime_flush_ima4(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->audio_maps.size()) return 0;
	quicktime_audio_map &map = file->audio_maps[track];
	// The delete slot identifies the codec, so the state is cast only when it belongs to this one.
	if(!map.codec || map.codec->delete_acodec != delete_ima4) return 0;
	Ima4State *state = state_of(file, track);
	if(!state->pending_samples) return 0;
	// Fewer than 64 frames are pending here, so the resize only adds zeros. The padding counts as
	// samples in the tables: 8 leftover frames become a chunk of 64.
	state->pending.resize((size_t)(IMA4_BLOCK_SAMPLES * map.channels), 0);
	state->pending_samples = IMA4_BLOCK_SAMPLES;
	return write_groups(file, track);
}

int quicktime_init_codec_ima4(quicktime_audio_map *atrack)
{
	// Rejected before allocation, as the count sizes the per-channel vectors and later the block
	// strides.
	if(atrack->channels <= 0 || atrack->channels > QUICKTIME_MAX_CHANNELS) return 1;
	auto *state = new Ima4State;
	state->last_samples.assign(atrack->channels, 0);
	state->last_indexes.assign(atrack->channels, 0);
	state->end_chunk.assign(atrack->channels, -1);
	state->end_predictor.assign(atrack->channels, 0);
	state->end_index.assign(atrack->channels, 0);
	quicktime_track_codec *codec = atrack->codec.get();
	codec->state = state;
	codec->delete_acodec = delete_ima4;
	codec->decode_audio = decode_ima4;
	codec->encode_audio = encode_ima4;
	codec->decode_video = nullptr;
	codec->encode_video = nullptr;
	return 0;
}
