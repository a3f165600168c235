// The main menu without a display: which command each item and shortcut
// reaches, the undo steps they make, the recent lists kept in the rc file,
// the entries that follow the output channels and the labels that name a
// switch's other state.
#include <gtest/gtest.h>

#include "core/floatautos.h"
#include "core/track.h"
#include "core/undo.h"
#include "gui/loadsave.h"
#include "gui/mainmenu.h"
#include "gxkit/defaults.h"
#include "gxkit/keys.h"
#include "headless_project.h"

#include <string>
#include <sys/stat.h>

using testing_support::HeadlessProject;
using testing_support::make_temp_dir;

namespace {

bool run(const std::string &command) { return std::system(command.c_str()) == 0; }

// A project of one stereo WAV that sox made, with a selection inside it
// holding a keyframe, and its menu bar built as the main window builds it.
struct MenuProject : HeadlessProject
{
	MenuProject() : menu(&mwindow, nullptr)
	{
		add_timebar();
		mwindow.undo = new MainUndo(&mwindow);
		const std::string wav = make_temp_dir("media") + "/tone.wav";
		EXPECT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 2 sine 440"));
		EXPECT_EQ(mwindow.load(wav.c_str(), 0), 0);
		mwindow.interrupt_indexes();
		mwindow.tracks->auto_conf.set_all();
		// A fade keyframe inside the selection for the automation commands.
		mwindow.tracks->first->fade_autos->add_auto(33075, -10);
		mwindow.set_selection(22050, 44100);
		menu.create_objects();
	}
	~MenuProject()
	{
		delete mwindow.undo;
		mwindow.undo = nullptr;
	}
	MainMenu menu;
};

std::string labels(GX_MenuPane *pane)
{
	std::string out;
	for(int i = 0; i < pane->total(); i++)
		out += std::string(i ? "|" : "") + pane->get_entry(i)->get_text();
	return out;
}

TEST(MainMenu, MenusInOrderWithUnavailableCommandsDisabled)
{
	MenuProject p;
	const char *titles[] = { "File",   "Edit",     "Audio", "Video",
							 "Tracks", "Settings", "View",  "Window" };
	ASSERT_EQ(p.menu.total_menus(), 8);
	for(int i = 0; i < 8; i++) EXPECT_STREQ(p.menu.get_menu(i)->get_title(), titles[i]);
	EXPECT_EQ(labels(p.menu.get_menu(0)->get_pane()),
			  "New...|Load...|Append...|Save|Save as...|Render...|Render list...|Assets...|-|Quit");
	EXPECT_EQ(labels(p.menu.get_menu(2)->get_pane()),
			  "Add track|Sample rate...|Output channels...|-|Paste Transition...|Feather "
			  "Edits...|Effects...");
	EXPECT_EQ(labels(p.menu.get_menu(6)->get_pane()),
			  "Show edits|Show titles|Fade autos|Play autos|Mute autos|Plugin autos|Pan "
			  "autos|-|Draw Tracks|Camera|Projector");

	struct Case
	{
		const char *menu, *label;
		int enabled;
	};
	const Case cases[] = {
		{ "File", "New...", 1 },
		{ "File", "Save as...", 1 },
		{ "File", "Render...", 0 },
		{ "File", "Assets...", 0 },
		{ "Audio", "Effects...", 0 },
		{ "Audio", "Sample rate...", 0 },
		{ "Video", "Reset Translation", 0 },
		{ "Tracks", "Concatenate tracks", 0 },
		{ "Tracks", "Delete tracks", 1 },
		{ "Settings", "Preferences...", 0 },
		{ "Settings", "Loop Playback", 1 },
		{ "Settings", "Save settings now", 1 },
		{ "Window", "Vertical tracks", 1 },
	};
	for(const Case &c : cases)
	{
		GX_MenuEntry *item = p.menu.find_item(c.menu, c.label);
		ASSERT_NE(item, nullptr) << c.label;
		EXPECT_EQ(item->get_enabled(), c.enabled) << c.menu << " > " << c.label;
	}
}

// Each shortcut runs its item: the undo step it makes tells the command,
// and Undo gives back the project as it was, byte for byte.
TEST(MainMenu, ShortcutsReachTheirCommandsAsOneUndoStep)
{
	struct Case
	{
		int key, shift;
		const char *caption;
		bool changes;
	};
	const Case cases[] = {
		{ GX_DELETE, 0, "Undo Clear", true },    { GX_DELETE, 1, "Undo Automation", true },
		{ ' ', 1, "Undo Silence", true },        { 'm', 0, "Undo Mute", true },
		{ 'X', 1, "Undo Automation", true },     { 'C', 1, "Undo Automation", false },
		{ 't', 0, "Undo Add track", true },      { 'T', 1, "Undo Add track", true },
		{ 'U', 1, "Undo Move tracks up", true },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.caption + std::string(c.shift ? " with Shift" : ""));
		MenuProject p;
		const std::string before = p.text();
		ASSERT_EQ(p.menu.dispatch_shortcut(c.key, c.shift), 1);
		EXPECT_EQ(p.menu.undo_item->get_text(), std::string(c.caption));
		EXPECT_EQ(p.text() != before, c.changes);
		ASSERT_EQ(p.menu.dispatch_shortcut('z', 0), 1);
		EXPECT_TRUE(p.text() == before) << "undo left the project changed";
		EXPECT_EQ(p.menu.redo_item->get_text(), "Redo" + std::string(c.caption + 4));
		EXPECT_EQ(p.mwindow.changes_made, 1) << "an undone project differs from its file";
	}
}

TEST(MainMenu, SelectAllAndClearLabels)
{
	MenuProject p;
	const std::string caption = p.menu.undo_item->get_text();
	ASSERT_EQ(p.menu.dispatch_shortcut('a', 0), 1);
	EXPECT_EQ(p.mwindow.selectionstart, 0);
	EXPECT_EQ(p.mwindow.selectionend, 88200);
	EXPECT_EQ(p.menu.undo_item->get_text(), caption) << "no undo step";
	p.menu.find_item("Edit", "Clear labels")->handle_event();
	EXPECT_EQ(p.menu.undo_item->get_text(), std::string("Undo Clear Labels"));
}

TEST(MainMenu, SwitchLabelsNameTheOtherState)
{
	MenuProject p;
	// The shuttle item names the speed it switches to.
	struct Step
	{
		float before, after;
		const char *label;
	};
	const Step steps[] = { { 2.0f, 0.5f, "Slow Shuttle" },
						   { 0.5f, 2.0f, "Fast Shuttle" },
						   { 1.0f, 0.5f, "Slow Shuttle" } };
	for(const Step &s : steps)
	{
		p.preferences().scrub_speed = s.before;
		p.menu.scrub_speed();
		EXPECT_EQ(p.preferences().scrub_speed, s.after);
		EXPECT_STREQ(p.menu.shuttle_item->get_text(), s.label);
	}
	ASSERT_EQ(p.mwindow.tracks->show_output, 1);
	EXPECT_STREQ(p.menu.draw_output_item->get_text(), "Draw Tracks");
	ASSERT_EQ(p.menu.dispatch_shortcut('6', 0), 1);
	EXPECT_EQ(p.mwindow.tracks->show_output, 0);
	EXPECT_STREQ(p.menu.draw_output_item->get_text(), "Draw Output");

	// View switches flip the tracks' display switch and the check mark.
	GX_MenuEntry *edits = p.menu.find_item("View", "Show edits");
	const int was = p.mwindow.tracks->show_handles;
	ASSERT_EQ(p.menu.dispatch_shortcut('1', 0), 1);
	EXPECT_EQ(p.mwindow.tracks->show_handles, !was);
	EXPECT_EQ(edits->get_checked(), !was);
	GX_MenuEntry *follow = p.menu.find_item("Settings", "Labels follow edits");
	const int labels_follow = p.mwindow.labels_follow_edits;
	follow->handle_event();
	EXPECT_EQ(p.mwindow.labels_follow_edits, !labels_follow);
	EXPECT_EQ(follow->get_checked(), !labels_follow);
}

TEST(MainMenu, PanEntriesFollowTheOutputChannels)
{
	MenuProject p;
	GX_MenuPane *pan = p.menu.find_item("View", "Pan autos")->get_submenu_pane();
	ASSERT_NE(pan, nullptr);
	EXPECT_EQ(labels(pan), "Channel 1|Channel 2");
	p.menu.change_channels(2, 6);
	EXPECT_EQ(labels(pan), "Channel 1|Channel 2|Channel 3|Channel 4|Channel 5|Channel 6");
	p.menu.change_channels(6, 2);
	EXPECT_EQ(labels(pan), "Channel 1|Channel 2");
	p.mwindow.tracks->auto_conf.pan[2] = 0;
	p.mwindow.tracks->auto_conf.pan[3] = 1;
	p.menu.change_channels(2, 4);
	ASSERT_EQ(pan->total(), 4);
	EXPECT_EQ(pan->get_entry(2)->get_checked(), 0);
	EXPECT_EQ(pan->get_entry(3)->get_checked(), 1);
	pan->get_entry(3)->handle_event();
	EXPECT_EQ(p.mwindow.tracks->auto_conf.pan[3], 0);
	EXPECT_EQ(labels(p.menu.find_item("View", "Plugin autos")->get_submenu_pane()),
			  "Plugin 1|Plugin 2|Plugin 3|Plugin 4");
}

TEST(MainMenu, RecentLoadsByFileNameInTheFileMenu)
{
	MenuProject p;
	GX_MenuPane *file = p.menu.file_menu->get_pane();
	const int plain = file->total();
	EXPECT_STREQ(file->get_entry(plain - 1)->get_text(), "Quit") << "no separator yet";
	EXPECT_EQ(p.menu.add_load("/a/x.htal"), 0);
	EXPECT_EQ(p.menu.add_load("/b/y.wav"), 0);
	EXPECT_EQ(p.menu.add_load("/c/x.htal"), 1);
	ASSERT_EQ(file->total(), plain + 3);
	EXPECT_STREQ(file->get_entry(plain)->get_text(), "-");
	EXPECT_STREQ(file->get_entry(plain + 1)->get_text(), "x.htal");
	EXPECT_STREQ(p.menu.load_items[0]->get_path(), "/c/x.htal");
	EXPECT_STREQ(file->get_entry(plain + 2)->get_text(), "y.wav");
	for(const char *path : { "/d", "/e", "/f", "/g" }) p.menu.add_load(path);
	EXPECT_EQ(p.menu.total_loads, 5);
	EXPECT_EQ(file->total(), plain + 6);
	// The third entry again goes to the top; those after it stay.
	p.menu.add_load("/e");
	const char *want[] = { "/e", "/g", "/f", "/d", "/c/x.htal" };
	for(int i = 0; i < 5; i++) EXPECT_STREQ(p.menu.load_items[i]->get_path(), want[i]) << i;

	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	p.menu.add_aeffect("Gain");
	p.menu.add_veffect("Blur");
	p.menu.add_aeffect("Delay");
	p.menu.save_defaults(&defaults);
	EXPECT_EQ(defaults.get("TOTAL_AEFFECTS", 0), 2);
	EXPECT_EQ(defaults.get("AEFFECTRECENT0", std::string()), "Delay");
	EXPECT_EQ(defaults.get("VEFFECTRECENT0", std::string()), "Blur");

	MenuProject again;
	again.menu.load_defaults(&defaults);
	EXPECT_EQ(labels(again.menu.audio_menu->get_pane())
				  .substr(labels(again.menu.audio_menu->get_pane()).find("Effects...")),
			  "Effects...|-|Delay|Gain");
	EXPECT_EQ(again.menu.total_loads, 5);
	EXPECT_STREQ(again.menu.load_items[4]->get_text(), "x.htal");
}

TEST(SaveAs, ProjectNames)
{
	struct Case
	{
		const char *typed, *saved;
	};
	const Case cases[] = { { "demo", "demo.htal" },      { "song.htm", "song.htm.htal" },
						   { "/d/x.HTAL", "/d/x.HTAL" }, { "a.b", "a.b.htal" },
						   { ".htal", ".htal" },         { "htal", "htal.htal" } };
	for(const Case &c : cases) EXPECT_EQ(project_name(c.typed), c.saved) << c.typed;
}

// Save writes the project under its name without asking; a file that
// cannot be written leaves the project changed.
TEST(Save, WritesTheNamedProjectOrKeepsItChanged)
{
	MenuProject p;
	const std::string dir = make_temp_dir("save");
	const std::string path = dir + "/x.htal";
	p.mwindow.set_filename(path.c_str());
	p.mwindow.changes_made = 1;
	EXPECT_EQ(p.menu.save_item->handle_event(), 0);
	EXPECT_EQ(p.mwindow.changes_made, 0);
	FileHTAL written('<', '>');
	ASSERT_EQ(written.read_from_file(path.c_str()), 0);
	FileHTAL expected('<', '>');
	p.mwindow.save(&expected, 1);
	EXPECT_STREQ(written.string, expected.string);

	p.mwindow.set_filename((dir + "/missing/x.htal").c_str());
	p.mwindow.changes_made = 1;
	EXPECT_EQ(p.menu.save_item->handle_event(), 1);
	EXPECT_EQ(p.mwindow.changes_made, 1);
}

} // namespace
