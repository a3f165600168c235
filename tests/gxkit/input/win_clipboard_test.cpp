// The clipboard: inside one window's event thread (no self-deadlock),
// between two windows of one process and between two processes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <utility>

#include "gxkit/window.h"
#include "../win_testutil.h"

using wintest::LoopThread;
using wintest::TestDisplay;

namespace {

std::string read_clipboard(GX_Window *window, long size = 4096)
{
	std::string buffer(size, '\x7f');
	window->from_clipboard(buffer.data(), size);
	return buffer.substr(0, strlen(buffer.c_str()));
}

// Copies and pastes inside its own resize handler, in the event thread
// that also has to answer selection requests.
class SelfCopyWindow : public GX_Window
{
public:
	SelfCopyWindow() : GX_Window(nullptr, 0, "self copy", 100, 100, 0, 0, 0, 1) {}
	int resize_event(int, int) override
	{
		to_clipboard("<CLIPBOARD>text</CLIPBOARD>");
		length = clipboard_len();
		pasted = read_clipboard(this);
		return 1;
	}
	long length = -1;
	std::string pasted;
};

// Asks for the clipboard from a plain client and returns the type of the
// first answer and its first 32-bit value (the size, for INCR).
std::pair<std::string, long> first_answer(Display *d)
{
	Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
	Atom property = XInternAtom(d, "ANSWER", False);
	XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False),
					  property, w, CurrentTime);
	XFlush(d);
	std::pair<std::string, long> result{ "", -1 };
	long deadline = wintest::now_ms() + 5000;
	XEvent event;
	while(wintest::now_ms() < deadline)
	{
		if(XCheckTypedWindowEvent(d, w, SelectionNotify, &event))
		{
			Atom type = 0;
			int format = 0;
			unsigned long items = 0, after = 0;
			unsigned char *data = nullptr;
			if(event.xselection.property != None &&
			   XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format,
								  &items, &after, &data) == Success &&
			   type != None)
			{
				char *name = XGetAtomName(d, type);
				result.first = name;
				XFree(name);
				if(format == 32 && items == 1) result.second = *reinterpret_cast<long *>(data);
			}
			if(data) XFree(data);
			break;
		}
		pollfd fd = { ConnectionNumber(d), POLLIN, 0 };
		poll(&fd, 1, 50);
	}
	XDestroyWindow(d, w);
	XFlush(d);
	return result;
}

const char parent_text[] = "parent text \xc3\xbc with <markup> & more";
const char child_text[] = "child's text\nsecond line";

} // namespace

TEST(WinClipboard, RoundTripInsideTheEventThread)
{
	TestDisplay test;
	SelfCopyWindow window;
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	XResizeWindow(test.get(), window.get_x_window(), 150, 150);
	XFlush(test.get());
	ASSERT_TRUE(test.ping(window.get_x_window()));
	wintest::locked(&window, [&] {
		EXPECT_EQ(window.length, 27);
		EXPECT_EQ(window.pasted, "<CLIPBOARD>text</CLIPBOARD>");
		// The caller's size holds, with a terminating NUL.
		EXPECT_EQ(read_clipboard(&window, 5), "<CLI");
	});
	loop.stop(0);
}

TEST(WinClipboard, RoundTripBetweenTwoWindowsOfOneProcess)
{
	TestDisplay test;
	GX_Window owner(nullptr, 0, "owner", 100, 100, 0, 0, 0, 1);
	GX_Window reader(nullptr, 0, "reader", 100, 100, 0, 0, 0, 1);
	LoopThread owner_loop(&owner);
	LoopThread reader_loop(&reader);
	ASSERT_TRUE(test.ping(owner.get_x_window()));
	ASSERT_TRUE(test.ping(reader.get_x_window()));
	wintest::locked(&owner, [&] { EXPECT_EQ(owner.to_clipboard(parent_text), 0); });
	// The reader asks the owner's loop, which answers while the reader waits.
	wintest::locked(&reader, [&] {
		EXPECT_EQ(reader.clipboard_len(), static_cast<long>(strlen(parent_text)));
		EXPECT_EQ(read_clipboard(&reader), parent_text);
	});
	// Project markup can be large: above 256 KiB it travels in chunks.
	for(size_t size : { size_t(100000), size_t(400000), size_t(3000000) })
	{
		std::string big;
		for(size_t i = 0; big.size() < size; i++) big += "<TRACK N=" + std::to_string(i) + ">";
		big += "<END>";
		wintest::locked(&owner, [&] { owner.to_clipboard(big.c_str()); });
		wintest::locked(&reader, [&] {
			EXPECT_EQ(reader.clipboard_len(), static_cast<long>(big.size())) << size;
			EXPECT_EQ(read_clipboard(&reader, static_cast<long>(big.size()) + 1), big) << size;
			// A smaller buffer takes the start of it.
			EXPECT_EQ(read_clipboard(&reader, 10), big.substr(0, 9)) << size;
		});
		auto answer = first_answer(test.get());
		if(size > 256 * 1024)
		{
			EXPECT_EQ(answer.first, "INCR") << size;
			EXPECT_EQ(answer.second, static_cast<long>(big.size())) << size;
		}
		else
			EXPECT_EQ(answer.first, "UTF8_STRING") << size;
	}
	// Copying in the reader takes the clipboard over.
	wintest::locked(&reader, [&] { reader.to_clipboard("second"); });
	ASSERT_TRUE(test.ping(owner.get_x_window()));
	wintest::locked(&owner, [&] { EXPECT_EQ(read_clipboard(&owner), "second"); });
	owner_loop.stop(0);
	reader_loop.stop(0);
}

// Runs only as the child process of the next test.
TEST(WinClipboard, DISABLED_ChildProcess)
{
	GX_Window window(nullptr, 0, "child", 100, 100, 0, 0, 0, 1);
	LoopThread loop(&window);
	std::string got = wintest::locked(&window, [&] { return read_clipboard(&window); });
	wintest::locked(&window, [&] { window.to_clipboard(child_text); });
	std::string escaped;
	for(char c : got) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
	printf("GOT:%s\nWIN:%lu\n", escaped.c_str(), window.get_x_window());
	fflush(stdout);
	// The parent closes the window when it has read the clipboard.
	EXPECT_EQ(loop.join(), 1);
}

TEST(WinClipboard, RoundTripBetweenTwoProcesses)
{
	TestDisplay test;
	GX_Window window(nullptr, 0, "parent", 100, 100, 0, 0, 0, 1);
	LoopThread loop(&window);
	ASSERT_TRUE(test.ping(window.get_x_window()));
	wintest::locked(&window, [&] { window.to_clipboard(parent_text); });
	std::string command =
		"/proc/" + std::to_string(getpid()) + "/exe" +
		" --gtest_also_run_disabled_tests --gtest_filter=WinClipboard.DISABLED_ChildProcess";
	FILE *child = popen(command.c_str(), "r");
	ASSERT_TRUE(child);
	std::string got;
	unsigned long child_window = 0;
	char line[4096];
	while(fgets(line, sizeof(line), child))
	{
		std::string text(line);
		if(!text.empty() && text.back() == '\n') text.pop_back();
		if(text.rfind("GOT:", 0) == 0) got = text.substr(4);
		if(text.rfind("WIN:", 0) == 0)
		{
			child_window = std::stoul(text.substr(4));
			break;
		}
	}
	EXPECT_EQ(got, parent_text);
	ASSERT_NE(child_window, 0u);
	wintest::locked(&window, [&] {
		EXPECT_EQ(window.clipboard_len(), static_cast<long>(strlen(child_text)));
		EXPECT_EQ(read_clipboard(&window), child_text);
	});
	test.send_close(child_window);
	while(fgets(line, sizeof(line), child))
	{
	}
	int status = pclose(child);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
	loop.stop(0);
}
