#ifndef OSTREL_PLUGINCLIENT_H
#define OSTREL_PLUGINCLIENT_H

#include <cstdint>
#include <mutex>

#include "core/arraylist.h"
#include "plugins/client/pluginclientauto.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/plugin_protocol.h"

class Sema;

// The plug-in side of the plugin protocol.  A plug-in program's main object
// derives from it (mostly through PluginAClient or PluginVClient); main makes
// the object with argc and argv, calls plugin_run and deletes the object,
// which ends the process with status 0.
//
// Everything the host says is checked before it is used: ring slots, offsets
// and sizes against the attached rings, segment sizes against the system's
// word for them.  A fragment that does not fit is answered without being
// processed, with a message.
class PluginClient
{
public:
	PluginClient(int argc, char *argv[]);
	// Ends the process (plugin_exit).
	virtual ~PluginClient();

	PluginClient(const PluginClient &) = delete;
	PluginClient &operator=(const PluginClient &) = delete;

	virtual const char *plugin_title();
	virtual int is_realtime();
	virtual int is_multichannel();
	virtual int is_fileio();
	virtual int is_audio();
	virtual int is_video();
	virtual int get_samplerate();
	virtual float get_framerate();
	virtual int start_plugin();
	virtual int stop_plugin();
	virtual int process_plugin();
	virtual int get_parameters();
	virtual int64_t get_in_buffers(int64_t size);
	virtual int64_t get_out_buffers(int64_t size);
	virtual int set_string();
	virtual int show_gui();
	virtual int hide_gui();
	virtual int show_window();
	virtual int hide_window();
	virtual int start_realtime();
	virtual int stop_realtime();
	// Writes the settings text (at most 4095 characters) into text.
	virtual int save_data(char *text);
	virtual int read_data(char *text);
	virtual int process_realtime(int64_t size);
	virtual int init_realtime_parameters();
	virtual int get_audio_parameters();
	virtual int get_video_parameters();
	virtual int check_header(char *path);
	virtual int open_file(char *path, int rd, int wr);
	virtual int close_file();
	virtual int load_defaults();
	virtual int save_defaults();
	virtual int plugin_command_derived(int code);
	virtual int wrap_realtime_buffers();
	virtual int unwrap_realtime_buffers();
	// Bytes of one unit of the realtime rings (a sample, a frame).
	virtual int64_t realtime_unit_bytes();

	// 0 when the command queue was attached; 1 when the command line named
	// no queues (the banner was printed), named no queue ids (reported; the
	// process will end with status 1) or a queue that is not there.
	int plugin_init(int argc, char *argv[]);
	int plugin_run();
	// Closes the window, lets go of every shared object and ends the
	// process: status 0, or 1 when plugin_init refused the queue ids.
	[[noreturn]] void plugin_exit();

	// Requests to the host.
	int read_samples(int64_t start, int64_t length);
	int write_samples(int64_t count);
	int read_frames(int64_t start, int64_t length);
	int write_frames(int64_t count);
	int send_cancel();
	int send_completed();
	int get_aspect(float *w, float *h);
	int get_use_interpolation();
	int get_use_alpha();
	int get_use_float();
	int get_track_size(int *w, int *h);
	int get_gui_status();
	int get_cpus();
	float get_project_framerate();
	int get_project_samplerate();

	// GUI queue senders, for the settings window's thread.
	int send_configure_change();
	int send_hide_gui();

	const char *get_defaultdir();
	float get_automation_value(int64_t x);
	int automation_used();
	int buffers_identical(int channel);
	int get_gui_open() const { return gui_open; }

	// Buffers of a non-realtime run, one per track.
	ArrayList<PluginBuffer *> data_in;
	ArrayList<PluginBuffer *> data_out;
	// Per channel: the ring's buffers (null where one could not be
	// attached), ring length, the armed offsets and slots, units per buffer.
	ArrayList<PluginBuffer **> ring_in;
	ArrayList<PluginBuffer **> ring_out;
	ArrayList<int> ring_in_length;
	ArrayList<int> ring_out_length;
	ArrayList<int64_t> offset_in;
	ArrayList<int64_t> offset_out;
	ArrayList<int64_t> slot_in;
	ArrayList<int64_t> slot_out;
	ArrayList<int64_t> ring_in_size;
	ArrayList<int64_t> ring_out_size;
	ArrayList<PluginClientAuto> automation;

	Messages *messages = nullptr;
	Messages *gui_messages = nullptr;
	Sema *semaphore = nullptr;
	char gui_string[plugin_protocol::TITLE_MAX + 1];
	int gui_status = 0;
	int gui_open = 0;
	int show_initially = 0;
	int64_t start = 0;
	int64_t end = 0;
	int interactive = 0;
	int success = 0;
	int total_out_buffers = 0;
	int total_in_buffers = 0;
	int file_read = 0;
	int file_write = 0;
	int64_t out_buffer_size = 0;
	int64_t in_buffer_size = 0;
	int64_t realtime_length = 0;
	int64_t realtime_position = 0;
	int smp = 1;

private:
	int handle_init_realtime();
	int handle_negotiate_buffers();
	int handle_process_realtime();
	int handle_start_plugin();
	int handle_hide_gui();
	int attach_realtime_buffers(const plugin_protocol::BufferLayout &layout);
	int detach_realtime_buffers();
	void delete_data_buffers();
	int fragment_fits(int64_t size);
	int request(int code, int64_t *answer);
	// READ_SAMPLES or READ_FRAMES of a range, WRITE_SAMPLES or WRITE_FRAMES
	// of a count; 0 when the host answered 0.
	int request_units(int code, int64_t start, int64_t length);
	int report_units(int code, int64_t count);

	// Guards the GUI queue, which the window thread and the command loop
	// both use.
	std::mutex gui_lock;
	// show_gui ran and hide_gui has not yet.
	int window_shown = 0;
	int exit_status = 0;
};

#endif
