/*
 * Implements a slot that holds a plug-in of its own, a reference to a shared plug-in or module, or
 * nothing, as plugin_type says. plugin_server is the instance the effect window works on, while
 * playback runs on copies of it in render_copies. Nodes register through attach_virtual_plugin,
 * render_init makes them the running ones and gives them copies, render or render_single processes
 * fragments, and render_stop ends the pass. The settings text in data links both sides: a change
 * is stored there and sent to the copies. slot_lock is recursive, since methods that hold it call
 * each other.
 */
#include "core/attachmentpoint.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/fixedtext.h"
#include "core/preferences.h"
#include "render/virtualnode.h"

#include <cstdio>
#include <cstring>
#include <string>

// Overwrites only what the editor knows: without a main window settings stay as given, and without
// preferences just the project values change. give_host_settings therefore starts from the
// server's present settings.
void plugin_host_settings_of(MainWindow *mwindow, PluginHostSettings &settings)
{
	if(!mwindow) return;
	settings.sample_rate = (int)mwindow->sample_rate;
	settings.frame_rate = mwindow->frame_rate;
	settings.track_w = mwindow->track_w;
	settings.track_h = mwindow->track_h;
	settings.aspect_w = mwindow->aspect_w;
	settings.aspect_h = mwindow->aspect_h;
	if(Preferences *preferences = mwindow->preferences)
	{
		settings.use_float = preferences->video_floatingpoint;
		settings.use_alpha = preferences->video_use_alpha;
		settings.use_interpolation = preferences->video_interpolate;
		settings.smp = preferences->smp;
	}
}

// Gives server the settings of this slot's editor as they are now.
static void give_host_settings(MainWindow *mwindow, PluginServer *server)
{
	PluginHostSettings settings = server->get_settings();
	plugin_host_settings_of(mwindow, settings);
	server->set_settings(settings);
}

AttachmentPoint::AttachmentPoint(MainWindow *mwindow) : mwindow(mwindow)
{
	data[0] = 0;
	title[0] = 0;
	reset_parameters();
}

AttachmentPoint::AttachmentPoint(AttachmentPoint *other) : AttachmentPoint(other->mwindow)
{
	copy_from(*other);
}

AttachmentPoint::~AttachmentPoint()
{
	// The nodes of a pass that was not stopped may be gone already.
	stop_render_copies(0);
	// Comes before reset_parameters, which would lose the plug-in. The node lists of the pass are
	// already empty, so no node is touched here.
	if(plugin_server) detach(1);
	reset_parameters();
	render_nodes.remove_all();
	new_nodes.remove_all();
}

AttachmentPoint &AttachmentPoint::operator=(const AttachmentPoint &other)
{
	copy_from(other);
	return *this;
}

int AttachmentPoint::update_derived() { return 0; }
int AttachmentPoint::set_show_derived(int) { return 0; }
const char *AttachmentPoint::default_title() { return ""; }
const char *AttachmentPoint::get_module_title() { return "AttachmentPoint::get_module_title"; }
int AttachmentPoint::update_display() { return 0; }
int AttachmentPoint::update_edit(int) { return 0; }

// Forgets plugin_server without closing or deleting it, so a slot that owns one has to be detached
// first.
int AttachmentPoint::reset_parameters()
{
	in = out = show = on = 0;
	plugin_type = 0;
	plugin_server = nullptr;
	set_data("");
	has_data = 0;
	set_title(default_title());
	render_channels = 0;
	channel_counter = 0;
	return 0;
}

void AttachmentPoint::get_data(char *out_text, int size)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(out_text, data, size, "AttachmentPoint::get_data");
}

void AttachmentPoint::set_data(const char *text)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(data, text, sizeof(data), "AttachmentPoint::set_data");
}

void AttachmentPoint::set_title(const char *text)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(title, text, sizeof(title), "AttachmentPoint::set_title");
}

void AttachmentPoint::get_title(char *out_text, int size)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	copy_text(out_text, title, size, "AttachmentPoint::get_title");
}

// Kind 1 calls for a plug-in of the slot's own, which attach could not find or has not looked for
// yet.
int AttachmentPoint::is_unresolved() { return plugin_type == 1 && !plugin_server; }

// Changes what the slot describes but does not itself open or close a plug-in; attach and detach
// do that. The shared locations are taken only as a pair, so a single one is ignored.
int AttachmentPoint::update(int kind, int in, int out, const char *title,
							SharedPluginLocation *plugin_location,
							SharedModuleLocation *module_location)
{
	plugin_type = kind;
	this->in = in;
	this->out = out;
	set_title(title);
	if(plugin_location && module_location)
	{
		shared_plugin_location = *plugin_location;
		shared_module_location = *module_location;
	}
	update_derived();
	return 0;
}

// The title is the key between a slot and the plug-in list, and the first entry with an equal
// title wins. The result stays the list's; attach makes a copy of it.
PluginServer *AttachmentPoint::find_server()
{
	if(!mwindow || !mwindow->plugindb) return nullptr;
	ArrayList<PluginServer *> *plugindb = mwindow->plugindb;
	for(int i = 0; i < plugindb->total; i++)
	{
		PluginServer *server = plugindb->values[i];
		if(server && server->title && !strcmp(server->title, title)) return server;
	}
	return nullptr;
}

// Gives a slot of kind 1 its plug-in; other kinds, and a slot that has one already, go straight to
// update_edit. Returns 1 only when the plug-in is missing. loading is set when the settings come
// from a file.
int AttachmentPoint::attach(int loading)
{
	int result = 0;
	if(plugin_type == 1 && !plugin_server)
	{
		PluginServer *found = find_server();
		if(!found)
		{
			// The slot stays unresolved with its kind, title and settings.
			if(!missing_reported)
			{
				fprintf(stderr,
						"AttachmentPoint::attach: the plug-in \"%s\" is missing; "
						"it is bypassed and its settings are kept.\n",
						title);
				missing_reported = 1;
			}
			result = 1;
		}
		else
		{
			auto *server = new PluginServer(*found);
			give_host_settings(mwindow, server);
			{
				std::lock_guard<std::recursive_mutex> guard(slot_lock);
				plugin_server = server;
			}
			// The settings text is shared with the effect window's thread.
			auto take_settings = [&] {
				std::lock_guard<std::recursive_mutex> guard(slot_lock);
				set_data(server->save_data());
				has_data = 1;
			};
			if(show)
			{
				show_gui();
				// show_gui may fail to open the plug-in, and then the settings held so far stay.
				if(server->is_running()) take_settings();
			}
			else if(!loading)
			{
				// Opened for a moment without a window, just to fetch the defaults. When loading
				// this is skipped, as it would overwrite the settings read from the file.
				if(!server->open_plugin())
				{
					server->load_defaults();
					take_settings();
					server->close_plugin();
				}
			}
		}
	}
	update_edit(loading);
	return result;
}

// Empties the slot: the copies stop, the plug-in closes, and kind, title and settings are reset.
// The in, out and on flags stay as they are. update tells whether update_edit is called.
int AttachmentPoint::detach(int update)
{
	if(plugin_type == 0) return 0;
	if(plugin_server)
	{
		// The running copies are copies of this proxy.
		stop_render_copies(1);
		PluginServer *server = nullptr;
		{
			std::lock_guard<std::recursive_mutex> guard(slot_lock);
			server = plugin_server;
			plugin_server = nullptr;
		}
		// Closed outside the lock: closing waits for the window thread,
		// which may be waiting for the lock.
		server->close_plugin();
		delete server;
	}
	{
		std::lock_guard<std::recursive_mutex> guard(slot_lock);
		set_data("");
		has_data = 0;
	}
	plugin_type = 0;
	set_title(default_title());
	if(update) update_edit(0);
	return 0;
}

int AttachmentPoint::show_gui()
{
	if(!plugin_server || plugin_server->is_running()) return 0;
	// The window title is cut to the 1024 bytes the plug-in takes.
	std::string text = std::string(get_module_title()) + ": " + title + "\n";
	char window_title[ATTACHMENT_TITLE_SIZE];
	copy_text(window_title, text.c_str(), sizeof(window_title), "AttachmentPoint::show_gui");
	if(plugin_server->open_plugin(this, window_title)) return 0;
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	if(data[0]) plugin_server->get_configuration_change(data);
	return 0;
}

// Fetches the settings before closing, so that the last changes made in the window are kept in
// data. The close is outside the lock for the reason given in detach.
int AttachmentPoint::hide_gui()
{
	if(plugin_server && plugin_server->is_running())
	{
		{
			std::lock_guard<std::recursive_mutex> guard(slot_lock);
			set_data(plugin_server->save_data());
			has_data = 1;
		}
		plugin_server->close_plugin();
	}
	return 0;
}

void AttachmentPoint::gui_configuration_change(const char *text) { get_configuration_change(text); }

void AttachmentPoint::gui_closed() { set_show(0); }

int AttachmentPoint::set_show(int show)
{
	// Without a plug-in the flag stays as it was, and neither copies nor widgets hear of the
	// change.
	if(!plugin_server) return 0;
	{
		std::lock_guard<std::recursive_mutex> guard(slot_lock);
		this->show = show;
		// Each running copy once: the shared one of a multichannel plug-in,
		// or the copy of every node.
		for(auto &copy : render_copies) copy->send_gui_status(show);
	}
	// The widgets last, outside the slot's lock: they take their window's.
	set_show_derived(show);
	return 0;
}

int AttachmentPoint::get_show()
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	return show;
}

int AttachmentPoint::get_configuration_change(const char *text)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	set_data(text);
	has_data = 1;
	// The copies get data and not text, so they run on exactly what save would write.
	for(auto &copy : render_copies) copy->get_configuration_change(data);
	return 0;
}

int AttachmentPoint::save(FileHTAL *file, const char *tag_title)
{
	// The effect window's thread changes the settings and the Show flag.
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	file->tag.set_title(tag_title);
	file->tag.set_property("TYPE", (long)plugin_type);
	file->append_tag();
	file->append_newline();

	const char *flags[] = { "IN", "OUT", "SHOW", "ON" };
	int values[] = { in, out, show, on };
	// A flag is written as a bare tag when set and left out otherwise; load clears all four first,
	// so an absent tag reads as 0.
	for(int i = 0; i < 4; i++)
	{
		if(!values[i]) continue;
		file->tag.set_title(flags[i]);
		file->append_tag();
	}

	if(plugin_type == 2) shared_plugin_location.save(file);
	if(plugin_type == 3) shared_module_location.save(file);

	// has_data covers a slot whose plug-in is missing, so its settings survive loading and saving
	// the project.
	if(plugin_type != 0 && (plugin_server || has_data))
	{
		file->tag.set_title("DATA");
		file->append_tag();
		file->append_newline();
		file->append_text(data);
		file->tag.set_title("/DATA");
		file->append_tag();
		file->append_newline();
	}

	if(plugin_type != 0)
	{
		file->tag.set_title("TITLE");
		file->append_tag();
		file->append_text(title);
		file->tag.set_title("/TITLE");
		file->append_tag();
		file->append_newline();
	}

	// Leaves room for the slash and the terminating zero. load has to be given the same closing
	// title, /X for a tag X.
	char closing[ATTACHMENT_TITLE_SIZE + 2];
	snprintf(closing, sizeof(closing), "/%s", tag_title);
	file->append_newline();
	file->tag.set_title(closing);
	file->append_tag();
	file->append_newline();
	return 0;
}

int AttachmentPoint::load(FileHTAL *file, int track_offset, const char *closing_title)
{
	in = out = show = on = 0;
	// Read before the loop, as read_tag replaces the tag the caller took.
	plugin_type = file->tag.get_property("TYPE", 0);

	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is(closing_title)) break;
		if(tag.title_is("IN"))
			in = 1;
		else if(tag.title_is("OUT"))
			out = 1;
		else if(tag.title_is("SHOW"))
			show = 1;
		else if(tag.title_is("ON"))
			on = 1;
		else if(tag.title_is("SHARED"))
			shared_plugin_location.load(file, track_offset);
		else if(tag.title_is("MODULE"))
			shared_module_location.load(file, track_offset);
		else if(tag.title_is("DATA"))
		{
			std::lock_guard<std::recursive_mutex> guard(slot_lock);
			// For a newline followed by ab, strlen is 3, so the move below takes a, b and the
			// terminating zero.
			file->read_text_until("/DATA", data, sizeof(data));
			// The writer puts a newline after the DATA tag; it is not part of
			// the settings.
			if(data[0] == '\n') memmove(data, data + 1, strlen(data));
			has_data = 1;
		}
		else if(tag.title_is("TITLE"))
			set_title(file->read_text());
	}

	// Comes after the loop because attach looks the plug-in up by the title, which save writes
	// near the end of the block. With SHOW set it also opens the window, which is given the data
	// just read.
	if(plugin_type == 1) attach(1);
	update_display();
	return 0;
}

int AttachmentPoint::copy_from(const AttachmentPoint &other)
{
	// Without this test detach would wipe the settings that are about to be copied.
	if(this == &other) return 0;
	detach(1);
	shared_plugin_location = other.shared_plugin_location;
	shared_module_location = other.shared_module_location;
	in = other.in;
	out = other.out;
	show = other.show;
	on = other.on;
	plugin_type = other.plugin_type;
	mwindow = other.mwindow;
	set_title(other.title);
	set_data(other.data);
	has_data = other.has_data;
	if(other.plugin_server)
	{
		// Each slot owns its plug-in, so a new one is made from the other's. The nodes and running
		// copies of a pass stay with the other slot.
		plugin_server = new PluginServer(*other.plugin_server);
		give_host_settings(mwindow, plugin_server);
	}
	return 0;
}

// Leaves out in, out, show and on. Two empty slots are equal, two of kind 1 need the same title
// and settings text, and shared kinds need the same location.
int AttachmentPoint::identical(const AttachmentPoint &other) const
{
	if(plugin_type != other.plugin_type) return 0;
	switch(plugin_type)
	{
		case 0: return 1;
		case 1: return !strcmp(title, other.title) && !strcmp(data, other.data);
		case 2: return shared_plugin_location == other.shared_plugin_location;
		case 3: return shared_module_location == other.shared_module_location;
	}
	return 0;
}

bool AttachmentPoint::operator==(const AttachmentPoint &other) const
{
	return identical(other) != 0;
}

int AttachmentPoint::singlechannel() { return plugin_server && !plugin_server->multichannel; }

// which picks the list: nonzero for the console being built, 0 for the nodes of the running pass.
int AttachmentPoint::multichannel_shared(int which)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	ArrayList<VirtualNode *> &nodes = which ? new_nodes : render_nodes;
	return nodes.total > 0 && plugin_server && plugin_server->multichannel;
}

// Flattens the linked keys into a plain array in list order. A null autos gives no keys and a
// default of 0, so nothing of an earlier call is left in out.
void plugin_automation_of(FloatAutos *autos, PluginAutomation &out)
{
	out.keys.clear();
	out.default_value = 0;
	if(!autos) return;
	out.default_value = autos->default_value;
	for(Auto *key = autos->first; key; key = key->next)
		out.keys.push_back({ (int64_t)key->position, key->value });
}

// Returns the node's channel in the plug-in. With a multichannel one, three nodes get 0, 1 and 2
// and the counter ends at 3; otherwise each gets 0, as it will have its own copy. The node is
// listed even when the slot is off, so that render_init can follow the console.
int AttachmentPoint::attach_virtual_plugin(VirtualNode *node)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	new_nodes.append(node);
	if(!plugin_server || !on) return 0;
	if(plugin_server->multichannel) return channel_counter++;
	channel_counter = 1;
	return 0;
}

// Returns 1 while some node of the slot is unvisited and 0 once all are visited.
int AttachmentPoint::sort(VirtualNode *)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	// The nodes being placed: those of the console being built, or those of
	// the pass once it was started.
	ArrayList<VirtualNode *> &nodes = new_nodes.total ? new_nodes : render_nodes;
	for(int i = 0; i < nodes.total; i++)
		if(!nodes.values[i]->sort_visited) return 1;
	return 0;
}

// A ring side has ring_buffers buffers of buffer_size; any other side is a single buffer of one
// fragment. Input and output are judged apart, so a node may have a ring on one side only.
void AttachmentPoint::attach_node_buffers(PluginServer *copy, VirtualNode *node)
{
	copy->attach_input_buffer(node->buffer_in, node->input_is_ring ? node->ring_buffers : 1,
							  node->input_is_ring ? node->buffer_size : node->fragment_size,
							  node->fragment_size);
	copy->attach_output_buffer(node->buffer_out, node->output_is_ring ? node->ring_buffers : 1,
							   node->output_is_ring ? node->buffer_size : node->fragment_size,
							   node->fragment_size);
}

// Turns the nodes gathered since the last call into the running ones. The copies of the pass are
// either reused and restarted, or new ones are opened and set up before the old ones stop.
// Afterwards new_nodes is empty and channel_counter is 0, ready for the next console.
int AttachmentPoint::render_init(int realtime, int restarting)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	if(!restarting) copy_failed = 0;
	if(!plugin_server || !on)
	{
		// Nothing runs, but the lists follow the console, so that no node of
		// an earlier console is left in them.
		stop_render_copies(1);
		for(int i = 0; i < new_nodes.total; i++) render_nodes.append(new_nodes.values[i]);
		new_nodes.remove_all();
		render_channels = 0;
	}
	else
	{
		if(!new_nodes.total)
		{
			if(render_nodes.total) render_stop(0);
		}
		else
		{
			int multi = plugin_server->multichannel;
			// The running copies are taken over when the console has as many
			// nodes of the slot as the pass had, each with its copy.
			int reuse = !render_copies.empty() && render_nodes.total == new_nodes.total;
			for(int i = 0; reuse && i < render_nodes.total; i++)
				if(!render_nodes.values[i]->plugin_server) reuse = 0;
			// The copies let go of the previous console's buffers before those of the new nodes
			// are attached.
			for(auto &copy : render_copies) copy->detach_buffers();

			std::vector<std::unique_ptr<PluginServer>> copies;
			if(reuse)
			{
				for(int i = 0; i < new_nodes.total; i++)
					new_nodes.values[i]->plugin_server = render_nodes.values[i]->plugin_server;
				copies = std::move(render_copies);
				render_copies.clear();
			}

			for(int i = 0; i < new_nodes.total; i++)
			{
				VirtualNode *node = new_nodes.values[i];
				if(!reuse)
				{
					// With 3 nodes a multichannel plug-in gets 1 copy, which nodes 1 and 2 share
					// with node 0; a single-channel one gets 3. Nodes hold plain pointers, while
					// copies owns the servers.
					if(multi && i > 0 && new_nodes.values[0]->plugin_server)
						node->plugin_server = new_nodes.values[0]->plugin_server;
					else
					{
						auto copy = std::make_unique<PluginServer>(*plugin_server);
						give_host_settings(mwindow, copy.get());
						copy->open_plugin();
						node->plugin_server = copy.get();
						copies.push_back(std::move(copy));
					}
				}
				if(node->plugin_server) attach_node_buffers(node->plugin_server, node);
			}

			// A separate loop, because a shared copy needs the buffers of all its channels first
			// and must be started once, not once per node.
			for(auto &copy : copies)
			{
				if(reuse)
					copy->restart_realtime();
				else
				{
					copy->init_realtime(realtime);
					copy->send_gui_status(show);
					if(data[0]) copy->get_configuration_change(data);
				}
			}

			// render_copies still holds the old copies and the new ones are only in copies, so
			// this ends just the old pass. It also empties render_nodes.
			if(!reuse)
				render_stop(0);
			else
				render_nodes.remove_all();

			render_copies = std::move(copies);
			for(int i = 0; i < new_nodes.total; i++) render_nodes.append(new_nodes.values[i]);
			new_nodes.remove_all();
			render_channels = channel_counter;
		}
	}
	channel_counter = 0;
	return 0;
}

// The copy is given the address of a member, so the keys outlive this call.
void AttachmentPoint::set_automation_of(PluginServer *copy, FloatAutos *autos, int direction)
{
	if(!autos)
	{
		copy->set_automation(nullptr, direction);
		return;
	}
	// Kept between fragments so that its storage is reused.
	plugin_automation_of(autos, render_automation);
	copy->set_automation(&render_automation, direction);
}

// Serves a multichannel plug-in, whose nodes share the copy of node 0. Each call arms its own
// channel, but the copy runs only when no node is marked sorted; all are marked then, so it is not
// run again while a mark stands. A failure is recorded in copy_failed, and the return value is 0
// in any case.
int AttachmentPoint::render(int input_buffer, int output_buffer, long input_offset,
							long output_offset, long fragment, int channel, long position,
							long length, FloatAutos *autos, FloatAuto **, FloatAuto **,
							int direction)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	if(!render_nodes.total) return 0;
	PluginServer *shared = render_nodes.values[0]->plugin_server;
	if(!shared) return 0;
	if(!shared->is_running()) copy_failed = 1;
	shared->arm_buffer(channel, input_offset, output_offset, input_buffer, output_buffer);
	for(int i = 0; i < render_nodes.total; i++)
		if(render_nodes.values[i]->sorted) return 0;
	set_automation_of(shared, autos, direction);
	if(shared->process_realtime(length, position, fragment)) copy_failed = 1;
	for(int i = 0; i < render_nodes.total; i++) render_nodes.values[i]->sorted = 1;
	return 0;
}

// Copies input to output as a bypass. Does nothing when an index, an offset or the word size does
// not fit, or when both sides are the same place.
void AttachmentPoint::pass_through(VirtualNode *node, int input_buffer, int output_buffer,
								   long input_offset, long output_offset, long fragment)
{
	if(input_buffer < 0 || input_buffer >= node->ring_buffers || output_buffer < 0 ||
	   output_buffer >= node->ring_buffers)
		return;
	PluginBuffer *in = node->buffer_in[input_buffer];
	PluginBuffer *out = node->buffer_out[output_buffer];
	if(!in || !out || fragment <= 0 || input_offset < 0 || output_offset < 0) return;
	int unit = in->get_word_size();
	if(unit != out->get_word_size()) return;
	if(in == out && input_offset == output_offset) return;
	if(input_offset + fragment > in->get_units() || output_offset + fragment > out->get_units())
		return;
	// Offsets count units: with 4 bytes per unit, offset 256 and fragment 1024 mean 4096 bytes
	// from byte 1024. memmove is needed, as both ranges may overlap in one buffer.
	memmove(out->get_data() + output_offset * unit, in->get_data() + input_offset * unit,
			(size_t)fragment * unit);
}

// Serves a plug-in with one copy per node. Returns 1 only when the copy fails while processing; a
// bypass returns 0.
int AttachmentPoint::render_single(VirtualNode *node, int input_buffer, int output_buffer,
								   long input_offset, long output_offset, long fragment,
								   long position, long length, FloatAutos *autos, int direction)
{
	if(!node) return 0;
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	PluginServer *copy = plugin_server && on ? node->plugin_server : nullptr;
	if(!copy || !copy->is_running())
	{
		// A copy that was started and is gone has failed; a slot without a
		// program never had one.
		if(copy) copy_failed = 1;
		pass_through(node, input_buffer, output_buffer, input_offset, output_offset, fragment);
		return 0;
	}
	copy->arm_buffer(node->plugin_channel, input_offset, output_offset, input_buffer,
					 output_buffer);
	set_automation_of(copy, autos, direction);
	if(!copy->process_realtime(length, position, fragment)) return 0;
	copy_failed = 1;
	return 1;
}

// A nonzero clear_nodes says that the nodes still exist: their pointers to a copy are then nulled
// before it is destroyed. With 0 no node is touched, as the destructor needs.
void AttachmentPoint::stop_render_copies(int clear_nodes)
{
	std::lock_guard<std::recursive_mutex> guard(slot_lock);
	for(auto &copy : render_copies)
	{
		copy->realtime_stop();
		copy->close_plugin();
		if(!clear_nodes) continue;
		for(int i = 0; i < render_nodes.total; i++)
			if(render_nodes.values[i]->plugin_server == copy.get())
				render_nodes.values[i]->plugin_server = nullptr;
	}
	render_copies.clear();
	render_nodes.remove_all();
}

int AttachmentPoint::render_stop(int restarting)
{
	// While a pass is rebuilt its copies stay for the next render_init.
	if(restarting) return 0;
	stop_render_copies(1);
	return 0;
}

int AttachmentPoint::dump()
{
	printf("\t\tattachmentpoint %p\n", (void *)this);
	if(plugin_server) plugin_server->dump();
	return 0;
}
