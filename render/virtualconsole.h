#ifndef OSTREL_VIRTUALCONSOLE_H
#define OSTREL_VIRTUALCONSOLE_H

#include "core/arraylist.h"
#include "render/virtualanode.h"
#include "render/virtualvnode.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class MainWindow;
class PlayableTracks;
class PluginBuffer;
class Transition;
class VFrame;

// The audio console of a pass, run directly: one top-level node per
// playable audio track over a one-fragment buffer of that track, expanded,
// with the slots' effects started, sorted into one render list.  render()
// then fills the output channels for a range, fragment by fragment; a
// fragment ends where the playable tracks may change (an edit boundary, a
// play keyframe), and the console is rebuilt where they did.
class AudioConsoleRun
{
public:
	AudioConsoleRun(MainWindow *mwindow, long fragment_size, int output_channels);
	// Ends the slots' effects before the nodes go.
	~AudioConsoleRun();

	AudioConsoleRun(const AudioConsoleRun &) = delete;
	AudioConsoleRun &operator=(const AudioConsoleRun &) = delete;

	// Builds the console for the pass position; 1 when the render order
	// could not be settled within 50 passes (it is then used as reached).
	int build(long position);
	// Builds the console anew at position while the old one still stands,
	// so that the effect programs of the slots that both use run on.
	int rebuild(long position);
	// Adds length samples from position on into output[c][0 .. length).
	int render(float **output, long position, long length, const AudioMeterCursor *meter = nullptr);

	ArrayList<VirtualNode *> render_list;
	std::vector<std::unique_ptr<VirtualANode>> nodes;
	// The tracks the console was built for.
	std::unique_ptr<PlayableTracks> playable;
	// Rebuilds since the first build.
	int rebuilds = 0;

private:
	void stop();
	int make(long position, int duplicate);

	MainWindow *mwindow;
	long fragment_size;
	int output_channels;
	std::vector<std::unique_ptr<PluginBuffer>> track_buffers;
	ArrayList<Transition *> transitions;
	bool started = false;
};

// The video console of a pass, run directly, one frame a fragment: one
// top-level node per playable video track over a one-frame buffer that the
// track's edits are rendered into; render() composites the tracks in
// order into output frames of the project's output size, rebuilding the
// console at a frame where the playable tracks changed.  Positions are
// project frames.
class VideoConsoleRun
{
public:
	explicit VideoConsoleRun(MainWindow *mwindow);
	~VideoConsoleRun();

	VideoConsoleRun(const VideoConsoleRun &) = delete;
	VideoConsoleRun &operator=(const VideoConsoleRun &) = delete;

	int build(long position);
	int rebuild(long position);
	// Clears each output frame and composites frame position + k into it.
	int render(VFrame **output, long position, long length);
	// The threads that read the tracks' frames side by side; with more
	// than 1 the next frame's are read while a frame composites.  1 reads
	// them in turn in the caller's thread.
	void set_processors(int count);

	ArrayList<VirtualNode *> render_list;
	std::vector<std::unique_ptr<VirtualVNode>> nodes;
	std::unique_ptr<PlayableTracks> playable;
	int rebuilds = 0;

private:
	void stop();
	int make(long position, int duplicate);
	void read_tracks(long position);
	void start_reading_ahead(long position);
	// Waits for the frames read ahead; they stay for use at ahead_position.
	void finish_reading_ahead();
	// Ends a read ahead and drops its frames: the tracks change.
	void drop_reading_ahead();

	MainWindow *mwindow;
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
	ArrayList<Transition *> transitions;
	bool started = false;
};

#endif
