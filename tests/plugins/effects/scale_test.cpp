// The scale effect through the editor's plug-in server, judged against the
// compositor's own transfer of the same rectangles.
#include "effect_host.h"
#include "render/overlayframe.h"
#include "testhome.h"
#include "x_input.h"
#include "wait_until.h"

#include <mutex>

namespace {

// The channels wrap modulo 256, so x = 37 gives 260, stored as 4. Alpha stays 255, so no pixel of
// the picture can equal the cleared pixel { 0, 0, 0, 0 }.
Pixel source(int x, int y)
{
	return { (unsigned char)(x * 7 + 1), (unsigned char)(y * 11 + 2), (unsigned char)(x + y + 3),
			 255 };
}

std::vector<Pixel> pattern(int w, int h)
{
	std::vector<Pixel> frame(w * h);
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++) frame[y * w + x] = source(x, y);
	return frame;
}

// It writes no CONSTRAIN tag, so width and height scale independently in the tests that use it.
std::string scale_settings(float x, float y)
{
	return "<SCALE WIDTH=" + std::to_string(x) + " HEIGHT=" + std::to_string(y) + ">";
}

// What the compositor makes of the given rectangles on a cleared frame, with
// the project's defaults (alpha, no float, no interpolation).
std::vector<Pixel> composited(std::vector<Pixel> input, int w, int h, float in_x1, float in_y1,
							  float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
							  float out_y2)
{
	std::vector<Pixel> output(w * h, Pixel{ 0, 0, 0, 0 });
	// Both frames are laid over the vectors' own memory, so what the overlay draws lands directly
	// in the returned output.
	VFrame in((unsigned char *)input.data(), w, h, VFRAME_VPIXEL, -1);
	VFrame out((unsigned char *)output.data(), w, h, VFRAME_VPIXEL, -1);
	PluginHostSettings project;
	OverlayFrame overlay(project.use_alpha, project.use_float, project.use_interpolation, 0,
						 OVERLAY_KIND_FRAME);
	// EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
	EXPECT_EQ(
		overlay.overlay(&out, &in, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, 255),
		0);
	return output;
}

TEST(ScaleEffect, UnitFactorsCopyOrLeaveTheSharedFrame)
{
	for(bool in_place : { false, true })
	{
		SCOPED_TRACE(in_place ? "in place" : "across");
		VideoEffectRun run("scale", 6, 4, 1, in_place);
		run.server->get_configuration_change(scale_settings(1, 1).c_str());
		EXPECT_EQ(run.process_one(pattern(6, 4)), pattern(6, 4));
	}
}

TEST(ScaleEffect, FactorsPlaceThePictureAboutTheCentre)
{
	const int w = 720, h = 480;
	// Each axis is worked out separately about the centre (360, 240). A factor below 1 shrinks the
	// output rectangle: 720 x 0.5 = 360 columns, 180 to 540. A factor above 1 shrinks the input
	// rectangle instead: 720 / 1.5 = 480 columns, 120 to 600, and 480 / 3 = 160 rows, 160 to 320.
	struct Case
	{
		float x, y;
		// The rectangles the compositor is expected to be given.
		float in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2;
	} cases[] = {
		{ 0.5f, 1.0f, 0, 0, w, h, 180, 0, 540, h },
		{ 2.0f, 1.0f, 180, 0, 540, h, 0, 0, w, h },
		{ 1.0f, 0.25f, 0, 0, w, h, 0, 180, w, 300 },
		{ 1.5f, 3.0f, 120, 160, 600, 320, 0, 0, w, h },
	};
	for(bool in_place : { false, true })
		for(const Case &c : cases)
		{
			SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y) +
						 (in_place ? " in place" : " across"));
			VideoEffectRun run("scale", w, h, 1, in_place);
			run.server->get_configuration_change(scale_settings(c.x, c.y).c_str());
			std::vector<Pixel> out = run.process_one(pattern(w, h));
			std::vector<Pixel> expected =
				composited(pattern(w, h), w, h, c.in_x1, c.in_y1, c.in_x2, c.in_y2, c.out_x1,
						   c.out_y1, c.out_x2, c.out_y2);
			int mismatches = 0;
			// Counting gives one failure per case instead of up to 345600, one for each pixel.
			for(size_t i = 0; i < out.size(); i++) mismatches += out[i] != expected[i];
			EXPECT_EQ(mismatches, 0);
		}
}

TEST(ScaleEffect, HalfWidthClearsTheColumnsBesideThePicture)
{
	const int w = 720, h = 480;
	VideoEffectRun run("scale", w, h);
	run.server->get_configuration_change(scale_settings(0.5f, 1.0f).c_str());
	std::vector<Pixel> out = run.process_one(pattern(w, h));
	int uncleared = 0, blank_inside = 0;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			// Half of 720 is 360 columns about column 360, so 180 to 539 hold the picture.
			bool inside = x >= 180 && x < 540;
			bool blank = out[y * w + x] == Pixel{ 0, 0, 0, 0 };
			uncleared += !inside && !blank;
			// Without this second count an entirely blank frame would pass.
			blank_inside += inside && blank;
		}
	EXPECT_EQ(uncleared, 0);
	EXPECT_EQ(blank_inside, 0);
}

TEST(ScaleEffect, SettingsTextCarriesConstrainOnlyWhenSet)
{
	VideoEffectRun run("scale", 2, 2);
	// The factors differ on purpose: loading CONSTRAIN from a text does not make them equal.
	run.server->get_configuration_change("<SCALE WIDTH=0.5 HEIGHT=2><CONSTRAIN>");
	EXPECT_EQ(std::string(run.server->save_data()),
			  "<SCALE WIDTH=0.500000 HEIGHT=2.000000><CONSTRAIN>");
	// A text without CONSTRAIN turns it off; a missing factor stays.
	run.server->get_configuration_change("<SCALE HEIGHT=3>");
	EXPECT_EQ(std::string(run.server->save_data()), "<SCALE WIDTH=0.500000 HEIGHT=3.000000>");
}

// The settings texts that the window sends.
class Changes : public PluginGUIOwner
{
public:
	void gui_configuration_change(const char *text) override
	{
		// The lock keeps a text that arrives on another thread from being read while it is half
		// written.
		std::lock_guard<std::mutex> lock(mutex);
		last = text;
	}
	void gui_closed() override {}
	// Returns a copy made under the lock, so the caller can compare it after a newer text arrives.
	std::string last_text()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return last;
	}
	std::mutex mutex;
	std::string last;
};

TEST(ScaleEffect, FactorBoxesRefuseSizesThatMakeNoPicture)
{
	x_input::IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr) << "the tests run under an X server";
	PluginServer queried(effect_path("scale").c_str());
	queried.set_settings(frame_project(8, 8));
	ASSERT_EQ(queried.query_plugin(), 0);
	testing_support::run_command("mkdir -p " + testing_support::test_home() + "/.ostrel");
	// A refused entry comes back as width 1, not as the 2 from the rc file, and leaves height 3
	// alone. With constrain set, the height follows the typed width, so 0.75 replaces the 3.
	struct Case
	{
		int constrain;
		const char *typed;
		const char *sent;
	} cases[] = {
		{ 0, "0", "<SCALE WIDTH=1.000000 HEIGHT=3.000000>" },
		{ 0, "-3", "<SCALE WIDTH=1.000000 HEIGHT=3.000000>" },
		{ 0, "150", "<SCALE WIDTH=1.000000 HEIGHT=3.000000>" },
		{ 0, "0.5", "<SCALE WIDTH=0.500000 HEIGHT=3.000000>" },
		{ 1, "0.75", "<SCALE WIDTH=0.750000 HEIGHT=0.750000><CONSTRAIN>" },
	};
	const std::string title = "Video 1: Scale\n";
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.typed);
		// Written before the window opens, since the window takes its starting factors from this
		// file.
		ASSERT_TRUE(testing_support::write_file(testing_support::test_home() + "/.ostrel/scale.rc",
												"WIDTH 2\nHEIGHT 3\nCONSTRAIN " +
													std::to_string(c.constrain) + "\n"));
		PluginServer gui(queried);
		Changes changes;
		ASSERT_EQ(gui.open_plugin(&changes, title.c_str()), 0);
		Window window = x_input::wait_for_window(display, title.c_str());
		ASSERT_NE(window, 0u);
		// Zeroed, so a failed query shows up as a wrong size.
		XWindowAttributes attributes{};
		XGetWindowAttributes(display, window, &attributes);
		EXPECT_EQ(attributes.width, 150);
		EXPECT_EQ(attributes.height, 150);
		x_input::focus(display, window);
		x_input::click(display, window, 20, 38);
		// The typed text has to replace the old width, so this key goes between the click that
		// picks the box and the typing.
		x_input::key(display, XK_a, true);
		x_input::type(display, c.typed);
		EXPECT_TRUE(testing_support::wait_until([&] { return changes.last_text() == c.sent; }));
		// Repeats the waited-for comparison so that a failure prints the text actually received.
		EXPECT_EQ(changes.last_text(), c.sent);
		// Every case finds its window by the same title, so this one is closed before the next
		// opens.
		gui.close_plugin();
	}
	XCloseDisplay(display);
}

} // namespace
