// Windows on a display that does not exist: the creation fails and says so,
// every object added to such a window can still be used and deleted, the
// loop returns 1 at once, and nothing crashes.  The cases run one after the
// other in one process, as the whole test binary runs them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/arraylist.h"
#include "gxkit/bitmap.h"
#include "gxkit/button.h"
#include "gxkit/canvas.h"
#include "gxkit/errorbox.h"
#include "gxkit/filebox.h"
#include "gxkit/listbox.h"
#include "gxkit/menu.h"
#include "gxkit/meter.h"
#include "gxkit/pan.h"
#include "gxkit/popupmenu.h"
#include "gxkit/pot.h"
#include "gxkit/progressbar.h"
#include "gxkit/progressbox.h"
#include "gxkit/scrollbar.h"
#include "gxkit/slider.h"
#include "gxkit/subwindow.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "gxkit/transport.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"
#include "gxkit/windowthread.h"

namespace {

// No server listens there.
constexpr const char *nowhere = ":9999";

// What the toolkit writes to the terminal while fn runs.
template <class Fn>
std::string stderr_of(Fn fn)
{
	testing::internal::CaptureStderr();
	fn();
	return testing::internal::GetCapturedStderr();
}

const std::string cannot_open =
	"GX_Window::GX_Window: cannot open display \"" + std::string(nowhere) + "\"\n";

class Menu : public GX_MenuBar
{
public:
	Menu() : GX_MenuBar(0, 0, 300) {}
	int create_objects() override
	{
		GX_Menu *file = new GX_Menu("File");
		add_menu(file);
		file->add_item(new GX_MenuItem("Load...", "o", 'o'));
		file->add_item(new GX_MenuItem("-"));
		file->add_item(new GX_MenuItem("Quit", "q", 'q'));
		return 0;
	}
};

class Popup : public GX_PopupMenu
{
public:
	Popup() : GX_PopupMenu(10, 200, 100, "One") {}
	int add_items() override
	{
		add_item(new GX_PopupItem("One"));
		add_item(new GX_PopupItem("Two"));
		return 0;
	}
};

class Page : public GX_SubWindow
{
public:
	Page() : GX_SubWindow(0, 30, 400, 200) {}
	int create_objects() override
	{
		add_tool(new GX_Title(5, 5, "A page"));
		add_tool(new GX_CheckBox(5, 30, 1, "Check"));
		add_tool(new GX_Radial(5, 60, 0, "Radial"));
		add_tool(new GX_TextBox(5, 90, 100, "text"));
		return 0;
	}
};

} // namespace

// A plain window with one of each kind of object: the constructor names
// the display it could not open, the creation reports the failure, and the
// objects take their updates and draw nothing.
TEST(WindowWithoutDisplay, CreationFailsAndEveryObjectStaysUsable)
{
	std::unique_ptr<GX_Window> window;
	EXPECT_EQ(stderr_of([&] {
				  window = std::make_unique<GX_Window>(nowhere, 0, "nowhere", 400, 300, 100, 100);
			  }),
			  cannot_open);
	EXPECT_EQ(window->create_failed(), 1);
	EXPECT_EQ(window->get_display(), nullptr);

	window->add_subwindow(new Menu);
	window->add_subwindow(new Page);
	GX_Canvas *canvas = window->add_subwindow(new GX_Canvas(0, 230, 200, 60, 0));
	Popup *popup = window->add_subwindow(new Popup);
	GX_TextBox *box = nullptr;
	window->add_tool(box = new GX_TextBox(120, 200, 100, 7L));
	GX_Title *title = nullptr;
	window->add_tool(title = new GX_Title(5, 5, "title"));
	GX_ProgressBar *bar = nullptr;
	window->add_tool(bar = new GX_ProgressBar(5, 250, 100, 20, 100));
	GX_Meter *meter = nullptr;
	window->add_tool(meter = new GX_Meter(300, 30, 20, 200, -40, GX_Meter::METER_DB));
	GX_XScrollBar *scroll = nullptr;
	window->add_tool(scroll = new GX_XScrollBar(0, 280, 400, 1000, 0, 100));
	window->add_tool(new GX_ISlider(5, 150, 100, 20, 100, 5, 0, 10));
	window->add_tool(new GX_IPot(200, 150, 3, 0, 10));
	const int positions[2] = { 270, 90 };
	window->add_tool(new GX_Pan(250, 150, 50, 50, 1, 2, positions, 0, 0));
	window->add_tool(new GX_PlayButton(GX_PlayButton::FORWARD, 330, 250));
	ArrayList<GX_ListBoxItem *> items;
	items.append(new GX_ListBoxItem("row"));
	window->add_tool(new GX_ListBox(200, 200, 100, 60, &items));

	title->update("still a title");
	box->update("typed");
	EXPECT_STREQ(box->get_text(), "typed");
	bar->update(50);
	meter->update(0.5f, 1);
	scroll->set_position(1000, 500, 100);
	EXPECT_EQ(scroll->get_position(), 500);
	popup->update("Two");
	EXPECT_EQ(popup->activate_menu(), popup->activate_menu());
	EXPECT_EQ(popup->is_open(), 0);
	canvas->set_color(0xff0000);
	canvas->draw_box(0, 0, 10, 10);
	canvas->draw_line(0, 0, 50, 50);
	canvas->draw_text(5, 20, "text");
	canvas->draw_vertical_text(5, 5, "text", 0xffffff, 0);
	canvas->set_inverse();
	canvas->draw_box(0, 0, 20, 20);
	canvas->set_opaque();
	canvas->slide_left(5);
	canvas->flash();
	VFrame frame(nullptr, 32, 16, VFRAME_RAW);
	GX_Bitmap bitmap(window.get(), 32, 16);
	bitmap.read_frame(&frame, 0, 0, 32, 16, 0);
	canvas->draw_bitmap(&bitmap, 0);

	window->set_title("Ostrel: x.htal");
	window->resize_window(500, 400);
	window->show_window();
	window->hide_window();
	window->flash();
	window->disable_window();
	window->enable_window();
	EXPECT_NE(window->to_clipboard("text"), 0);
	EXPECT_EQ(window->clipboard_len(), 0);
	char pasted[16] = "unchanged";
	window->from_clipboard(pasted, sizeof(pasted));
	EXPECT_STREQ(pasted, "");
	EXPECT_EQ(window->get_root_w(), 0);

	EXPECT_EQ(window->run_window(), 1);
	EXPECT_EQ(window->is_running(), 0);
	window.reset();
	for(int i = 0; i < items.total; i++) delete items.values[i];
}

// Another thread may lock the failed window, post to it and end it, before,
// while and after its owner runs the loop that returns at once.
TEST(WindowWithoutDisplay, OtherThreadsLockPostAndEndIt)
{
	testing::internal::CaptureStderr();
	auto window = std::make_unique<GX_Window>(nowhere, 0, "nowhere", 200, 100);
	testing::internal::GetCapturedStderr();
	ASSERT_EQ(window->create_failed(), 1);
	std::atomic<int> ran{ 0 };
	std::thread other([&] {
		for(int i = 0; i < 100; i++)
		{
			GX_WindowLock hold(window.get());
			window->set_title("x");
		}
		window->post([&] { ran = 1; });
		window->set_done(0);
	});
	for(int i = 0; i < 100; i++) EXPECT_EQ(window->run_window(), 1);
	other.join();
	EXPECT_EQ(window->timed_lock_window(1000), 0);
	window->unlock_window();
	EXPECT_EQ(window->run_window(), 1);
	// The loop never ran: the job goes with the window.
	window.reset();
	EXPECT_EQ(ran, 0);
}

// The toolkit's own windows: creation reports the failure, the loop is
// Cancel at once, and the error box's text reaches the terminal instead.
TEST(WindowWithoutDisplay, ToolkitWindowsReportTheirFailedCreation)
{
	{
		std::unique_ptr<ErrorBox> box;
		std::string said = stderr_of([&] { box = std::make_unique<ErrorBox>(nowhere); });
		EXPECT_EQ(said, cannot_open);
		int created = 0;
		said = stderr_of([&] { created = box->create_objects("Couldn't open x.wav", "Why"); });
		EXPECT_EQ(created, 1);
		EXPECT_EQ(said, "ErrorBox::create_objects: Couldn't open x.wav Why\n");
		EXPECT_EQ(box->run_window(), 1);
	}
	{
		std::unique_ptr<GX_FileBox> box;
		EXPECT_EQ(stderr_of([&] {
					  box = std::make_unique<GX_FileBox>(nowhere, "/tmp/", "Load", "Select a file");
				  }),
				  cannot_open);
		EXPECT_EQ(box->create_objects(), 1);
		EXPECT_EQ(box->run_window(), 1);
	}
	{
		std::unique_ptr<ProgressWindow> window;
		EXPECT_EQ(stderr_of([&] { window = std::make_unique<ProgressWindow>(nowhere, 1); }),
				  cannot_open);
		EXPECT_EQ(window->create_objects("Rendering", 100), 1);
		EXPECT_EQ(window->run_window(), 1);
	}
}

// A progress box without its window: the job it reports on goes on, the
// bar takes every update, and stopping it ends its thread.
TEST(WindowWithoutDisplay, AProgressBoxWithoutItsWindowLetsTheJobRun)
{
	testing::internal::CaptureStderr();
	ProgressBox box(nowhere, "Rendering", 100, 1);
	box.start();
	for(long position = 0; position <= 100; position += 10) EXPECT_EQ(box.update(position), 0);
	EXPECT_EQ(box.update_title("Rendering more"), 0);
	EXPECT_EQ(box.stop_progress(), 0);
	EXPECT_NE(testing::internal::GetCapturedStderr().find(cannot_open), std::string::npos);
	EXPECT_EQ(box.cancelled(), 0);
}

namespace {

class NowhereThread : public GX_WindowThread<GX_ThreadWindow>
{
public:
	NowhereThread() : GX_WindowThread(1) {}
	~NowhereThread() override { end_window(); }
	void make() { gui = new GX_ThreadWindow(visible, nowhere, "nowhere", 100, 100); }
};

} // namespace

// A window thread whose window failed: its loop ends at once and showing,
// hiding and ending it are safe.
TEST(WindowWithoutDisplay, AWindowThreadEndsAtOnce)
{
	testing::internal::CaptureStderr();
	NowhereThread thread;
	thread.make();
	EXPECT_EQ(thread.gui->create_failed(), 1);
	thread.start();
	thread.show_window();
	thread.hide_window();
	thread.join();
	thread.end_window();
	EXPECT_EQ(thread.gui, nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), cannot_open);
}
