/*
 * Runs one plug-in program as a child process and holds the conversation with it. Opening makes
 * the command queue, passes its id on the child's command line and forks; after that a request
 * takes command_lock, tests plugin_open, sends a code with its arguments and reads the answer, if
 * there is one. A broken conversation goes to fail, which reports it and has shutdown_locked kill
 * the child and clear the run's state. serve_command works the other way round and answers what
 * the plug-in asks. Media pass through shared buffers, made by negotiate_buffers or attached as
 * rings for process_realtime. Threads are joined in reap_threads, outside command_lock.
 */
#include "render/pluginhost/pluginserver.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <dirent.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "gxkit/sema.h"
#include "gxkit/vframe.h"
#include "render/pluginhost/pluginforkthread.h"
#include "render/pluginhost/pluginguiserver.h"

using namespace plugin_protocol;

// exit_timeout goes both to the queue's set_timeout and to wait_completion, which counts
// milliseconds, so 5000 is five seconds in either place.
int64_t PluginServer::query_timeout = 5000;
int64_t PluginServer::reply_timeout = 10000;
int64_t PluginServer::exit_timeout = 5000;

// Buffers a plug-in may ask for in a non-realtime run.
static constexpr int64_t MAX_BUFFER_BYTES = (int64_t)1 << 30;

static char *copy_text(const char *text) { return text ? strdup(text) : nullptr; }

PluginServer::PluginServer(const char *path) { set_path(path); }

// Copies the description only: the texts are duplicated, as each server frees its own. Queue,
// child, tracks, rings and buffers are not taken over, so the copy has to be opened by itself.
PluginServer::PluginServer(PluginServer &that)
	: realtime(that.realtime),
	  multichannel(that.multichannel),
	  fileio(that.fileio),
	  audio(that.audio),
	  video(that.video),
	  title(copy_text(that.title)),
	  path(copy_text(that.path)),
	  settings(that.settings),
	  track_source(that.track_source)
{
}

PluginServer::~PluginServer()
{
	close_plugin();
	// close_plugin returns early when the instance is not open, yet a run that ended through fail
	// has left its threads behind.
	reap_threads();
	free(path);
	free(title);
}

// Returns 1 only when the directory can't be opened. The servers appended to list belong to the
// caller.
int PluginServer::scan_directory(const char *dir, ArrayList<PluginServer *> *list)
{
	DIR *directory = opendir(dir);
	if(!directory) return 1;
	std::vector<std::string> names;
	while(struct dirent *entry = readdir(directory))
	{
		std::string name = entry->d_name;
		const std::string suffix = ".plugin";
		// The name must be longer than the suffix: "a.plugin" passes, a bare ".plugin" does not.
		if(name.size() > suffix.size() &&
		   name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
			names.push_back(name);
	}
	closedir(directory);
	// readdir gives no fixed order; sorting makes the list the same from scan to scan.
	std::sort(names.begin(), names.end());
	for(const std::string &name : names)
	{
		std::string full = std::string(dir) + "/" + name;
		struct stat info;
		if(stat(full.c_str(), &info) || S_ISDIR(info.st_mode)) continue;
		PluginServer *server = new PluginServer(full.c_str());
		// Each candidate is really started and questioned, so a program that can't run or doesn't
		// answer is dropped here.
		if(server->query_plugin() == 0)
			list->append(server);
		else
			delete server;
	}
	return 0;
}

int PluginServer::set_path(const char *path)
{
	free(this->path);
	this->path = copy_text(path);
	return 0;
}

int PluginServer::set_settings(const PluginHostSettings &settings)
{
	this->settings = settings;
	return 0;
}

int PluginServer::set_track_source(PluginTrackSource *source)
{
	track_source = source;
	return 0;
}

pid_t PluginServer::get_pid() const { return fork_thread ? fork_thread.load()->get_pid() : 0; }

int PluginServer::get_gui_queue_id() const { return gui_server ? gui_server->get_queue_id() : -1; }

int PluginServer::get_semaphore_id() const { return semaphore ? semaphore->get_id() : -1; }

// Start and stop

void PluginServer::reap_threads()
{
	// The GUI thread closing its own instance leaves itself for later.
	if(gui_server && gui_server->is_self()) return;
	// Must not be entered with command_lock held: the GUI thread takes that lock in
	// gui_window_closed, and the join would then never return. reap_lock makes a second caller
	// wait and find the pointers already null.
	std::lock_guard<std::mutex> lock(reap_lock);
	if(gui_server)
	{
		gui_server->join();
		delete gui_server;
		gui_server = nullptr;
	}
	delete fork_thread.exchange(nullptr);
}

int PluginServer::open_plugin()
{
	// Threads of an earlier run are collected first, because open_locked overwrites fork_thread.
	reap_threads();
	std::lock_guard<std::mutex> lock(command_lock);
	if(plugin_open) return 0;
	return open_locked();
}

int PluginServer::open_plugin(PluginGUIOwner *owner, const char *title)
{
	reap_threads();
	std::lock_guard<std::mutex> lock(command_lock);
	if(plugin_open) return 0;
	gui_owner = owner;
	show_gui = 1;
	// Made before the child, whose command line carries the id of this queue.
	gui_server = new PluginGUIServer(this);
	if(gui_server->start_gui_server(title))
	{
		delete gui_server;
		gui_server = nullptr;
		show_gui = 0;
		return 1;
	}
	if(open_locked())
	{
		// No child ever ran: end the GUI thread's wait directly.
		gui_server->watch.peer_ended = 1;
		gui_server->messages->write_message_flagged(MessageWatch::WAKE_TYPE, 0);
		// gui_server is left for the next reap_threads, as its thread may still be finishing.
		show_gui = 0;
		return 1;
	}
	return 0;
}

int PluginServer::open_locked()
{
	if(!path)
	{
		fprintf(stderr, "PluginServer::open_plugin: no program\n");
		return 1;
	}
	messages = new Messages(HOST_READS, HOST_WRITES, -1);
	if(!messages->is_valid())
	{
		fprintf(stderr, "PluginServer::open_plugin: %s: no command queue\n", path);
		delete messages;
		messages = nullptr;
		return 1;
	}
	// Cleared before the watch is attached; the end of the previous child would otherwise count
	// against the new queue.
	command_watch.peer_ended = 0;
	command_watch.deadline = 0;
	messages->set_watch(&command_watch);
	messages->set_timeout(reply_timeout);

	char text[32];
	// The child gets its path, the command queue id and the GUI queue id or NO_GUI_QUEUE. The
	// texts are kept in the member array because the fork thread works with pointers to them;
	// shutdown_locked frees them.
	args[0] = strdup(path);
	snprintf(text, sizeof(text), "%d", messages->get_id());
	args[1] = strdup(text);
	if(show_gui && gui_server)
		snprintf(text, sizeof(text), "%d", gui_server->get_queue_id());
	else
		snprintf(text, sizeof(text), "%s", NO_GUI_QUEUE);
	args[2] = strdup(text);
	args[3] = nullptr;

	PluginForkThread *thread = new PluginForkThread;
	fork_thread = thread;
	pid_t pid = thread->fork_plugin(args[0], args, &command_watch, messages->get_id(),
									gui_server ? &gui_server->watch : nullptr,
									gui_server ? gui_server->get_queue_id() : -1);
	plugin_open = 1;
	if(pid < 0)
	{
		fprintf(stderr, "PluginServer::open_plugin: %s: could not start\n", path);
		// Takes back the queue and the argument texts. The wait inside returns at once, since no
		// child ran.
		shutdown_locked(1);
		return 1;
	}
	return 0;
}

int PluginServer::close_plugin()
{
	{
		// The inner scope drops this lock before reap_threads joins anything.
		std::lock_guard<std::mutex> lock(command_lock);
		if(!plugin_open) return 0;
		shutdown_locked(0);
	}
	reap_threads();
	return 0;
}

// Expects command_lock to be held. With kill_now 0 the child is asked to leave and has
// exit_timeout to do so; with 1 it is killed straight away. Either way the state of the run is
// cleared, so that the server can be opened again. Only the threads remain, for reap_threads.
void PluginServer::shutdown_locked(int kill_now)
{
	plugin_open = 0;
	if(fork_thread)
	{
		// A child already known to have ended is not written to.
		if(!kill_now && messages && !command_watch.peer_ended)
		{
			messages->set_timeout(exit_timeout);
			messages->write_message(EXIT_PLUGIN);
		}
		// wait_completion returns 1 on time-out, so this branch is also taken when the polite
		// request brought no exit in time.
		if(kill_now || fork_thread.load()->wait_completion(exit_timeout))
		{
			if(!kill_now)
				fprintf(stderr, "PluginServer::close_plugin: %s did not exit; killed\n", path);
			fork_thread.load()->kill_child();
			// Waits without limit, so that the child is gone before its queue, semaphore and
			// buffers are deleted.
			fork_thread.load()->wait_completion(-1);
		}
	}
	delete messages;
	messages = nullptr;
	delete semaphore;
	semaphore = nullptr;
	// Attached rings are the caller's property and are only forgotten further down; buffers from
	// negotiate_buffers are owned here.
	if(!attached)
	{
		for(int i = 0; i < data_in.total; i++) delete data_in.values[i];
		for(int i = 0; i < data_out.total; i++) delete data_out.values[i];
	}
	data_in.remove_all();
	data_out.remove_all();
	rings_in.clear();
	rings_out.clear();
	automation.reset();
	for(char *&arg : args)
	{
		free(arg);
		arg = nullptr;
	}
	in_buffer_size = out_buffer_size = 0;
	total_in_buffers = total_out_buffers = 0;
	written_samples = written_frames = 0;
	attached = 0;
	show_gui = 0;
}

void PluginServer::wait_for_child()
{
	// Takes no lock, because shutdown_locked may be waiting for the same child with command_lock
	// held. The pointer stays good: reap_threads joins the GUI thread, which calls this, before it
	// deletes the fork thread.
	if(PluginForkThread *thread = fork_thread) thread->wait_completion(-1);
}

// Expects command_lock to be held and returns 1, so that callers can write "return fail(...)".
// Afterwards messages and semaphore are null and must not be used.
int PluginServer::fail(const char *operation, const char *reason)
{
	char text[256];
	// A queue that broke off is most often a child that just ended: give its
	// watcher a moment, so that the report says how it ended.
	if(fork_thread && !command_watch.peer_ended && !(messages && messages->peer_lost() == 2))
		fork_thread.load()->wait_completion(200);
	// The causes are tried in order: a time-out, then the way the child ended, then the caller's
	// reason. A reason given is thus not printed when the child turns out to be dead.
	if(messages && messages->peer_lost() == 2)
	{
		snprintf(text, sizeof(text), "no answer in time; stopped");
	}
	else if(command_watch.peer_ended && fork_thread && fork_thread.load()->has_ended())
	{
		// A child ended by signal 11 is reported as killed by signal 11, an exit(3) as status 3;
		// 127 is reported as a program that could not be run.
		int status = fork_thread.load()->get_status();
		if(WIFSIGNALED(status))
			snprintf(text, sizeof(text), "the program was killed by signal %d", WTERMSIG(status));
		else if(WIFEXITED(status) && WEXITSTATUS(status) == 127)
			snprintf(text, sizeof(text), "the program could not be run");
		else
			snprintf(text, sizeof(text), "the program exited with status %d", WEXITSTATUS(status));
	}
	else
	{
		snprintf(text, sizeof(text), "%s", reason ? reason : "the conversation broke off");
	}
	fprintf(stderr, "PluginServer::%s: %s: %s\n", operation, path ? path : "", text);
	shutdown_locked(1);
	return 1;
}

int PluginServer::send_code(int code) { return messages->write_message(code); }

// Failure is returned unreported, so that the caller can pass its own operation name to fail.
int PluginServer::ask(int code, int64_t *answer)
{
	if(send_code(code)) return 1;
	return messages->read_number(answer);
}

int PluginServer::query_plugin()
{
	if(open_plugin()) return 1;
	// open_plugin has given the lock back, and another thread may have closed the instance
	// meanwhile; hence the second test of plugin_open.
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 1;
	messages->set_timeout(query_timeout);
	// Both arrays must keep the same order: index 2 asks GET_VIDEO and stores into video.
	static const int codes[] = { GET_REALTIME, GET_AUDIO, GET_VIDEO, GET_FILEIO, GET_MULTICHANNEL };
	int *flags[] = { &realtime, &audio, &video, &fileio, &multichannel };
	// Collected apart, so that a query that breaks off leaves the earlier flags and title as they
	// were.
	int answers[5];
	for(int i = 0; i < 5; i++)
	{
		int64_t answer;
		if(ask(codes[i], &answer)) return fail("query_plugin");
		// Only an exact 1 is a yes; any other number is stored as 0.
		answers[i] = answer == 1;
	}
	if(send_code(GET_TITLE)) return fail("query_plugin");
	char *text = messages->read_message_raw();
	if(!text) return fail("query_plugin");
	for(int i = 0; i < 5; i++) *flags[i] = answers[i];
	free(title);
	// Duplicated before the shutdown below, which deletes the queue along with its message buffer.
	title = strdup(text);
	messages->set_timeout(reply_timeout);
	shutdown_locked(0);
	return 0;
}

// Defaults and settings

int PluginServer::tell(int code, const char *operation)
{
	std::lock_guard<std::mutex> lock(command_lock);
	// A closed instance counts as success here and in the other requests that only send.
	if(!plugin_open) return 0;
	if(send_code(code)) return fail(operation);
	return 0;
}

int PluginServer::load_defaults() { return tell(LOAD_DEFAULTS, "load_defaults"); }

int PluginServer::save_defaults() { return tell(SAVE_DEFAULTS, "save_defaults"); }

char *PluginServer::save_data()
{
	// Callers always get a readable text: this one stands for a closed or failed instance.
	static char empty[1] = "";
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return empty;
	if(send_code(SAVE_DATA))
	{
		fail("save_data");
		return empty;
	}
	char *text = messages->read_message_raw();
	if(!text)
	{
		fail("save_data");
		return empty;
	}
	// The caller reads the text after the lock is gone, while the window's
	// thread may close the instance and reuse or free the message buffer: it
	// gets a copy of its own thread's instead.
	thread_local std::vector<char> copy;
	copy.assign(text, text + strlen(text) + 1);
	return copy.data();
}

int PluginServer::get_configuration_change(const char *text)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	// The semaphore's id is known to the plug-in from its buffer layout. Holding it sends the code
	// and its text as one unit.
	if(semaphore) semaphore->lock();
	int result = send_code(CONFIGURE_CHANGE) || messages->write_message(text);
	// Released before fail, whose shutdown deletes the semaphore.
	if(semaphore) semaphore->unlock();
	if(result) return fail("get_configuration_change");
	return 0;
}

int PluginServer::set_string(const char *title)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	char text[TITLE_MAX + 1];
	// The limit counts bytes, so multi-byte characters reach it sooner. title must not be null.
	if(strlen(title) > (size_t)TITLE_MAX)
		fprintf(stderr, "PluginServer::set_string: window title cut to %d characters\n", TITLE_MAX);
	snprintf(text, sizeof(text), "%s", title);
	if(send_code(SET_STRING) || messages->write_message(text)) return fail("set_string");
	return 0;
}

int PluginServer::send_gui_status(int shown)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	// Never between a processing request and its arguments.
	if(semaphore) semaphore->lock();
	int result = send_code(shown ? GUI_ON : GUI_OFF);
	if(semaphore) semaphore->unlock();
	if(result) return fail("send_gui_status");
	return 0;
}

int PluginServer::notify_load_data() { return tell(LOAD_DATA, "load_data"); }

int PluginServer::load_data()
{
	// Sends the raw message only; the LOAD_DATA code goes ahead of it through notify_load_data.
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(messages->write_message_raw()) return fail("load_data");
	return 0;
}

char *PluginServer::get_message_buffer()
{
	// The memory belongs to the queue and is gone once the instance closes.
	return messages ? messages->get_message_buffer() : nullptr;
}

void PluginServer::dump()
{
	printf("\t\t\tpluginserver %p\n", (void *)this);
	printf("\t\t\t\tpath %p title %p\n", (void *)path, (void *)title);
}

// The GUI thread

void PluginServer::gui_configuration_change(const char *text)
{
	// Called without command_lock, so the owner may send requests to this server from inside the
	// call.
	if(gui_owner) gui_owner->gui_configuration_change(text);
}

void PluginServer::gui_window_closed()
{
	int running;
	{
		std::lock_guard<std::mutex> lock(command_lock);
		running = plugin_open;
		// Cleared at once, so that a GET_GUI_STATUS answered from now on says GUI_OFF.
		show_gui = 0;
	}
	// When the host has closed the instance first, the owner is not told.
	if(!running) return;
	if(gui_owner) gui_owner->gui_closed();
	close_plugin();
}

// Requests of the plug-in

int PluginServer::serve_command()
{
	// Serves one request with command_lock held. The result is 0 when the request was answered or
	// passed over, 1 for COMPLETED, 2 for a write whose count was stored, 3 for CANCEL, and -1
	// after a failure, when the instance is already closed.
	int64_t code;
	if(messages->read_number(&code)) return fail("handle_plugin_command"), -1;
	int result = 0;
	switch(code)
	{
		case CANCEL: return 3;
		case COMPLETED: return 1;
		case GET_SAMPLERATE: result = messages->write_message(settings.sample_rate); break;
		case READ_SAMPLES: return read_samples();
		case READ_FRAMES: return read_frames();
		case WRITE_SAMPLES:
		case WRITE_FRAMES:
		{
			int64_t count;
			if(messages->read_number(&count)) return fail("handle_plugin_command"), -1;
			// The count is later used on the output buffers, so it is held to their size: 2000
			// units into buffers of 1024 are reported and stored as 1024, and -5 becomes 0.
			if(count < 0 || count > out_buffer_size)
			{
				fprintf(stderr,
						"PluginServer::handle_plugin_command: %s: a write of %ld units "
						"into buffers of %ld\n",
						path, (long)count, (long)out_buffer_size);
				count = std::clamp<int64_t>(count, 0, out_buffer_size);
			}
			if(code == WRITE_SAMPLES)
				written_samples = count;
			else
				written_frames = count;
			return 2;
		}
		case GET_FRAMERATE:
			// The rate travels as whole thousandths: 12.5 is sent as 12500, and get_framerate
			// divides an answer by 1000 in return.
			result = messages->write_message((int)(settings.frame_rate * 1000));
			break;
		case GET_TRACK_SIZE:
			result = messages->write_message((int64_t)settings.track_w, (int64_t)settings.track_h);
			break;
		case GET_BUFFER_INFO: result = send_buffer_info(); break;
		case GET_USE_FLOAT: result = messages->write_message(settings.use_float); break;
		case GET_USE_ALPHA: result = messages->write_message(settings.use_alpha); break;
		case GET_USE_INTERPOLATION:
			result = messages->write_message(settings.use_interpolation);
			break;
		case GET_GUI_STATUS: result = messages->write_message(show_gui ? GUI_ON : GUI_OFF); break;
		case GET_ASPECT:
			result =
				messages->write_message((int64_t)settings.aspect_w, (int64_t)settings.aspect_h);
			break;
		// A stored smp of 3 is answered as 4.
		case GET_CPUS: result = messages->write_message(settings.smp + 1); break;
		default: break;
	}
	if(result) return fail("handle_plugin_command"), -1;
	return 0;
}

int PluginServer::handle_plugin_command()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	// The plug-in works between its requests for as long as it needs.
	messages->set_timeout(0);
	int result = serve_command();
	// A failure inside serve_command has deleted the queue, hence the test.
	if(messages) messages->set_timeout(reply_timeout);
	return result;
}

int PluginServer::plugin_server_loop()
{
	int result;
	// plugin_open is tested as well because handle_plugin_command returns 0 for a closed instance,
	// which would keep this loop turning for ever.
	do {
		result = handle_plugin_command();
	} while(result == 0 && plugin_open);
	return result;
}

int PluginServer::serve_read(const char *operation, const char *units,
							 const std::function<void(int, PluginBuffer *, int64_t, int64_t)> &fill)
{
	int64_t length, start;
	if(messages->read_message(&length, &start)) return fail(operation), -1;
	int answer = 0;
	// 4096 units asked of buffers of 1024 are refused with a 1 and nothing is filled, but the
	// conversation goes on.
	if(length < 0 || length > in_buffer_size)
	{
		fprintf(stderr, "PluginServer::%s: %s: %ld %s asked of buffers of %ld\n", operation, path,
				(long)length, units, (long)in_buffer_size);
		answer = 1;
	}
	else
	{
		// Every input buffer is filled for the same stretch before the answer goes out, since the
		// answer is what tells the plug-in that the data is there.
		for(int i = 0; i < data_in.total; i++) fill(i, data_in.values[i], length, start);
	}
	if(messages->write_message(answer)) return fail(operation), -1;
	return 0;
}

Track *PluginServer::track_of(int index) const
{
	// Buffers without a track of their own get null.
	return index < (int)tracks.size() ? tracks[index] : nullptr;
}

int PluginServer::read_samples()
{
	return serve_read("read_samples", "samples",
					  [this](int i, PluginBuffer *buffer, int64_t length, int64_t start) {
						  if(track_source)
							  track_source->render_samples(i, track_of(i), buffer, 0, length,
														   start);
						  else
							  memset(buffer->get_data(), 0, length * sizeof(float));
					  });
}

int PluginServer::read_frames()
{
	int64_t frame_bytes = unit_bytes();
	return serve_read(
		"read_frames", "frames",
		[this, frame_bytes](int i, PluginBuffer *buffer, int64_t length, int64_t start) {
			for(int64_t j = 0; j < length; j++)
			{
				// Frames lie one behind the other: at 640x480 each takes 1228800 bytes, so frame 2
				// begins at byte 2457600 and shows source position start + 2.
				int64_t offset = j * frame_bytes;
				VFrame frame(buffer->get_data() + offset, settings.track_w, settings.track_h,
							 VFRAME_VPIXEL, -1);
				if(track_source)
					track_source->render_frame(i, track_of(i), &frame, buffer, offset, start + j);
				else
					memset(buffer->get_data() + offset, 0, frame_bytes);
			}
		});
}

// Capability questions

int PluginServer::ask_flag(int code, const char *operation)
{
	// A 0 may be the plug-in's own no, a closed instance or a failed request. The stored flags of
	// query_plugin are left alone.
	std::lock_guard<std::mutex> lock(command_lock);
	int64_t answer;
	if(!plugin_open) return 0;
	if(ask(code, &answer)) return fail(operation), 0;
	return (int)answer;
}

int PluginServer::get_realtime() { return ask_flag(GET_REALTIME, "get_realtime"); }

int PluginServer::get_audio() { return ask_flag(GET_AUDIO, "get_audio"); }

int PluginServer::get_video() { return ask_flag(GET_VIDEO, "get_video"); }

int PluginServer::get_fileio() { return ask_flag(GET_FILEIO, "get_fileio"); }

int PluginServer::get_multichannel() { return ask_flag(GET_MULTICHANNEL, "get_multichannel"); }

int PluginServer::get_title(char *out, size_t size)
{
	std::lock_guard<std::mutex> lock(command_lock);
	// out is not written to in this case.
	if(!plugin_open) return 0;
	int result = send_code(GET_TITLE) ? -1 : messages->read_message(out, size);
	if(result < 0) fail("get_title");
	return result;
}

int PluginServer::get_samplerate()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(!audio) return settings.sample_rate;
	int64_t answer;
	if(ask(GET_SAMPLERATE, &answer)) return fail("get_samplerate"), 0;
	// An answer of -1 leaves the choice to the host's settings.
	return answer == -1 ? settings.sample_rate : (int)answer;
}

float PluginServer::get_framerate()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0.0;
	if(!video) return settings.frame_rate;
	int64_t answer;
	if(ask(GET_FRAMERATE, &answer)) return fail("get_framerate"), 0.0;
	return answer >= 0 ? (float)answer / 1000 : settings.frame_rate;
}

// Non-realtime run

int64_t PluginServer::unit_bytes() const
{
	if(audio) return sizeof(float);
	// The cast comes first, so that the product is formed in 64 bits: 640 x 480 x 4 gives 1228800.
	return (int64_t)settings.track_w * settings.track_h * 4;
}

int PluginServer::set_track(Track *track)
{
	// The order of the calls is the buffer index later used by track_of. All tracks have to be set
	// before negotiate_buffers, which takes their number as its buffer count.
	tracks.push_back(track);
	return 0;
}

int PluginServer::negotiate_buffers(int64_t size)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	int64_t count = tracks.size();
	int64_t out_size, in_size;
	// The host proposes a size and the plug-in answers with the ones it wants, output first.
	if(send_code(NEGOTIATE_BUFFERS) || messages->write_message(count, size) ||
	   messages->read_message(&out_size, &in_size))
		return fail("negotiate_buffers");
	int64_t unit = unit_bytes();
	int64_t in_bytes = PluginBuffer::bytes_of(in_size, unit);
	int64_t out_bytes = PluginBuffer::bytes_of(out_size, unit);
	// The sizes come from the other process and are checked in bytes before anything is made. With
	// 4-byte samples the limit of 1 << 30 bytes allows 268435456 units for one buffer.
	if(in_bytes < 0 || out_bytes < 0 || in_bytes > MAX_BUFFER_BYTES || out_bytes > MAX_BUFFER_BYTES)
	{
		char reason[128];
		snprintf(reason, sizeof(reason), "buffers of %ld and %ld units asked", (long)in_size,
				 (long)out_size);
		return fail("negotiate_buffers", reason);
	}
	// A second negotiation in one open replaces the buffers of the first:
	// the peer lets its old segments go and attaches these, made at the new
	// size, so that no read fills a smaller buffer at the larger size.
	for(int i = 0; i < data_in.total; i++) delete data_in.values[i];
	for(int i = 0; i < data_out.total; i++) delete data_out.values[i];
	data_in.remove_all();
	data_out.remove_all();
	out_buffer_size = out_size;
	in_buffer_size = in_size;
	total_in_buffers = total_out_buffers = (int)count;
	// All input buffers are announced before the output buffers, one id and byte size each.
	for(int side = 0; side < 2; side++)
	{
		ArrayList<PluginBuffer *> &list = side ? data_out : data_in;
		int64_t units = side ? out_size : in_size;
		for(int64_t i = 0; i < count; i++)
		{
			// A segment cannot be empty; the peer is told the size it asked.
			PluginBuffer *buffer = new PluginBuffer(std::max<int64_t>(units, 1), (int)unit);
			// Listed before it is tested, so that the shutdown in fail deletes an invalid buffer
			// too.
			list.append(buffer);
			if(!buffer->is_valid()) return fail("negotiate_buffers", "no shared buffer");
			if(messages->write_message((int64_t)buffer->get_id(), units * unit))
				return fail("negotiate_buffers");
		}
	}
	return 0;
}

int PluginServer::set_interactive()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(SET_INTERACTIVE)) return fail("set_interactive");
	return 0;
}

int PluginServer::set_range(int64_t start, int64_t end)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(SET_RANGE) || messages->write_message(start, end)) return fail("set_range");
	return 0;
}

int PluginServer::get_parameters()
{
	// Held for as long as the dialog is open: other threads' requests to this instance wait until
	// it ends.
	std::unique_lock<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(GET_PARAMETERS)) return fail("get_parameters");
	// A dialog stays open as long as its user wants.
	messages->set_timeout(0);
	int result;
	do {
		// The plug-in may ask about rates or sizes while its dialog is up; those are answered here
		// until COMPLETED comes.
		result = serve_command();
	} while(result == 0);
	// serve_command has already reported this and closed the instance.
	if(result < 0) return 1;
	if(result != 1) return fail("get_parameters", "the dialog ended without COMPLETED");
	int64_t answer;
	if(messages->read_number(&answer)) return fail("get_parameters");
	messages->set_timeout(reply_timeout);
	return (int)answer;
}

int PluginServer::start_plugin()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(START_PLUGIN)) return fail("start_plugin");
	return 0;
}

int PluginServer::send_write_result(int result)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	// Answers a write request that handle_plugin_command returned as 2. Any non-zero result goes
	// out as 1.
	if(messages->write_message(result ? 1 : 0)) return fail("send_write_result");
	return 0;
}

int PluginServer::send_cancel()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(CANCEL)) return fail("send_cancel");
	return 0;
}

// Realtime processing

int PluginServer::attach_ring(std::vector<Ring> &rings, PluginBuffer **ring, int64_t ring_length,
							  int64_t ring_buffer_size)
{
	// Only the pointer to the caller's array is kept. send_buffer_info goes through that array
	// later, so it and its buffers must live until the rings are detached or stopped.
	Ring entry;
	entry.buffers = ring;
	entry.length = ring_length;
	entry.units = ring_buffer_size;
	rings.push_back(entry);
	attached = 1;
	// The index returned is the channel number for arm_buffer. One number picks an input and an
	// output ring, so both kinds have to be attached in the same order.
	return (int)rings.size() - 1;
}

int PluginServer::attach_input_buffer(PluginBuffer **ring, int64_t ring_length,
									  int64_t ring_buffer_size, int64_t buffer_size)
{
	// One size serves all input rings; the last call decides.
	in_buffer_size = buffer_size;
	int channel = attach_ring(rings_in, ring, ring_length, ring_buffer_size);
	total_in_buffers = rings_in.size();
	return channel;
}

int PluginServer::attach_output_buffer(PluginBuffer **ring, int64_t ring_length,
									   int64_t ring_buffer_size, int64_t buffer_size)
{
	out_buffer_size = buffer_size;
	int channel = attach_ring(rings_out, ring, ring_length, ring_buffer_size);
	total_out_buffers = rings_out.size();
	return channel;
}

int PluginServer::detach_buffers()
{
	// Changes the host's view only. The plug-in learns of new rings through restart_realtime.
	rings_in.clear();
	rings_out.clear();
	in_buffer_size = out_buffer_size = 0;
	total_in_buffers = total_out_buffers = 0;
	attached = 0;
	return 0;
}

int PluginServer::send_buffer_info()
{
	BufferLayout layout;
	layout.semaphore_id = semaphore ? semaphore->get_id() : -1;
	layout.buffer_units = in_buffer_size;
	// Input rings come first, each with the segment ids of its slots in slot order: a ring of
	// length 3 contributes three ids.
	for(int side = 0; side < 2; side++)
	{
		for(const Ring &ring : side ? rings_out : rings_in)
		{
			RingLayout entry;
			entry.units = ring.units;
			for(int64_t i = 0; i < ring.length; i++)
				entry.segment_ids.push_back(ring.buffers[i]->get_id());
			(side ? layout.out : layout.in).push_back(entry);
		}
	}
	return write_layout(*messages, layout);
}

int PluginServer::init_realtime(int realtime_sched)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(realtime_sched)
	{
		// Only the child, and only once its pid is known.
		pid_t pid = fork_thread ? fork_thread.load()->get_pid() : 0;
		struct sched_param param;
		param.sched_priority = 1;
		// A refusal is only reported, as the system may deny this policy to ordinary users;
		// processing then goes on at normal priority.
		if(pid > 0 && sched_setscheduler(pid, SCHED_RR, &param))
			fprintf(stderr, "PluginServer::init_realtime: sched_setscheduler: %s\n",
					strerror(errno));
	}
	if(rings_in.size() != rings_out.size())
		return fail("init_realtime", "input and output rings differ in number");
	// Has to exist before INIT_REALTIME is sent: the plug-in asks for the buffer layout in the
	// loop below, and that names the semaphore.
	semaphore = new Sema(-1, 1);
	if(semaphore->get_id() < 0) return fail("init_realtime", "no semaphore");
	if(send_code(INIT_REALTIME)) return fail("init_realtime");
	int result;
	do {
		result = serve_command();
	} while(result == 0);
	if(result < 0) return 1;
	if(result != 1) return fail("init_realtime", "a request outside the protocol");
	return 0;
}

int PluginServer::arm_buffer(int channel, int64_t input_offset, int64_t output_offset,
							 int input_slot, int output_slot)
{
	// Offset and slot are only stored here; process_realtime_start checks them once the fragment
	// size is known.
	if(channel < 0 || channel >= (int)rings_in.size() || channel >= (int)rings_out.size()) return 1;
	rings_in[channel].offset = input_offset;
	rings_in[channel].slot = input_slot;
	rings_out[channel].offset = output_offset;
	rings_out[channel].slot = output_slot;
	return 0;
}

int PluginServer::set_automation(const PluginAutomation *autos, int reverse)
{
	// Keeps a copy of its own, so the caller's object may go. It serves one fragment:
	// process_realtime_end drops it, and each fragment needs a new call.
	automation.reset(autos ? new PluginAutomation(*autos) : nullptr);
	automation_reverse = reverse;
	return 0;
}

// Turns keyframes into points of offset, value and slope for one fragment. Take keys 0 at position
// 0 and 50 at 100, with position 40 and size 100: the first point is (0, 20, 0.5), then the key at
// 100 gives (60, 50, 0), which holds to the end. In reverse, position 100 and size 50 give the
// single point (0, 50, -0.5), with offsets counted backwards from position.
std::vector<AutomationPoint> automation_points(const PluginAutomation &autos, int64_t position,
											   int64_t size, int reverse)
{
	std::vector<AutomationPoint> points;
	// The searches below rely on the keys being sorted by ascending position.
	const std::vector<PluginAutoKey> &keys = autos.keys;
	int total = keys.size();
	int64_t start = reverse ? position - size : position;
	int64_t end = reverse ? position : position + size;
	// The last keyframe at or before the start, the first at or after the end.
	int before = -1, after = -1;
	for(int i = 0; i < total; i++)
		if(keys[i].position <= start) before = i;
	for(int i = total - 1; i >= 0; i--)
		if(keys[i].position >= end) after = i;

	// Only the keys that bear on this fragment are compared, so a curve that changes elsewhere
	// still counts as constant here.
	bool constant = true;
	if(total)
	{
		int from = before < 0 ? 0 : before;
		int to = after < 0 ? total - 1 : after;
		for(int i = from; i <= to; i++)
			if(keys[i].value != keys[from].value) constant = false;
	}
	if(constant)
	{
		float value = total ? keys[before < 0 ? 0 : before].value : autos.default_value;
		// A constant 0 gives an empty list.
		if(value != 0) points.push_back({ 0, value, 0 });
		return points;
	}

	int step = reverse ? -1 : 1;
	int current;
	float slope_value;
	int64_t slope_start, slope_position;
	int first = reverse ? after : before;
	// No key lies on the side where the fragment starts. The nearest key's value then holds from
	// the edge up to that key: with a first key of 5 at 80 and a start of 40, the first point is
	// (0, 5, 0) and the next comes at offset 40.
	if(first < 0)
	{
		current = reverse ? total - 1 : 0;
		slope_value = keys[current].value;
		slope_start = reverse ? end : start;
		slope_position = 0;
	}
	else
	{
		slope_value = keys[first].value;
		slope_start = keys[first].position;
		// The distance already covered between the key and the fragment's edge; 40 in the example
		// above the function.
		slope_position = reverse ? slope_start - end : start - slope_start;
		current = first + step;
	}

	int64_t offset = 0;
	while(offset < size)
	{
		bool has_next = current >= 0 && current < total;
		float slope = 0;
		int64_t slope_end;
		if(has_next)
		{
			slope_end = reverse ? slope_start - keys[current].position
								: keys[current].position - slope_start;
			// Two keys at one position have no distance to divide by. The slope stays 0 and both
			// yield a point at the same offset, which makes a jump.
			if(slope_end) slope = (keys[current].value - slope_value) / slope_end;
		}
		else
		{
			slope_end = size - offset;
		}
		points.push_back({ (float)offset, slope_value + slope * slope_position, slope });
		if(!has_next) break;
		// Only the rest of the segment is added: 100 - 40 = 60 in the example.
		offset += slope_end - slope_position;
		slope_start = keys[current].position;
		slope_value = keys[current].value;
		slope_position = 0;
		current += step;
	}
	return points;
}

int PluginServer::send_automation(int64_t size)
{
	std::vector<AutomationPoint> points;
	if(automation)
		points = automation_points(*automation, fragment_position, size, automation_reverse);
	// An empty list is sent too, so that the sequence of messages is the same with and without
	// automation.
	return write_points(*messages, points);
}

int PluginServer::process_realtime(int64_t length, int64_t position, int64_t size)
{
	// On a closed instance the start returns 0 without opening a fragment, and the end then
	// returns 0 as well.
	if(process_realtime_start(length, position, size)) return 1;
	return process_realtime_end();
}

int PluginServer::process_realtime_start(int64_t length, int64_t position, int64_t size)
{
	// Not a scoped lock: after a successful start it stays held until process_realtime_end, which
	// must be called from the same thread.
	command_lock.lock();
	if(!plugin_open)
	{
		command_lock.unlock();
		return 0;
	}
	for(int side = 0; side < 2; side++)
	{
		std::vector<Ring> &rings = side ? rings_out : rings_in;
		for(size_t i = 0; i < rings.size(); i++)
		{
			const Ring &ring = rings[i];
			// Checked before anything is sent, so a wrong channel leaves the instance usable. In a
			// ring of 4096 units an offset of 3072 with size 1024 just fits; 3073 does not.
			if(ring.slot < 0 || ring.slot >= ring.length || ring.offset < 0 || size < 0 ||
			   ring.offset + size > ring.units)
			{
				fprintf(stderr,
						"PluginServer::process_realtime: channel %d is armed outside its ring\n",
						(int)i);
				command_lock.unlock();
				return 1;
			}
		}
	}
	// Stays held until the fragment ends, which keeps the window's messages out of the processing
	// request.
	if(semaphore) semaphore->lock();
	// send_automation reads this, so it is set first.
	fragment_position = position;
	int result = send_code(PROCESS_REALTIME) || messages->write_message(size, length, position);
	for(int side = 0; side < 2 && !result; side++)
		for(const Ring &ring : side ? rings_out : rings_in)
			if((result = messages->write_message(ring.offset, ring.slot))) break;
	if(!result) result = send_automation(size);
	if(result)
	{
		if(semaphore) semaphore->unlock();
		// fail deletes the semaphore and needs command_lock; hence one is released before the call
		// and the other after it.
		fail("process_realtime");
		command_lock.unlock();
		return 1;
	}
	fragment_open = 1;
	return 0;
}

int PluginServer::process_realtime_end()
{
	// Only the thread that opened the fragment holds the lock.
	if(!fragment_open) return 0;
	int result;
	do {
		// Questions that come up during processing are answered until the plug-in reports
		// COMPLETED.
		result = serve_command();
	} while(result == 0);
	fragment_open = 0;
	automation.reset();
	// Null when serve_command failed, because the shutdown has deleted it.
	if(semaphore) semaphore->unlock();
	if(result == 2 || result == 3) fail("process_realtime", "a request outside the protocol");
	command_lock.unlock();
	return result == 1 ? 0 : 1;
}

int PluginServer::restart_realtime()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(rings_in.size() != rings_out.size())
		return fail("restart_realtime", "input and output rings differ in number");
	// The new layout follows the code unasked, unlike in init_realtime, where the plug-in requests
	// it. The semaphore of init_realtime is kept and named again.
	if(send_code(RESTART_REALTIME) || send_buffer_info()) return fail("restart_realtime");
	return 0;
}

int PluginServer::realtime_stop()
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(semaphore) semaphore->lock();
	int result = send_code(REALTIME_STOP);
	if(semaphore) semaphore->unlock();
	// The shutdown in fail has then done the clearing that follows.
	if(result) return fail("realtime_stop");
	// The rings are forgotten, not deleted, and the program keeps running: after new rings are
	// attached, init_realtime can start over with a new semaphore.
	rings_in.clear();
	rings_out.clear();
	delete semaphore;
	semaphore = nullptr;
	in_buffer_size = out_buffer_size = 0;
	total_in_buffers = total_out_buffers = 0;
	attached = 0;
	return 0;
}
