#ifndef OSTREL_TESTS_MEDIA_CANVAS_WINDOW_H
#define OSTREL_TESTS_MEDIA_CANVAS_WINDOW_H

// Include after gtest: the X headers define names gtest uses.
#include "../gxkit/win_testutil.h"
#include "gxkit/canvas.h"

#include <functional>
#include <memory>
#include <thread>

// A canvas in a window of its own, drawn under the window's lock while its
// loop runs; pixels are read back from the canvas's pixmap.
struct CanvasWindow
{
	CanvasWindow(int w, int h)
		: window(nullptr, 0, "Ostrel: Index", w, h)
	{
		window.add_subwindow(canvas = new GX_Canvas(0, 0, w, h, 0));
		loop = std::make_unique<wintest::LoopThread>(&window);
		long deadline = wintest::now_ms() + 5000;
		while((!window.is_running() || !window.get_x_window()) && wintest::now_ms() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		bool answered = false;
		for(int i = 0; i < 3 && !answered; i++) answered = test.ping(window.get_x_window());
		EXPECT_TRUE(answered);
	}

	void draw(const std::function<void()> &f)
	{
		wintest::locked(&window, [&] {
			canvas->clear_box(0, 0, canvas->get_w(), canvas->get_h());
			f();
			canvas->flash();
			XSync(window.get_display(), False);
		});
	}

	int lit(int x, int y, int w, int h)
	{
		int count = 0;
		for(unsigned long value : test.pixels(canvas->get_pixmap(), x, y, w, h))
			if(value) count++;
		return count;
	}

	wintest::TestDisplay test;
	GX_Window window;
	GX_Canvas *canvas;
	std::unique_ptr<wintest::LoopThread> loop;
};


#endif
