#ifndef OSTREL_VIRTUALCONSOLE_H
#define OSTREL_VIRTUALCONSOLE_H

#include "core/arraylist.h"
#include "render/virtualanode.h"
#include "render/virtualvnode.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class AttachmentPoint;
class MainWindow;
class PlayableTracks;
class PluginBuffer;
class Track;
class Transition;
class VFrame;

// What the audio and video consoles of a pass share: one top-level node per
// playable track of the data type, expanded, with the slots' and the
// transitions' effects started, sorted into one render list; and the
// rebuild where the playable tracks or the transition under a track change.
// A rebuild builds the new console while the old one stands, so that the
// effect programs that both use run on.
class ConsoleRun
{
public:
	virtual ~ConsoleRun();
	ConsoleRun(const ConsoleRun &) = delete;
	ConsoleRun &operator=(const ConsoleRun &) = delete;

	// Audio positions are where the pass stands: in reverse the upper end of
	// what it reads next, whose sample position - 1 plays first.  Video
	// positions are the frames shown.
	// Builds the console for the pass position and direction; 1 when the
	// render order could not be settled within 50 passes (it is then used as
	// reached).
	int build(long position, int reverse = 0);
	int rebuild(long position);
	// Whether the console must be rebuilt at position, and the units from
	// position on in the pass's direction, at most length, before it may
	// have to be: the next edit or transition boundary, or play keyframe.
	int test_virtualnodes(long position, long &length);
	// The first effect of the console whose program stopped during the
	// pass; null while every one runs.
	AttachmentPoint *failed_effect() const;

	ArrayList<VirtualNode *> render_list;
	// The tracks the console was built for.
	std::unique_ptr<PlayableTracks> playable;
	// Rebuilds since the first build.
	int rebuilds = 0;
	// The effect programs run with realtime scheduling.
	int realtime = 0;

protected:
	ConsoleRun(MainWindow *mwindow, int data_type);
	// The nodes and buffers of a console, kept while the next one is built.
	struct Parts
	{
		virtual ~Parts() = default;
	};
	virtual std::unique_ptr<Parts> take_parts() = 0;
	virtual VirtualNode *add_track_node(Track *track, Patch *patch, Module *module) = 0;
	virtual void start_modules(int duplicate) = 0;
	virtual void stop_modules() = 0;
	// Called before the console goes.
	virtual void before_stop() {}
	void stop();
	long played_at(long position) const
	{
		return reverse && data_type == 0 ? std::max(position - 1, 0L) : position;
	}
	// Ages the cache's entries of the data type: once per buffer read.
	void age_cache();

	MainWindow *mwindow;
	const int data_type;
	int reverse = 0;

private:
	int make(long position, int duplicate);

	std::vector<VirtualNode *> top_nodes;
	// The transition each listed track had when the console was built.
	std::vector<Transition *> built_transitions;
	ArrayList<Transition *> transitions;
	bool started = false;
};

// The audio console of a pass, run directly over a buffer of each playable
// audio track.  render() fills the output channels for a range, fragment by
// fragment, forwards or backwards; a fragment ends where the console may
// change, and the console is rebuilt where it did.
class AudioConsoleRun : public ConsoleRun
{
public:
	// The tracks are read read_length samples at a time (at least a
	// fragment) and mixed fragment by fragment from what was read.
	AudioConsoleRun(MainWindow *mwindow, long fragment_size, int output_channels,
					long read_length = 0);
	~AudioConsoleRun() override;

	// Adds length samples into output[c][0 .. length) in play order: from
	// position on, or in reverse from position - 1 down.
	int render(float **output, long position, long length, const AudioMeterCursor *meter = nullptr,
			   int reverse = 0);

	std::vector<std::unique_ptr<VirtualANode>> nodes;

private:
	struct AudioParts;
	std::unique_ptr<Parts> take_parts() override;
	VirtualNode *add_track_node(Track *track, Patch *patch, Module *module) override;
	void start_modules(int duplicate) override;
	void stop_modules() override;
	void read_tracks(long position, long length, int reverse);

	long fragment_size;
	int output_channels;
	long read_length;
	std::vector<std::unique_ptr<PluginBuffer>> track_buffers;
	// The samples read ahead of each track, in project order, over
	// [read_start, read_end); made once, reused by every console.
	std::vector<std::unique_ptr<PluginBuffer>> read_ahead;
	long read_start = 0, read_end = 0;
};

// The video console of a pass, run directly, one frame a fragment: one
// top-level node per playable video track over a one-frame buffer that the
// track's edits are rendered into; render() composites the tracks in
// order into output frames of the project's output size.  Positions are
// project frames.
class VideoConsoleRun : public ConsoleRun
{
public:
	explicit VideoConsoleRun(MainWindow *mwindow);
	~VideoConsoleRun() override;

	// Clears each output frame and composites the frame of position + k (in
	// reverse position - k) into output[k].
	int render(VFrame **output, long position, long length, int reverse = 0);
	// The threads that read the tracks' frames side by side; with more
	// than 1 the next frame's are read while a frame composites.  1 reads
	// them in turn in the caller's thread.
	void set_processors(int count);

	std::vector<std::unique_ptr<VirtualVNode>> nodes;

private:
	struct VideoParts;
	std::unique_ptr<Parts> take_parts() override;
	VirtualNode *add_track_node(Track *track, Patch *patch, Module *module) override;
	void start_modules(int duplicate) override;
	void stop_modules() override;
	void before_stop() override { drop_reading_ahead(); }
	void read_tracks(long position);
	void start_reading_ahead(long position);
	// Waits for the frames read ahead; they stay for use at ahead_position.
	void finish_reading_ahead();
	// Ends a read ahead and drops its frames: the tracks change.
	void drop_reading_ahead();

	int processors = 1;
	std::vector<std::unique_ptr<PluginBuffer>> track_buffers;
	std::vector<std::unique_ptr<VFrame>> track_frames;
	// The tracks' frames of ahead_position, read by readers while the
	// caller composites the frame before it; -1 when none are read.
	std::vector<std::unique_ptr<PluginBuffer>> ahead_buffers;
	std::vector<std::unique_ptr<VFrame>> ahead_frames;
	std::vector<std::thread> readers;
	std::atomic<size_t> ahead_next{ 0 };
	long ahead_position = -1;
};

#endif
