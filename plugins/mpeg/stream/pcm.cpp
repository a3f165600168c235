// DVD linear PCM: each packet of the sub-stream carries a three-byte header
// (frame number, then sample size, rate and channels, then dynamic range)
// followed by big-endian samples.  A frame is the samples of one packet;
// sample groups that run on into the next packet are carried over.
//
// Samples of 16 bits follow one another.  Samples of 20 and 24 bits come in
// groups of two sample times: first the top 16 bits of each sample (time 0
// then time 1, each time's channels in order), then the remaining bits of
// each in the same order, two 4-bit parts to a byte for 20 bits, one byte
// each for 24.
#include "audio.h"

#include <cstdio>

namespace {

const int pcm_rates[4] = { 48000, 96000, 44100, 32000 };

// Bytes of one group of sample times and the sample times it holds.
int group_bytes(int bits, int channels) { return bits == 16 ? 2 * channels : bits * channels / 4; }
int group_times(int bits) { return bits == 16 ? 1 : 2; }

} // namespace

int dorvaudio_read_pcm_header(dorvaudio_t *audio)
{
	dorv_demuxer_t *demuxer = audio->track->demuxer;
	// Bytes held in the bit reader go back to the packet first.
	dorv_bits_read_buffer(audio->astream, 0, 0);
	int result = 0;
	// A packet that was read partly (after a seek) holds no frame start.
	if(demuxer->data_position != 0 || demuxer->data_size < 3)
	{
		do result = dorvdemux_read_next_packet(demuxer);
		while(!result && demuxer->data_size < 3);
		if(result)
		{
			demuxer->data_size = 0;
			demuxer->data_position = 0;
			return result;
		}
	}
	uint8_t format = demuxer->data_buffer[1];
	demuxer->data_position = 3;
	// Quantisation code 3 names no sample size.
	if((format >> 6) == 3) return 1;
	const int bits = 16 + 4 * (format >> 6);
	const int channels = (format & 7) + 1;
	if(bits != audio->pcm_bits || channels != audio->frame_channels) audio->pcm_carry.clear();
	audio->pcm_bits = bits;
	audio->sample_rate = pcm_rates[(format >> 4) & 3];
	audio->frame_channels = channels;
	audio->framesize = demuxer->data_size;
	audio->avg_framesize = (float)demuxer->data_size;
	return 0;
}

int dorvaudio_do_pcm(dorvaudio_t *audio)
{
	dorv_demuxer_t *demuxer = audio->track->demuxer;
	const uint8_t *data = demuxer->data_buffer + demuxer->data_position;
	int bytes = demuxer->data_size - demuxer->data_position;
	demuxer->data_position = demuxer->data_size;
	std::vector<uint8_t> &carry = audio->pcm_carry;
	carry.insert(carry.end(), data, data + bytes);
	const int bits = audio->pcm_bits;
	const int frame_channels = audio->frame_channels;
	const int unit = group_bytes(bits, frame_channels);
	const int times = group_times(bits);
	const int64_t groups = (int64_t)carry.size() / unit;
	const int64_t n = groups * times;
	const int channels = audio->channels;
	int64_t filled = audio->output_fill / channels;
	if(filled + n + 1024 > audio->output_allocated) dorvaudio_grow_output(audio, filled + n + 1024);
	float *out = audio->output.data() + audio->output_fill;
	// Full scale is the largest positive value: 32767 for 16 bits.
	const float full = (float)((1 << (bits - 1)) - 1);
	for(int64_t g = 0; g < groups; g++)
	{
		const uint8_t *s = carry.data() + g * unit;
		// The remaining bits of the group's samples follow their top 16.
		const uint8_t *low = s + 2 * times * frame_channels;
		for(int t = 0; t < times; t++)
		{
			float *o = out + (g * times + t) * channels;
			for(int c = 0; c < channels; c++)
			{
				// A packet with other channels than the track's keeps the
				// track's interleave: missing channels are silent, extra
				// ones are dropped.
				if(c >= frame_channels)
				{
					o[c] = 0;
					continue;
				}
				const int k = t * frame_channels + c;
				int32_t v = (int16_t)((s[2 * k] << 8) | s[2 * k + 1]);
				if(bits == 20)
					v = v * 16 + ((k & 1 ? low[k / 2] : low[k / 2] >> 4) & 0xf);
				else if(bits == 24)
					v = v * 256 + low[k];
				o[c] = (float)v / full;
			}
		}
	}
	audio->output_fill += n * channels;
	carry.erase(carry.begin(), carry.begin() + groups * unit);
	return 0;
}
