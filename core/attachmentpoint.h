#ifndef OSTREL_ATTACHMENTPOINT_H
#define OSTREL_ATTACHMENTPOINT_H

#include "core/arraylist.h"
#include "core/sharedlocation.h"
#include "render/pluginhost/pluginserver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FileHTAL;
class FloatAuto;
class FloatAutos;
class MainWindow;
class VirtualNode;

// The keyframes of a slot's automation list as the plug-in host sends them.
// Empty keys and a default of 0 for a null list.
void plugin_automation_of(FloatAutos *autos, PluginAutomation &out);

// The project settings and preferences of mwindow as the plug-in host needs
// them; without a main window (or its preferences) settings keep those values.
void plugin_host_settings_of(MainWindow *mwindow, PluginHostSettings &settings);

#define ATTACHMENT_DATA_SIZE 4096
#define ATTACHMENT_TITLE_SIZE 1024

// One effect slot: empty (kind 0), an effect of its own (1), a shared effect
// of another module (2) or another track's whole module (3).
class AttachmentPoint : private PluginGUIOwner
{
public:
	AttachmentPoint(MainWindow *mwindow);
	AttachmentPoint(AttachmentPoint *other);
	virtual ~AttachmentPoint();

	AttachmentPoint(const AttachmentPoint &) = delete;
	AttachmentPoint &operator=(const AttachmentPoint &other);

	virtual int update_derived();
	virtual int set_show_derived(int show);
	virtual const char *default_title();
	virtual const char *get_module_title();
	virtual int update_display();
	virtual int update_edit(int);

	int reset_parameters();
	int update(int kind, int in, int out, const char *title, SharedPluginLocation *plugin_location,
			   SharedModuleLocation *module_location);
	int attach(int loading);
	int detach(int update);
	int show_gui();
	int hide_gui();
	int set_show(int show);
	// The Show flag as the effect window's thread left it.
	int get_show();
	int get_configuration_change(const char *text);
	int save(FileHTAL *file, const char *tag_title);
	int load(FileHTAL *file, int track_offset, const char *closing_title);
	int copy_from(const AttachmentPoint &other);
	int identical(const AttachmentPoint &other) const;
	bool operator==(const AttachmentPoint &other) const;
	int singlechannel();
	int multichannel_shared(int which);
	int dump();

	// Render bridge.  Nodes register while a console is built; render_init
	// starts or takes over one running copy of the plug-in per node (one
	// copy for all nodes of a multichannel plug-in); render_stop ends them.
	// The nodes of the running pass must live until the next render_init or
	// render_stop of the slot.
	int attach_virtual_plugin(VirtualNode *node);
	int sort(VirtualNode *node);
	int render_init(int realtime, int restarting);
	// One fragment of a multichannel plug-in shared by several nodes: arms
	// the caller's channel and processes once no node carries its rendered
	// mark.
	int render(int input_buffer, int output_buffer, long input_offset, long output_offset,
			   long fragment, int channel, long position, long length, FloatAutos *autos,
			   FloatAuto **previous, FloatAuto **next, int direction);
	// One fragment of a node with a copy of its own.  A node without a
	// running copy (a missing plug-in) passes its input through unchanged.
	int render_single(VirtualNode *node, int input_buffer, int output_buffer, long input_offset,
					  long output_offset, long fragment, long position, long length,
					  FloatAutos *autos, int direction);
	int render_stop(int restarting);
	// A copy of the pass stopped (its program died or broke off) and the
	// slot passes its input through since; cleared when a new pass starts.
	int render_failed() const { return copy_failed.load(); }

	// A kind-1 slot whose plug-in program was not found: it keeps its title
	// and settings, saves them back unchanged and renders as bypassed.
	int is_unresolved();
	// A copy of the settings text, taken under the slot's lock.
	void get_data(char *out, int size);
	void set_data(const char *text);
	// The title, written and copied under the slot's lock: the console
	// window's thread shows it while the attach dialog's thread sets it.
	void set_title(const char *text);
	void get_title(char *out, int size);

	SharedPluginLocation shared_plugin_location;
	SharedModuleLocation shared_module_location;
	PluginServer *plugin_server = nullptr;
	ArrayList<VirtualNode *> render_nodes;
	ArrayList<VirtualNode *> new_nodes;
	int render_channels = 0;
	int channel_counter = 0;
	int in = 0;
	int out = 0;
	int show = 0;
	int on = 0;
	int plugin_type = 0;
	char data[ATTACHMENT_DATA_SIZE];
	char title[ATTACHMENT_TITLE_SIZE];
	MainWindow *mwindow;

protected:
	void gui_configuration_change(const char *text) override;
	void gui_closed() override;
	// The plug-in list's server of this title, or null.
	PluginServer *find_server();
	// Ends every running copy of the pass; clears the pointers of the nodes
	// only when clear_nodes is set.
	void stop_render_copies(int clear_nodes);
	static void pass_through(VirtualNode *node, int input_buffer, int output_buffer,
							 long input_offset, long output_offset, long fragment);
	static void attach_node_buffers(PluginServer *copy, VirtualNode *node);
	void set_automation_of(PluginServer *copy, FloatAutos *autos, int direction);

	// The running copies of the pass, each once; the nodes point into them.
	std::vector<std::unique_ptr<PluginServer>> render_copies;
	PluginAutomation render_automation;
	std::atomic<int> copy_failed{ 0 };

	// Guards `data` and the node lists against the plug-in window thread.
	std::recursive_mutex slot_lock;
	// DATA was read or filled, so that it is written back.
	int has_data = 0;
	int missing_reported = 0;
};

#endif
