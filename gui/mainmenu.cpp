/*
 * Builds the main window's menu bar and carries out what is chosen from it. Tables of rows become
 * items whose command calls back into a MainMenu method, while dialogs, loads, saves and renders
 * belong to helper objects with threads of their own. Edits pass through edit_step, which records
 * an undo step, refreshes the captions and redraws; the view switches change the Tracks state and
 * then read the check marks back from it. create_objects has to run before load_defaults, which
 * fills the recent lists and sets the marks. end_threads has to run before the helpers are
 * deleted.
 */
#include "gui/mainmenu.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/undo.h"
#include "devices/videowindow.h"
#include "gui/featheredits.h"
#include "gui/assetmanager.h"
#include "gui/levelwindow.h"
#include "gui/loadsave.h"
#include "gui/mainwindowgui.h"
#include "gui/menueffectwindows.h"
#include "gui/new.h"
#include "gui/scale.h"
#include "gui/preferenceswindow.h"
#include "gui/projectsettings.h"
#include "gui/timebar.h"
#include "gui/transitionmenuitem.h"
#include "gxkit/defaults.h"
#include "gxkit/filesystem.h"
#include "gxkit/keys.h"
#include "gxkit/windowlock.h"
#include "render/playbackengine.h"
#include "render/console.h"
#include "render/render.h"

#include <cstdio>
#include <cstring>

// The parameter hides the member of the same name and has been moved from by the time the body
// runs, so the body must test this->command. Testing the bare name would look at the emptied
// parameter and could disable working items.
MainMenuItem::MainMenuItem(const char *text, const char *key_text, int key, int shift,
						   std::function<int()> command)
	: GX_MenuItem(text, key_text, key), command(std::move(command))
{
	set_shift(shift);
	// A separator has no command either, but it is left alone here.
	if(!this->command && !is_separator()) disable();
}

// A disabled item or a separator holds an empty std::function, and calling one throws
// std::bad_function_call, hence the test.
int MainMenuItem::handle_event() { return command ? command() : 0; }

MainSubMenuItem::MainSubMenuItem(const char *text, std::function<int()> command)
	: GX_SubMenuItem(text), command(std::move(command))
{
}

int MainSubMenuItem::handle_event() { return command ? command() : 0; }

namespace {

// One item of the table the menus are built from.  A null command leaves
// the item disabled: its operation does not exist yet.
struct MenuRow
{
	// Also serves as a lookup key: find_item and add_rows compare it exactly, so a changed label
	// must be changed in those calls too.
	const char *label;
	// Display text only. It is not checked against key and shift, so the three have to be kept in
	// step by hand.
	const char *key_text;
	int key;
	// 1 when the shortcut needs Shift. The letter rows that set it also give key as a capital,
	// such as 'Z' for Redo beside 'z' for Undo.
	int shift;
	// A pointer to a member function, so the tables can be constant; create_objects binds it to
	// the menu object.
	int (MainMenu::*command)();
};

constexpr MenuRow separator = { "-", "", 0, 0, nullptr };

const MenuRow edit_rows[] = {
	{ "Undo", "z", 'z', 0, &MainMenu::undo },
	{ "Redo", "Shift+Z", 'Z', 1, &MainMenu::redo },
	separator,
	{ "Clear", "Del", GX_DELETE, 0, &MainMenu::clear },
	{ "Paste silence", "Shift+Space", ' ', 1, &MainMenu::paste_silence },
	{ "Mute Region", "m", 'm', 0, &MainMenu::mute_region },
	{ "Trim Selection", "", 0, 0, &MainMenu::trim_selection },
	{ "Select All", "a", 'a', 0, &MainMenu::select_all },
	separator,
	{ "Cut Auto", "Shift-X", 'X', 1, &MainMenu::cut_automation },
	{ "Copy Auto", "Shift-C", 'C', 1, &MainMenu::copy_automation },
	{ "Paste Auto", "Shift-V", 'V', 1, &MainMenu::paste_automation },
	{ "Clear Auto", "Shift-Del", GX_DELETE, 1, &MainMenu::clear_automation },
	separator,
	{ "Clear labels", "", 0, 0, &MainMenu::clear_labels },
};

// The null command of "Paste Transition..." does not lead to a disabled item here or in
// video_rows: add_rows recognises the label first and creates a TransitionMenuItem.
const MenuRow audio_rows[] = {
	{ "Add track", "t", 't', 0, &MainMenu::add_audio_track },
	{ "Sample rate...", "", 0, 0, &MainMenu::set_sample_rate },
	{ "Output channels...", "", 0, 0, &MainMenu::set_output_channels },
	separator,
	{ "Paste Transition...", "", 0, 0, nullptr },
	{ "Feather Edits...", "", 0, 0, &MainMenu::audio_feather },
	{ "Effects...", "", 0, 0, &MainMenu::audio_effects },
};

const MenuRow video_rows[] = {
	{ "Add track", "Shift-T", 'T', 1, &MainMenu::add_video_track },
	{ "Frame rate...", "", 0, 0, &MainMenu::set_frame_rate },
	{ "Resize...", "", 0, 0, &MainMenu::resize },
	{ "Crop Video...", "", 0, 0, &MainMenu::crop_video },
	separator,
	{ "Feather Edits...", "", 0, 0, &MainMenu::video_feather },
	{ "Paste Transition...", "", 0, 0, nullptr },
	{ "Reset Translation", "", 0, 0, &MainMenu::reset_translation },
	{ "Effects...", "", 0, 0, &MainMenu::video_effects },
};

const MenuRow tracks_rows[] = {
	{ "Move tracks up", "Shift-U", 'U', 1, &MainMenu::move_tracks_up },
	{ "Move tracks down", "Shift-D", 'D', 1, &MainMenu::move_tracks_down },
	{ "Delete tracks", "", 0, 0, &MainMenu::delete_tracks },
	{ "Concatenate tracks", "", 0, 0, &MainMenu::concatenate_tracks },
};

// load_defaults reaches rows 1 to 3 by position, so a row inserted above "Align cursor on frames"
// would put the stored marks on the wrong items.
const MenuRow settings_rows[] = {
	{ "Slow Shuttle", "", 0, 0, &MainMenu::scrub_speed },
	{ "Labels follow edits", "", 0, 0, &MainMenu::labels_follow_edits },
	{ "Autos follow edits", "", 0, 0, &MainMenu::autos_follow_edits },
	{ "Align cursor on frames", "", 0, 0, &MainMenu::cursor_on_frames },
	{ "Loop Playback", "Shift+L", 'L', 1, &MainMenu::loop_playback },
	{ "Preferences...", "", 0, 0, &MainMenu::show_preferences },
	{ "Save settings now", "", 0, 0, &MainMenu::save_settings_now },
};

// Rows 0 to 4 are bound by position twice: create_objects adds them ahead of the plugin and pan
// submenus, and update_view_marks sets their marks by index. The separator is row 5 and opens the
// second part, so it ends up below the two submenus. Moving a row across that border means
// changing both places.
const MenuRow view_rows[] = {
	{ "Show edits", "1", '1', 0, &MainMenu::show_edits },
	{ "Show titles", "2", '2', 0, &MainMenu::show_titles },
	{ "Fade autos", "3", '3', 0, &MainMenu::fade_autos },
	{ "Play autos", "4", '4', 0, &MainMenu::play_autos },
	{ "Mute autos", "5", '5', 0, &MainMenu::mute_autos },
	separator, // "Plugin autos" and "Pan autos" with their submenus go here.
	{ "Draw Output", "6", '6', 0, &MainMenu::draw_output },
	{ "Camera", "7", '7', 0, &MainMenu::camera },
	{ "Projector", "8", '8', 0, &MainMenu::projector },
};

const MenuRow window_rows[] = {
	{ "Show Console", "", 0, 0, &MainMenu::show_console },
	{ "Show Levels", "", 0, 0, &MainMenu::show_levels },
	{ "Show Video", "", 0, 0, &MainMenu::show_video },
	{ "Original size", "", 0, 0, &MainMenu::original_size },
	{ "Vertical tracks", "", 0, 0, &MainMenu::vertical_tracks },
};

GX_MenuItem *separator_item() { return new GX_MenuItem("-"); }

// The name part of a path, used as the label of a recent load and to compare two loads. It is
// returned as a string because the buffer ends with the call.
std::string file_name(const char *path)
{
	char name[1024];
	FileSystem::extract_name(name, path);
	return name;
}

} // namespace

// 640 is the width used when there is no GUI to take one from.
MainMenu::MainMenu(MainWindow *mwindow, MainWindowGUI *gui)
	: GX_MenuBar(0, 0, gui ? gui->get_w() : 640), mwindow(mwindow), gui(gui)
{
}

// The threads have to be finished first, since they work on the objects deleted below.
MainMenu::~MainMenu()
{
	end_threads();
	delete new_project;
	delete aeffects;
	delete veffects;
	delete afeather;
	delete vfeather;
	delete scale;
	delete crop;
	delete render;
	delete render_list;
	// The main window shares this pointer. It is cleared only if it still refers to this menu's
	// object, so that a thread object put there by someone else is not lost.
	if(mwindow->preferences_thread == preferences_thread) mwindow->preferences_thread = nullptr;
	delete preferences_thread;
	delete sample_rate_dialog;
	delete channels_dialog;
	delete frame_rate_dialog;
}

// Waits for or closes whatever the menus may have started. Each pointer is tested because the menu
// can be destroyed before create_objects has filled them in. The Save item does not appear because
// it is a plain menu item without a thread.
void MainMenu::end_threads()
{
	if(new_project) new_project->join();
	if(render) render->end_pass();
	if(render_list) render_list->end_pass();
	FileThreadItem *items[] = { load_item, append_item, save_as_item, quit_item };
	for(FileThreadItem *item : items)
		if(item) item->end_pass();
	// Slots past the displayed entries are null: show_loads clears a slot when it deletes the
	// entry.
	for(LoadPrevious *item : load_items)
		if(item) item->end_pass();
	for(MenuEffects *effects : { aeffects, veffects })
		if(effects) effects->join();
	for(FeatherEdits *feather : { afeather, vfeather })
		if(feather) feather->join();
	if(scale) scale->join();
	if(crop) crop->join();
	for(TransitionMenuItem *item : { audio_transition, video_transition })
		if(item) item->end_pass();
	if(asset_manager) asset_manager->end_threads();
	if(preferences_thread) preferences_thread->end_window();
	ProjectSettingDialog *dialogs[] = { sample_rate_dialog, channels_dialog, frame_rate_dialog };
	for(ProjectSettingDialog *dialog : dialogs)
		if(dialog) dialog->end_window();
}

// Creates the helpers first and the menus after them. The tests on the helpers keep an object that
// already exists instead of replacing it and losing the pointer.
int MainMenu::create_objects()
{
	// A recent list read before this point is dropped with its count, so load_defaults has to be
	// called after create_objects for the loads to appear.
	total_loads = 0;
	if(!new_project) new_project = new New(mwindow);
	if(!aeffects) aeffects = new MenuEffects(mwindow, this, TRACK_AUDIO);
	if(!veffects) veffects = new MenuEffects(mwindow, this, TRACK_VIDEO);
	if(!afeather) afeather = new FeatherEdits(mwindow, 1, 0);
	if(!vfeather) vfeather = new FeatherEdits(mwindow, 0, 1);
	if(!scale) scale = new ScaleThread(mwindow);
	if(!crop) crop = new CropVideo(mwindow);
	// The main window gets the same pointer, and the destructor takes it back.
	if(!preferences_thread)
		mwindow->preferences_thread = preferences_thread = new PreferencesThread(mwindow);
	// The commands that open these three dialogs and the preferences call them without a null
	// test, so they must exist before an item can be chosen.
	if(!sample_rate_dialog) sample_rate_dialog = new SetSampleRate(mwindow);
	if(!channels_dialog) channels_dialog = new SetChannels(mwindow);
	if(!frame_rate_dialog) frame_rate_dialog = new SetFrameRate(mwindow);
	// Adds count rows starting at rows, which lets the View menu be built from two parts of one
	// table.
	auto add_rows = [this](GX_Menu *menu, const MenuRow *rows, size_t count) {
		for(size_t i = 0; i < count; i++)
		{
			const MenuRow &row = rows[i];
			// The paste item runs a thread of its own rather than a command.
			if(!strcmp(row.label, "Paste Transition..."))
			{
				// Comparing the menu with audio_menu and video_menu works because the callers
				// assign the member inside the argument, before this body runs. Filling a menu
				// first and storing its pointer later would make the item neither audio nor video.
				auto *item =
					new TransitionMenuItem(mwindow, menu == audio_menu, menu == video_menu);
				(menu == audio_menu ? audio_transition : video_transition) = item;
				menu->add_item(item);
				continue;
			}
			std::function<int()> command;
			// A null row.command must leave the function empty. Wrapped in a lambda it would count
			// as a command, and the item would stay enabled and call through a null pointer.
			if(row.command) command = [this, c = row.command] { return (this->*c)(); };
			menu->add_item(new MainMenuItem(row.label, row.key_text, row.key, row.shift, command));
		}
	};

	file_menu = new GX_Menu("File");
	file_menu->add_item(
		new MainMenuItem("New...", "n", 'n', 0, [this] { return new_project->handle_event(); }));
	file_menu->add_item(load_item = new Load(this, "Load...", "o", 'o', 0));
	file_menu->add_item(append_item = new Load(this, "Append...", "i", 'i', 1));
	// Created before Save, which keeps the pointer to hand over to it, but added after Save so
	// that it comes second in the menu.
	save_as_item = new SaveAs(this);
	file_menu->add_item(save_item = new Save(this, save_as_item));
	file_menu->add_item(save_as_item);
	// "Render list..." is the same render in list mode: one file for each
	// stretch between labels.
	Render **renders[2] = { &render, &render_list };
	for(int list = 0; list < 2; list++)
	{
		// A reference to the member pointer itself, so the assignment below fills render in the
		// first pass and render_list in the second.
		Render *&item = *renders[list];
		// Each reads the rc keys when its dialog opens.
		if(!item) item = new Render(mwindow->defaults, mwindow, list);
		file_menu->add_item(item);
	}
	file_menu->add_item(asset_manager = new AssetManager(mwindow));
	file_menu->add_item(separator_item());
	// Takes the Save item for its "save before quitting" answer, so Save must have been created
	// above.
	file_menu->add_item(quit_item = new Quit(this, save_item));
	add_menu(file_menu);

	add_rows(edit_menu = new GX_Menu("Edit"), edit_rows, std::size(edit_rows));
	add_menu(edit_menu);
	add_rows(audio_menu = new GX_Menu("Audio"), audio_rows, std::size(audio_rows));
	add_menu(audio_menu);
	add_rows(video_menu = new GX_Menu("Video"), video_rows, std::size(video_rows));
	add_menu(video_menu);
	GX_Menu *tracks_menu = new GX_Menu("Tracks");
	add_rows(tracks_menu, tracks_rows, std::size(tracks_rows));
	add_menu(tracks_menu);
	add_rows(settings_menu = new GX_Menu("Settings"), settings_rows, std::size(settings_rows));
	add_menu(settings_menu);

	view_menu = new GX_Menu("View");
	add_rows(view_menu, view_rows, 5);
	// The command does nothing, but it has to be there: with an empty one the constructor would
	// disable the item, and its submenu hangs from it.
	auto *plugin_item = new MainMenuItem("Plugin autos", "", 0, 0, [] { return 0; });
	auto *plugin_menu = new GX_SubMenu;
	for(int slot = 0; slot < TOTAL_PLUGINS; slot++)
	{
		std::string label = "Plugin " + std::to_string(slot + 1);
		// slot is captured by value, so each entry keeps its own number. Labels count from 1 and
		// slots from 0: "Plugin 1" calls plugin_autos(0).
		plugin_items[slot] =
			new MainSubMenuItem(label.c_str(), [this, slot] { return plugin_autos(slot); });
		plugin_menu->add_submenuitem(plugin_items[slot]);
	}
	plugin_item->add_submenu(plugin_menu);
	view_menu->add_item(plugin_item);
	auto *pan_item = new MainMenuItem("Pan autos", "", 0, 0, [] { return 0; });
	// Still empty here; change_channels below adds one entry for each output channel.
	pan_item->add_submenu(pan_menu = new GX_SubMenu);
	view_menu->add_item(pan_item);
	add_rows(view_menu, view_rows + 5, std::size(view_rows) - 5);
	add_menu(view_menu);
	change_channels(0, mwindow->output_channels);

	add_rows(window_menu = new GX_Menu("Window"), window_rows, std::size(window_rows));
	add_menu(window_menu);

	// The pointers are kept because several of these labels change later, for instance "Slow
	// Shuttle" to "Fast Shuttle" or "Draw Output" to "Draw Tracks". A search by the first label
	// would then find nothing.
	undo_item = find_item("Edit", "Undo");
	redo_item = find_item("Edit", "Redo");
	shuttle_item = find_item("Settings", "Slow Shuttle");
	draw_output_item = find_item("View", "Draw Output");
	console_item = find_item("Window", "Show Console");
	levels_item = find_item("Window", "Show Levels");
	video_item = find_item("Window", "Show Video");
	// 0.5 has an exact float value, so comparing with == is reliable for a speed that scrub_speed
	// has set.
	if(mwindow->preferences && mwindow->preferences->scrub_speed == 0.5f)
		shuttle_item->set_text("Fast Shuttle");
	update_view_marks();
	show_loads();
	return 0;
}

// Without a top level window the menus are built directly and the base class's initialize is
// skipped.
int MainMenu::initialize()
{
	if(!get_top_level()) return create_objects();
	return GX_MenuBar::initialize();
}

// Searches by the texts the items have now and returns the first exact match, or null when the
// menu or the label is not there.
GX_MenuEntry *MainMenu::find_item(const char *menu_title, const char *label)
{
	for(int m = 0; m < total_menus(); m++)
	{
		GX_Menu *menu = get_menu(m);
		if(strcmp(menu->get_title(), menu_title)) continue;
		for(int i = 0; i < menu->total_items(); i++)
			if(!strcmp(menu->get_item(i)->get_text(), label)) return menu->get_item(i);
	}
	return nullptr;
}

// The captions are refreshed before the base class handles the press, so a menu opened by it
// already names the current undo and redo steps.
int MainMenu::button_press()
{
	update_undo_captions();
	return GX_MenuBar::button_press();
}

// ----------------------------------------------------------------------------
// Recent lists

int MainMenu::load_defaults(Defaults *defaults)
{
	// Reads a count and then one numbered key for each entry, such as LOADPREVIOUS0 and
	// LOADPREVIOUS1 for a count of 2.
	auto read_list = [defaults](const char *total_key, const char *format, char(*list)[1024],
								int &total) {
		total = defaults->get(total_key, 0);
		// The count comes from a file that can be edited by hand. Clamping keeps the loop inside
		// the list: -3 becomes 0 and reads nothing.
		if(total < 0) total = 0;
		if(total > TOTAL_LOADS) total = TOTAL_LOADS;
		for(int i = 0; i < total; i++)
		{
			char key[32];
			snprintf(key, sizeof(key), format, i);
			// Emptied before the read, so that text from an earlier list is not there to begin
			// with.
			list[i][0] = 0;
			defaults->get(key, list[i]);
		}
	};
	read_list("TOTAL_LOADS", "LOADPREVIOUS%d", recent_loads, total_loads);
	read_list("TOTAL_AEFFECTS", "AEFFECTRECENT%d", recent_aeffects, total_aeffects);
	read_list("TOTAL_VEFFECTS", "VEFFECTRECENT%d", recent_veffects, total_veffects);
	show_loads();
	show_effects(audio_menu, recent_aeffects, total_aeffects, aeffect_items, shown_aeffects,
				 aeffects_separated);
	show_effects(video_menu, recent_veffects, total_veffects, veffect_items, shown_veffects,
				 veffects_separated);
	// Without menus the lists have been read, but the item pointers used below are still null.
	if(!file_menu) return 0;

	// Pairs of an item's position in settings_rows and the flag its mark shows.
	const int settings[][2] = { { 1, mwindow->labels_follow_edits },
								{ 2, mwindow->autos_follow_edits },
								{ 3, mwindow->cursor_on_frames } };
	for(const auto &s : settings) settings_menu->get_item(s[0])->set_checked(s[1]);
	if(mwindow->preferences)
		shuttle_item->set_text(mwindow->preferences->scrub_speed == 0.5f ? "Fast Shuttle"
																		 : "Slow Shuttle");
	update_view_marks();
	// The stored value has the opposite sense of the mark: HIDECONSOLE 1 clears it, and a missing
	// key gives 0 and so sets it.
	console_item->set_checked(!defaults->get("HIDECONSOLE", 0));
	// An existing window's own state wins; the stored value decides only while there is no window.
	// The video item below follows the same rule.
	levels_item->set_checked(mwindow->level_window ? mwindow->level_window->visible.load()
												   : defaults->get("METERVISIBLE", 1));
	video_item->set_checked(mwindow->video_window ? mwindow->video_window->visible.load()
												  : defaults->get("VIDEOVISIBLE", 1));
	find_item("Window", "Vertical tracks")->set_checked(mwindow->tracks_vertical);
	update_undo_captions();
	return 0;
}

int MainMenu::save_defaults(Defaults *defaults)
{
	// Uses the keys that load_defaults reads. When a list has become shorter, the keys past the
	// new count are not updated, but the count keeps them from being read.
	auto write_list = [defaults](const char *total_key, const char *format, char(*list)[1024],
								 int total) {
		defaults->update(total_key, total);
		for(int i = 0; i < total; i++)
		{
			char key[32];
			snprintf(key, sizeof(key), format, i);
			defaults->update(key, list[i]);
		}
	};
	write_list("TOTAL_LOADS", "LOADPREVIOUS%d", recent_loads, total_loads);
	write_list("TOTAL_AEFFECTS", "AEFFECTRECENT%d", recent_aeffects, total_aeffects);
	write_list("TOTAL_VEFFECTS", "VEFFECTRECENT%d", recent_veffects, total_veffects);
	return 0;
}

// Moves a load to the front of the recent list and returns 1 if it was listed before, else 0.
// Entries match by file name alone, so loading b/song.htal replaces a listed a/song.htal. The path
// must not point into recent_loads, because the shift below would change the text before it is
// copied.
int MainMenu::add_load(const char *path)
{
	const std::string name = file_name(path);
	int found = -1;
	for(int i = 0; i < total_loads && found < 0; i++)
		if(file_name(recent_loads[i]) == name) found = i;
	const int listed = found >= 0;
	if(!listed)
	{
		// A new name takes the slot after the last one. In a full list the count stays, found is
		// the last slot, and the shift overwrites the oldest entry.
		if(total_loads < TOTAL_LOADS) total_loads++;
		found = total_loads - 1;
	}
	// Runs from the back so that each entry is copied before it is overwritten. With A, B, C
	// listed and C loaded again, found is 2: B moves to slot 2, A to slot 1, and C is written to
	// slot 0.
	for(int i = found; i > 0; i--)
		memcpy(recent_loads[i], recent_loads[i - 1], sizeof(recent_loads[i]));
	snprintf(recent_loads[0], sizeof(recent_loads[0]), "%s", path);
	show_loads();
	return listed;
}

// Works like add_load, but compares whole titles, and changes the caller's count through the
// reference. The title must not point into the list, for the same reason.
int MainMenu::add_effect(char (*titles)[1024], int &total, const char *title)
{
	int found = -1;
	for(int i = 0; i < total && found < 0; i++)
		if(!strcmp(titles[i], title)) found = i;
	const int listed = found >= 0;
	if(!listed)
	{
		if(total < TOTAL_EFFECTS) total++;
		found = total - 1;
	}
	for(int i = found; i > 0; i--) memcpy(titles[i], titles[i - 1], sizeof(titles[i]));
	snprintf(titles[0], sizeof(titles[0]), "%s", title);
	return listed;
}

// The menu is brought up to date in the same call, so list and entries do not drift apart.
int MainMenu::add_aeffect(const char *title)
{
	int listed = add_effect(recent_aeffects, total_aeffects, title);
	show_effects(audio_menu, recent_aeffects, total_aeffects, aeffect_items, shown_aeffects,
				 aeffects_separated);
	return listed;
}

int MainMenu::add_veffect(const char *title)
{
	int listed = add_effect(recent_veffects, total_veffects, title);
	show_effects(video_menu, recent_veffects, total_veffects, veffect_items, shown_veffects,
				 veffects_separated);
	return listed;
}

// The menu entries follow the lists; a list's separator comes with its first
// entry and stays.
void MainMenu::show_loads()
{
	if(!file_menu) return;
	// The flag makes sure the separator is added once, even when the list empties and fills again.
	if(total_loads && !loads_separated)
	{
		file_menu->add_item(separator_item());
		loads_separated = 1;
	}
	// Entries are added and removed at the end only. An item stands for a position in the list,
	// not for a file, which is why the last loop rewrites the text and path of every entry after a
	// reorder.
	for(; shown_loads < total_loads; shown_loads++)
		file_menu->add_item(load_items[shown_loads] = new LoadPrevious(this));
	for(; shown_loads > total_loads; shown_loads--)
	{
		delete load_items[shown_loads - 1];
		load_items[shown_loads - 1] = nullptr;
	}
	for(int i = 0; i < total_loads; i++)
	{
		load_items[i]->set_text(file_name(recent_loads[i]).c_str());
		load_items[i]->set_path(recent_loads[i]);
	}
}

void MainMenu::show_effects(GX_Menu *menu, char (*titles)[1024], int total, GX_MenuItem **items,
							int &shown, int &separated)
{
	if(!menu) return;
	if(total && !separated)
	{
		menu->add_item(separator_item());
		separated = 1;
	}
	for(; shown < total; shown++)
	{
		// The entry names its own label when chosen.
		GX_MenuItem **slot = &items[shown];
		// The array passed in tells which effect list this is, so the caller must pass
		// aeffect_items itself for audio.
		const int audio = items == aeffect_items;
		*slot = new MainMenuItem("", "", 0, 0, [this, slot, audio] {
			// The label is read when the item is chosen, because later calls give the same item
			// another title. slot points into a member array and so stays valid as long as the
			// menu does.
			return recent_effect((*slot)->get_text(), audio);
		});
		menu->add_item(*slot);
	}
	for(; shown > total; shown--)
	{
		delete items[shown - 1];
		items[shown - 1] = nullptr;
	}
	for(int i = 0; i < total; i++) items[i]->set_text(titles[i]);
}

int MainMenu::recent_effect(const char *title, int audio)
{
	MenuEffects *effects = audio ? aeffects : veffects;
	return effects ? effects->start(title) : 0;
}

// The helpers here and below exist once create_objects has run; before that these commands do
// nothing and return 0.
int MainMenu::audio_effects() { return aeffects ? aeffects->start("") : 0; }

int MainMenu::video_effects() { return veffects ? veffects->start("") : 0; }

int MainMenu::audio_feather() { return afeather ? afeather->start() : 0; }

int MainMenu::video_feather() { return vfeather ? vfeather->start() : 0; }

int MainMenu::resize() { return scale ? scale->start() : 0; }

int MainMenu::crop_video() { return crop ? crop->start() : 0; }

// Adds or removes entries at the end until their number is new_count, held to 0..TOTAL_PANS. Going
// from 2 to 4 adds "Channel 3" and "Channel 4"; going from 4 to 1 deletes the last three.
// old_count is not used, since total_pan_items already tells how many there are.
int MainMenu::change_channels(int old_count, int new_count)
{
	if(!pan_menu) return 0;
	if(new_count > TOTAL_PANS) new_count = TOTAL_PANS;
	if(new_count < 0) new_count = 0;
	(void)old_count;
	// The entries follow the count; a new one shows its channel's switch.
	for(; total_pan_items < new_count; total_pan_items++)
	{
		const int channel = total_pan_items;
		std::string label = "Channel " + std::to_string(channel + 1);
		pan_items[channel] =
			new MainSubMenuItem(label.c_str(), [this, channel] { return pan_autos(channel); });
		if(mwindow->tracks)
			pan_items[channel]->set_checked(mwindow->tracks->auto_conf.pan[channel]);
		pan_menu->add_submenuitem(pan_items[channel]);
	}
	for(; total_pan_items > new_count; total_pan_items--)
	{
		delete pan_items[total_pan_items - 1];
		pan_items[total_pan_items - 1] = nullptr;
	}
	return 0;
}

// This and the next two set only the mark and do not touch the window, so they suit code that has
// shown or hidden the window itself.
int MainMenu::set_show_console(int value)
{
	return console_item ? console_item->set_checked(value) : 0;
}
int MainMenu::set_show_levels(int value)
{
	return levels_item ? levels_item->set_checked(value) : 0;
}
int MainMenu::set_show_video(int value) { return video_item ? video_item->set_checked(value) : 0; }

// Takes the same path as choosing the menu item, including its questions.
int MainMenu::quit() { return quit_item ? quit_item->handle_event() : 0; }

int MainMenu::update_undo_captions()
{
	// Testing undo_item covers redo_item too, as create_objects sets both together.
	if(!mwindow->undo || !undo_item) return 0;
	undo_item->set_text(mwindow->undo->undo_caption().c_str());
	redo_item->set_text(mwindow->undo->redo_caption().c_str());
	return 0;
}

// ----------------------------------------------------------------------------
// Edit commands

int MainMenu::edit_step(const char *description, const char *type,
						const std::function<void()> &change)
{
	// Without an undo list the edit is still made, just with no step to take it back.
	if(mwindow->undo)
		mwindow->undo->record(description, type, change);
	else
		change();
	update_undo_captions();
	return mwindow->draw();
}

// Called before undo, redo and concatenate_tracks touch the edits.
void MainMenu::stop_playback()
{
	// The stored state replaces the edit lists that a pass reads.
	if(mwindow->playback_engine) mwindow->playback_engine->stop_playback(1);
}

int MainMenu::undo()
{
	if(!mwindow->undo) return 0;
	// Has to come before the stored state is put back, while the pass can still read the old
	// lists.
	stop_playback();
	mwindow->undo->undo();
	// The project differs from what was saved, or loaded, again.
	mwindow->changes_made = 1;
	update_undo_captions();
	return mwindow->draw();
}

int MainMenu::redo()
{
	if(!mwindow->undo) return 0;
	stop_playback();
	mwindow->undo->redo();
	// A redo changes the project just as an undo does, so it counts as unsaved too.
	mwindow->changes_made = 1;
	update_undo_captions();
	return mwindow->draw();
}

int MainMenu::clear()
{
	return edit_step("Clear", "EDITS",
					 [this] { mwindow->clear(mwindow->selectionstart, mwindow->selectionend); });
}

int MainMenu::paste_silence()
{
	return edit_step("Silence", "EDITS", [this] { mwindow->paste_silence(); });
}

int MainMenu::mute_region()
{
	return edit_step("Mute", "EDITS", [this] { mwindow->mute_audio(); });
}

int MainMenu::trim_selection()
{
	return edit_step("Trim Selection", "EDITS", [this] { mwindow->trim_selection(); });
}

// A selection is not an edit, so this bypasses edit_step, leaves no undo step and redraws by
// itself. Without tracks the selection becomes 0 to 0.
int MainMenu::select_all()
{
	// The transport buttons stay as they are.
	mwindow->stop_playback(0);
	mwindow->set_selection(0, mwindow->tracks ? mwindow->tracks->total_samples() : 0);
	return mwindow->draw();
}

int MainMenu::cut_automation()
{
	return edit_step("Automation", "AUTOMATION", [this] { mwindow->cut_automation(); });
}

int MainMenu::copy_automation()
{
	return edit_step("Automation", "AUTOMATION", [this] { mwindow->copy_automation(); });
}

int MainMenu::paste_automation()
{
	return edit_step("Automation", "AUTOMATION", [this] { mwindow->paste_automation(); });
}

int MainMenu::clear_automation()
{
	return edit_step("Automation", "AUTOMATION", [this] { mwindow->clear_automation(); });
}

int MainMenu::clear_labels()
{
	// Tested before edit_step, so that a missing time bar does not leave an undo step that changes
	// nothing.
	if(!mwindow->timebar) return 0;
	return edit_step("Clear Labels", "TIMEBAR", [this] {
		mwindow->timebar->clear_labels(mwindow->selectionstart, mwindow->selectionend);
	});
}

int MainMenu::add_audio_track()
{
	return edit_step("Add track", "AUDIO", [this] { mwindow->add_audio_track(); });
}

int MainMenu::add_video_track()
{
	return edit_step("Add track", "AUDIO", [this] { mwindow->add_video_track(); });
}

int MainMenu::move_tracks_up()
{
	return edit_step("Move tracks up", "ALL", [this] { mwindow->tracks->move_tracks_up(); });
}

int MainMenu::move_tracks_down()
{
	return edit_step("Move tracks down", "ALL", [this] { mwindow->tracks->move_tracks_down(); });
}

int MainMenu::delete_tracks()
{
	return edit_step("Delete tracks", "ALL", [this] { mwindow->tracks->delete_tracks(); });
}

int MainMenu::reset_translation()
{
	return edit_step("Reset Translation", "EDITS", [this] {
		mwindow->tracks->reset_translation(mwindow->selectionstart, mwindow->selectionend);
	});
}

int MainMenu::concatenate_tracks()
{
	// Done outside the recorded change, so playback has stopped before anything is stored or
	// altered.
	stop_playback();
	return edit_step("Concatenate tracks", "EDITS",
					 [this] { mwindow->tracks->concatenate_tracks(); });
}

// ----------------------------------------------------------------------------
// Settings, View and Window

int MainMenu::toggle(int &flag, const char *menu_title, const char *label)
{
	// flag refers to the main window's own variable. It changes even if no item has this label, in
	// which case the mark would stay behind; the labels passed in must match settings_rows
	// exactly.
	flag = !flag;
	if(GX_MenuEntry *item = find_item(menu_title, label)) item->set_checked(flag);
	return 0;
}

int MainMenu::scrub_speed()
{
	if(!mwindow->preferences) return 0;
	// A reference, so the assignments below change the preferences themselves. A speed of 1.0 goes
	// to 0.5 first and from then on alternates between 2.0 and 0.5.
	float &speed = mwindow->preferences->scrub_speed;
	// The label names the speed now in use: 0.5 "Fast Shuttle", any other
	// speed "Slow Shuttle", as at start-up.
	if(speed == 0.5f)
	{
		speed = 2.0f;
		shuttle_item->set_text("Slow Shuttle");
	}
	else
	{
		speed = 0.5f;
		shuttle_item->set_text("Fast Shuttle");
	}
	return 0;
}

int MainMenu::labels_follow_edits()
{
	return toggle(mwindow->labels_follow_edits, "Settings", "Labels follow edits");
}

int MainMenu::autos_follow_edits()
{
	return toggle(mwindow->autos_follow_edits, "Settings", "Autos follow edits");
}

int MainMenu::cursor_on_frames()
{
	return toggle(mwindow->cursor_on_frames, "Settings", "Align cursor on frames");
}

int MainMenu::loop_playback()
{
	mwindow->set_loop_boundaries();
	// The mark is read back from the main window after the call, not flipped here, so it shows the
	// state that set_loop_boundaries left.
	if(GX_MenuEntry *item = find_item("Settings", "Loop Playback"))
		item->set_checked(mwindow->loop_playback);
	return 1;
}

int MainMenu::save_settings_now()
{
	if(!mwindow->defaults) return 0;
	// Both save_defaults calls put their values into the Defaults object before save is called on
	// it; with save first, this call's values would be left out.
	mwindow->save_defaults();
	save_defaults(mwindow->defaults);
	mwindow->defaults->save();
	return 0;
}

// Reads the state of Tracks into the marks and labels of the View menu. It may be called before
// there are tracks or menus and then does nothing.
void MainMenu::update_view_marks()
{
	Tracks *tracks = mwindow->tracks;
	if(!tracks || !view_menu) return;
	const AutoConf &a = tracks->auto_conf;
	// In the order of the first five rows of view_rows, since the loop uses the index for both.
	const int marks[] = { tracks->show_handles, tracks->show_titles, a.fade, a.play, a.mute };
	for(int i = 0; i < 5; i++) view_menu->get_item(i)->set_checked(marks[i]);
	find_item("View", "Camera")->set_checked(a.camera);
	find_item("View", "Projector")->set_checked(a.projector);
	// Runs over the entries that exist, which change_channels keeps within TOTAL_PANS.
	for(int i = 0; i < total_pan_items; i++) pan_items[i]->set_checked(a.pan[i]);
	for(int i = 0; i < TOTAL_PLUGINS; i++) plugin_items[i]->set_checked(a.plugin[i]);
	// The label names the other way of drawing, the one a choice would switch to, whereas the
	// shuttle label names the speed in use.
	draw_output_item->set_text(tracks->show_output ? "Draw Tracks" : "Draw Output");
}

// The View commands end here after changing Tracks. Marks are read again and not flipped, so they
// cannot disagree with what the toggle did.
int MainMenu::view_changed()
{
	update_view_marks();
	return 0;
}

int MainMenu::show_edits()
{
	if(!mwindow->tracks) return 0;
	mwindow->tracks->toggle_handles();
	return view_changed();
}

int MainMenu::show_titles()
{
	if(!mwindow->tracks) return 0;
	mwindow->tracks->toggle_titles();
	return view_changed();
}

// Defines a whole command: the first argument is the MainMenu method, the second the Tracks method
// it calls. Inside the macro, toggle is that argument and not MainMenu::toggle.
#define OSTREL_AUTO_SWITCH(name, toggle)                                                           \
	int MainMenu::name()                                                                           \
	{                                                                                              \
		if(!mwindow->tracks) return 0;                                                             \
		mwindow->tracks->toggle();                                                                 \
		return view_changed();                                                                     \
	}
OSTREL_AUTO_SWITCH(fade_autos, toggle_auto_fade)
OSTREL_AUTO_SWITCH(play_autos, toggle_auto_play)
OSTREL_AUTO_SWITCH(mute_autos, toggle_auto_mute)
#undef OSTREL_AUTO_SWITCH

int MainMenu::camera()
{
	if(!mwindow->tracks) return 0;
	const AutoConf &a = mwindow->tracks->auto_conf;
	// set_show_autos takes both switches, so the projector's current value is passed along to keep
	// it. With camera 1 and projector 0 the call gets 0 and 0.
	mwindow->tracks->set_show_autos(!a.camera, a.projector);
	return view_changed();
}

int MainMenu::projector()
{
	if(!mwindow->tracks) return 0;
	const AutoConf &a = mwindow->tracks->auto_conf;
	// The mirror of camera: the projector is flipped and the camera's value passed on as it is.
	mwindow->tracks->set_show_autos(a.camera, !a.projector);
	return view_changed();
}

int MainMenu::draw_output()
{
	if(!mwindow->tracks) return 0;
	mwindow->tracks->set_draw_output();
	return view_changed();
}

// channel counts from 0, one less than the number in the entry's label.
int MainMenu::pan_autos(int channel)
{
	if(!mwindow->tracks) return 0;
	mwindow->tracks->toggle_auto_pan(channel);
	return view_changed();
}

int MainMenu::plugin_autos(int slot)
{
	if(!mwindow->tracks) return 0;
	mwindow->tracks->toggle_auto_plugin(slot);
	return view_changed();
}

int MainMenu::show_console()
{
	// The mark is what gets flipped, and the window follows it. Code that shows or hides the
	// console in another way has to call set_show_console, or the next choice would ask for the
	// state the window is already in.
	const int show = !console_item->get_checked();
	console_item->set_checked(show);
	GX_Window *window = mwindow->console ? mwindow->console->gui : nullptr;
	if(!window) return 0;
	// Holds the console window's lock until the method returns, covering the show or hide call.
	GX_WindowLock hold(window);
	if(show)
		window->show_window();
	else
		window->hide_window();
	return 0;
}

int MainMenu::show_levels()
{
	const int show = !levels_item->get_checked();
	levels_item->set_checked(show);
	// The mark has already changed, so without a window it still records the choice.
	if(!mwindow->level_window) return 0;
	return show ? mwindow->level_window->show_window() : mwindow->level_window->hide_window();
}

int MainMenu::show_video()
{
	const int show = !video_item->get_checked();
	video_item->set_checked(show);
	if(!mwindow->video_window) return 0;
	return show ? mwindow->video_window->show_window() : mwindow->video_window->hide_window();
}

int MainMenu::original_size()
{
	// The video window takes its own lock.
	return mwindow->video_window ? mwindow->video_window->original_size() : 0;
}

int MainMenu::vertical_tracks()
{
	GX_MenuEntry *item = find_item("Window", "Vertical tracks");
	// Flips the mark that load_defaults took from tracks_vertical and passes the new value on, so
	// flip_vertical is told the wanted layout and need not work it out.
	const int vertical = !item->get_checked();
	item->set_checked(vertical);
	return mwindow->flip_vertical(vertical);
}

int MainMenu::show_preferences() { return preferences_thread->handle_event(); }
int MainMenu::set_sample_rate() { return sample_rate_dialog->handle_event(); }
int MainMenu::set_output_channels() { return channels_dialog->handle_event(); }
int MainMenu::set_frame_rate() { return frame_rate_dialog->handle_event(); }
