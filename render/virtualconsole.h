#ifndef OSTREL_VIRTUALCONSOLE_H
#define OSTREL_VIRTUALCONSOLE_H

#include "core/arraylist.h"
#include "render/virtualanode.h"

#include <algorithm>
#include <memory>
#include <vector>

class AttachmentPoint;
class MainWindow;
class PlayableTracks;
class PluginBuffer;
class Track;
class Transition;
class VFrame;

// What the audio console of a pass is built on: one top-level node per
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

#endif
