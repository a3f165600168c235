#ifndef OSTREL_NORMALIZEGAINS_H
#define OSTREL_NORMALIZEGAINS_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The arithmetic of the normalize effect, kept apart from its program so
// that it can be checked on its own.

// The linear peak of a level in dB.  Straight from the formula: a converter
// with a floor would give 0 at or below it and turn the range into silence.
inline float normalize_target(float db) { return (float)pow(10.0, db / 20.0); }

// Per track, the gain that brings its peak to target; a silent track has no
// finite gain and gets 0, so that it is written as silence.  Without
// separate, every sounding track gets the smallest of their gains.
inline std::vector<float> normalize_gains(const std::vector<float> &peaks, float target,
										  int separate)
{
	std::vector<float> gains(peaks.size(), 0);
	float smallest = -1;
	for(size_t i = 0; i < peaks.size(); i++)
	{
		if(peaks[i] <= 0) continue;
		gains[i] = target / peaks[i];
		if(smallest < 0 || gains[i] < smallest) smallest = gains[i];
	}
	if(!separate)
		for(size_t i = 0; i < peaks.size(); i++)
			if(peaks[i] > 0) gains[i] = smallest;
	return gains;
}

// The progress title once the gains are known: the first sounding track's
// gain in percent, 0 when every track is silent.
inline std::string normalize_title(const std::vector<float> &gains)
{
	double percent = 0;
	for(float gain : gains)
		if(gain > 0)
		{
			percent = gain * 100.0;
			break;
		}
	// Far beyond any real gain; keeps the conversion defined.
	if(percent > 2e9) percent = 2e9;
	char text[64];
	snprintf(text, sizeof(text), "Normalize %d%%", (int)percent);
	return text;
}

#endif
