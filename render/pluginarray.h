#ifndef OSTREL_PLUGINARRAY_H
#define OSTREL_PLUGINARRAY_H

#include "core/arraylist.h"
#include "render/pluginhost/pluginserver.h"

#include <functional>
#include <memory>
#include <vector>

class File;
class MainWindow;
class Track;
class VFrame;

// The plug-in instances of one effect run over the playing tracks of one
// kind: one copy of the effect per track, or one for all tracks when the
// effect is multichannel.  Their output goes to the output file.
//
// Non-realtime effects read and write through the host themselves; the
// array serves their requests and writes once every instance has reported.
// Realtime effects get each track rendered into a shared buffer and process
// it in place, one fragment at a time.
//
// Calling order: set_multichannel (optional), start_plugins or
// start_realtime_plugins, set_range, set_file, run_plugins or
// run_realtime_plugins, stop_plugins or stop_realtime_plugins.  An array is
// used for one run.
class PluginArray : public ArrayList<PluginServer *>, protected PluginTrackSource
{
public:
	explicit PluginArray(MainWindow *mwindow);
	// Ends whatever instance still runs.
	~PluginArray() override;

	PluginArray(const PluginArray &) = delete;
	PluginArray &operator=(const PluginArray &) = delete;

	void set_multichannel() { multichannel = 1; }
	// 0 when every instance started.
	int start_plugins(PluginServer *effect);
	int start_realtime_plugins(PluginServer *effect, const char *settings);
	int set_range(long start, long end);
	int set_file(File *file);
	// 0 when the whole range was processed and written; nonzero when
	// cancelled, when a write failed or when an instance stopped answering
	// (then `failed` is set).
	int run_plugins();
	int run_realtime_plugins(const char *title);
	int stop_plugins();
	int stop_realtime_plugins();

	// The instances' tracks, in track order.
	int total_tracks() const { return static_cast<int>(tracks.size()); }
	Track *track_number(int i) const { return tracks[i]; }

	// Told the units written so far after each write; true cancels, as a
	// progress window's Cancel does.
	std::function<bool(long)> progress;
	// Set when an instance failed (died, stopped answering or did not start).
	int failed = 0;
	// The units written to the file by the run.
	long written = 0;

	MainWindow *mwindow;
	File *file = nullptr;
	int realtime = 0;
	long buffer_size = 0;
	long start = 0, end = 0;
	int multichannel = 0;

protected:
	virtual long get_bufsize() = 0;
	// A new shared buffer for one track's realtime fragment.
	virtual PluginBuffer *get_buffer() = 0;
	virtual int write_derived(long units) = 0;
	// The output buffers of instance `server` take the next track slots.
	virtual void take_buffers(PluginServer *server, int first_slot) = 0;
	virtual int start_writer(int ring) = 0;
	virtual int stop_writer() = 0;
	virtual int render_track(int i, long length, long position) = 0;
	// The number of the written units that the instance reported.
	virtual long written_units(PluginServer *server) = 0;

	// The playing tracks of the data type, in track order.
	void find_tracks(int data_type);
	void host_settings(PluginServer *server);
	void close_all();
	int ring_buffers() const;

	std::vector<Track *> tracks;
	// Realtime mode: one buffer per track, input and output at once.
	std::vector<std::unique_ptr<PluginBuffer>> realtime_buffers;
	// The buffer each track slot's output is in.
	std::vector<PluginBuffer *> slot_buffers;
	int processors = 1;
};

class APluginArray : public PluginArray
{
public:
	explicit APluginArray(MainWindow *mwindow);

protected:
	long get_bufsize() override;
	PluginBuffer *get_buffer() override;
	int write_derived(long units) override;
	void take_buffers(PluginServer *server, int first_slot) override;
	int start_writer(int ring) override;
	int stop_writer() override;
	int render_track(int i, long length, long position) override;
	long written_units(PluginServer *server) override { return server->get_written_samples(); }
	int render_samples(int index, Track *track, PluginBuffer *buffer, int64_t offset,
					   int64_t length, int64_t position) override;
	int render_frame(int, Track *, VFrame *, PluginBuffer *, int64_t, int64_t) override
	{
		return 1;
	}
};

class VPluginArray : public PluginArray
{
public:
	explicit VPluginArray(MainWindow *mwindow);
	~VPluginArray() override;

protected:
	long get_bufsize() override { return 1; }
	PluginBuffer *get_buffer() override;
	int write_derived(long units) override;
	void take_buffers(PluginServer *server, int first_slot) override;
	int start_writer(int ring) override;
	int stop_writer() override;
	int render_track(int i, long length, long position) override;
	long written_units(PluginServer *server) override { return server->get_written_frames(); }
	int render_samples(int, Track *, PluginBuffer *, int64_t, int64_t, int64_t) override
	{
		return 1;
	}
	int render_frame(int index, Track *track, VFrame *frame, PluginBuffer *buffer,
					 int64_t byte_offset, int64_t position) override;

private:
	// One frame wrapper over each slot's buffer.
	std::vector<std::unique_ptr<VFrame>> frames;
	void wrap_slots();
};

#endif
