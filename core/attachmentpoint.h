#ifndef OSTREL_ATTACHMENTPOINT_H
#define OSTREL_ATTACHMENTPOINT_H

#include "core/arraylist.h"
#include "core/sharedlocation.h"
#include "render/pluginhost/pluginserver.h"

#include <mutex>

class FileHTAL;
class MainWindow;
class VirtualNode;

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
	int update(int kind, int in, int out, const char *title,
		SharedPluginLocation *plugin_location, SharedModuleLocation *module_location);
	int attach(int loading);
	int detach(int update);
	int show_gui();
	int hide_gui();
	int set_show(int show);
	int get_configuration_change(const char *text);
	int save(FileHTAL *file, const char *tag_title);
	int load(FileHTAL *file, int track_offset, const char *closing_title);
	int copy_from(const AttachmentPoint &other);
	int identical(const AttachmentPoint &other);
	bool operator==(const AttachmentPoint &other);
	int singlechannel();
	int multichannel_shared(int which);
	int dump();

	// A kind-1 slot whose plug-in program was not found: it keeps its title
	// and settings, saves them back unchanged and renders as bypassed.
	int is_unresolved();
	// A copy of the settings text, taken under the slot's lock.
	void get_data(char *out, int size);
	void set_data(const char *text);
	void set_title(const char *text);

	SharedPluginLocation shared_plugin_location;
	SharedModuleLocation shared_module_location;
	PluginServer *plugin_server = nullptr;
	ArrayList<VirtualNode*> render_nodes;
	ArrayList<VirtualNode*> new_nodes;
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

	// Guards `data` and the node lists against the plug-in window thread.
	std::recursive_mutex slot_lock;
	// DATA was read or filled, so that it is written back.
	int has_data = 0;
	int missing_reported = 0;
};

#endif
