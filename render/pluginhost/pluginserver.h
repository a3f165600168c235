#ifndef OSTREL_PLUGINSERVER_H
#define OSTREL_PLUGINSERVER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/arraylist.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/plugin_protocol.h"

class PluginForkThread;
class PluginGUIServer;
class Sema;
class Track;
class VFrame;

// The project settings and preferences with which the host answers a
// plug-in's questions.  The editor fills it; the host needs nothing else of
// the editor.
struct PluginHostSettings
{
	int sample_rate = 48000;
	float frame_rate = 30;
	int track_w = 720;
	int track_h = 480;
	float aspect_w = 4;
	float aspect_h = 3;
	int use_float = 0;
	int use_alpha = 1;
	int use_interpolation = 0;
	// Processors less one.
	int smp = 0;
};

// Renders the tracks of a non-realtime run into the shared input buffers.
// index is the track's place in the server's track list.
class PluginTrackSource
{
public:
	virtual ~PluginTrackSource() = default;
	// length samples from project position into buffer from offset; 0 done.
	virtual int render_samples(int index, Track *track, PluginBuffer *buffer, int64_t offset,
							   int64_t length, int64_t position) = 0;
	// The frame at position into frame, which wraps buffer at byte_offset.
	virtual int render_frame(int index, Track *track, VFrame *frame, PluginBuffer *buffer,
							 int64_t byte_offset, int64_t position) = 0;
};

// The side that shows an instance's settings window (an effect slot or the
// effects menu's prompt).  Both calls come from the GUI thread.
class PluginGUIOwner
{
public:
	virtual ~PluginGUIOwner() = default;
	// New settings text from the window.
	virtual void gui_configuration_change(const char *text) = 0;
	// The user closed the window while the instance ran.
	virtual void gui_closed() = 0;
};

// One keyframe of an effect slot's automation.
struct PluginAutoKey
{
	int64_t position;
	float value;
};

// The keyframes of one automation list in position order, and its value
// where it has none.
struct PluginAutomation
{
	std::vector<PluginAutoKey> keys;
	float default_value = 0;
};

// The automation points of one fragment of size units from position
// (backwards from it when reverse), without the end point.
std::vector<plugin_protocol::AutomationPoint>
automation_points(const PluginAutomation &autos, int64_t position, int64_t size, int reverse);

// The editor's proxy for one plug-in program.  The server found at start-up
// keeps the program's title and flags; each use works on a copy that starts
// its own child process.
//
// A conversation that fails (the child ended, did not answer in time, or
// answered what the protocol does not allow) is reported, the child is
// killed and the instance closed; the operation returns nonzero and the
// server is idle again.
class PluginServer
{
public:
	explicit PluginServer(const char *path);
	PluginServer(PluginServer &that);
	virtual ~PluginServer();

	PluginServer &operator=(const PluginServer &) = delete;

	// Adds every entry ending ".plugin" of dir, in name order, whose query
	// answers, to list.  0 when the directory could be listed.
	static int scan_directory(const char *dir, ArrayList<PluginServer *> *list);

	int set_path(const char *path);
	// The values that answer the plug-in's questions from now on.
	int set_settings(const PluginHostSettings &settings);
	const PluginHostSettings &get_settings() const { return settings; }
	int set_track_source(PluginTrackSource *source);

	// Starts the program once and asks its flags and title.  0 when all six
	// answers came.
	int query_plugin();
	// Starts the program without a window.  0 when started or already
	// running.
	int open_plugin();
	// Starts it with its settings window.
	int open_plugin(PluginGUIOwner *owner, const char *title);
	// Tells the program to exit, waits for it (killing it when it does not
	// end in time) and frees everything of the run.
	int close_plugin();
	int is_running() const { return plugin_open; }
	pid_t get_pid() const;
	int get_command_queue_id() const { return messages ? messages->get_id() : -1; }
	int get_gui_queue_id() const;
	int get_semaphore_id() const;

	int load_defaults();
	int save_defaults();
	// The settings text; empty when not running.  A copy of the calling
	// thread's, valid until its next save_data.
	char *save_data();
	int get_configuration_change(const char *text);
	int set_string(const char *title);
	int send_gui_status(int shown);
	// LOAD_DATA, then the text placed in get_message_buffer().
	int notify_load_data();
	int load_data();
	char *get_message_buffer();
	void dump();

	// Requests of the plug-in.
	// One request served: 0 answered, 1 COMPLETED, 2 a write request, 3
	// CANCEL; -1 when the conversation failed.
	int handle_plugin_command();
	int plugin_server_loop();

	// Capability questions.
	int get_realtime();
	int get_audio();
	int get_video();
	int get_fileio();
	int get_multichannel();
	// The running program's title into out, of size bytes: 0; 1 when it was
	// cut to fit (reported); -1 when the conversation failed.  Not running:
	// 0, out untouched.
	int get_title(char *out, size_t size);
	int get_samplerate();
	float get_framerate();

	// Non-realtime run.
	int set_track(Track *track);
	int negotiate_buffers(int64_t size);
	int set_interactive();
	int set_range(int64_t start, int64_t end);
	int get_parameters();
	int start_plugin();
	int64_t get_written_samples() const { return written_samples; }
	int64_t get_written_frames() const { return written_frames; }
	int send_write_result(int result);
	int send_cancel();

	// Realtime processing.
	int attach_input_buffer(PluginBuffer **ring, int64_t ring_length, int64_t ring_buffer_size,
							int64_t buffer_size);
	int attach_output_buffer(PluginBuffer **ring, int64_t ring_length, int64_t ring_buffer_size,
							 int64_t buffer_size);
	int detach_buffers();
	int init_realtime(int realtime_sched);
	int arm_buffer(int channel, int64_t input_offset, int64_t output_offset, int input_slot,
				   int output_slot);
	// The automation of the next fragment (null: none); copied.
	int set_automation(const PluginAutomation *autos, int reverse);
	// One fragment: 0 when the plug-in completed it.  A fragment armed
	// outside its rings is refused (1) without being sent.
	int process_realtime(int64_t length, int64_t position, int64_t size);
	// The two halves, so that one thread can start a fragment on several
	// instances and then collect them.  The instance is held from start to
	// end: the same thread calls nothing else on it in between.
	int process_realtime_start(int64_t length, int64_t position, int64_t size);
	int process_realtime_end();
	int restart_realtime();
	int realtime_stop();

	// Bounds on waits, in milliseconds: the start-up query, every other
	// reply outside dialogs and non-realtime runs, and the exit.
	static int64_t query_timeout;
	static int64_t reply_timeout;
	static int64_t exit_timeout;

	// Called by the GUI thread.
	void gui_configuration_change(const char *text);
	void gui_window_closed();
	void wait_for_child();

	// Answers of the start-up query.
	int realtime = 0;
	int multichannel = 0;
	int fileio = 0;
	int audio = 0;
	int video = 0;
	char *title = nullptr;
	char *path = nullptr;

	// Buffers of a non-realtime run, one per track, owned by the server.
	ArrayList<PluginBuffer *> data_in;
	ArrayList<PluginBuffer *> data_out;
	int64_t in_buffer_size = 0;
	int64_t out_buffer_size = 0;
	int total_in_buffers = 0;
	int total_out_buffers = 0;

protected:
	struct Ring
	{
		PluginBuffer **buffers;
		int64_t length;
		int64_t units;
		int64_t offset = 0;
		int64_t slot = 0;
	};

	int open_locked();
	void shutdown_locked(int kill_now);
	void reap_threads();
	int fail(const char *operation, const char *reason = nullptr);
	int serve_command();
	int send_code(int code);
	int ask(int code, int64_t *answer);
	// A capability question of the running program: its answer, 0 when not
	// running or when the conversation failed.
	int ask_flag(int code, const char *operation);
	// A code without arguments or answer to the running program; 0 when sent
	// or not running.
	int tell(int code, const char *operation);
	int send_buffer_info();
	int send_automation(int64_t size);
	// READ_SAMPLES and READ_FRAMES: the range is checked against the input
	// buffers, fill(track index, buffer, length, start) renders into each,
	// and the answer (0, or 1 refused) goes back.  -1 when the conversation
	// failed.
	int serve_read(const char *operation, const char *units,
				   const std::function<void(int, PluginBuffer *, int64_t, int64_t)> &fill);
	int read_samples();
	int read_frames();
	Track *track_of(int index) const;
	int attach_ring(std::vector<Ring> &rings, PluginBuffer **ring, int64_t ring_length,
					int64_t ring_buffer_size);
	int64_t unit_bytes() const;

	PluginHostSettings settings;
	PluginTrackSource *track_source = nullptr;
	std::vector<Track *> tracks;

	std::vector<Ring> rings_in;
	std::vector<Ring> rings_out;
	int attached = 0;
	std::unique_ptr<PluginAutomation> automation;
	int automation_reverse = 0;

	// Held around every exchange on the command queue and around changes of
	// the running state, so that two threads never talk over each other or
	// close the instance twice.
	std::mutex command_lock;
	// Serialises the joining and deleting of the run's threads.
	std::mutex reap_lock;
	// process_realtime_start took the locks that process_realtime_end frees.
	int fragment_open = 0;
	int64_t fragment_position = 0;

	Messages *messages = nullptr;
	MessageWatch command_watch;
	Sema *semaphore = nullptr;
	PluginGUIServer *gui_server = nullptr;
	// Read by the GUI thread too.
	std::atomic<PluginForkThread *> fork_thread{ nullptr };
	std::atomic<int> plugin_open{ 0 };
	int64_t written_samples = 0;
	int64_t written_frames = 0;
	char *args[4] = { nullptr, nullptr, nullptr, nullptr };
	PluginGUIOwner *gui_owner = nullptr;
	int show_gui = 0;
};

#endif
