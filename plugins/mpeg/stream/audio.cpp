// The audio decoder object: creation, the frame loop, the output buffer and
// seeking.  The per-format frame decoders live in files of their own.
#include "audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t initial_samples = 0x40000;
// Failed frame steps after which a request gives up.
constexpr int max_failures = 6;

} // namespace

int dorvaudio_read_header(dorvaudio_t *audio)
{
	switch(audio->format)
	{
		case AUDIO_PCM: return dorvaudio_read_pcm_header(audio);
		case AUDIO_AC3: return dorvaudio_read_ac3_header(audio);
		case AUDIO_MPEG:
		{
			int result = dorvaudio_read_mpeg_header(audio);
			if(!result && audio->avg_framesize <= 0)
				audio->avg_framesize = (float)(audio->framesize + 4);
			return result;
		}
		default: return 1;
	}
}

// An MPEG audio frame of a layer this decoder takes apart.
static int do_mpeg(dorvaudio_t *audio)
{
	switch(audio->layer)
	{
		case 2: return dorvaudio_do_layer2(audio);
		case 3: return dorvaudio_do_layer3(audio);
		// Layer 1 frames decode to nothing; their bytes are passed over, so
		// that the next header search starts at the next frame.
		case 1:
		{
			if(!audio->layer1_reported) fprintf(stderr, "dorvaudio_new: layer 1 not supported\n");
			audio->layer1_reported = 1;
			uint8_t frame[2048];
			if(audio->framesize > 0 && audio->framesize <= (int)sizeof(frame))
				dorv_bits_read_buffer(audio->astream, frame, audio->framesize);
			return 0;
		}
		default: return 1;
	}
}

int dorvaudio_decode_frame(dorvaudio_t *audio)
{
	int result = dorvaudio_read_header(audio);
	if(result) return result;
	switch(audio->format)
	{
		case AUDIO_PCM: result = dorvaudio_do_pcm(audio); break;
		case AUDIO_MPEG: result = do_mpeg(audio); break;
		case AUDIO_AC3: result = dorvaudio_do_ac3(audio); break;
		default: return 1;
	}
	if(!result) dorv_bits_byte_align(audio->astream);
	return result;
}

void dorvaudio_reset_history(dorvaudio_t *audio)
{
	audio->pcm_carry.clear();
	dorvaudio_reset_synthesis(audio);
	dorvaudio_reset_ac3(audio);
}

int dorvaudio_grow_output(dorvaudio_t *audio, int64_t samples)
{
	if(samples <= audio->output_allocated) return 0;
	audio->output.resize(samples * audio->channels, 0.0f);
	audio->output_allocated = samples;
	return 0;
}

// The mean size of an MPEG frame with its header, which byte seeks place
// frames by.  Frame sizes of a constant-rate stream take two values (with
// and without padding): the frames of the first 128 KiB are counted by
// size, first those of the first size, then those of the second, and a
// third size found on the way is summed in as it comes.
static void average_framesize(dorvaudio_t *audio)
{
	const int64_t limit = 0x20000;
	const int size1 = audio->framesize;
	int64_t count1 = 1, size2 = 0, count2 = 0;
	int64_t total = size1;
	int64_t sum = 0, further = 0;
	auto step = [&]() {
		audio->output_fill = 0;
		if(dorvaudio_decode_frame(audio)) return false;
		total += audio->framesize;
		return true;
	};
	bool ok = true;
	while(ok && total < limit)
	{
		if(!(ok = step())) break;
		if(audio->framesize == size1)
			count1++;
		else
		{
			size2 = audio->framesize;
			count2 = 1;
			break;
		}
	}
	while(ok && count2 && total < limit)
	{
		if(!(ok = step())) break;
		if(audio->framesize != size2) break;
		count2++;
	}
	// One more frame tells whether the two sizes are all there is.
	if(step() && audio->framesize != size1 && audio->framesize != size2)
		while(total < limit)
		{
			if(!step()) break;
			sum += audio->framesize;
			further++;
		}
	const double average =
		(double)(size1 * count1 + size2 * count2 + sum) / (double)(count1 + count2 + further);
	audio->avg_framesize = (float)(average + 4.0);
}

// The track's length in samples, from the first frames.
int64_t dorvaudio_total_samples(dorvaudio_t *audio)
{
	dorv_bits_seek_start(audio->astream);
	audio->output_fill = 0;
	audio->tag_bytes = 0;
	int64_t total = 0;
	if(!dorvaudio_decode_frame(audio))
	{
		audio->samples_per_frame = (int)(audio->output_fill / audio->channels);
		// Layer 1 frames decode to nothing, yet stand for 384 samples each:
		// the track's length and its seeks count them so.
		if(audio->format == AUDIO_MPEG && audio->layer == 1) audio->samples_per_frame = 384;
		if(audio->format == AUDIO_MPEG) average_framesize(audio);
		if(audio->file->is_audio_stream && audio->avg_framesize > 0)
			total = llround((dorvdemux_movie_size(audio->track->demuxer) - audio->tag_bytes) /
							audio->avg_framesize) *
					audio->samples_per_frame;
		else
			total = (int64_t)(dorvdemux_length(audio->track->demuxer) * audio->sample_rate);
	}
	audio->output_fill = 0;
	dorv_bits_seek_start(audio->astream);
	dorvaudio_reset_history(audio);
	return total;
}

dorvaudio_t *dorvaudio_new(dorv_t *file, dorv_atrack_t *track, int format)
{
	// LPCM, MPEG audio and AC3 have frame decoders; a track of any other
	// format is made without one.
	if(format != AUDIO_PCM && format != AUDIO_MPEG && format != AUDIO_AC3) return 0;
	dorvaudio_t *audio = new dorvaudio_t();
	audio->file = file;
	audio->track = track;
	audio->astream = dorv_bits_new(file, track->demuxer);
	audio->format = format;
	audio->synth_scale = 1;
	audio->sample_seek = -1;
	dorv_bits_seek_start(audio->astream);
	dorvaudio_build_tables(audio);
	if(dorvaudio_read_header(audio) || audio->frame_channels <= 0)
	{
		dorvaudio_delete(audio);
		return 0;
	}
	audio->channels = audio->frame_channels;
	// Room for as many samples a channel as the input has bytes, at most
	// initial_samples: filling a buffer far larger than any input would give
	// is what made opening a short file slow.  The decoders grow it whenever
	// a frame needs more, so what is decoded never depends on its size.
	const int64_t input_bytes = dorvdemux_movie_size(track->demuxer);
	dorvaudio_grow_output(audio, std::clamp<int64_t>(input_bytes, 4608, initial_samples));
	track->channels = audio->channels;
	track->sample_rate = audio->sample_rate;
	const int64_t counted = track->total_samples;
	track->total_samples = dorvaudio_total_samples(audio);
	// The probe counted an elementary AC3 file's frames one by one; the mean
	// frame size of 44.1 kHz streams would leave the estimate a frame short.
	if(format == AUDIO_AC3 && file->is_audio_stream && counted > 0) track->total_samples = counted;
	return audio;
}

int dorvaudio_delete(dorvaudio_t *audio)
{
	if(!audio) return 0;
	dorv_bits_delete(audio->astream);
	delete audio;
	return 0;
}

int dorvaudio_request_seek(dorvaudio_t *audio, int64_t sample)
{
	audio->sample_seek = sample;
	return 0;
}

int dorvaudio_seek(dorvaudio_t *audio, int64_t sample)
{
	int result = 0;
	if(audio->sample_seek < 0)
	{
		// No seek was asked for: the frames decoded next are taken as
		// starting at the sample.  What the buffer held belongs elsewhere.
		audio->output_position = sample;
		audio->output_size = 0;
		audio->output_fill = 0;
		return 0;
	}
	// Main data held from before the jump belongs to other frames.
	dorvaudio_reset_reservoir(audio);
	if(audio->file->is_audio_stream && audio->samples_per_frame > 0)
	{
		int64_t frame = sample / audio->samples_per_frame;
		audio->output_position = frame * audio->samples_per_frame;
		// Half a frame early, so that the header search finds the frame
		// itself when the mean size places it a little too late.
		int64_t byte = (int64_t)(audio->avg_framesize * (frame - 0.5));
		if(byte < 2 * audio->avg_framesize)
		{
			result = dorv_bits_seek_start(audio->astream);
			audio->output_position = 0;
		}
		else if(audio->format == AUDIO_MPEG && audio->layer == 3)
		{
			// Layer 3 frames borrow main data from the frames before them,
			// which go into the reservoir first.
			result = dorvaudio_prime_reservoir(audio, byte + audio->tag_bytes, frame);
		}
		else
			result = dorv_bits_seek_byte(audio->astream, byte + audio->tag_bytes);
	}
	else
	{
		dorv_demuxer_t *demuxer = audio->track->demuxer;
		result = dorv_bits_seek_time(audio->astream, (double)sample / audio->sample_rate);
		// The payload's presentation time, not the pack clock: the
		// multiplexer sends audio well ahead of its time.
		audio->output_position = (int64_t)llround(demuxer->seek_landing * audio->sample_rate);
		// The clock of the packet landed on may lie after the target when
		// the target is near the start; decoding from there would then
		// misplace every sample.
		if(audio->output_position > sample)
		{
			result = dorv_bits_seek_start(audio->astream);
			audio->output_position = 0;
		}
	}
	dorvaudio_reset_history(audio);
	audio->output_size = 0;
	audio->output_fill = 0;
	return result;
}

int dorvaudio_decode(dorvaudio_t *audio, float *output, int channel, int64_t start, int64_t len)
{
	int result = 0;
	const int channels = audio->channels;
	if(audio->output_allocated < len + 1024) dorvaudio_grow_output(audio, len + 1024);
	int64_t end = audio->output_position + audio->output_size;
	if(start >= audio->output_position && start < end && start + len <= end)
	{
	}
	else if(start >= audio->output_position && start <= end)
	{
		int64_t drop = start - audio->output_position;
		std::memmove(audio->output.data(), audio->output.data() + drop * channels,
					 (audio->output_size - drop) * channels * sizeof(float));
		audio->output_size -= drop;
		audio->output_fill = audio->output_size * channels;
		audio->output_position = start;
	}
	else
	{
		result = dorvaudio_seek(audio, start);
		if(start < audio->output_position) audio->output_position = start;
	}
	audio->sample_seek = -1;

	if(!result)
	{
		int failures = 0;
		// A step that adds nothing counts as a failure too, so that a
		// stream of empty frames cannot hold the loop.
		while(audio->output_position + audio->output_size < start + len && failures < max_failures)
		{
			int64_t before = audio->output_fill;
			int step = dorvaudio_decode_frame(audio);
			audio->output_size = audio->output_fill / channels;
			if(!step && audio->output_fill > before) continue;
			if(step) result = step;
			failures++;
			// The last packet is read before the demuxer reports the end,
			// so the end stops the loop only once a step has come up empty.
			if(dorvdemux_eof(audio->track->demuxer)) break;
		}
	}

	if(channel < 0 || channel >= channels)
	{
		std::fill(output, output + len, 0.0f);
		return 1;
	}
	int64_t offset = start - audio->output_position;
	for(int64_t i = 0; i < len; i++)
	{
		int64_t at = offset + i;
		output[i] =
			at >= 0 && at < audio->output_size ? audio->output[at * channels + channel] : 0.0f;
	}
	// Frames that decode to nothing (layer 1) answer with silence and no
	// failure.
	return audio->output_fill > 0 ? 0 : result;
}
