// Waveform drawing of audio edits: from the index file where one is built,
// else from the source through the open-file cache.

#include "core/aedits.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "gxkit/canvas.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "render/cache.h"
#include "render/patch.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Fragments of a waveform read from the source.
constexpr long SOURCE_FRAGMENT = 64000;

} // namespace

// Turns the visible part of an audio edit into lines on the track canvas. draw clips the edit to
// the area being redrawn, converts it to a range of source samples and a first pixel, then picks a
// way to draw: sample by sample at the closest zoom, from the index where it is fine enough, else
// from the source. While an index grows, set_index_file goes through draw with index_update set,
// which adds just the part indexed since the last time. Both source paths borrow the file from the
// cache for the length of the call.
int AEdit::set_index_file(int flash, int center, int x, int y, int w, int h)
{
	if(asset && asset->index_zoom <= mwindow->zoom_sample)
		return draw(flash, center, x, w, y, h, 1);
	return 0;
}

// Here w comes before y, unlike in set_index_file. An edit with nothing to show, such as a silent
// one or one whose patch has drawing off, returns 0 before anything is touched.
int AEdit::draw(int flash, int center, int x, int w, int y, int h, int index_update)
{
	if(!mwindow || !asset || asset->silence || channel >= asset->channels) return 0;
	Track *track = edits ? edits->track : nullptr;
	Patch *patch = track ? track->get_patch_of() : nullptr;
	if(patch && !patch->draw) return 0;
	GX_Canvas *canvas = mwindow->tracks ? mwindow->tracks->canvas : nullptr;
	if(!canvas) return 0;

	const long z = std::max(mwindow->zoom_sample, 1L);
	const int vertical = mwindow->tracks_vertical;
	// The area in project samples. Time runs down the canvas when tracks are vertical, so y and h
	// take the place of x and w.
	const long area_start = mwindow->view_start + z * (vertical ? y : x);
	const long area_end = area_start + z * (vertical ? h : w);
	if(end() < area_start || startproject > area_end) return 0;

	long src_start = startsource;
	long src_end = startsource + length;
	// With view_start 0, z 256, x 100 and w 50 the area is samples 25600 to 38400. An edit from 0
	// to 100000 with startsource 0 gets src_start 25600, src_end 38400 and pixel 100; one starting
	// at 30000 gets pixel 100 + 4400 / 256 = 117.
	long pixel = vertical ? y : x;
	if(startproject < area_start)
		src_start += area_start - startproject;
	else
		pixel += (startproject - area_start) / z;
	if(end() > area_end) src_end -= end() - area_end;

	// Skips what the earlier index already covered, moving pixel along with src_start so the new
	// columns line up with the old.
	if(index_update && !transition && src_start < asset->old_index_end)
	{
		pixel += (asset->old_index_end - src_start) / z;
		src_start = asset->old_index_end;
	}
	// One column more on each side where the edit has the samples. The extra one before lets the
	// first visible column join its neighbour; the one after makes up for the unfinished column
	// draw_source drops. The range 25600 to 38400 becomes 25344 to 38656, and columns 99 to 149
	// are drawn.
	if(src_start >= startsource + z)
	{
		src_start -= z;
		pixel--;
	}
	if(src_end <= startsource + length - z) src_end += z;
	if(src_start >= src_end) return 0;

	const long half = mwindow->zoom_y / 2;
	const int zoom_track = (int)mwindow->zoom_track;
	if(z < 2)
		draw_direct(pixel, center, zoom_track, z, half, src_start, src_end, vertical);
	else
	{
		bool from_source = false;
		bool from_index = false;
		if(asset->index_status == INDEX_NOT_NEEDED)
			from_source = true;
		else
		{
			if(asset->index_status == INDEX_NOT_READ)
			{
				// Opened just for what that leaves in index_zoom and index_status, which are read
				// next.
				IndexFile probe(mwindow);
				if(probe.open_index(mwindow, asset) == 0) probe.close_index();
			}
			// An index can't show more detail than it holds: with index_zoom 256, a zoom of 64 has
			// to read the source.
			if(z < asset->index_zoom)
				from_source = true;
			else
				from_index =
					asset->index_status == INDEX_OK || asset->index_status == INDEX_BUILDING;
		}
		if(from_source)
			draw_source(pixel, center, zoom_track, z, half, src_start, src_end, vertical);
		else if(from_index)
		{
			IndexFile index(mwindow);
			if(index.open_index(mwindow, asset) == 0)
			{
				// An index still being built is valid only up to index_end.
				if(asset->index_status == INDEX_BUILDING)
					src_end = std::min(src_end, (long)asset->index_end);
				if(src_start < src_end)
					index.draw_index(canvas, (int)pixel, center, zoom_track, (int)z, (int)half,
									 src_start, src_end, channel, vertical);
				index.close_index();
			}
		}
	}

	if(flash)
	{
		// Uses src_end after any cut to index_end, so the flash covers no more than the indexed
		// part.
		const int zt = zoom_track;
		const int extent = (int)((src_end - src_start) / z + 1);
		if(vertical)
			canvas->flash(center - zt / 2, (int)pixel, zt, extent);
		else
			canvas->flash((int)pixel, center - zt / 2, extent, zt);
	}
	return 0;
}

// Draws one line per z samples, from the highest to the lowest. Returns 1 if the file doesn't open
// or a read fails; columns drawn before a failed read stay on the canvas.
int AEdit::draw_source(int pixel, int center, int, long zoom_sample, long half, long start,
					   long end, int vertical)
{
	CacheCheckout out(mwindow ? mwindow->cache : nullptr, asset);
	if(!out.file)
	{
		printf("AEdit::draw_source Couldn't open %s.\n", asset->path);
		return 1;
	}
	GX_Canvas *canvas = mwindow->tracks ? mwindow->tracks->canvas : nullptr;
	if(!canvas) return 0;
	File *file = out.file;
	PluginBuffer buffer(SOURCE_FRAGMENT + 1, 4);
	const float *samples = (const float *)buffer.get_data();
	file->set_position(start);
	file->set_channel(channel);
	canvas->set_color(0x00ff00);

	// Positive samples go right of center when vertical, and up otherwise, where canvas y grows
	// downward.
	auto line = [&](long px, float high, float low) {
		if(vertical)
			canvas->draw_line((int)(center + high * half), (int)px, (int)(center + low * half),
							  (int)px);
		else
			canvas->draw_line((int)px, (int)(center - high * half), (int)px,
							  (int)(center - low * half));
	};

	// The first sample seeds the column before the first; every column
	// starts from its first sample clamped into the one before, so
	// neighbouring columns touch.  The column still open at the end is not
	// drawn.
	const long z = std::max(zoom_sample, 1L);
	float high = 0, low = 0;
	bool seeded = false;
	// Kept across fragments, since a column may span two. At z 256 the first 64000 samples are one
	// seed, 249 full columns and 255 samples carried over.
	long in_column = 0;
	long px = pixel;
	for(long done = 0; done < end - start;)
	{
		const long count = std::min(SOURCE_FRAGMENT, end - start - done);
		file->set_position(start + done);
		file->set_channel(channel);
		if(file->read_samples(&buffer, 0, count)) return 1;
		for(long i = 0; i < count; i++)
		{
			const float sample = samples[i];
			if(!seeded)
			{
				high = low = sample;
				seeded = true;
				continue;
			}
			// After a column from 0.2 to 0.5, a first sample of 0.9 starts the next one at 0.5.
			if(in_column == 0)
				high = low = std::clamp(sample, low, high);
			else
			{
				high = std::max(high, sample);
				low = std::min(low, sample);
			}
			if(++in_column == z)
			{
				line(px++, high, low);
				in_column = 0;
			}
		}
		done += count;
	}
	return 0;
}

// Joins neighbouring samples with lines, one pixel apart. draw calls it at one sample a pixel, so
// the range is at most the area's length plus two samples and fits one buffer. A single sample
// makes no line.
int AEdit::draw_direct(int pixel, int center, int, long, long half, long start, long end,
					   int vertical)
{
	CacheCheckout out(mwindow ? mwindow->cache : nullptr, asset);
	if(!out.file)
	{
		printf("Couldn't open %s.\n", asset->path);
		return 1;
	}
	GX_Canvas *canvas = mwindow->tracks ? mwindow->tracks->canvas : nullptr;
	const long n = end - start;
	if(!canvas || n < 2) return 0;
	PluginBuffer buffer(n, 4);
	out.file->set_position(start);
	out.file->set_channel(channel);
	if(out.file->read_samples(&buffer, 0, n)) return 1;
	const float *samples = (const float *)buffer.get_data();
	canvas->set_color(0x00ff00);
	for(long i = 1; i < n; i++)
	{
		if(vertical)
			canvas->draw_line((int)(center + samples[i - 1] * half), (int)(pixel + i - 1),
							  (int)(center + samples[i] * half), (int)(pixel + i));
		else
			canvas->draw_line((int)(pixel + i - 1), (int)(center - samples[i - 1] * half),
							  (int)(pixel + i), (int)(center - samples[i] * half));
	}
	return 0;
}
