// The level window's rc keys and its thread.
#include <gtest/gtest.h>

#include "core/mainwindow.h"
#include "gui/levelwindow.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"
#include "gxkit/meter.h"
#include "gxkit/resources.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "testhome.h"
#include "wait_until.h"

#include <cctype>
#include <chrono>
#include <thread>
#include <ostream>
#include <string>

using testing_support::make_temp_dir;
using testing_support::write_file;

namespace {

// One row of the table: the rc text and the channel count go in, and the size and orientation
// expected from load_defaults come out.
struct SizeCase
{
	const char *rc;
	int channels;
	int w;
	int h;
	int horizontal;
};

// googletest finds this by the argument's namespace, so it has to stay beside SizeCase; without it
// a failing row would be printed as raw bytes.
void PrintTo(const SizeCase &c, std::ostream *out)
{
	*out << c.channels << " channels, "
		 << (*c.rc ? "rc " + testing_support::one_line(c.rc) : std::string("empty rc"));
}

class LevelWindowSize : public testing::TestWithParam<SizeCase>
{};

} // namespace

TEST_P(LevelWindowSize, DefaultSizeFollowsTheChannels)
{
	const SizeCase &c = GetParam();
	MainWindow mwindow;
	mwindow.output_channels = c.channels;
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	ASSERT_TRUE(write_file(path, c.rc));
	Defaults defaults(path.c_str());
	defaults.load();
	LevelWindow window(&mwindow);
	window.load_defaults(&defaults);
	EXPECT_EQ(window.w, c.w);
	EXPECT_EQ(window.h, c.h);
	EXPECT_EQ(window.horizontal, c.horizontal);
}

// Each channel adds 30 pixels across the meters: upright, 2 channels are 120 wide and 6 are 120 +
// 4 * 30 = 240; lying down, the height goes from 120 to 180 for 4. A size stored in the rc file
// wins over the channels, so 8 channels still give 55 x 77.
INSTANTIATE_TEST_SUITE_P(Table, LevelWindowSize,
						 testing::Values(SizeCase{ "", 2, 120, 260, 0 },
										 SizeCase{ "", 6, 240, 260, 0 },
										 SizeCase{ "HORIZONTAL 1\n", 2, 120, 120, 1 },
										 SizeCase{ "HORIZONTAL 1\n", 4, 120, 180, 1 },
										 SizeCase{ "METERW 55\nMETERH 77\n", 8, 55, 77, 0 }),
						 [](const testing::TestParamInfo<SizeCase> &info) {
							 // Test names must be unique and made of letters, digits and
							 // underscores. The channel count tells apart rows with the same rc
							 // text, and an empty text needs a word of its own.
							 std::string rc =
								 *info.param.rc ? testing_support::name_of(info.param.rc) : "NoRc";
							 return rc + "_Channels" + std::to_string(info.param.channels);
						 });

TEST(LevelWindow, WithoutTheMainWindowOnlyTheCountChanges)
{
	// No gui is set here, so create_objects makes no window, yet start and join still return 0.
	MainWindow mwindow;
	mwindow.output_channels = 3;
	LevelWindow window(&mwindow);
	window.create_objects();
	EXPECT_EQ(window.channels, 3);
	EXPECT_EQ(window.gui, nullptr);
	EXPECT_EQ(window.start(), 0);
	window.change_channels(5);
	EXPECT_EQ(window.channels, 5);
	EXPECT_EQ(window.join(), 0);
}

TEST(LevelWindow, WindowRunsInItsThreadUntilDeleted)
{
	gx_init_threads();
	MainWindow mwindow;
	mwindow.gui = new MainWindowGUI("", 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	// The file was never written, so METERVISIBLE is the only key set. The window starts hidden,
	// and the size saved below is the computed 120 x 260, not a stored one.
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	defaults.update("METERVISIBLE", 0);
	auto *window = new LevelWindow(&mwindow);
	window->load_defaults(&defaults);
	window->create_objects();
	ASSERT_NE(window->gui, nullptr);
	EXPECT_STREQ(window->gui->get_title(), "Ostrel: Levels");
	EXPECT_TRUE(window->gui->get_hidden());
	ASSERT_EQ(window->start(), 0);
	window->show_window();
	EXPECT_EQ(window->visible, 1);
	EXPECT_FALSE(window->gui->get_hidden());
	window->update_defaults(&defaults);
	EXPECT_EQ(defaults.get("METERVISIBLE", -1), 1);
	EXPECT_EQ(defaults.get("METERW", 0), 120);
	EXPECT_EQ(defaults.get("METERH", 0), 260);
	// Deleted while its loop is still running, with no stop or join by the test: the destructor
	// has to end the thread itself.
	delete window;
	delete mwindow.gui;
	mwindow.gui = nullptr;
}

namespace {

// 0xRRGGBB of one pixel of a drawable of the server.
int pixel_of(Display *x, unsigned long drawable, int px, int py)
{
	XImage *image = XGetImage(x, drawable, px, py, 1, 1, AllPlanes, ZPixmap);
	if(!image) return -1;
	const int value = static_cast<int>(XGetPixel(image, 0, 0) & 0xFFFFFF);
	XDestroyImage(image);
	return value;
}

} // namespace

// The playback cursor shows a slot of the peak ring: a loud peak fills the
// meter, one above full scale lights the over mark, skipped slots are
// cleared, and a hidden window shows nothing.  Pixels are read back.
TEST(LevelWindow, MetersShowTheSlotOfThePositionWithOverMarks)
{
	gx_init_threads();
	MainWindow mwindow;
	mwindow.output_channels = 2;
	mwindow.gui = new MainWindowGUI("", 200, 100);
	ASSERT_NE(mwindow.gui->get_display(), nullptr);
	Defaults defaults((make_temp_dir("rc") + "/ostrelrc").c_str());
	auto *window = new LevelWindow(&mwindow);
	// Lets reset_meters of the main window reach this window further down. It is set back to null
	// before the window is deleted.
	mwindow.level_window = window;
	window->load_defaults(&defaults);
	window->create_objects();
	ASSERT_NE(window->gui, nullptr);
	ASSERT_EQ(window->gui->meter_count, 2);
	ASSERT_EQ(window->start(), 0);
	// A second connection for reading pixels, apart from the one the window's thread draws with.
	Display *x = XOpenDisplay(nullptr);
	ASSERT_NE(x, nullptr);

	window->init_meter(8);
	for(int slot = 0; slot < 8; slot++)
	{
		// Every slot starts at 0.9, so that a slot set to 0 by update_meter stands out from one
		// left alone.
		window->update(slot, 0, 0.9f);
		window->update(slot, 1, 0.9f);
	}
	window->update(3, 0, 0.5f);
	window->update(3, 1, 1.25f);
	// Going from slot 0 to slot 3 of 8 clears 0, 1 and 2, but neither the slot shown nor those
	// ahead: slot 4 keeps its 0.9.
	window->update_meter(3, 0, 8);
	for(int slot : { 0, 1, 2 }) EXPECT_EQ(window->peaks[0][slot], 0.0f) << slot;
	EXPECT_EQ(window->peaks[0][4], 0.9f);

	GX_Meter *quiet, *loud;
	int w, h;
	unsigned long quiet_pixmap, loud_pixmap;
	{
		// The loop's thread uses the same meters, so levels, sizes and pixmap ids are copied out
		// under the lock and the pixels are read after it is released.
		GX_WindowLock hold(window->gui);
		quiet = window->gui->meters[0];
		loud = window->gui->meters[1];
		EXPECT_FLOAT_EQ(quiet->get_level(), 0.5f);
		EXPECT_FALSE(quiet->get_over());
		EXPECT_TRUE(loud->get_over());
		w = quiet->get_w();
		h = quiet->get_h();
		quiet_pixmap = quiet->get_pixmap();
		loud_pixmap = loud->get_pixmap();
	}
	const int back = gx_resources().meter_back;
	// The over light sits at the meter's top; the level fills from below.
	// The window's own connection draws them: the server may take a moment.
	auto becomes = [&](unsigned long pixmap, int px, int py, auto test) {
		return testing_support::wait_until([&] { return test(pixel_of(x, pixmap, px, py)); });
	};
	EXPECT_TRUE(becomes(loud_pixmap, w / 2, 3, [](int p) { return p == 0xFF2020; }));
	EXPECT_TRUE(becomes(quiet_pixmap, w / 2, h - 5, [&](int p) { return p != back; }));
	// Read once, without waiting, since the level has just been seen in this same pixmap. At 0.5
	// the over light stays dark and the fill doesn't reach y=14, just below it.
	EXPECT_EQ(pixel_of(x, quiet_pixmap, w / 2, 3), 0x502020);
	EXPECT_EQ(pixel_of(x, quiet_pixmap, w / 2, 14), back);

	// A wrap from the last slot to slot 1 clears the last one and slot 0.
	window->update(0, 0, 0.7f);
	window->update(7, 0, 0.7f);
	// Slot 0 was cleared by the first move, so it got a new peak above; otherwise finding it at 0
	// would prove nothing.
	window->update_meter(1, 7, 8);
	EXPECT_EQ(window->peaks[0][7], 0.0f);
	EXPECT_EQ(window->peaks[0][0], 0.0f);

	// Reset clears the over marks; a hidden window is not updated.
	mwindow.reset_meters();
	{
		GX_WindowLock hold(window->gui);
		EXPECT_FALSE(loud->get_over());
	}
	window->hide_window();
	// 2.0 is above full scale and would light the over mark if the window were shown. The move
	// from slot 1 to slot 5 would likewise clear slot 4.
	window->update(5, 1, 2.0f);
	window->update_meter(5, 1, 8);
	{
		GX_WindowLock hold(window->gui);
		EXPECT_FALSE(loud->get_over());
	}
	// Nothing skipped was cleared either.
	EXPECT_EQ(window->peaks[0][4], 0.9f);

	window->stop_meter();
	EXPECT_TRUE(window->peaks.empty());
	window->change_channels(3);
	EXPECT_EQ(window->gui->meter_count, 3);
	// The window makes at most 10 meters, so 12 channels give 10. The steps from 3 to 12 to 1
	// cover both adding and removing meters.
	window->change_channels(12);
	EXPECT_EQ(window->gui->meter_count, 10);
	window->change_channels(1);
	EXPECT_EQ(window->gui->meter_count, 1);
	XCloseDisplay(x);
	mwindow.level_window = nullptr;
	delete window;
	delete mwindow.gui;
	mwindow.gui = nullptr;
}
