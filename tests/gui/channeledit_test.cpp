// The channel editor on a running window: adding, editing, moving and
// deleting channels of its working copy, OK putting the copy into the main
// window's list and Cancel leaving that list as it was, every tuning change
// reaching the capture device at once, and the edited list saved and loaded
// as channel markup.
#include <gtest/gtest.h>

#include "../devices/faketuner.h"
#include "core/asset.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/videoconfig.h"
#include "devices/channel.h"
#include "devices/channelpicker.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/videodevice.h"
#include "gui/channeledit.h"
#include "headless_project.h"
#include "testhome.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include "wait_until.h"
#include "gxkit/windowlock.h"

using faketuner::FakeTuner;
using testing_support::HeadlessProject;

namespace {

using testing_support::wait_until;

struct Editor
{
	HeadlessProject project;
	Record record{ nullptr, &project.mwindow, 0, 0 };
	Asset asset;
	FakeTuner tuner;
	std::unique_ptr<RecordEngine> engine;
	std::unique_ptr<ChannelPicker> picker;
	std::unique_ptr<ChannelEditThread> thread;

	// Channels titled t0, t1 ... on pal-europe entries 6, 7 ...
	explicit Editor(int count)
	{
		asset.width = 64;
		asset.height = 48;
		engine = std::make_unique<RecordEngine>(&project.mwindow, &record, nullptr, &asset);
		VideoConfig config;
		config.video_in_driver = VIDEO4LINUX2;
		snprintf(config.v4l_in_device, sizeof(config.v4l_in_device), "/dev/video-test");
		engine->vdevice->set_sysio(&tuner);
		EXPECT_EQ(engine->vdevice->open_input(&config, 64, 48, 0, 0, 1, 25), 0);
		for(int i = 0; i < count; i++)
		{
			Channel *channel = new Channel;
			snprintf(channel->title, sizeof(channel->title), "t%d", i);
			channel->freqtable = 5;
			channel->entry = 6 + i;
			project.mwindow.channeldb.append(channel);
		}
		picker = std::make_unique<ChannelPicker>(engine.get(), &project.mwindow.channeldb, nullptr);
		thread = std::make_unique<ChannelEditThread>(picker.get());
	}
	~Editor()
	{
		thread.reset();
		engine->vdevice->close_all();
		ArrayList<Channel *> &list = project.mwindow.channeldb;
		for(int i = 0; i < list.total; i++) delete list.values[i];
		list.remove_all();
	}
	ChannelEditWindow *open()
	{
		EXPECT_EQ(thread->open_editor(), 0);
		EXPECT_TRUE(wait_until([this] {
			ChannelEditWindow *w = thread->get_window();
			return w && w->is_running();
		}));
		return thread->get_window();
	}
	// Runs an operation of the editor window under its lock.
	template <class F>
	void in_window(F operation)
	{
		ChannelEditWindow *w = thread->get_window();
		if(!w)
		{
			ADD_FAILURE() << "the channel editor is not open";
			return;
		}
		GX_WindowLock hold(w);
		operation(w);
	}
	ChannelEditEditThread *dialog_open()
	{
		ChannelEditEditThread *edit = thread->get_window()->edit_thread.get();
		EXPECT_TRUE(wait_until([edit] { return edit->running_dialog() != nullptr; }));
		return edit;
	}
	void end_dialog(int result)
	{
		ChannelEditEditThread *edit = thread->get_window()->edit_thread.get();
		edit->finish(result);
		EXPECT_TRUE(wait_until([edit] { return !edit->is_open(); }));
	}
	void end_editor(int result)
	{
		thread->get_window()->set_done(result);
		EXPECT_TRUE(wait_until([this] { return !thread->is_open(); }));
	}
	std::vector<std::string> titles()
	{
		std::vector<std::string> out;
		ArrayList<Channel *> &list = project.mwindow.channeldb;
		for(int i = 0; i < list.total; i++) out.push_back(list.values[i]->title);
		return out;
	}
	std::vector<std::string> lines()
	{
		std::vector<std::string> out;
		in_window([&](ChannelEditWindow *w) {
			for(int i = 0; i < w->channel_list.total; i++)
				out.push_back(w->channel_list.values[i]->get_text());
		});
		return out;
	}
};

using Titles = std::vector<std::string>;

} // namespace

TEST(ChannelEdit, AddingToAnEmptyListAndCancellingLeavesItEmpty)
{
	Editor editor(0);
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) { w->add_channel(); });
	ChannelEditEditThread *edit = editor.dialog_open();
	EXPECT_STREQ(edit->new_channel.title, "");
	EXPECT_EQ(edit->new_channel.freqtable, 0);
	EXPECT_EQ(edit->new_channel.entry, 0);
	EXPECT_EQ(editor.lines(), Titles{ "" });
	editor.end_dialog(1);
	EXPECT_EQ(editor.lines(), Titles{});
	editor.end_editor(0);
	EXPECT_EQ(editor.titles(), Titles{});
}

TEST(ChannelEdit, AddCopiesTheLastChannelAndOKKeepsTheEdits)
{
	Editor editor(2);
	editor.project.mwindow.channeldb.values[1]->norm = PAL;
	editor.project.mwindow.channeldb.values[1]->fine_tune = 4;
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) { w->add_channel(); });
	ChannelEditEditThread *edit = editor.dialog_open();
	EXPECT_STREQ(edit->new_channel.title, "t1");
	EXPECT_EQ(edit->new_channel.freqtable, 5);
	EXPECT_EQ(edit->new_channel.entry, 7);
	EXPECT_EQ(edit->new_channel.norm, PAL);
	EXPECT_EQ(edit->new_channel.fine_tune, 4);
	// A title that does not fit keeps the one before; one with markup
	// characters is kept as typed.
	std::string long_title(1024, 'x');
	EXPECT_EQ(edit->set_title(long_title.c_str()), 1);
	EXPECT_STREQ(edit->new_channel.title, "t1");
	edit->set_title("News <1> & \"2\"");
	editor.end_dialog(0);
	EXPECT_EQ(editor.lines(), (Titles{ "t0", "t1", "News <1> & \"2\"" }));
	editor.end_editor(0);
	EXPECT_EQ(editor.titles(), (Titles{ "t0", "t1", "News <1> & \"2\"" }));

	// Saved and loaded as channel markup, the titles come back whole.
	MainWindow &mwindow = editor.project.mwindow;
	mkdir((std::string(getenv("HOME")) + "/.ostrel").c_str(), 0700);
	ASSERT_EQ(mwindow.save_channels(), 0);
	// The title's markup characters are written escaped.
	std::string text =
		testing_support::read_file(std::string(getenv("HOME")) + "/.ostrel/channels");
	EXPECT_NE(text.find("News &lt;1&gt; &amp; &quot;2&quot;"), std::string::npos) << text;
	std::vector<Channel> before;
	for(int i = 0; i < mwindow.channeldb.total; i++)
		before.push_back(Channel(mwindow.channeldb.values[i]));
	for(int i = 0; i < mwindow.channeldb.total; i++) delete mwindow.channeldb.values[i];
	mwindow.channeldb.remove_all();
	ASSERT_EQ(mwindow.load_channels(), 0);
	ASSERT_EQ(mwindow.channeldb.total, 3);
	for(int i = 0; i < 3; i++)
	{
		Channel *c = mwindow.channeldb.values[i];
		EXPECT_STREQ(c->title, before[i].title);
		EXPECT_EQ(c->entry, before[i].entry);
		EXPECT_EQ(c->freqtable, before[i].freqtable);
		EXPECT_EQ(c->fine_tune, before[i].fine_tune);
		EXPECT_EQ(c->norm, before[i].norm);
		EXPECT_EQ(c->input, before[i].input);
	}
}

TEST(ChannelEdit, DeleteMoveOKAndCancel)
{
	struct Case
	{
		const char *name;
		std::vector<std::pair<char, int>> steps; // 'd' delete line, 'u' up, 'n' down
		int result;
		Titles lines, kept;
	};
	const Titles five = { "t0", "t1", "t2", "t3", "t4" };
	const Case cases[] = {
		{ "delete three, OK",
		  { { 'd', 0 }, { 'd', 2 }, { 'd', 1 } },
		  0,
		  { "t1", "t4" },
		  { "t1", "t4" } },
		{ "delete three, Cancel", { { 'd', 0 }, { 'd', 2 }, { 'd', 1 } }, 1, { "t1", "t4" }, five },
		{ "up from the first",
		  { { 'u', 0 } },
		  0,
		  { "t4", "t1", "t2", "t3", "t0" },
		  { "t4", "t1", "t2", "t3", "t0" } },
		{ "down from the last",
		  { { 'n', 4 } },
		  0,
		  { "t4", "t1", "t2", "t3", "t0" },
		  { "t4", "t1", "t2", "t3", "t0" } },
		{ "down in the middle",
		  { { 'n', 1 } },
		  0,
		  { "t0", "t2", "t1", "t3", "t4" },
		  { "t0", "t2", "t1", "t3", "t4" } },
		{ "moves, Cancel", { { 'u', 2 }, { 'n', 0 } }, 1, { "t2", "t0", "t1", "t3", "t4" }, five },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Editor editor(5);
		ASSERT_TRUE(editor.open());
		editor.in_window([&](ChannelEditWindow *w) {
			for(auto [op, line] : c.steps)
			{
				w->list_box->set_selection(line);
				if(op == 'd')
				{
					w->delete_channel(w->list_box->get_selection_number());
					continue;
				}
				std::string moved = w->channel_list.values[line]->get_text();
				op == 'u' ? w->move_channel_up() : w->move_channel_down();
				// The selection moves with the line.
				EXPECT_EQ(w->channel_list.values[w->list_box->get_selection_number()]->get_text(),
						  moved);
			}
		});
		EXPECT_EQ(editor.lines(), c.lines);
		editor.end_editor(c.result);
		EXPECT_EQ(editor.titles(), c.kept);
	}
}

// Cancel leaves the main list as it was, even after an edited channel
// was put back into the working list; the tuner keeps the last tuning.
TEST(ChannelEdit, CancelLeavesTheChannelUnchanged)
{
	Editor editor(2);
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) {
		w->list_box->set_selection(0);
		w->edit_channel();
	});
	ChannelEditEditThread *edit = editor.dialog_open();
	edit->set_title("renamed");
	edit->set_freqtable(7);
	editor.end_dialog(0);
	EXPECT_EQ(editor.lines(), (Titles{ "renamed", "t1" }));
	editor.end_editor(1);
	Channel *first = editor.project.mwindow.channeldb.values[0];
	EXPECT_STREQ(first->title, "t0");
	EXPECT_EQ(first->freqtable, 5);
	EXPECT_EQ(first->entry, 6);
	ASSERT_FALSE(editor.tuner.frequencies.empty());
	// "2" of pal-italy, the entry 6 being valid there too: "8".
	EXPECT_EQ(editor.tuner.frequencies.back(), 201250u * 16 / 1000);
}

// Every change in the dialog tunes at once; a name that matches no channel
// of the table changes nothing and tunes nothing.
TEST(ChannelEdit, LiveTuningFromTheDialog)
{
	Editor editor(1);
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) {
		w->list_box->set_selection(0);
		w->edit_channel();
	});
	ChannelEditEditThread *edit = editor.dialog_open();
	struct Step
	{
		const char *name;
		void (*act)(ChannelEditEditThread *);
		int freqtable, entry;
		const char *source;
		int tunes; // 1 when a frequency goes to the tuner
	};
	const Step steps[] = {
		{ "e5",
		  [](ChannelEditEditThread *e) {
			  e->new_channel.entry = 0;
			  e->change_source("e5");
		  },
		  5, 6, "E5", 1 },
		{ "X", [](ChannelEditEditThread *e) { e->change_source("X"); }, 5, 6, "E5", 0 },
		{ "italy, entry 20",
		  [](ChannelEditEditThread *e) {
			  e->new_channel.entry = 20;
			  e->set_freqtable(7);
		  },
		  7, 0, "2", 1 },
		{ "down from the first", [](ChannelEditEditThread *e) { e->source_down(); }, 7, 10, "12",
		  1 },
		{ "up from the last", [](ChannelEditEditThread *e) { e->source_up(); }, 7, 0, "2", 1 },
		{ "fine", [](ChannelEditEditThread *e) { e->set_fine(-3); }, 7, 0, "2", 1 },
		{ "norm", [](ChannelEditEditThread *e) { e->set_norm(SECAM); }, 7, 0, "2", 1 },
	};
	for(const Step &s : steps)
	{
		SCOPED_TRACE(s.name);
		size_t tuned = editor.tuner.frequencies.size();
		std::string shown;
		{
			GX_WindowLock hold(edit->dialog);
			s.act(edit);
			shown = edit->dialog->source_box->get_text();
		}
		EXPECT_EQ(edit->new_channel.freqtable, s.freqtable);
		EXPECT_EQ(edit->new_channel.entry, s.entry);
		// The box the name was typed in keeps what was typed.
		if(strcmp(s.name, "e5") && strcmp(s.name, "X"))
		{
			EXPECT_EQ(shown, s.source);
		}
		ASSERT_EQ(editor.tuner.frequencies.size(), tuned + s.tunes);
		if(s.tunes)
		{
			EXPECT_EQ(editor.tuner.frequencies.back(),
					  static_cast<uint32_t>(edit->new_channel.tuner_frequency()));
		}
	}
	EXPECT_EQ(editor.tuner.standards.back(), V4L2_STD_SECAM);
	// The popups carry the codes: the table popup in its order.
	{
		GX_WindowLock hold(edit->dialog);
		EXPECT_EQ(edit->dialog->freqtable->total_items(), 11);
		EXPECT_STREQ(edit->dialog->freqtable->get_item(5)->get_text(), "PAL_AUSTRALIA");
		edit->dialog->freqtable->get_item(6)->handle_event();
		EXPECT_STREQ(edit->dialog->freqtable->get_text(), "PAL_EUROPE");
	}
	EXPECT_EQ(edit->new_channel.freqtable, 5);
	// The input popup lists the device's inputs.
	{
		GX_WindowLock hold(edit->dialog);
		ASSERT_EQ(edit->dialog->input->total_items(), 2);
		EXPECT_STREQ(edit->dialog->input->get_text(), "Tuner");
		edit->dialog->input->get_item(1)->handle_event();
		EXPECT_STREQ(edit->dialog->input->get_text(), "Camera");
	}
	EXPECT_EQ(edit->new_channel.input, 1);
	EXPECT_EQ(editor.tuner.inputs.back(), 1);
	editor.end_dialog(1);
	editor.end_editor(0);
}

// A channel deleted while its dialog is open: OK in the dialog then writes
// nowhere.
TEST(ChannelEdit, DeletingTheChannelOfAnOpenDialog)
{
	Editor editor(3);
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) {
		w->list_box->set_selection(1);
		w->edit_channel();
	});
	ChannelEditEditThread *edit = editor.dialog_open();
	edit->set_title("gone");
	editor.in_window([](ChannelEditWindow *w) { w->delete_channel(1); });
	editor.end_dialog(0);
	EXPECT_EQ(editor.lines(), (Titles{ "t0", "t2" }));
	editor.end_editor(0);
	EXPECT_EQ(editor.titles(), (Titles{ "t0", "t2" }));
}

// Select tunes the line's channel and makes it the recorder's current one;
// the editor closes with its dialogs open.
TEST(ChannelEdit, SelectAndClosingWithDialogsOpen)
{
	Editor editor(3);
	ASSERT_TRUE(editor.open());
	editor.in_window([](ChannelEditWindow *w) {
		w->change_channel_from_list(2);
		w->change_channel_from_list(3);
		w->list_box->set_selection(0);
		w->edit_channel();
		w->edit_picture();
	});
	EXPECT_EQ(editor.record.current_channel, 2);
	EXPECT_EQ(editor.tuner.frequencies, (std::vector<uint32_t>{ 189250u * 16 / 1000 }));
	editor.dialog_open();
	EXPECT_TRUE(
		wait_until([&] { return editor.thread->get_window()->picture_thread->current_dialog(); }));
	editor.thread->close_threads();
	EXPECT_FALSE(editor.thread->is_open());
	EXPECT_EQ(editor.titles(), (Titles{ "t0", "t1", "t2" }));
}
