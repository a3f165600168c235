/*
 * Runs the plug-in's side of a conversation with its host over message queues. The constructor
 * opens the queues, plugin_run answers commands until an exchange fails, and plugin_exit releases
 * everything and ends the process. Realtime work attaches shared rings, processes fragments in
 * them and detaches them; other work negotiates data_in and data_out before START_PLUGIN. Messages
 * carry no names for their fields, so each handler must read and write them in exactly the order
 * the host uses, even when it rejects the contents.
 */
#include "plugins/client/pluginclient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gxkit/sema.h"

using namespace plugin_protocol;

// Window titles are cut to TITLE_MAX characters.
static void copy_title(char *out, const char *title, const char *operation)
{
	if(strlen(title) > (size_t)TITLE_MAX)
		fprintf(stderr, "%s: window title cut to %d characters\n", operation, TITLE_MAX);
	// Writes up to TITLE_MAX characters and a closing zero, so out needs TITLE_MAX + 1 bytes.
	snprintf(out, TITLE_MAX + 1, "%s", title);
}

PluginClient::PluginClient(int argc, char *argv[])
{
	// Emptied first because plugin_init fills it only when a GUI queue answers.
	gui_string[0] = 0;
	plugin_init(argc, argv);
}

// This ends the whole process, as plugin_exit calls exit. The derived part is already destroyed
// here, so virtual calls made on the way, such as hide_gui, reach the base versions.
PluginClient::~PluginClient() { plugin_exit(); }

int PluginClient::plugin_init(int argc, char *argv[])
{
	// Started without queue ids, the program only prints its banner; success stays 0 and
	// plugin_run then returns at once.
	if(argc < 3)
	{
		fputs(BANNER, stdout);
		fflush(stdout);
		success = 0;
		return 1;
	}
	// Arguments that are no queue ids at all end the program with a failure,
	// so that the starter sees it was not understood.
	int32_t command_id, gui_id;
	if(parse_queue_id(argv[1], 0, &command_id))
	{
		fprintf(stderr, "PluginClient::plugin_init: not a command queue id: \"%.40s\"\n", argv[1]);
		exit_status = 1;
		return 1;
	}
	if(parse_queue_id(argv[2], -1, &gui_id))
	{
		fprintf(stderr, "PluginClient::plugin_init: not a GUI queue id: \"%.40s\"\n", argv[2]);
		exit_status = 1;
		return 1;
	}
	messages = new Messages(PLUGIN_READS, PLUGIN_WRITES, command_id);
	if(!messages->is_valid())
	{
		fprintf(stderr, "PluginClient::plugin_init: no command queue %s\n", argv[1]);
		delete messages;
		messages = nullptr;
		return 1;
	}
	// A negative id means that there is no GUI queue to open.
	if(gui_id >= 0)
	{
		gui_messages = new Messages(PLUGIN_READS, PLUGIN_WRITES, gui_id);
		char *title = nullptr;
		// Asking for the title also tests whether the queue answers. A failure is not fatal: the
		// GUI queue is dropped and the plug-in runs without a window.
		if(gui_messages->is_valid() && !gui_messages->write_message(GET_GUI_TITLE))
			title = gui_messages->read_message_raw();
		if(title)
		{
			copy_title(gui_string, title, "PluginClient::plugin_init");
			show_initially = 1;
			gui_open = 1;
		}
		else
		{
			fprintf(stderr, "PluginClient::plugin_init: no GUI queue %s\n", argv[2]);
			delete gui_messages;
			gui_messages = nullptr;
		}
	}
	success = 1;
	return 0;
}

int PluginClient::plugin_run()
{
	if(!success) return 1;
	if(gui_open)
	{
		// Pairs show_gui with a single hide_gui: handle_hide_gui clears the flag before it hides,
		// so repeated calls do nothing more.
		window_shown = 1;
		show_gui();
	}
	while(true)
	{
		int64_t code;
		if(messages->read_number(&code)) break;
		int result = 0;
		switch(code)
		{
			// result tells whether the exchange worked, not what was answered: an is_audio() of 0
			// that is written successfully keeps the loop going.
			case GET_AUDIO: result = messages->write_message(is_audio()); break;
			case GET_MULTICHANNEL: result = messages->write_message(is_multichannel()); break;
			case GET_REALTIME: result = messages->write_message(is_realtime()); break;
			case GET_TITLE: result = messages->write_message(plugin_title()); break;
			case GET_VIDEO: result = messages->write_message(is_video()); break;
			case GET_PARAMETERS: result = messages->write_message(get_parameters()); break;
			case GET_SAMPLERATE: result = messages->write_message(get_samplerate()); break;
			case GET_FRAMERATE:
				// Rates travel as whole thousandths: 25 is sent as 25000, and the default of -1 as
				// -1000.
				result = messages->write_message((int)(get_framerate() * 1000));
				break;
			case GET_FILEIO: result = messages->write_message(is_fileio()); break;
			case INIT_REALTIME: result = handle_init_realtime(); break;
			case LOAD_DEFAULTS: load_defaults(); break;
			case SAVE_DEFAULTS: save_defaults(); break;
			case SET_INTERACTIVE: interactive = 1; break;
			case SET_RANGE: result = messages->read_message(&start, &end); break;
			case NEGOTIATE_BUFFERS: result = handle_negotiate_buffers(); break;
			case START_PLUGIN: result = handle_start_plugin(); break;
			// plugin_exit does not return, so control never runs on into the next case.
			case EXIT_PLUGIN: plugin_exit();
			case HIDE_WINDOW: hide_window(); break;
			case HIDE_GUI: handle_hide_gui(); break;
			case SET_STRING:
			{
				char *text = messages->read_message_raw();
				if(!text)
				{
					result = 1;
					break;
				}
				copy_title(gui_string, text, "PluginClient::set_string");
				set_string();
				break;
			}
			case SAVE_DATA:
				// Emptied first, so that a save_data that writes nothing, like the default one,
				// sends an empty text.
				messages->get_message_buffer()[0] = 0;
				save_data(messages->get_message_buffer());
				result = messages->write_message_raw();
				break;
			case LOAD_DATA:
			case CONFIGURE_CHANGE:
			{
				char *text = messages->read_message_raw();
				if(!text)
					result = 1;
				else
					read_data(text);
				break;
			}
			case REALTIME_STOP:
				// The effect stops while its buffers are still attached. The semaphore pointer is
				// cleared after deletion because plugin_exit deletes it again.
				stop_realtime();
				detach_realtime_buffers();
				delete semaphore;
				semaphore = nullptr;
				break;
			case PROCESS_REALTIME: result = handle_process_realtime(); break;
			case GUI_ON: gui_status = 1; break;
			case GUI_OFF: gui_status = 0; break;
			case RESTART_REALTIME:
			{
				// Attaching appends to the ring lists, so the old rings must go first. The effect
				// is neither stopped nor restarted, and the semaphore stays as it is.
				detach_realtime_buffers();
				BufferLayout layout;
				if(read_layout(*messages, layout))
					result = 1;
				else
					attach_realtime_buffers(layout);
				break;
			}
			// Codes not handled above go to the derived class; its return value does not end the
			// loop.
			default: plugin_command_derived((int)code); break;
		}
		// A host that cannot be heard or answered ends the conversation.
		if(result) break;
	}
	// Leaving the loop closes the window but keeps queues and buffers until plugin_exit.
	handle_hide_gui();
	return 0;
}

void PluginClient::plugin_exit()
{
	// The GUI and the shared buffers are released before COMPLETED is sent, so the host hears it
	// only once they are let go. The command queue goes last because that message needs it.
	handle_hide_gui();
	delete_data_buffers();
	detach_realtime_buffers();
	if(messages)
	{
		send_completed();
		delete messages;
		messages = nullptr;
	}
	delete semaphore;
	semaphore = nullptr;
	fflush(stdout);
	exit(exit_status);
}

void PluginClient::delete_data_buffers()
{
	for(int i = 0; i < data_in.total; i++) delete data_in.values[i];
	for(int i = 0; i < data_out.total; i++) delete data_out.values[i];
	data_in.remove_all();
	data_out.remove_all();
	total_in_buffers = total_out_buffers = 0;
}

int PluginClient::handle_hide_gui()
{
	if(window_shown)
	{
		window_shown = 0;
		hide_gui();
	}
	return send_hide_gui();
}

int PluginClient::send_hide_gui()
{
	// The lock covers both the test and the deletion, so a send_configure_change on another thread
	// cannot write to a queue that is being deleted. gui_open lets only the first call send
	// COMPLETED.
	std::lock_guard<std::mutex> lock(gui_lock);
	if(!gui_open || !gui_messages) return 0;
	gui_open = 0;
	gui_messages->write_message(COMPLETED);
	delete gui_messages;
	gui_messages = nullptr;
	return 0;
}

int PluginClient::send_configure_change()
{
	std::lock_guard<std::mutex> lock(gui_lock);
	if(!gui_open || !gui_messages) return 0;
	if(gui_messages->write_message(CONFIGURE_CHANGE)) return 1;
	gui_messages->get_message_buffer()[0] = 0;
	// Runs with gui_lock held, and the mutex is not recursive: a save_data override must not call
	// send_configure_change or send_hide_gui, or it would block itself.
	save_data(gui_messages->get_message_buffer());
	return gui_messages->write_message_raw();
}

int PluginClient::handle_init_realtime()
{
	// These steps may ask the host questions over the command queue. Each must have its answer
	// before GET_BUFFER_INFO goes out, since the next thing read after that is taken as the
	// layout.
	gui_status = get_gui_status();
	init_realtime_parameters();
	smp = get_cpus();
	if(messages->write_message(GET_BUFFER_INFO)) return 1;
	BufferLayout layout;
	if(read_layout(*messages, layout)) return 1;
	delete semaphore;
	semaphore = new Sema(layout.semaphore_id, 1);
	// Rings are attached before start_realtime, so the effect can use them there, and COMPLETED
	// follows only when both are done.
	attach_realtime_buffers(layout);
	start_realtime();
	return send_completed();
}

// Buffers, lengths, sizes, offsets and slots are parallel lists on each side: index i means the
// same ring in all of them, so they must grow and be emptied together.
int PluginClient::attach_realtime_buffers(const BufferLayout &layout)
{
	int64_t unit = realtime_unit_bytes();
	for(int side = 0; side < 2; side++)
	{
		const std::vector<RingLayout> &rings = side ? layout.out : layout.in;
		for(const RingLayout &ring : rings)
		{
			int length = ring.segment_ids.size();
			PluginBuffer **buffers = new PluginBuffer *[length];
			for(int i = 0; i < length; i++)
			{
				// Each buffer holds the units the layout names, in bytes.
				buffers[i] = new PluginBuffer(ring.segment_ids[i], ring.units, (int)unit);
				if(!buffers[i]->is_valid())
				{
					fprintf(stderr,
							"PluginClient::attach_realtime_buffers: buffer %d of a ring refused\n",
							i);
					delete buffers[i];
					// The null keeps later buffers at their slot numbers; fragment_fits turns away
					// a fragment that names this slot.
					buffers[i] = nullptr;
				}
			}
			(side ? ring_out : ring_in).append(buffers);
			(side ? ring_out_length : ring_in_length).append(length);
			(side ? ring_out_size : ring_in_size).append(ring.units);
			(side ? offset_out : offset_in).append(0);
			(side ? slot_out : slot_in).append(0);
		}
	}
	total_in_buffers = ring_in.total;
	total_out_buffers = ring_out.total;
	in_buffer_size = out_buffer_size = layout.buffer_units;
	// Comes last because overrides build their pointers from the finished lists.
	wrap_realtime_buffers();
	return 0;
}

int PluginClient::detach_realtime_buffers()
{
	// Derived classes drop their pointers into the buffers before the buffers are deleted.
	unwrap_realtime_buffers();
	for(int side = 0; side < 2; side++)
	{
		ArrayList<PluginBuffer **> &rings = side ? ring_out : ring_in;
		ArrayList<int> &lengths = side ? ring_out_length : ring_in_length;
		for(int i = 0; i < rings.total; i++)
		{
			for(int j = 0; j < lengths.values[i]; j++) delete rings.values[i][j];
			delete[] rings.values[i];
		}
		rings.remove_all();
		lengths.remove_all();
	}
	offset_in.remove_all();
	offset_out.remove_all();
	slot_in.remove_all();
	slot_out.remove_all();
	ring_in_size.remove_all();
	ring_out_size.remove_all();
	total_in_buffers = total_out_buffers = 0;
	return 0;
}

// Tells whether a fragment of size units lies inside the chosen buffer of every ring on both
// sides. Processing adds slots and offsets to raw pointers without further checks, so this must
// come first.
int PluginClient::fragment_fits(int64_t size)
{
	if(size < 0) return 0;
	for(int side = 0; side < 2; side++)
	{
		ArrayList<PluginBuffer **> &rings = side ? ring_out : ring_in;
		for(int i = 0; i < rings.total; i++)
		{
			int64_t slot = (side ? slot_out : slot_in).values[i];
			int64_t offset = (side ? offset_out : offset_in).values[i];
			int64_t units = (side ? ring_out_size : ring_in_size).values[i];
			int length = (side ? ring_out_length : ring_in_length).values[i];
			// Comparing with units - size avoids an overflow in offset + size. In a buffer of 1000
			// units a fragment of 300 may start at 700 but not at 701; a size above 1000 makes the
			// limit negative, and no offset passes.
			if(slot < 0 || slot >= length || !rings.values[i][slot] || offset < 0 ||
			   offset > units - size)
				return 0;
		}
	}
	return 1;
}

int PluginClient::handle_process_realtime()
{
	int64_t size;
	if(messages->read_message(&size, &realtime_length, &realtime_position)) return 1;
	for(int side = 0; side < 2; side++)
	{
		ArrayList<int64_t> &offsets = side ? offset_out : offset_in;
		ArrayList<int64_t> &slots = side ? slot_out : slot_in;
		// The host names as many output rings as input rings.
		for(int i = 0; i < ring_in.total; i++)
		{
			int64_t offset, slot;
			if(messages->read_message(&offset, &slot)) return 1;
			// A pair without a matching ring is read but not stored, so the following reads stay
			// in step.
			if(i < offsets.total)
			{
				offsets.values[i] = offset;
				slots.values[i] = slot;
			}
		}
	}
	std::vector<AutomationPoint> points;
	if(read_points(*messages, points)) return 1;
	// The points belong to this fragment alone: the old ones go before filling and these go after
	// processing, so none carry over.
	automation.remove_all();
	for(const AutomationPoint &point : points)
	{
		PluginClientAuto entry;
		entry.position = point.position;
		entry.intercept = point.intercept;
		entry.slope = point.slope;
		automation.append(entry);
	}
	// Processing pairs input and output rings by index, so the counts must be equal. A rejected
	// fragment is reported and still answered with COMPLETED below, which keeps the conversation
	// going.
	if(ring_in.total != ring_out.total || !fragment_fits(size))
		fprintf(stderr,
				"PluginClient::process_realtime: a fragment of %ld units outside the rings; "
				"not processed\n",
				(long)size);
	else
		process_realtime(size);
	automation.remove_all();
	return send_completed();
}

int PluginClient::handle_negotiate_buffers()
{
	int64_t tracks, size;
	if(messages->read_message(&tracks, &size)) return 1;
	if(tracks < 0 || tracks > MAX_TRACKS)
	{
		fprintf(stderr, "PluginClient::handle_negotiate_buffers: %ld tracks\n", (long)tracks);
		return 1;
	}
	delete_data_buffers();
	// The effect may change the proposed size for each direction. The answer names the output size
	// first, then the input size.
	in_buffer_size = get_in_buffers(size);
	out_buffer_size = get_out_buffers(size);
	if(messages->write_message(out_buffer_size, in_buffer_size)) return 1;
	int refused = 0;
	for(int side = 0; side < 2; side++)
	{
		for(int64_t i = 0; i < tracks; i++)
		{
			int64_t id, bytes;
			if(messages->read_message(&id, &bytes)) return 1;
			// Sizes arrive in bytes here, so a unit is one byte, unlike in the realtime rings.
			PluginBuffer *buffer = new PluginBuffer((int)id, bytes, 1);
			// Noted rather than returned at once, because the remaining ids are still on their
			// way: 2 tracks bring four messages, two for inputs and then two for outputs.
			if(!buffer->is_valid()) refused = 1;
			(side ? data_out : data_in).append(buffer);
		}
	}
	total_in_buffers = total_out_buffers = tracks;
	if(refused)
	{
		fprintf(stderr, "PluginClient::handle_negotiate_buffers: buffers refused\n");
		// One refused buffer drops them all and sets both totals back to 0. The command loop
		// continues, as the exchange itself was complete.
		delete_data_buffers();
	}
	return 0;
}

int PluginClient::handle_start_plugin()
{
	start_plugin();
	// The processor count is known before process_plugin but not yet in start_plugin.
	smp = get_cpus();
	process_plugin();
	stop_plugin();
	return send_completed();
}

// Requests

int PluginClient::request(int code, int64_t *answer)
{
	// Without a queue or after a failed write this returns before touching *answer, so callers
	// give it a fallback value first.
	if(!messages || messages->write_message(code)) return 1;
	return messages->read_number(answer);
}

int PluginClient::request_units(int code, int64_t start, int64_t length)
{
	// The length is sent before the start, the reverse of the parameter order. The call then waits
	// for the host's reply, so 0 means the request was answered.
	if(!messages || messages->write_message(code) || messages->write_message(length, start))
		return 1;
	return messages->read_message() != 0;
}

int PluginClient::report_units(int code, int64_t count)
{
	// Sends how many units are ready and, like request_units, waits for the reply before
	// returning.
	if(!messages || messages->write_message(code) || messages->write_number(count)) return 1;
	return messages->read_message() != 0;
}

int PluginClient::read_samples(int64_t start, int64_t length)
{
	return request_units(READ_SAMPLES, start, length);
}

int PluginClient::write_samples(int64_t count) { return report_units(WRITE_SAMPLES, count); }

int PluginClient::read_frames(int64_t start, int64_t length)
{
	return request_units(READ_FRAMES, start, length);
}

int PluginClient::write_frames(int64_t count) { return report_units(WRITE_FRAMES, count); }

int PluginClient::send_cancel() { return messages ? messages->write_message(CANCEL) : 1; }

int PluginClient::send_completed() { return messages ? messages->write_message(COMPLETED) : 1; }

int PluginClient::get_aspect(float *w, float *h)
{
	int64_t aw, ah;
	if(!messages || messages->write_message(GET_ASPECT) || messages->read_message(&aw, &ah))
		return 1;
	*w = aw;
	*h = ah;
	return 0;
}

int PluginClient::get_use_interpolation()
{
	// A failed request counts as no; the alpha and float questions below work the same way.
	int64_t answer = 0;
	request(GET_USE_INTERPOLATION, &answer);
	return (int)answer;
}

int PluginClient::get_use_alpha()
{
	int64_t answer = 0;
	request(GET_USE_ALPHA, &answer);
	return (int)answer;
}

int PluginClient::get_use_float()
{
	int64_t answer = 0;
	request(GET_USE_FLOAT, &answer);
	return (int)answer;
}

int PluginClient::get_track_size(int *w, int *h)
{
	int64_t tw, th;
	if(!messages || messages->write_message(GET_TRACK_SIZE) || messages->read_message(&tw, &th))
		return 1;
	// The limits are tested on the 64-bit values, before the casts to int; 65536 itself is
	// accepted. On failure *w and *h are left unchanged.
	if(tw < 0 || th < 0 || tw > 65536 || th > 65536)
	{
		fprintf(stderr, "PluginClient::get_track_size: %ld x %ld\n", (long)tw, (long)th);
		return 1;
	}
	*w = (int)tw;
	*h = (int)th;
	return 0;
}

int PluginClient::get_gui_status()
{
	int64_t answer = 0;
	request(GET_GUI_STATUS, &answer);
	return answer == GUI_ON;
}

int PluginClient::get_cpus()
{
	int64_t answer = 1;
	// The result is always within 1..256, and a host that gives no usable answer counts as one
	// processor.
	if(request(GET_CPUS, &answer) || answer < 1) return 1;
	return answer > 256 ? 256 : (int)answer;
}

float PluginClient::get_project_framerate()
{
	int64_t answer = 0;
	request(GET_FRAMERATE, &answer);
	// The host answers in thousandths: 25000 means 25 frames per second.
	return (float)answer / 1000;
}

int PluginClient::get_project_samplerate()
{
	int64_t answer = 0;
	request(GET_SAMPLERATE, &answer);
	return (int)answer;
}

// Helpers for effects

const char *PluginClient::get_defaultdir() { return "~/.ostrel/"; }

float PluginClient::get_automation_value(int64_t x)
{
	// The last entry in list order at or before x wins, so the list has to be sorted by position.
	// A point at 100 with intercept 2 and slope 0.5 gives 10 x 0.5 + 2 = 7 at x = 110. Before the
	// first point the value is 0.
	const PluginClientAuto *point = nullptr;
	for(int i = 0; i < automation.total; i++)
		if(automation.values[i].position <= x) point = &automation.values[i];
	if(!point) return 0;
	return (x - point->position) * point->slope + point->intercept;
}

int PluginClient::automation_used() { return automation.total > 0; }

int PluginClient::buffers_identical(int channel)
{
	// An unknown channel, a slot out of range or a refused buffer all count as not identical.
	if(channel < 0 || channel >= ring_in.total || channel >= ring_out.total) return 0;
	int64_t in_slot = slot_in.values[channel];
	int64_t out_slot = slot_out.values[channel];
	if(in_slot < 0 || in_slot >= ring_in_length.values[channel]) return 0;
	if(out_slot < 0 || out_slot >= ring_out_length.values[channel]) return 0;
	PluginBuffer *in = ring_in.values[channel][in_slot];
	PluginBuffer *out = ring_out.values[channel][out_slot];
	// Each side makes its own PluginBuffer objects, so shared memory shows in equal ids, not in
	// equal pointers.
	return in && out && in->get_id() == out->get_id();
}

// Defaults of the virtual operations

const char *PluginClient::plugin_title() { return "Untitled"; }
int PluginClient::is_realtime() { return 0; }
int PluginClient::is_multichannel() { return 0; }
int PluginClient::is_fileio() { return 0; }
int PluginClient::is_audio() { return 0; }
int PluginClient::is_video() { return 0; }
int PluginClient::get_samplerate() { return -1; }
float PluginClient::get_framerate() { return -1.0; }
int PluginClient::start_plugin() { return 0; }
int PluginClient::stop_plugin() { return 0; }
// By default the size proposed by the host is accepted unchanged.
int64_t PluginClient::get_in_buffers(int64_t size) { return size; }
int64_t PluginClient::get_out_buffers(int64_t size) { return size; }
int PluginClient::set_string() { return 0; }
int PluginClient::show_gui() { return 0; }
int PluginClient::hide_gui() { return 0; }
int PluginClient::show_window() { return 0; }
int PluginClient::hide_window() { return 0; }
int PluginClient::save_data(char *) { return 0; }
int PluginClient::read_data(char *) { return 0; }
int PluginClient::init_realtime_parameters() { return 0; }
int PluginClient::get_audio_parameters() { return 0; }
int PluginClient::get_video_parameters() { return 0; }
int PluginClient::check_header(char *) { return 0; }
// Unlike most defaults here, this one reports failure, as no file is opened.
int PluginClient::open_file(char *, int, int) { return 1; }
int PluginClient::close_file() { return 0; }
int PluginClient::load_defaults() { return 0; }
int PluginClient::save_defaults() { return 0; }
int PluginClient::plugin_command_derived(int) { return 0; }
int PluginClient::wrap_realtime_buffers() { return 0; }
int PluginClient::unwrap_realtime_buffers() { return 0; }
// One byte per unit, until a derived class names its own size as PluginAClient does with floats.
int64_t PluginClient::realtime_unit_bytes() { return 1; }

// Without a dialog there is nothing to wait for, but the host still waits
// for COMPLETED before the result.
int PluginClient::get_parameters()
{
	send_completed();
	return 0;
}

int PluginClient::process_plugin()
{
	// Returning normally lets handle_start_plugin go on to stop_plugin and COMPLETED, so the host
	// is not left waiting.
	printf("No processing defined for this plugin.\n");
	return 0;
}

int PluginClient::start_realtime()
{
	printf("start_realtime\n");
	return 0;
}

int PluginClient::stop_realtime()
{
	printf("stop_realtime\n");
	return 0;
}

int PluginClient::process_realtime(int64_t)
{
	printf("No realtime processor defined for this plugin.\n");
	return 0;
}
