// The bitrate_index and sampling_frequency tables of the MPEG audio frame
// header: MPEG-1 rates, then the low sampling frequencies of MPEG-2 (which
// the 2.5 extension shares for its rates).
#include "audio.h"

namespace {

// kbit/s by [lsf][layer - 1][bitrate_index]; index 0 is free format and 15
// is forbidden, both held as 0.
const int bitrates[2][3][16] = {
	{
		{ 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0 },
		{ 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0 },
		{ 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
	},
	{
		{ 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0 },
		{ 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
		{ 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 },
	},
};

} // namespace

const int dorvaudio_sample_rates[9] = {
	44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
};

int dorvaudio_bitrate_kbps(int lsf, int layer, int index)
{
	if(lsf < 0 || lsf > 1 || layer < 1 || layer > 3 || index < 0 || index > 15) return 0;
	return bitrates[lsf][layer - 1][index];
}
