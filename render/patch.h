#ifndef OSTREL_PATCH_H
#define OSTREL_PATCH_H

#include "core/linklist.h"

#include <atomic>

class FileHTAL;
class GX_TextBox;
class GX_Toggle;
class MainWindow;
class Module;
class PatchBay;

// A switch that a running pass reads while the patch bay's toggles write it
// (play, automate): both sides go through these.
inline int read_switch(int &flag)
{
	return std::atomic_ref<int>(flag).load(std::memory_order_relaxed);
}
inline void write_switch(int &flag, int value)
{
	std::atomic_ref<int>(flag).store(value, std::memory_order_relaxed);
}

// The switches and the title of one track, at the track's position.
class Patch : public ListItem<Patch>
{
public:
	Patch(MainWindow *mwindow, PatchBay *patches, int data_type);
	virtual ~Patch();

	int create_objects(const char *title, int pixel);
	int save(FileHTAL *file);
	int load(FileHTAL *file);
	int set_pixel(int pixel);
	int set_title(const char *title);
	Module *get_module();
	// The switches in the patch bay window, when there is one: made, placed
	// at pixel along the track axis, and shown with the flags' values.
	int create_gui();
	int place_gui();
	int update_gui();

	int record = 1;
	int play = 1;
	int automate = 1;
	int draw = 0;
	char title[1024] = {};
	PatchBay *patches;
	MainWindow *mwindow;
	int pixel = 0;
	// Whether the patch lies in the patch bay's visible part.
	bool in_view() const;
	int data_type;
	// The widgets; null without a patch bay window.
	GX_Toggle *record_patch = nullptr;
	GX_Toggle *play_patch = nullptr;
	GX_TextBox *title_text = nullptr;
	GX_Toggle *auto_patch = nullptr;
	GX_Toggle *draw_patch = nullptr;
};

#endif
