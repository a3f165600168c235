// DVD linear PCM: each packet of the sub-stream carries a three-byte header
// (frame count, then sample size, rate and channels, then dynamic range)
// followed by big-endian samples, so frames are taken a packet at a time.
#include "audio.h"

#include <cstdio>

namespace {

const int pcm_rates[4] = { 48000, 96000, 44100, 32000 };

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
	audio->pcm_bits = 16 + 4 * (format >> 6);
	audio->sample_rate = pcm_rates[(format >> 4) & 3];
	audio->frame_channels = (format & 7) + 1;
	audio->framesize = demuxer->data_size;
	audio->avg_framesize = (float)demuxer->data_size;
	demuxer->data_position = 3;
	return 0;
}

int dorvaudio_do_pcm(dorvaudio_t *audio)
{
	dorv_demuxer_t *demuxer = audio->track->demuxer;
	const uint8_t *data = demuxer->data_buffer + demuxer->data_position;
	int bytes = demuxer->data_size - demuxer->data_position;
	demuxer->data_position = demuxer->data_size;
	if(audio->pcm_bits != 16)
	{
		// 20- and 24-bit samples are packed in groups this decoder does not
		// take apart.
		audio->pcm_carry.clear();
		return 1;
	}
	std::vector<uint8_t> &carry = audio->pcm_carry;
	carry.insert(carry.end(), data, data + bytes);
	const int frame_channels = audio->frame_channels;
	const int unit = frame_channels * 2;
	const int64_t n = (int64_t)carry.size() / unit;
	const int channels = audio->channels;
	int64_t filled = audio->output_fill / channels;
	if(filled + n + 1024 > audio->output_allocated) dorvaudio_grow_output(audio, filled + n + 1024);
	float *out = audio->output.data() + audio->output_fill;
	for(int64_t j = 0; j < n; j++)
	{
		const uint8_t *s = carry.data() + j * unit;
		for(int c = 0; c < channels; c++)
		{
			// A packet with other channels than the track's keeps the
			// track's interleave: missing channels are silent, extra ones
			// are dropped.
			int16_t v = c < frame_channels ? (int16_t)((s[2 * c] << 8) | s[2 * c + 1]) : 0;
			out[j * channels + c] = v / 32767.0f;
		}
	}
	audio->output_fill += n * channels;
	carry.erase(carry.begin(), carry.begin() + n * unit);
	return 0;
}
