/*
 * Gives an audio track its edits and a pan list for each output channel, and renders the edits
 * that fall in a range into a float buffer. pan_autos has a fixed size and its unused slots are
 * null. The methods take the channel count from the main window, and change_channels has to make
 * or delete lists when that count changes.
 */
#include "core/atrack.h"
#include "core/aedits.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "gxkit/canvas.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>

ATrack::ATrack(MainWindow *mwindow, Tracks *tracks) : Track(mwindow, tracks)
{
	data_type = TRACK_AUDIO;
}

ATrack::~ATrack()
{
	delete edits;
	for(FloatAutos *autos : pan_autos) delete autos;
}

// Clamped so that it can bound an index into pan_autos: 12 output channels give 10.
int ATrack::channels() { return std::clamp(mwindow->output_channels, 0, MAXCHANNELS); }

int ATrack::create_derived_objs(int)
{
	edits = new AEdits(mwindow, this);
	for(int i = 0; i < channels(); i++)
	{
		pan_autos[i] = new FloatAutos(this, 0xFF00FF, -1.0, 1.0, 160, 1);
		pan_autos[i]->create_objects();
	}
	create_fade_autos(-46.0, 46.0);
	return 0;
}

// Returns 0 when an edit uses the asset or there is no window to draw in, and 1 when no edit
// matched.
int ATrack::set_index_files(int flash, Asset *asset)
{
	if(!mwindow->gui || !tracks || !tracks->canvas) return 0;
	int center = pixel + mwindow->zoom_track / 2;
	int matched = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		if(edit->asset != asset) continue;
		static_cast<AEdit *>(edit)->set_index_file(flash, center, 0, 0, tracks->canvas->get_w(),
												   tracks->canvas->get_h());
		matched = 1;
	}
	return matched ? 0 : 1;
}

int ATrack::render(PluginBuffer *buffer, long offset, long length, long position)
{
	if(!buffer || offset < 0 || length <= 0) return 0;
	// The buffer holds float samples; never write past its end.
	int64_t capacity = buffer->get_units() * buffer->get_word_size() / (int64_t)sizeof(float);
	// The limit is in floats: 4096 units of 2 bytes hold 2048 samples, so offset 1024 with length
	// 1024 just fits.
	if(offset + length > capacity)
	{
		fprintf(stderr, "ATrack::render: %ld samples at %ld do not fit a buffer of %lld\n", length,
				offset, (long long)capacity);
		return 1;
	}
	float *samples = reinterpret_cast<float *>(buffer->get_data());
	// Edits need not cover the whole range, so the gaps between them must already be zero.
	std::fill(samples + offset, samples + offset + length, 0.0f);

	long range_end = position + length;
	int result = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		long start = edit->startproject;
		long end = start + edit->length + edit->right_feather();
		// Starts inside, ends inside or spans the range: for 1000 to 1500 an edit from 800 to 1000
		// is left out and one starting at 1499 plays. The right feather counts as part of the
		// edit.
		bool plays = (start >= position && start < range_end) ||
					 (end > position && end <= range_end) ||
					 (start <= position && end >= range_end);
		if(plays && static_cast<AEdit *>(edit)->render(buffer, offset, length, position))
			result = 1;
	}
	return result;
}

int ATrack::save_derived(FileHTAL *file, int relative_path)
{
	edits->save(file, relative_path);
	for(int i = 0; i < channels(); i++)
	{
		// Empty lists are skipped, so the channel number has to be written with each list that is
		// saved.
		if(!pan_autos[i] || !pan_autos[i]->first) continue;
		file->tag.set_title("PANAUTOS");
		file->tag.set_property("CHANNEL", i);
		file->append_tag();
		pan_autos[i]->save(file);
		file->tag.set_title("/PANAUTOS");
		file->append_tag();
		file->append_newline();
	}
	return 0;
}

int ATrack::load_derived(FileHTAL *file, int, int, int, int &counter)
{
	if(!file->tag.title_is("PANAUTOS")) return 0;
	// Without CHANNEL the running counter stands in: starting from 0 on a track with 3 channels,
	// three lists go to 0, 1 and 2.
	int channel = file->tag.get_property("CHANNEL", counter);
	counter = channel;
	if(channel >= 0 && channel < channels() && pan_autos[channel])
	{
		counter = channel + 1;
		pan_autos[channel]->load(file, "/PANAUTOS");
	}
	else
		fprintf(stderr, "ATrack::load_derived: PANAUTOS of channel %d skipped\n", channel);
	return 0;
}

int ATrack::change_channels(int old_count, int new_count)
{
	// Going from 2 to 6 makes lists 2 to 5, and going back deletes them. Lists below both counts
	// are left alone.
	old_count = std::clamp(old_count, 0, MAXCHANNELS);
	new_count = std::clamp(new_count, 0, MAXCHANNELS);
	for(int i = old_count; i < new_count; i++)
	{
		if(pan_autos[i]) continue;
		pan_autos[i] = new FloatAutos(this, 0xFF00FF, -1.0, 1.0, 160, 1);
		pan_autos[i]->create_objects();
	}
	for(int i = new_count; i < old_count; i++)
	{
		delete pan_autos[i];
		pan_autos[i] = nullptr;
	}
	return 0;
}

std::vector<Autos *> ATrack::kind_autos()
{
	std::vector<Autos *> lists;
	for(FloatAutos *autos : pan_autos)
		if(autos) lists.push_back(autos);
	return lists;
}

int ATrack::clear_derived(long start, long end) { return clear_kind_autos(start, end); }

int ATrack::paste_auto_silence_derived(long start, long end)
{
	return paste_silence_kind_autos(start, end);
}

long ATrack::length() { return edits->end(); }

int ATrack::paste_output(long start, long end, long source_start, long source_end, int channel,
						 Asset *asset)
{
	// paste_edit takes a start and a length, so a source of 100 to 600 becomes 500 from 100.
	return ((AEdits *)edits)
		->paste_edit(start, end, source_start, source_end - source_start, channel, asset);
}
