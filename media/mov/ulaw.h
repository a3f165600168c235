// G.711 mu-law conversions of the "ulaw" codec.
#ifndef OSTREL_MEDIA_MOV_ULAW_H
#define OSTREL_MEDIA_MOV_ULAW_H

#include <cstdint>

float ulaw_bytetofloat(unsigned char byte);
int16_t ulaw_bytetoint16(unsigned char byte);
unsigned char ulaw_int16tobyte(int16_t value);
// value x 32768, truncated and limited to 16 bits
unsigned char ulaw_floattobyte(float value);

#endif
