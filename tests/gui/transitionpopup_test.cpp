// The transition popup on an edit's transition: Attach gives the slot an
// effect, Send, Receive, Show and On switch its flags, Detach empties it
// again; the saved project shows each state and reads back as it was.
#include <gtest/gtest.h>

#include "../core/edit_project.h"
#include "core/transition.h"
#include "gui/plugindialog.h"
#include "gui/transitionpopup.h"
#include "gxkit/window.h"
#include "render/pluginhost/pluginserver.h"
#include "wait_until.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

using namespace testing_support;

namespace {

constexpr long S = EditProject::second;

// Whether a mapped top-level window of that title appears within a minute.
bool wait_for_window(const char *title)
{
	Display *x = XOpenDisplay(nullptr);
	if(!x) return false;
	const bool found = testing_support::wait_until([&] {
		bool found = false;
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		if(XQueryTree(x, DefaultRootWindow(x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count && !found; i++)
			{
				char *name = nullptr;
				XWindowAttributes a;
				if(XFetchName(x, children[i], &name) && name && !strcmp(name, title) &&
				   XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
					found = true;
				if(name) XFree(name);
			}
		if(children) XFree(children);
		return found;
	});
	XCloseDisplay(x);
	return found;
}

// The TRANSITION block of the project's first track, up to its end tag.
std::string transition_block(const std::string &text)
{
	const size_t from = text.find("<TRANSITION");
	if(from == std::string::npos) return "";
	return text.substr(from, text.find("</TRANSITION>", from) - from);
}

// A project with an empty transition on the edit of track 0 that holds
// 1.5 seconds, the test plug-in "Gain" to attach and a popup in a window.
struct PopupProject : EditProject
{
	PopupProject() : window("", 0, "popup", 200, 100)
	{
		const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
		server = std::make_unique<PluginServer>(gain.c_str());
		EXPECT_EQ(server->query_plugin(), 0);
		plugindb.append(server.get());
		mwindow.plugindb = &plugindb;
		p_arm();
		Transition empty(&mwindow, nullptr, 1, 0);
		PasteTransition(&mwindow, 1, 0).paste(&empty);
		transition = track(0)->get_transition(3 * S / 2);
		popup = window.add_subwindow(new TransitionPopup(&mwindow));
		popup->transition = transition;
	}
	~PopupProject()
	{
		// The slot's running copy goes before the plug-in list.
		if(transition) transition->detach(1);
	}
	void p_arm() { arm({ 0 }); }
	void press(GX_PopupItem *item) { item->handle_event(); }

	std::unique_ptr<PluginServer> server;
	ArrayList<PluginServer *> plugindb;
	Transition *transition = nullptr;
	TransitionPopup *popup = nullptr;
	// Last, so that it goes first: the popup's attach dialog, which reads the
	// plug-in list, ends with it.
	GX_Window window;
};

} // namespace

TEST(TransitionPopup, AttachSwitchAndDetachShowInTheSavedProject)
{
	PopupProject p;
	ASSERT_NE(p.transition, nullptr);
	ASSERT_EQ(p.popup->total_items(), 6);
	EXPECT_NE(transition_block(p.text()).find("<TRANSITION TYPE=0>"), std::string::npos);

	// Detach on an empty slot does nothing.
	const std::string empty = p.text();
	p.press(p.popup->detach_item);
	EXPECT_EQ(difference(p.text(), empty), "");

	// Attach... opens the attach dialog for this transition; its choice of
	// a plug-in attaches it.  The slot keeps its On flag, which a pasted
	// transition has set.
	p.transition->on = 1;
	p.press(p.popup->attach_item);
	ASSERT_TRUE(wait_for_window("Ostrel: Transition"));
	PluginDialogThread &dialog = *p.popup->dialog_thread;
	EXPECT_EQ(dialog.start(), 1) << "one dialog at a time";
	EXPECT_EQ(dialog.find_slot(), p.transition);
	PluginChoice gain;
	gain.plugin_type = 1;
	gain.in = 1;
	gain.title = "Gain";
	ASSERT_EQ(dialog.apply(gain), 0);
	p.popup->update();
	std::string block = transition_block(p.text());
	EXPECT_NE(block.find("<TRANSITION TYPE=1>"), std::string::npos) << block;
	EXPECT_NE(block.find("Gain"), std::string::npos) << block;
	EXPECT_NE(block.find("<ON>"), std::string::npos) << block;
	EXPECT_EQ(p.popup->flag_items[TransitionPopup::ON]->get_checked(), 1);

	struct Step
	{
		int flag;
		const char *tag;
		int set;
	};
	const Step steps[] = {
		{ TransitionPopup::SEND, "<IN>", 0 },     { TransitionPopup::RECEIVE, "<OUT>", 1 },
		{ TransitionPopup::ON, "<ON>", 0 },       { TransitionPopup::SEND, "<IN>", 1 },
		{ TransitionPopup::RECEIVE, "<OUT>", 0 }, { TransitionPopup::ON, "<ON>", 1 },
	};
	for(const Step &s : steps)
	{
		SCOPED_TRACE(s.tag);
		p.press(p.popup->flag_items[s.flag]);
		EXPECT_EQ(p.popup->flag_items[s.flag]->get_checked(), s.set);
		block = transition_block(p.text());
		EXPECT_EQ(block.find(s.tag) != std::string::npos, s.set == 1) << block;
		EXPECT_NE(block.find("<TRANSITION TYPE=1>"), std::string::npos);
	}
	EXPECT_EQ(p.mwindow.changes_made, 1);

	// The saved project reads back with the slot as it was.
	const std::string attached = p.text();
	{
		HeadlessProject copy;
		copy.add_timebar();
		FileHTAL file('<', '>');
		file.read_from_string(attached.c_str());
		copy.mwindow.load(&file, 0, 0, 0, 0, 0, 0);
		EXPECT_EQ(difference(transition_block(copy.text()), transition_block(attached)), "");
	}

	p.press(p.popup->detach_item);
	block = transition_block(p.text());
	EXPECT_NE(block.find("<TRANSITION TYPE=0>"), std::string::npos) << block;
	for(const char *tag : { "<IN>", "<OUT>", "Gain" })
		EXPECT_EQ(block.find(tag), std::string::npos) << tag << "\n" << block;
	// Detaching is a step that undo takes back.
	ASSERT_NE(p.mwindow.undo->last, nullptr);
	EXPECT_STREQ(p.mwindow.undo->last->description.get(), "Detach Transition");
}

TEST(TransitionPopup, OpeningForAnotherTransitionShowsItsFlags)
{
	PopupProject p;
	Transition *first = p.transition;
	first->in = 1;
	first->show = 1;
	Transition other(&p.mwindow, nullptr, 1, 0);
	other.out = 1;
	other.on = 1;
	const int expected[2][4] = { { 1, 0, 1, 0 }, { 0, 1, 0, 1 } };
	Transition *targets[2] = { first, &other };
	for(int t = 0; t < 2; t++)
	{
		p.popup->transition = targets[t];
		p.popup->update();
		for(int i = 0; i < 4; i++)
			EXPECT_EQ(p.popup->flag_items[i]->get_checked(), expected[t][i]) << t << " " << i;
	}
	p.popup->transition = first;
	first->show = 0;
	// Show without an effect only flips the flag.
	p.press(p.popup->flag_items[TransitionPopup::SHOW]);
	EXPECT_EQ(first->show, 1);
	EXPECT_NE(transition_block(p.text()).find("<SHOW>"), std::string::npos);
	p.press(p.popup->flag_items[TransitionPopup::SHOW]);
	EXPECT_EQ(first->show, 0);
}
