// The main menu without a display: which command each item and shortcut
// reaches, the undo steps they make, the recent lists kept in the rc file,
// the entries that follow the output channels and the labels that name a
// switch's other state.
#include <gtest/gtest.h>

#include "core/floatautos.h"
#include "core/track.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "render/patch.h"
#include "gui/loadsave.h"
#include "gui/mainmenu.h"
#include "gxkit/defaults.h"
#include "gxkit/keys.h"
#include "headless_project.h"
#include "render/render.h"

#include <functional>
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
		{ "File", "Render...", 1 },
		{ "File", "Render list...", 1 },
		{ "Audio", "Effects...", 1 },
		{ "Audio", "Feather Edits...", 1 },
		{ "Video", "Effects...", 1 },
		{ "Video", "Resize...", 1 },
		{ "Video", "Crop Video...", 1 },
		{ "File", "Assets...", 1 },
		{ "Audio", "Sample rate...", 1 },
		{ "Audio", "Output channels...", 1 },
		{ "Video", "Frame rate...", 1 },
		{ "Video", "Reset Translation", 1 },
		{ "Tracks", "Concatenate tracks", 1 },
		{ "Tracks", "Delete tracks", 1 },
		{ "Settings", "Preferences...", 1 },
		{ "Settings", "Loop Playback", 1 },
		{ "Settings", "Save settings now", 1 },
		{ "Window", "Vertical tracks", 1 },
		{ "Audio", "Paste Transition...", 1 },
		{ "Video", "Paste Transition...", 1 },
	};
	for(const Case &c : cases)
	{
		GX_MenuEntry *item = p.menu.find_item(c.menu, c.label);
		ASSERT_NE(item, nullptr) << c.label;
		EXPECT_EQ(item->get_enabled(), c.enabled) << c.menu << " > " << c.label;
	}
}

// The two render items are renders: "Render..." of one file, "Render
// list..." of a list, each with the main window's rc file.
TEST(MainMenu, TheRenderItemsAreRendersOfTheirMode)
{
	MenuProject p;
	const struct
	{
		const char *label;
		int list_mode;
	} cases[] = { { "Render...", 0 }, { "Render list...", 1 } };
	for(const auto &c : cases)
	{
		auto *render = dynamic_cast<Render *>(p.menu.find_item("File", c.label));
		ASSERT_NE(render, nullptr) << c.label;
		EXPECT_EQ(render->list_mode, c.list_mode);
		EXPECT_EQ(render->defaults, p.mwindow.defaults);
		EXPECT_EQ(render->running, 0);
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

// The track commands without a key, each one undo step.
TEST(MainMenu, ResetTranslationAndConcatenateAsOneUndoStep)
{
	struct Case
	{
		const char *menu, *label, *caption;
		std::function<void(MainWindow &)> prepare;
	};
	const Case cases[] = {
		{ "Video", "Reset Translation", "Undo Reset Translation",
		  [](MainWindow &m) {
			  m.tracks->add_video_track(0);
			  auto *edit = static_cast<VEdit *>(m.tracks->last->edits->append_new_edit());
			  edit->asset = m.assets->first;
			  edit->length = 10;
			  edit->center_x = 7;
			  edit->center_z = 2;
		  } },
		// The second channel's track plays without being armed: it goes to
		// the end of the first.
		{ "Tracks", "Concatenate tracks", "Undo Concatenate tracks",
		  [](MainWindow &m) { m.tracks->last->get_patch_of()->record = 0; } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.label);
		MenuProject p;
		c.prepare(p.mwindow);
		const std::string before = p.text();
		p.mwindow.changes_made = 0;
		p.menu.find_item(c.menu, c.label)->handle_event();
		EXPECT_EQ(p.menu.undo_item->get_text(), std::string(c.caption));
		EXPECT_NE(p.text(), before);
		EXPECT_EQ(p.mwindow.changes_made, 1);
		ASSERT_EQ(p.menu.dispatch_shortcut('z', 0), 1);
		EXPECT_TRUE(p.text() == before) << "undo left the project changed";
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
	// After each choice the shuttle item reads "Slow Shuttle" at 2.0 and
	// "Fast Shuttle" at 0.5, the labels it starts with for those speeds.
	struct Step
	{
		float before, after;
		const char *label;
	};
	const Step steps[] = { { 2.0f, 0.5f, "Fast Shuttle" },
						   { 0.5f, 2.0f, "Slow Shuttle" },
						   { 1.0f, 0.5f, "Fast Shuttle" } };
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

	// Without a main window the View switches of what the canvas shows
	// change nothing (the timeline's tests switch them in a main window).
	GX_MenuEntry *edits = p.menu.find_item("View", "Show edits");
	const int was = p.mwindow.tracks->show_handles;
	ASSERT_EQ(p.menu.dispatch_shortcut('1', 0), 1);
	EXPECT_EQ(p.mwindow.tracks->show_handles, was);
	EXPECT_EQ(edits->get_checked(), was);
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
	// Without a main window the switch changes nothing.
	pan->get_entry(3)->handle_event();
	EXPECT_EQ(p.mwindow.tracks->auto_conf.pan[3], 1);
	EXPECT_EQ(pan->get_entry(3)->get_checked(), 1);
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
	// A name that fits only without the extension completes past the
	// 1023 characters a project name may have, which Save as refuses.
	const std::string long_name(1020, 'a');
	EXPECT_EQ(project_name(long_name.c_str()), long_name + ".htal");
	EXPECT_GE(project_name(long_name.c_str()).size(), sizeof(MainWindow::filename));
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
