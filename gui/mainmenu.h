#ifndef OSTREL_MAINMENU_H
#define OSTREL_MAINMENU_H

#include "gxkit/menu.h"

#include <functional>

class CropVideo;
class AssetManager;
class Defaults;
class FeatherEdits;
class MenuEffects;
class ScaleThread;
class Load;
class LoadPrevious;
class MainWindow;
class MainWindowGUI;
class New;
class Quit;
class Render;
class Save;
class SaveAs;
class PreferencesThread;
class SetChannels;
class SetFrameRate;
class SetSampleRate;
class TransitionMenuItem;

// An item that runs a command of the main menu; without one it is shown
// disabled, for operations the editor does not have yet.
class MainMenuItem : public GX_MenuItem
{
public:
	MainMenuItem(const char *text, const char *key_text, int key, int shift,
				 std::function<int()> command);
	int handle_event() override;

private:
	std::function<int()> command;
};

class MainSubMenuItem : public GX_SubMenuItem
{
public:
	MainSubMenuItem(const char *text, std::function<int()> command);
	int handle_event() override;

private:
	std::function<int()> command;
};

// The main window's menu bar: File, Edit, Audio, Video, Tracks, Settings,
// View and Window, the recent loads and effects kept in the rc file and
// the submenus that follow the output channels and the effect slots.
// Every command runs in the main window's event thread, which holds its
// lock; the editing commands are one undo step each.
class MainMenu : public GX_MenuBar
{
public:
	MainMenu(MainWindow *mwindow, MainWindowGUI *gui);
	~MainMenu() override;

	MainMenu(const MainMenu &) = delete;
	MainMenu &operator=(const MainMenu &) = delete;

	// Builds the menus; the toolkit runs it when the bar is added.
	int create_objects() override;
	// The recent lists, then the check marks and labels from the settings.
	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);
	// Puts the path at the top of the recent loads; entries are told apart
	// by file name.  1 when the name was listed already.
	int add_load(const char *path);
	int add_aeffect(const char *title);
	int add_veffect(const char *title);
	// One "Channel %d" entry under "Pan autos" per output channel.
	int change_channels(int old_count, int new_count);
	int set_show_console(int value);
	int set_show_levels(int value);
	int set_show_video(int value);
	// The window manager's close: the same as choosing "Quit".
	int quit();
	// Ends the dialogs of the File commands and waits for their threads;
	// the project must outlive them.
	void end_threads();
	// The Undo and Redo labels from the undo list.
	int update_undo_captions();
	// The entry of the menu with that title and label, or null.
	GX_MenuEntry *find_item(const char *menu_title, const char *label);
	// Opening a menu shows the undo captions of the moment.
	int button_press() override;

	// The recent loads (full paths), newest first.
	enum
	{
		TOTAL_LOADS = 5,
		TOTAL_EFFECTS = 5,
		TOTAL_PANS = 10,
		TOTAL_PLUGINS = 4
	};
	char recent_loads[TOTAL_LOADS][1024] = {};
	int total_loads = 0;
	// The recent effect titles, newest first.
	char recent_aeffects[TOTAL_EFFECTS][1024] = {};
	int total_aeffects = 0;
	char recent_veffects[TOTAL_EFFECTS][1024] = {};
	int total_veffects = 0;

	// The commands.
	int undo();
	int redo();
	int clear();
	int paste_silence();
	int mute_region();
	int trim_selection();
	int select_all();
	int cut_automation();
	int copy_automation();
	int paste_automation();
	int clear_automation();
	int clear_labels();
	int add_audio_track();
	int add_video_track();
	int move_tracks_up();
	int move_tracks_down();
	int delete_tracks();
	int reset_translation();
	int concatenate_tracks();
	int scrub_speed();
	int labels_follow_edits();
	int autos_follow_edits();
	int cursor_on_frames();
	int loop_playback();
	int save_settings_now();
	int show_edits();
	int show_titles();
	int fade_autos();
	int play_autos();
	int mute_autos();
	int draw_output();
	int camera();
	int projector();
	int pan_autos(int channel);
	int plugin_autos(int slot);
	int show_console();
	int show_levels();
	int show_video();
	int original_size();
	int vertical_tracks();
	// A recent effect entry runs its effect without the list.
	int recent_effect(const char *title, int audio = 1);
	int audio_effects();
	int video_effects();
	int audio_feather();
	int video_feather();
	int resize();
	int crop_video();
	// The settings dialogs, each in a thread of its own.
	int show_preferences();
	int set_sample_rate();
	int set_output_channels();
	int set_frame_rate();

	MainWindow *mwindow;
	MainWindowGUI *gui;
	GX_Menu *file_menu = nullptr, *edit_menu = nullptr, *audio_menu = nullptr,
			*video_menu = nullptr, *settings_menu = nullptr, *view_menu = nullptr,
			*window_menu = nullptr;
	// File > New...
	New *new_project = nullptr;
	Load *load_item = nullptr;
	Load *append_item = nullptr;
	Save *save_item = nullptr;
	SaveAs *save_as_item = nullptr;
	Quit *quit_item = nullptr;
	// File > Render...: its dialog and render run in a thread of its own.
	Render *render = nullptr, *render_list = nullptr;
	PreferencesThread *preferences_thread = nullptr;
	SetSampleRate *sample_rate_dialog = nullptr;
	SetChannels *channels_dialog = nullptr;
	SetFrameRate *frame_rate_dialog = nullptr;
	LoadPrevious *load_items[TOTAL_LOADS] = {};
	GX_MenuItem *aeffect_items[TOTAL_EFFECTS] = {};
	GX_MenuItem *veffect_items[TOTAL_EFFECTS] = {};
	GX_SubMenuItem *pan_items[TOTAL_PANS] = {};
	GX_SubMenuItem *plugin_items[TOTAL_PLUGINS] = {};
	GX_SubMenu *pan_menu = nullptr;
	GX_MenuEntry *undo_item = nullptr, *redo_item = nullptr, *shuttle_item = nullptr,
				 *draw_output_item = nullptr, *console_item = nullptr, *levels_item = nullptr,
				 *video_item = nullptr;
	// The threads of the Effects, Feather, Resize and Crop items.
	MenuEffects *aeffects = nullptr, *veffects = nullptr;
	FeatherEdits *afeather = nullptr, *vfeather = nullptr;
	ScaleThread *scale = nullptr;
	CropVideo *crop = nullptr;
	AssetManager *asset_manager = nullptr;
	TransitionMenuItem *audio_transition = nullptr, *video_transition = nullptr;

protected:
	// A main window whose display did not open has no toolkit window to
	// register with; the menus are built all the same.
	int initialize() override;

private:
	// One undo step of the given type around the change, then a redraw.
	int edit_step(const char *description, const char *type, const std::function<void()> &change);
	int view_changed();
	void stop_playback();
	int toggle(int &flag, const char *menu_title, const char *label);
	void show_loads();
	void show_effects(GX_Menu *menu, char (*titles)[1024], int total, GX_MenuItem **items,
					  int &shown, int &separated);
	int add_effect(char (*titles)[1024], int &total, const char *title);
	void update_view_marks();
	int shown_loads = 0, shown_aeffects = 0, shown_veffects = 0;
	int loads_separated = 0, aeffects_separated = 0, veffects_separated = 0;
	int total_pan_items = 0;
};

#endif
