#ifndef GXKIT_UNITS_H
#define GXKIT_UNITS_H

// Time formats of totext and fromtext.
#define TIME_HMS 0         // "h:mm:ss.mmm"
#define TIME_HMSF 1        // "h:mm:ss:ff", ff the frame within the second
#define TIME_SAMPLES 2     // decimal samples
#define TIME_SAMPLES_HEX 3 // hexadecimal samples, lower case, no prefix
#define TIME_FRAMES 4      // decimal frames
#define TIME_FEET_FRAMES 5 // "feet-ff", feet = frames / frames_per_foot

// Bytes a caller's buffer for totext must hold at least.
#define GX_TIMETEXT_LENGTH 32

// Writes samples at `rate` as time text of `format` into text (at least
// GX_TIMETEXT_LENGTH bytes).  Seconds, milliseconds and frames are
// truncated.  A negative position gets a leading '-'; an unknown format or
// a rate or frame rate of 0 or less writes "0".  Returns text.
char *totext(char *text, long samples, int rate, int format, float frame_rate,
			 float frames_per_foot);

// Reads time text of `format` back into samples: the smallest sample whose
// text is the one given, so that fromtext(totext(s)) shows the same text.
// Missing leading fields count as 0 ("5.5" is five and a half seconds in
// format 0); the last field of format 0 may carry any number of decimals.
// Text that is not of the format, negative text, a result that does not
// fit, or an unusable rate give 0.
long fromtext(const char *text, int rate, int format, float frame_rate, float frames_per_foot);

// Frames to samples, truncated.  0 for a rate or frame rate of 0 or less.
long tosamples(float frames, int rate, float frame_rate);
// Samples to frames.
float toframes(long samples, int rate, float frame_rate);
// Samples to the nearest whole frame (halves away from 0).
long toframes_round(long samples, int rate, float frame_rate);

#endif
