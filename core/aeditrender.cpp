// Rendering of audio edits through the open-file cache.

#include "core/aedits.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "media/file.h"
#include "render/cache.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>

// Mixes one edit's share of a project range into the buffer by working out where the two overlap,
// how much of the left fade remains and which source samples that means. The file, borrowed from
// the cache, then does the reading and fading in one call.
int AEdit::render(PluginBuffer *buffer, long offset, long len, long position)
{
	if(!asset || asset->silence || len <= 0) return 0;
	CacheCheckout out(mwindow ? mwindow->cache : nullptr, asset);
	if(!out.file)
	{
		printf("AEdit::render Couldn't open %s.\n", asset->path);
		return 1;
	}
	File *file = out.file;

	const long feather_left = left_feather(), feather_right = right_feather();
	float slope = 0, fade_start = 0;
	if(feather_left) slope = 1.0f / feather_left;

	long start, fade_length;
	// Three cases: the range starts past the fade, before the edit, or inside the fade. With
	// startproject 1000, a feather of 100 and position 1050, the gain starts at 0.5 and 50 samples
	// of fade remain.
	if(startproject + feather_left < position)
	{
		start = position;
		fade_length = 0;
	}
	else
	{
		start = startproject;
		fade_length = feather_left;
		if(startproject < position)
		{
			start = position;
			fade_start = slope * (position - startproject);
			fade_length = startproject + feather_left - position;
		}
	}

	const long range_end = position + len;
	// A range that reaches the edit's end runs on into the right feather: with an end of 5000 and
	// a feather of 100, it stops at 5100 at the latest.
	const long stop = range_end < end() ? range_end : std::min(range_end, end() + feather_right);
	const long source_position = startsource + start - startproject;
	long count = stop - start;
	const long source_length = file->get_audio_length();
	if(source_position + count > source_length) count = source_length - source_position;
	// Also catches a range that misses the edit, where stop lies before start.
	if(count <= 0 || source_position < 0) return 0;
	fade_length = std::min(fade_length, count);

	file->set_position(source_position);
	if(file->set_channel(channel))
	{
		printf("AEdit::render %s has no channel %d.\n", asset->path, channel + 1);
		return 1;
	}
	if(file->render_samples(buffer, offset + start - position, count, fade_length, fade_start,
							slope))
	{
		printf("AEdit::render Couldn't read %s.\n", asset->path);
		return 1;
	}
	return 0;
}
