#include "vlc.h"

#include <cstring>

int dorv_vlc_build(dorv_vlc_t *vlc, const dorv_vlc_code_t *codes, int count)
{
	int bits = 0;
	for(int i = 0; i < count; i++) bits = std::max(bits, (int)strlen(codes[i].code));
	vlc->bits = bits;
	vlc->value.assign(size_t(1) << bits, 0);
	vlc->length.assign(size_t(1) << bits, 0);
	int result = 0;
	for(int i = 0; i < count; i++)
	{
		int len = (int)strlen(codes[i].code);
		uint32_t prefix = 0;
		for(int j = 0; j < len; j++) prefix = prefix << 1 | (codes[i].code[j] == '1');
		uint32_t first = prefix << (bits - len), last = first + (1u << (bits - len));
		for(uint32_t k = first; k < last; k++)
		{
			if(vlc->length[k]) result = 1;
			vlc->length[k] = (uint8_t)len;
			vlc->value[k] = (int16_t)codes[i].value;
		}
	}
	return result;
}
