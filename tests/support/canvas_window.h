#ifndef OSTREL_TESTS_CANVAS_WINDOW_H
#define OSTREL_TESTS_CANVAS_WINDOW_H

// Include after gtest: the X headers define names gtest uses.
#include "gxkit/canvas.h"
#include "tests/gxkit/win_testutil.h"
#include "wait_until.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// A canvas in a window of its own, drawn under the window's lock while its
// loop runs; pixels are read back from the canvas's pixmap.
struct CanvasWindow
{
	CanvasWindow(int w, int h, const char *title = "Ostrel: Canvas")
		: window(nullptr, 0, title, w, h)
	{
		window.add_subwindow(canvas = new GX_Canvas(0, 0, w, h, 0));
		loop = std::make_unique<wintest::LoopThread>(&window);
		testing_support::wait_until([&] { return window.is_running() && window.get_x_window(); });
		// The first ping may go out before the window listens; it is repeated.
		bool answered = false;
		for(int i = 0; i < 3 && !answered; i++) answered = test.ping(window.get_x_window());
		EXPECT_TRUE(answered);
	}

	// Draws over what the canvas shows, so that XOR drawing can undo itself.
	void draw(const std::function<void()> &f)
	{
		// The server has done the drawing once XSync returns.
		wintest::locked(&window, [&] {
			f();
			canvas->flash();
			XSync(window.get_display(), False);
		});
	}

	// Draws on a cleared canvas.
	void draw_fresh(const std::function<void()> &f)
	{
		draw([&] {
			canvas->clear_box(0, 0, canvas->get_w(), canvas->get_h());
			f();
		});
	}

	int pixel(int x, int y) { return test.pixel(canvas->get_pixmap(), x, y); }

	int lit(int x, int y, int w, int h)
	{
		int count = 0;
		for(unsigned long value : test.pixels(canvas->get_pixmap(), x, y, w, h))
			if(value) count++;
		return count;
	}

	std::vector<unsigned long> all()
	{
		return test.pixels(canvas->get_pixmap(), 0, 0, canvas->get_w(), canvas->get_h());
	}

	wintest::TestDisplay test;
	GX_Window window;
	GX_Canvas *canvas;
	std::unique_ptr<wintest::LoopThread> loop;
};

#endif
