// IMA ADPCM blocks of the "ima4" codec: 64 samples of one channel in 34 bytes.
#ifndef OSTREL_MEDIA_MOV_IMA4_H
#define OSTREL_MEDIA_MOV_IMA4_H

#include <cstdint>

constexpr int IMA4_BLOCK_SAMPLES = 64;
constexpr int IMA4_BLOCK_BYTES = 34;

extern const int quicktime_ima4_step[89];
extern const int quicktime_ima4_index[16];

// Decodes one block into 64 samples.  predictor and index hold the state
// that the previous block of the channel left (index -1: none) and receive
// the state at the block's end.
void ima4_decode_block(int16_t *output, const unsigned char *input, int *predictor, int *index);
// Encodes 64 samples taken every step values; last and index are the
// channel's encoder state.
void ima4_encode_block(unsigned char *output, const int16_t *input, int step, int *last,
					   int *index);
// Bytes of n sample frames, whole blocks only.
int64_t ima4_samples_to_bytes(int64_t samples, int channels);

#endif
