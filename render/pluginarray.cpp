/*
 * Runs copies of one effect over the playing tracks and passes their output to the file's writer
 * thread. In run_plugins the instances drive the work through commands, fetching input through
 * render_samples or render_frame; in run_realtime_plugins the array renders each fragment and has
 * the instances process it in place. Both paths meet in slot_buffers, which holds one output
 * buffer per track and is what write_derived reads. The base class keeps the control flow, while
 * the audio and video subclasses supply buffer sizes, rendering and writing.
 */
#include "render/pluginarray.h"

#include "core/atrack.h"
#include "core/attachmentpoint.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/cache.h"
#include "render/patch.h"
#include "render/patchbay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

PluginArray::PluginArray(MainWindow *mwindow) : mwindow(mwindow)
{
	const int smp = mwindow->preferences ? mwindow->preferences->smp : 0;
	// At least 1 whatever the preference says, because run_realtime_plugins steps by this number:
	// smp 3 gives batches of 4, smp 0 batches of 1.
	processors = std::max(smp + 1, 1);
}

PluginArray::~PluginArray() { close_all(); }

// Walks tracks and patches in step, so the nth patch decides for the nth track, and stops at the
// end of the shorter list.
void PluginArray::find_tracks(int data_type)
{
	if(!mwindow->tracks || !mwindow->patches) return;
	Patch *patch = mwindow->patches->first;
	for(Track *track = mwindow->tracks->first; track && patch;
		track = track->next, patch = patch->next)
		if(track->data_type == data_type && patch->play) tracks.push_back(track);
}

// Keeps the settings the server already has and lets the main window's values go over them. Both
// start methods call this before open_plugin.
void PluginArray::host_settings(PluginServer *server)
{
	PluginHostSettings settings = server->get_settings();
	plugin_host_settings_of(mwindow, settings);
	server->set_settings(settings);
	server->set_track_source(this);
}

int PluginArray::ring_buffers() const { return processors > 1 ? 2 : 1; }

void PluginArray::close_all()
{
	// Each pass takes the first instance, so a partly started list, with a failed instance at its
	// end, is emptied the same way.
	while(total)
	{
		PluginServer *server = values[0];
		server->close_plugin();
		delete server;
		remove_number(0);
	}
}

// Stops at the first instance that fails and leaves it in the list for close_all. Without tracks a
// single-channel effect gets no instances and 0 is returned; run_plugins then refuses to run.
int PluginArray::start_plugins(PluginServer *effect)
{
	realtime = 0;
	const int copies = multichannel ? 1 : total_tracks();
	for(int i = 0; i < copies && !failed; i++)
	{
		PluginServer *server = append(new PluginServer(*effect));
		host_settings(server);
		if(multichannel)
			for(Track *track : tracks) server->set_track(track);
		else
			server->set_track(tracks[i]);
		if(server->open_plugin() || server->load_defaults() ||
		   server->negotiate_buffers(get_bufsize()) || !server->is_running())
			failed = 1;
	}
	if(total && !failed) values[total - 1]->set_interactive();
	return failed;
}

int PluginArray::start_realtime_plugins(PluginServer *effect, const char *settings)
{
	realtime = 1;
	buffer_size = get_bufsize();
	for(int i = 0; i < total_tracks(); i++) realtime_buffers.emplace_back(get_buffer());
	// The rings point into this list: it is not resized from here on.
	for(auto &buffer : realtime_buffers) slot_buffers.push_back(buffer.get());
	// Input and output are the same buffer, which is what makes the processing in place.
	auto attach = [this](PluginServer *server, int i) {
		server->attach_input_buffer(&slot_buffers[i], 1, buffer_size, buffer_size);
		server->attach_output_buffer(&slot_buffers[i], 1, buffer_size, buffer_size);
	};
	const int copies = multichannel ? 1 : total_tracks();
	for(int c = 0; c < copies && !failed; c++)
	{
		PluginServer *server = append(new PluginServer(*effect));
		host_settings(server);
		if(server->open_plugin())
		{
			failed = 1;
			break;
		}
		// A multichannel instance attaches every track, so its buffer i is track i; otherwise
		// instance c has track c as its buffer 0. The arm_buffer calls of the run use the same
		// numbering.
		if(multichannel)
			for(int i = 0; i < total_tracks(); i++) attach(server, i);
		else
			attach(server, c);
		if(server->init_realtime(0) || server->get_configuration_change(settings) ||
		   !server->is_running())
			failed = 1;
	}
	return failed;
}

// Must follow the start call: that sets `realtime` and creates the instances which receive the
// range in the other mode.
int PluginArray::set_range(long start, long end)
{
	if(realtime)
	{
		this->start = start;
		this->end = end;
	}
	else
		for(int i = 0; i < total; i++) values[i]->set_range(start, end);
	return 0;
}

int PluginArray::set_file(File *file)
{
	this->file = file;
	return 0;
}

int PluginArray::run_plugins()
{
	if(failed || !total) return 1;
	// Slots that no instance fills stay null, and write_derived fails on them.
	slot_buffers.assign(total_tracks(), nullptr);
	int slot = 0;
	for(int i = 0; i < total; i++)
	{
		values[i]->start_plugin();
		take_buffers(values[i], slot);
		slot += multichannel ? total_tracks() : 1;
	}
	// Comes after take_buffers because the video writer wraps the slot buffers in frames.
	if(start_writer(ring_buffers())) return 1;

	int done = 0, cancelled = 0, reports = 0;
	long reported = 0;
	while(!done && !cancelled)
	{
		// Serves one command per instance and pass. Reports are counted until every instance has
		// sent one, then a single write covers them: two instances reporting 4096 units each add
		// 4096 to `written`, not 8192.
		for(int i = 0; i < total; i++)
		{
			switch(values[i]->handle_plugin_command())
			{
				case 1: done = 1; break;
				case 2:
					reports++;
					reported = written_units(values[i]);
					break;
				case 3: cancelled = done = 1; break;
				case -1: failed = cancelled = 1; break;
				default: break;
			}
			// A closed instance answers nothing: the run cannot complete.
			if(!values[i]->is_running() && !done) failed = cancelled = 1;
		}
		if(reports == total)
		{
			int result = write_derived(reported);
			if(!result)
			{
				written += reported;
				// Asked only after a successful write. A cancel here reaches the instances as a
				// failed write, followed by send_cancel.
				if(progress && progress(written)) result = 1;
			}
			for(int i = 0; i < total; i++) values[i]->send_write_result(result);
			if(result) cancelled = 1;
			reports = 0;
		}
		if(cancelled)
			for(int i = 0; i < total; i++) values[i]->send_cancel();
	}
	return cancelled;
}

// Covers start up to but not including end. With a buffer of 48000 and a range of 100000 units the
// fragments are 48000, 48000 and 4000; an empty range returns 0 without writing.
int PluginArray::run_realtime_plugins(const char *title)
{
	(void)title;
	if(failed || !total) return 1;
	if(start_writer(2)) return 1;
	int result = 0;
	for(long position = start; position < end && !result;)
	{
		const long fragment = std::min(buffer_size, end - position);
		for(int i = 0; i < total_tracks(); i++)
		{
			render_track(i, fragment, position);
			if(multichannel)
				values[0]->arm_buffer(i, 0, 0, 0, 0);
			else
				values[i]->arm_buffer(0, 0, 0, 0, 0);
		}
		if(mwindow->cache)
		{
			mwindow->cache->age_audio();
			mwindow->cache->age_video();
		}
		// Batches as wide as the processor count process one fragment at once.
		for(int first = 0; first < total && !result; first += processors)
		{
			const int last = std::min(total, first + processors);
			// Every instance of the batch is started before the first process_realtime_end; ending
			// each one straight after its start would lose the overlap. Positions given to
			// instances count from the range's start: with start 1000, position 1512 is passed as
			// 512, while render_track gets 1512.
			for(int i = first; i < last; i++)
				if(values[i]->process_realtime_start(end - start, position - start, fragment))
					result = 1;
			for(int i = first; i < last; i++)
				if(values[i]->process_realtime_end()) result = 1;
		}
		if(result)
		{
			// Only a processing error sets `failed`; a failed write or a cancel just gives a
			// nonzero result.
			failed = 1;
			break;
		}
		result = write_derived(fragment);
		position += fragment;
		if(!result)
		{
			written += fragment;
			if(progress && progress(position - start)) result = 1;
		}
	}
	return result;
}

int PluginArray::stop_plugins()
{
	// The writer stops first, and for video this also drops the frames that wrap the instances'
	// buffers before the instances are deleted.
	stop_writer();
	close_all();
	realtime = 0;
	return 0;
}

int PluginArray::stop_realtime_plugins()
{
	stop_writer();
	for(int i = 0; i < total; i++) values[i]->realtime_stop();
	// The instances were given pointers into slot_buffers, so they are closed before the lists are
	// emptied.
	close_all();
	slot_buffers.clear();
	realtime_buffers.clear();
	realtime = 0;
	return 0;
}

// ----------------------------------------------------------------------------
// Audio

APluginArray::APluginArray(MainWindow *mwindow) : PluginArray(mwindow) { find_tracks(TRACK_AUDIO); }

// One second of sound, and at least one sample so that the realtime loop always advances.
long APluginArray::get_bufsize() { return std::max(mwindow->sample_rate, 1L); }

PluginBuffer *APluginArray::get_buffer() { return new PluginBuffer(get_bufsize(), 4); }

// Outputs beyond the last track are ignored. A slot that an earlier instance filled is replaced
// when a later instance's first slot falls on it.
void APluginArray::take_buffers(PluginServer *server, int first_slot)
{
	for(int k = 0; k < server->data_out.total && first_slot + k < total_tracks(); k++)
		slot_buffers[first_slot + k] = server->data_out.values[k];
}

int APluginArray::start_writer(int ring)
{
	long size = realtime ? buffer_size : (total ? values[0]->out_buffer_size : 0);
	return file->start_audio_thread(std::max(size, 1L), ring);
}

// Without a file there is no writer to stop, as when a start failed before set_file.
int APluginArray::stop_writer() { return file ? file->stop_audio_thread() : 0; }

int APluginArray::write_derived(long units)
{
	float **buffer = file->get_audio_buffer();
	if(!buffer) return 1;
	for(int i = 0; i < total_tracks(); i++)
	{
		PluginBuffer *source = slot_buffers[i];
		if(!source) return 1;
		// Converts units to floats of 4 bytes: 500 units of 8 bytes hold 1000 samples.
		const long available = source->get_units() * source->get_word_size() / 4;
		const float *samples = reinterpret_cast<const float *>(source->get_data());
		// A short source is filled up with silence: 1000 units asked and 800 available give 800
		// samples and 200 zeros. Samples outside -1 to 1 are clamped, so 1.5 is written as 1.0.
		const long count = std::min(units, available);
		for(long k = 0; k < count; k++) buffer[i][k] = std::clamp(samples[k], -1.0f, 1.0f);
		std::fill(buffer[i] + count, buffer[i] + units, 0.0f);
	}
	return file->write_audio_buffer(units);
}

int APluginArray::render_track(int i, long length, long position)
{
	// The cast holds because find_tracks kept only audio tracks.
	return static_cast<ATrack *>(tracks[i])->render(slot_buffers[i], 0, length, position);
}

int APluginArray::render_samples(int, Track *track, PluginBuffer *buffer, int64_t offset,
								 int64_t length, int64_t position)
{
	return static_cast<ATrack *>(track)->render(buffer, offset, length, position);
}

// ----------------------------------------------------------------------------
// Video

VPluginArray::VPluginArray(MainWindow *mwindow) : PluginArray(mwindow) { find_tracks(TRACK_VIDEO); }

// Closes the instances while the frames and the video overrides still exist; the base destructor
// then finds an empty list.
VPluginArray::~VPluginArray() { close_all(); }

// A 720 by 480 track gives 1 * 720 * 480 + 1 = 345601 units.
PluginBuffer *VPluginArray::get_buffer()
{
	// One unit more than the frames fill.
	return new PluginBuffer(get_bufsize() * mwindow->track_w * mwindow->track_h + 1, 4);
}

// A null slot gets a null frame, which keeps frame i matched to track i and lets write_derived
// detect the gap.
void VPluginArray::wrap_slots()
{
	frames.clear();
	for(PluginBuffer *buffer : slot_buffers)
		frames.emplace_back(buffer ? new VFrame(buffer->get_data(), mwindow->track_w,
												mwindow->track_h, VFRAME_VPIXEL, -1)
								   : nullptr);
}

void VPluginArray::take_buffers(PluginServer *server, int first_slot)
{
	for(int k = 0; k < server->data_out.total && first_slot + k < total_tracks(); k++)
		slot_buffers[first_slot + k] = server->data_out.values[k];
}

int VPluginArray::start_writer(int ring)
{
	wrap_slots();
	return file->start_video_thread(get_bufsize(), VFRAME_VPIXEL, ring, 0);
}

int VPluginArray::stop_writer()
{
	const int result = file ? file->stop_video_thread() : 0;
	frames.clear();
	return result;
}

int VPluginArray::write_derived(long units)
{
	VFrame ***buffer = file->get_video_buffer();
	if(!buffer) return 1;
	for(int i = 0; i < total_tracks(); i++)
	{
		if(!frames[i]) return 1;
		// Each of the units gets the same slot frame. In realtime mode there is one unit per
		// write, as buffer_size is 1.
		for(long k = 0; k < units; k++) buffer[i][k]->copy_from(frames[i].get());
	}
	const int use_alpha = mwindow->preferences ? mwindow->preferences->video_use_alpha : 0;
	const int use_float = mwindow->preferences ? mwindow->preferences->video_floatingpoint : 0;
	return file->write_video_buffer(units, use_alpha, use_float, 0);
}

// The frame wraps slot_buffers[i], so the picture lands where the instance will process it.
int VPluginArray::render_track(int i, long length, long position)
{
	VFrame *frame = frames[i].get();
	return static_cast<VTrack *>(tracks[i])->render(&frame, slot_buffers[i], 0, length, position,
													1.0f);
}

int VPluginArray::render_frame(int, Track *track, VFrame *frame, PluginBuffer *buffer,
							   int64_t byte_offset, int64_t position)
{
	// The frame lies byte_offset into the shared buffer: a file format that
	// reads straight into the buffer writes it there.
	return static_cast<VTrack *>(track)->render(&frame, buffer, byte_offset, 1, position, 1.0f);
}
