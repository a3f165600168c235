// The audio decoder of one track: finds frames of its format in the track's
// elementary audio, decodes them into an interleaved float buffer and
// serves one channel at a time from there.
#ifndef OSTREL_DORV_AUDIO_H
#define OSTREL_DORV_AUDIO_H

#include "ac3.h"
#include "dorv.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Layer 3: the bit reservoir's two frame buffers and the filter bank's
// overlap.
struct dorvaudio_layer3_t
{
	// A frame's bytes go 512 bytes into a buffer, so that the main data it
	// borrows from the frames before can be copied in front of its own.
	uint8_t frame_buffers[2][2304];
	int frame_index;
	// Per buffer: the frame's size, and the main data bytes that run without
	// a gap up to its end (0 when nothing is usable).
	int frame_bytes[2];
	int main_bytes[2];
	float overlap[2][32][18];
	// The first granule's long scale factors, which the second may reuse.
	int scalefac[2][22];
};

struct dorvaudio_t
{
	dorv_t *file;
	dorv_atrack_t *track;
	dorv_bits_t *astream;
	int format;
	// Channels of the output buffer, fixed when the decoder is made: a frame
	// with another count is mapped onto these, so that the interleave and the
	// buffer bounds never change under a stream that switches.
	int channels;
	// Channels of the frame last read.
	int frame_channels;
	int sample_rate;
	// Multiplier of the synthesis window: 1.
	int synth_scale;
	int framesize;
	float avg_framesize;
	std::vector<float> output;
	int64_t output_fill;
	int64_t output_position;
	int64_t output_size;
	int64_t output_allocated;
	int64_t sample_seek;
	int samples_per_frame;
	// LPCM: sample bytes of a packet that did not make up a whole sample
	// time, carried into the next packet.
	std::vector<uint8_t> pcm_carry;
	int pcm_bits;

	// MPEG audio header fields, from the last header that parsed.
	uint32_t header;
	// Version, layer and sampling frequency bits of the last header read: the
	// next header must match them, so that a sync pattern inside the data of
	// a frame (after a byte seek) is not taken for a frame.
	uint32_t stream_signature;
	int lsf;
	int mpeg25;
	int sampling_frequency_code;
	int bitrate_index;
	int bitrate;
	int padding;
	int extension;
	int mode;
	int mode_ext;
	int copyright;
	int original;
	int emphasis;
	int error_protection;
	int layer;
	int single;
	int prev_framesize;
	int side_info_size;
	// Bytes of the ID3v2 tags passed over before the frames, which neither
	// the length nor the byte seeks count as frames.
	int64_t tag_bytes;
	// Set once the layer 1 message has been written.
	int layer1_reported;

	// Synthesis: each channel's last 1024 matrixed values, as a ring whose
	// newest 64 start at the channel's offset.
	std::array<std::array<float, 1024>, 2> synth_history;
	int synth_offset[2];

	dorvaudio_layer3_t layer3;
	// AC3: made by the first AC3 header read.
	std::unique_ptr<dorvaudio_ac3_t, dorvaudio_ac3_deleter> ac3;
};

int dorvaudio_read_header(dorvaudio_t *audio);
int dorvaudio_decode_frame(dorvaudio_t *audio);
int dorvaudio_grow_output(dorvaudio_t *audio, int64_t samples);
// The length estimate of creation, the seek a read request makes when it
// falls outside the buffer, and the reset of every format's decoding
// history after a seek.
int64_t dorvaudio_total_samples(dorvaudio_t *audio);
int dorvaudio_seek(dorvaudio_t *audio, int64_t sample);
void dorvaudio_reset_history(dorvaudio_t *audio);
int dorvaudio_request_seek(dorvaudio_t *audio, int64_t sample);
int dorvaudio_decode(dorvaudio_t *audio, float *output, int channel, int64_t start, int64_t len);

int dorvaudio_read_mpeg_header(dorvaudio_t *audio);
int dorvaudio_decode_mpeg_header(dorvaudio_t *audio);
// Bit rate in kbit/s by low-sampling-frequency flag, layer (1..3) and index.
int dorvaudio_bitrate_kbps(int lsf, int layer, int index);
extern const int dorvaudio_sample_rates[9];

// Layer 2: the allocation table (0..4) a frame uses, its coded subbands,
// and the frame decoder.
int dorvaudio_layer2_table(int lsf, int sampling_frequency_code, int channels, int bitrate_index);
int dorvaudio_layer2_sblimit(int table);
int dorvaudio_do_layer2(dorvaudio_t *audio);

// The synthesis filter bank: 32 subband samples of one channel into 32
// samples written stride floats apart.
int dorvaudio_build_tables(dorvaudio_t *audio);
void dorvaudio_reset_synthesis(dorvaudio_t *audio);
void dorvaudio_synth(dorvaudio_t *audio, const float *subbands, int channel, float *out,
					 int stride);
// The two forms dorvaudio_synth chooses from at its first call: the plain one
// and, only where the processor has AVX2, the one built for 256-bit vectors;
// both give the same samples.
void dorvaudio_synth_plain(dorvaudio_t *audio, const float *subbands, int channel, float *out,
						   int stride);
void dorvaudio_synth_avx2(dorvaudio_t *audio, const float *subbands, int channel, float *out,
						  int stride);
int dorvaudio_synth_avx2_available();
// Channel 0 into 32 consecutive floats at out + *index; *index += 32.
void dorvaudio_synth_mono(dorvaudio_t *audio, const float *subbands, float *out, int64_t *index);

// Layer 3: the frame decoder; the load of one frame into the reservoir
// without decoding it, which primes the reservoir after a seek; and the
// resets of the overlap and of the reservoir.
int dorvaudio_do_layer3(dorvaudio_t *audio);
int dorvaudio_preload_frame(dorvaudio_t *audio);
// Seeks to enough frames before the frame at byte (the stream's frame number
// frame) for the main data it may borrow, and preloads them.
int dorvaudio_prime_reservoir(dorvaudio_t *audio, int64_t byte, int64_t frame);
void dorvaudio_reset_layer3(dorvaudio_t *audio);
void dorvaudio_reset_reservoir(dorvaudio_t *audio);

int dorvaudio_read_pcm_header(dorvaudio_t *audio);
int dorvaudio_do_pcm(dorvaudio_t *audio);

#endif
