// The track canvas under the pointer and the keys: the editor's own
// objects, built as the program builds them, on an X server of the test's
// own, driven with XTest.  What the gestures changed is read back from the
// project the editor saves.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/assets.h"
#include "core/auto.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/filehtal.h"
#include "core/floatautos.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "core/undo.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "gui/trackcanvas.h"
#include "gxkit/defaults.h"
#include "render/patch.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"
#include "own_x_server.h"
#include "testhome.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::OwnXServer;
using testing_support::run;
using testing_support::wait_until;

namespace {

constexpr long zoom = 256;
constexpr long rate = 44100;

// A mono sine of the given length that sox made.
std::string make_wav(double seconds)
{
	const std::string path = make_temp_dir("canvas") + "/tone.wav";
	EXPECT_TRUE(run("sox -n -r 44100 -b 16 -c 1 " + path + " synth " + std::to_string(seconds) +
					" sine 440 vol 0.5"));
	return path;
}

struct Edited
{
	long start, length;
};

struct Keyframe
{
	long position;
	float value;
};

// The editor with one file loaded, its event loop running in a thread of
// its own as in the program.
class CanvasSession
{
public:
	// With index set the file's index is built as after any load; without,
	// its build is stopped, so that nothing changes the assets meanwhile.
	explicit CanvasSession(const std::string &wav, bool index = false,
						   const std::string &extra_rc = "")
	{
		if(server.name.empty()) return;
		const std::string rc = make_temp_dir("rc") + "/ostrelrc";
		EXPECT_TRUE(testing_support::write_file(
			rc, "ZOOMSAMPLE " + std::to_string(zoom) +
					"\nZOOMTRACK 64\nAUTOFADE 1\nSHOWHANDLES 1\nTRACKSVERTICAL 0\n"
					// The console, level and video windows open at the top
					// left as the main window does, each mapped by its own
					// thread whenever that thread runs: one that comes up
					// after a gesture raised the main window takes the
					// pointer's presses and covers the canvas read back.
					"HIDECONSOLE 1\nMETERVISIBLE 0\nVIDEOVISIBLE 0\n" +
					extra_rc));
		defaults = std::make_unique<Defaults>(rc.c_str());
		defaults->load();
		gx_init_threads();
		gx_enable_test_hook(1);
		mwindow = std::make_unique<MainWindow>();
		mwindow->create_objects(defaults.get(), &plugindb, local_dir, global_dir,
								server.name.c_str(), 1, 0);
		if(!mwindow->gui || !mwindow->gui->get_display()) return;
		EXPECT_EQ(mwindow->load(wav.c_str(), 0), 0);
		if(!index) mwindow->interrupt_indexes();
		gui = mwindow->gui;
		loop = std::thread([this] { gui->run_window(); });

		x = XOpenDisplay(server.name.c_str());
		if(!x) return;
		main = gui->get_x_window();
		// Focus and pointer reach the window only once it shows.
		wait_until([this] {
			XWindowAttributes a;
			return XGetWindowAttributes(x, main, &a) && a.map_state == IsViewable;
		});
		Window child;
		XTranslateCoordinates(x, gui->track_canvas->get_x_window(), DefaultRootWindow(x), 0, 0,
							  &canvas_x, &canvas_y, &child);
	}

	~CanvasSession()
	{
		if(loop.joinable())
		{
			{
				GX_WindowLock hold(gui);
				gui->set_done(0);
			}
			// A ping wakes the loop so that it sees the end; it answers no
			// more.
			ping(false);
			loop.join();
		}
		if(x) XCloseDisplay(x);
		mwindow.reset();
	}

	bool ready() const { return x && loop.joinable(); }

	// Returns once the loop has handled every event sent before.
	void ping(bool wait = true)
	{
		if(!x) return;
		const long serial = ++pings;
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = main;
		event.xclient.message_type = XInternAtom(x, "GX_PING", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = serial;
		XSendEvent(x, main, False, NoEventMask, &event);
		XFlush(x);
		if(!wait) return;
		const Atom pong = XInternAtom(x, "GX_PONG", False);
		wait_until([&] {
			Atom type;
			int format;
			unsigned long count, left;
			unsigned char *data = nullptr;
			long value = -1;
			if(XGetWindowProperty(x, main, pong, 0, 1, False, XA_CARDINAL, &type, &format, &count,
								  &left, &data) == Success &&
			   data)
			{
				if(count == 1) value = *reinterpret_cast<long *>(data);
				XFree(data);
			}
			return value == serial;
		});
	}

	// The pointer at a canvas pixel (outside the canvas too, as far as the
	// screen goes).
	void move(int px, int py)
	{
		XRaiseWindow(x, main);
		XTestFakeMotionEvent(x, 0, canvas_x + px, canvas_y + py, CurrentTime);
		XFlush(x);
		ping();
	}
	void button(int number, bool down)
	{
		XTestFakeButtonEvent(x, number, down, CurrentTime);
		XFlush(x);
		ping();
	}
	void drag(int from_x, int from_y, const std::vector<std::pair<int, int>> &path, int number = 1)
	{
		move(from_x, from_y);
		button(number, true);
		for(auto [px, py] : path) move(px, py);
		button(number, false);
	}
	void key(KeySym symbol, bool shift)
	{
		XSetInputFocus(x, main, RevertToPointerRoot, CurrentTime);
		const KeyCode shift_key = XKeysymToKeycode(x, XK_Shift_L);
		if(shift) XTestFakeKeyEvent(x, shift_key, True, CurrentTime);
		const KeyCode code = XKeysymToKeycode(x, symbol);
		XTestFakeKeyEvent(x, code, True, CurrentTime);
		XTestFakeKeyEvent(x, code, False, CurrentTime);
		if(shift) XTestFakeKeyEvent(x, shift_key, False, CurrentTime);
		XFlush(x);
		ping();
	}

	// Reads the editor's state under its window lock.
	template <class F>
	auto locked(F f)
	{
		GX_WindowLock hold(gui);
		return f(*mwindow);
	}

	// The first track's edits and fade keyframes as the saved project has
	// them.
	std::string saved()
	{
		return locked([](MainWindow &m) {
			FileHTAL file('<', '>');
			m.save(&file, 0);
			return std::string(file.string);
		});
	}
	std::vector<Edited> saved_edits()
	{
		std::vector<Edited> edits;
		FileHTAL file('<', '>');
		const std::string text = saved();
		file.read_from_string(text.c_str());
		while(!file.read_tag())
		{
			if(file.tag.title_is("/EDITS")) break;
			if(file.tag.title_is("EDIT"))
				edits.push_back({ 0, (long)file.tag.get_property("SAMPLES", (int64_t)0) });
		}
		long at = 0;
		for(Edited &edit : edits)
		{
			edit.start = at;
			at += edit.length;
		}
		return edits;
	}
	std::vector<Keyframe> saved_fades()
	{
		std::vector<Keyframe> keys;
		FileHTAL file('<', '>');
		const std::string text = saved();
		file.read_from_string(text.c_str());
		bool in_fade = false;
		while(!file.read_tag())
		{
			if(file.tag.title_is("FADEAUTOS")) in_fade = true;
			if(file.tag.title_is("/FADEAUTOS")) break;
			if(in_fade && file.tag.title_is("AUTO"))
				keys.push_back({ (long)file.tag.get_property("SAMPLE", (int64_t)0),
								 file.tag.get_property("VALUE", 0.0f) });
		}
		return keys;
	}

	OwnXServer server;
	std::unique_ptr<Defaults> defaults;
	ArrayList<PluginServer *> plugindb;
	char local_dir[1024] = {};
	char global_dir[1024] = {};
	std::unique_ptr<MainWindow> mwindow;
	MainWindowGUI *gui = nullptr;
	std::thread loop;
	Display *x = nullptr;
	Window main = 0;
	int canvas_x = 0, canvas_y = 0;
	long pings = 0;
};

// The middle of the first track's band, where its edit handles and its
// fade line lie.
constexpr int track_middle = 32;

} // namespace

TEST(TrackCanvasInput, SelectionDragScrollsPastTheEdgesAndStaysInTheProject)
{
	const std::string wav = make_wav(10);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	const int w = s.locked([](MainWindow &m) { return m.gui->track_canvas->get_w(); });
	const long total = s.locked([](MainWindow &m) { return m.tracks->total_samples(); });
	ASSERT_EQ(total, 10 * rate);

	// 60 pixels past the right edge: the view follows by 60 pixels, so
	// that the sample under the pointer shows at the edge, and the selection
	// ends there.
	s.move(100, 40);
	s.button(1, true);
	s.move(300, 40);
	s.move(w + 60, 40);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.view_start; }), 60 * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 100 * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), (w + 60) * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.gui->statusbar->last_position; }),
			  (w + 60) * zoom);

	// Far past the end of the project, however often the pointer moves
	// out there: the selection ends at the project's end.
	for(int i = 0; i < 40; i++) s.move(w + 150 + i % 2, 40);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), total);
	// The view stops on a whole pixel with the end inside it.
	const long end_pixel =
		s.locked([total](MainWindow &m) { return (total - m.view_start) / zoom; });
	EXPECT_GT(end_pixel, 0);
	EXPECT_LE(end_pixel, w);

	// Back beyond the left edge, then above the window: the view returns
	// to the start and the selection begins at 0, never before it.
	for(int i = 0; i < 80; i++) s.move(-100 - i % 2, -40);
	s.button(1, false);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.view_start; }), 0);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 0);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 100 * zoom);

	// After the release the pointer moves the selection no more.
	s.move(200, 40);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 100 * zoom);
}

TEST(TrackCanvasInput, ShiftExtendsAndDoubleClickSelectsTheEdit)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	s.drag(50, 40, { { 80, 40 } });
	ASSERT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 50 * zoom);
	ASSERT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 80 * zoom);

	// Shift moves the nearer end: here the end, past the midpoint.
	XTestFakeKeyEvent(s.x, XKeysymToKeycode(s.x, XK_Shift_L), True, CurrentTime);
	s.drag(120, 40, {});
	XTestFakeKeyEvent(s.x, XKeysymToKeycode(s.x, XK_Shift_L), False, CurrentTime);
	s.ping();
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 50 * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 120 * zoom);

	// A double click inside the edit selects all of it.
	s.drag(60, 40, {});
	s.drag(60, 40, {});
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 0);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), rate);
}

TEST(TrackCanvasInput, DraggingAnEditHandleChangesTheLengthAsOneUndoStep)
{
	// One second at 256 samples a pixel: the edit ends at pixel 172, and its
	// end handle covers pixels 162 to 172.
	const long end_pixel = rate / zoom;
	struct Case
	{
		const char *what;
		int press, release;
		long length;
	};
	const Case cases[] = {
		{ "shortened by 60 pixels", (int)end_pixel - 2, (int)end_pixel - 62,
		  (end_pixel - 62) * zoom },
		{ "a move of 5 pixels does not drag", (int)end_pixel - 2, (int)end_pixel - 7, rate },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string wav = make_wav(1);
		CanvasSession s(wav);
		ASSERT_TRUE(s.ready());
		const std::string before = s.saved();
		s.drag(c.press, track_middle,
			   { { c.press - 3, track_middle }, { c.release, track_middle } });
		const std::vector<Edited> edits = s.saved_edits();
		ASSERT_EQ(edits.size(), 1u);
		EXPECT_EQ(edits[0].length, c.length);
		// The press put the cursor on the handle, a drag on its new place.
		const long cursor = c.length == rate ? rate : c.length;
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), cursor);
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), cursor);
		if(c.length == rate) continue;
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.undo->undo_caption(); }),
				  "Undo Drag Handle");
		s.locked([](MainWindow &m) { return m.undo->undo(); });
		const std::vector<Edited> undone = s.saved_edits();
		ASSERT_EQ(undone.size(), 1u);
		EXPECT_EQ(undone[0].length, rate);
	}
}

TEST(TrackCanvasInput, DraggingAKeyframeMovesItsPositionAndValue)
{
	const std::string wav = make_wav(2);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	const std::vector<Keyframe> before = s.saved_fades();
	// A press on the fade line makes a keyframe there; the drag takes it 40
	// pixels later and 23 pixels up.
	s.drag(100, track_middle, { { 120, track_middle - 10 }, { 140, track_middle - 23 } });
	const std::vector<Keyframe> after = s.saved_fades();
	ASSERT_EQ(after.size(), before.size() + 1);
	const Keyframe *moved = nullptr;
	for(const Keyframe &k : after)
		if(k.position != 0) moved = &k;
	ASSERT_NE(moved, nullptr);
	EXPECT_EQ(moved->position, 140 * zoom);
	// The band is 64 pixels for the fade range of 92 dB drawn over 160
	// virtual pixels: 23 pixels are 13.2 dB, kept in whole dB.
	EXPECT_FLOAT_EQ(moved->value, 13.0f);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.undo->undo_caption(); }), "Undo Automation");
	s.locked([](MainWindow &m) { return m.undo->undo(); });
	EXPECT_EQ(s.saved_fades().size(), before.size());
}

TEST(TrackCanvasInput, DeleteClearsTheSelectionAndShiftDeleteItsAutomation)
{
	struct Case
	{
		bool shift;
		const char *caption;
		long length;
		long later_keyframe;
	};
	// The selection is pixels 100 to 150 of a two-second file, with fade
	// keyframes at pixel 120, inside it, and at pixel 200, after it.  Both
	// keys take the keyframe inside; only Clear takes the time, and the
	// later keyframe follows the edits.
	const Case cases[] = {
		{ false, "Undo Clear", 2 * rate - 50 * zoom, 150 * zoom },
		{ true, "Undo Automation", 2 * rate, 200 * zoom },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.caption);
		const std::string wav = make_wav(2);
		CanvasSession s(wav);
		ASSERT_TRUE(s.ready());
		s.locked([](MainWindow &m) {
			m.tracks->first->fade_autos->add_auto(120 * zoom, 10);
			m.tracks->first->fade_autos->add_auto(200 * zoom, -10);
			return m.set_selection(100 * zoom, 150 * zoom);
		});
		s.key(XK_Delete, c.shift);
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.undo->undo_caption(); }), c.caption);
		const std::vector<Edited> edits = s.saved_edits();
		ASSERT_FALSE(edits.empty());
		EXPECT_EQ(edits.back().start + edits.back().length, c.length);
		std::vector<long> positions;
		for(const Keyframe &k : s.saved_fades())
			if(k.position) positions.push_back(k.position);
		EXPECT_EQ(positions, std::vector<long>{ c.later_keyframe });
	}
}

// The patch's draw switch decides whether the waveform shows in the band.
TEST(TrackCanvasInput, TheDrawSwitchShowsTheWaveform)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav, true);
	ASSERT_TRUE(s.ready());
	// Waveforms are drawn from the file's index, or from the file itself
	// when it is too short to need one.
	ASSERT_TRUE(wait_until([&] {
		const int status = s.locked([](MainWindow &m) { return m.assets->first->index_status; });
		return status == INDEX_OK || status == INDEX_NOT_NEEDED;
	}));
	auto green_in_column = [&](int column) {
		int found = 0;
		for(int y = 1; y < 63; y++)
			found += testing_support::pixel_at(s.x, s.gui->track_canvas->get_x_window(), column,
											   y) == 0x00ff00;
		return found;
	};
	for(int draw : { 0, 1, 0 })
	{
		SCOPED_TRACE(draw);
		s.locked([draw](MainWindow &m) {
			m.tracks->first->get_patch_of()->draw = draw;
			return m.gui->draw_canvas();
		});
		s.ping();
		XRaiseWindow(s.x, s.main);
		XSync(s.x, False);
		EXPECT_EQ(green_in_column(100) > 0, draw == 1);
	}
}

// Presses that start no drag: on the canvas's border, and with Shift on an
// edit handle, which only takes the selection's nearer end to the handle.
TEST(TrackCanvasInput, BorderPressesAndShiftOnAHandleDragNothing)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	s.locked([](MainWindow &m) { return m.set_selection(10 * zoom, 20 * zoom); });
	s.drag(0, 40, { { 50, 40 } });
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 10 * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 20 * zoom);

	const KeyCode shift = XKeysymToKeycode(s.x, XK_Shift_L);
	const int end_handle = (int)(rate / zoom) - 2;
	XTestFakeKeyEvent(s.x, shift, True, CurrentTime);
	s.drag(end_handle, track_middle, { { end_handle - 60, track_middle } });
	XTestFakeKeyEvent(s.x, shift, False, CurrentTime);
	s.ping();
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionstart; }), 10 * zoom);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), rate);
	const std::vector<Edited> edits = s.saved_edits();
	ASSERT_EQ(edits.size(), 1u);
	EXPECT_EQ(edits[0].length, rate);
}

namespace {

// Two seconds of a red 64x48 picture at 25 frames a second that ffmpeg made,
// in a project of the same frame size and rate.
std::string make_red_mov()
{
	const std::string path = make_temp_dir("canvas") + "/red.mov";
	EXPECT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x48:r=25:d=2 -c:v rawvideo "
					"-pix_fmt rgb24 " +
					path));
	return path;
}
const std::string video_rc =
	"FRAMERATE 25\nTRACKW 64\nTRACKH 48\nOUTPUTW 64\nOUTPUTH 48\nASPECTW 4\nASPECTH 3\n";

struct Translation
{
	long x, y;
	float z;
};

// The first video edit's translation in the saved project.
Translation saved_translation(CanvasSession &s)
{
	FileHTAL file('<', '>');
	const std::string text = s.saved();
	file.read_from_string(text.c_str());
	while(!file.read_tag())
		if(file.tag.title_is("EDIT") && file.tag.get_property("FRAMES"))
			return { (long)file.tag.get_property("CENTERX", (int64_t)0),
					 (long)file.tag.get_property("CENTERY", (int64_t)0),
					 file.tag.get_property("CENTERZ", 0.0f) };
	return { -1, -1, -1 };
}

// The canvas as it shows now, read back from the server.
unsigned long canvas_pixel(CanvasSession &s, int px, int py)
{
	return testing_support::pixel_at(s.x, s.gui->track_canvas->get_x_window(), px, py);
}

// The canvas drawn anew with the main window on top.  The other windows of
// the program (the video and level windows) may come up over it at any time
// of the start, and what a raise uncovers the program paints only when it
// handles the exposure: the raise and its exposure come first, so that the
// pixels read back are those of the draw.
void redraw(CanvasSession &s)
{
	XRaiseWindow(s.x, s.main);
	XSync(s.x, False);
	s.ping();
	s.locked([](MainWindow &m) { return m.gui->draw_canvas(); });
	s.ping();
}

// ffmpeg's red comes out of its colour conversion a little darker.
int red_in_column(CanvasSession &s, int column)
{
	int found = 0;
	for(int y = 2; y < 62; y++)
	{
		const unsigned long pixel = canvas_pixel(s, column, y);
		found += (pixel >> 16) > 0xe0 && ((pixel >> 8) & 0xff) < 0x20 && (pixel & 0xff) < 0x20;
	}
	return found;
}

} // namespace

// A video edit shows thumbnails of its frames, 85x64 at this size: the red
// picture fills them, and a translation of 30 source pixels moves its right
// edge 40 canvas pixels in.
TEST(TrackCanvasInput, VideoThumbnailsFollowTheTranslationDrag)
{
	const std::string mov = make_red_mov();
	CanvasSession s(mov, false, video_rc);
	ASSERT_TRUE(s.ready());
	ASSERT_EQ(s.locked([](MainWindow &m) { return m.tracks->first->data_type; }), TRACK_VIDEO);
	redraw(s);
	// The track's draw switch is off: only the band shows.
	EXPECT_EQ(red_in_column(s, 20), 0);
	s.locked([](MainWindow &m) { return m.tracks->first->get_patch_of()->draw = 1; });
	redraw(s);
	EXPECT_GT(red_in_column(s, 20), 50);
	EXPECT_GT(red_in_column(s, 70), 50);
	// The second thumbnail starts a thumbnail's width later, in its frame.
	EXPECT_EQ(canvas_pixel(s, 85, 30), 0xffffffu);
	EXPECT_GT(red_in_column(s, 100), 50);

	s.drag(100, 20, { { 110, 20 }, { 130, 20 } }, 2);
	const Translation moved = saved_translation(s);
	EXPECT_EQ(moved.x, 30);
	EXPECT_EQ(moved.y, 0);
	redraw(s);
	EXPECT_GT(red_in_column(s, 20), 50);
	EXPECT_EQ(red_in_column(s, 70), 0);
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.undo->undo_caption(); }), "Undo Translation");
	EXPECT_EQ(s.locked([](MainWindow &m) { return m.changes_made.load(); }), 1);

	s.locked([](MainWindow &m) { return m.undo->undo(); });
	EXPECT_EQ(saved_translation(s).x, 0);
	redraw(s);
	EXPECT_GT(red_in_column(s, 70), 50);

	// A file that went away leaves the frames of its thumbnails.
	ASSERT_EQ(rename(mov.c_str(), (mov + ".gone").c_str()), 0);
	redraw(s);
	EXPECT_EQ(red_in_column(s, 20), 0);
	EXPECT_EQ(canvas_pixel(s, 85, 30), 0xffffffu);
}

TEST(TrackCanvasInput, TranslationDragsMoveOrZoomAndStayBounded)
{
	struct Case
	{
		const char *what;
		int from_x;
		std::vector<std::pair<int, int>> path;
		bool shift;
		Translation result;
		bool step;
	};
	// A zoom drag starts from where the pointer first moves with Shift; the
	// picture is 48 pixels high at zoom 1, so 24 pixels further on is 1.5.
	const Case cases[] = {
		{ "move", 100, { { 120, 15 }, { 130, 10 } }, false, { 30, -10, 1 }, true },
		{ "zoom with Shift", 100, { { 100, 30 }, { 100, 54 } }, true, { 0, 0, 1.5f }, true },
		{ "far off the picture", 100, { { -120, 20 } }, false, { -64, 0, 1 }, true },
		{ "after the edit's end", 400, { { 430, 20 } }, false, { 0, 0, 1 }, false },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		const std::string mov = make_red_mov();
		CanvasSession s(mov, false, video_rc);
		ASSERT_TRUE(s.ready());
		const KeyCode shift = XKeysymToKeycode(s.x, XK_Shift_L);
		if(c.shift) XTestFakeKeyEvent(s.x, shift, True, CurrentTime);
		s.drag(c.from_x, 20, c.path, 2);
		if(c.shift) XTestFakeKeyEvent(s.x, shift, False, CurrentTime);
		s.ping();
		const Translation t = saved_translation(s);
		EXPECT_EQ(t.x, c.result.x);
		EXPECT_EQ(t.y, c.result.y);
		EXPECT_FLOAT_EQ(t.z, c.result.z);
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.undo->undo_caption(); }) ==
					  "Undo Translation",
				  c.step);
		// Button 2 never selects.
		EXPECT_EQ(s.locked([](MainWindow &m) { return m.selectionend; }), 0);
	}
}

// Loop points in XOR green across the canvas while loop playback is on, and
// a transition's box: black under the media, framed in green.
TEST(TrackCanvasInput, LoopPointsAndTransitionBoxes)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	const int below = 100; // under the band, on the canvas background
	struct Case
	{
		int loop;
		unsigned long at_50, at_150, at_100;
	};
	const unsigned long background = TrackCanvas::background_color;
	const Case cases[] = {
		{ 0, background, background, background },
		{ 1, background ^ 0x00ff00, background ^ 0x00ff00, background },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.loop);
		s.locked([&](MainWindow &m) {
			m.loop_playback = c.loop;
			m.loop_start = 50 * zoom;
			m.loop_end = 150 * zoom;
			return 0;
		});
		redraw(s);
		EXPECT_EQ(canvas_pixel(s, 50, below), c.at_50);
		EXPECT_EQ(canvas_pixel(s, 150, below), c.at_150);
		EXPECT_EQ(canvas_pixel(s, 100, below), c.at_100);
	}

	s.locked([](MainWindow &m) {
		m.loop_playback = 0;
		return 0;
	});
	redraw(s);
	// Column 120 lies clear of the edit's title; the band's edge shows the
	// background.
	EXPECT_EQ(canvas_pixel(s, 120, 0), (unsigned long)TrackCanvas::background_color);
	EXPECT_EQ(canvas_pixel(s, 172, 5), (unsigned long)TrackCanvas::background_color);
	s.locked([](MainWindow &m) {
		Edit *edit = m.tracks->first->edits->first;
		edit->transition = new Transition(&m, edit, 1, 0);
		return 0;
	});
	redraw(s);
	EXPECT_EQ(canvas_pixel(s, 120, 5), 0x000000u);
	EXPECT_EQ(canvas_pixel(s, 120, 0), 0x00ff00u);
	EXPECT_EQ(canvas_pixel(s, 120, 64), 0x00ff00u);
	// The box ends with the edit.
	EXPECT_EQ(canvas_pixel(s, 172, 5), 0x00ff00u);
	EXPECT_EQ(canvas_pixel(s, 180, 5), (unsigned long)TrackCanvas::background_color);
}

namespace {

// The share of red pixels in a rectangle of the canvas, read in one image.
double red_share(CanvasSession &s, int x0, int y0, int w, int h)
{
	XImage *image =
		XGetImage(s.x, s.gui->track_canvas->get_x_window(), x0, y0, w, h, AllPlanes, ZPixmap);
	if(!image) return -1;
	int red = 0;
	for(int y = 0; y < h; y++)
		for(int x = 0; x < w; x++)
		{
			const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
			red += (pixel >> 16) > 0xe0 && ((pixel >> 8) & 0xff) < 0x20 && (pixel & 0xff) < 0x20;
		}
	XDestroyImage(image);
	return (double)red / (w * h);
}

} // namespace

// In both layouts the first thumbnail is filled with the picture, and a
// translation of 30 of its 64 source pixels across leaves 34 of them.
TEST(TrackCanvasInput, ThumbnailsAndTranslationInBothLayouts)
{
	struct Case
	{
		int vertical;
		// The inside of the first thumbnail: 85x64 lying, 64x48 standing.
		int x0, y0, w, h;
		// A button 2 drag 30 pixels along the picture's x axis.
		int from_x, from_y, to_x, to_y;
	} cases[] = {
		{ 0, 2, 2, 81, 60, 100, 20, 130, 20 },
		{ 1, 2, 2, 60, 44, 20, 100, 50, 100 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.vertical);
		const std::string mov = make_red_mov();
		CanvasSession s(mov, false, video_rc);
		ASSERT_TRUE(s.ready());
		s.locked([&](MainWindow &m) {
			m.tracks->first->get_patch_of()->draw = 1;
			return c.vertical ? m.flip_vertical(1) : 0;
		});
		redraw(s);
		// The canvas moved with the flip.
		Window child;
		XTranslateCoordinates(s.x, s.gui->track_canvas->get_x_window(), DefaultRootWindow(s.x), 0,
							  0, &s.canvas_x, &s.canvas_y, &child);
		EXPECT_GT(red_share(s, c.x0, c.y0, c.w, c.h), 0.95);
		s.drag(c.from_x, c.from_y, { { c.to_x, c.to_y } }, 2);
		EXPECT_EQ(saved_translation(s).x, 30);
		redraw(s);
		EXPECT_NEAR(red_share(s, c.x0, c.y0, c.w, c.h), (64.0 - 30 - 2) / 64, 0.06);
	}
}

namespace {

// The process's resident and peak resident memory in kilobytes.
long status_kb(const char *key)
{
	const std::string status = testing_support::read_file("/proc/self/status");
	const size_t at = status.find(key);
	return at == std::string::npos ? -1 : std::atol(status.c_str() + at + strlen(key));
}

} // namespace

// At the largest track height a thumbnail is tens of thousands of pixels
// each way; drawing it costs no more memory than the part the canvas shows,
// and that part shows the picture.
TEST(TrackCanvasInput, AThumbnailFarLargerThanTheCanvasIsDrawnWithinIt)
{
	const std::string mov = make_red_mov();
	CanvasSession s(mov, false, video_rc);
	ASSERT_TRUE(s.ready());
	s.locked([](MainWindow &m) {
		m.tracks->first->get_patch_of()->draw = 1;
		while(m.zoom_track < 65536) m.zoom_in_t();
		return 0;
	});
	ASSERT_EQ(s.locked([](MainWindow &m) { return m.zoom_track; }), 65536);
	// Forget the peak so far, so that the next one is the redraw's.
	ASSERT_TRUE(testing_support::write_file("/proc/self/clear_refs", "5"));
	const long before = status_kb("VmRSS:");
	redraw(s);
	const long peak = status_kb("VmHWM:");
	ASSERT_GT(before, 0);
	EXPECT_LT(peak - before, 64 * 1024) << "the redraw took " << (peak - before) / 1024 << " MB";
	EXPECT_GT(red_in_column(s, 20), 50);
	EXPECT_GT(red_in_column(s, 300), 50);
}

// At the largest track height the canvas shows the top of the first track's
// band, far from its waveform: nothing of the waveform wraps around onto it.
TEST(TrackCanvasInput, AtTheLargestTrackHeightNoWaveformWrapsOntoTheCanvas)
{
	CanvasSession s(make_wav(2));
	ASSERT_TRUE(s.ready());
	s.locked([](MainWindow &m) {
		m.tracks->first->get_patch_of()->draw = 1;
		while(m.zoom_track < 65536) m.zoom_in_t();
		return 0;
	});
	redraw(s);
	int green = 0;
	for(int x = 10; x < 300; x += 7)
		for(int y = 2; y < 60; y += 3)
		{
			const unsigned long pixel = canvas_pixel(s, x, y);
			green += ((pixel >> 8) & 0xff) > 0xc0 && (pixel >> 16) < 0x40;
		}
	EXPECT_EQ(green, 0);
}

// A transition attached to an edit draws its box on the canvas at once, under
// the cursor: the cursor's XOR line over the box shows as a full redraw
// shows it.  A track scrolled off the canvas draws nothing.
TEST(TrackCanvasInput, AnAttachedTransitionDrawsItsBoxUnderTheCursor)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	s.locked([](MainWindow &m) {
		m.set_selection(120 * zoom, 120 * zoom);
		return 0;
	});
	redraw(s);
	const unsigned long background = TrackCanvas::background_color;
	const unsigned long cursor = canvas_pixel(s, 120, 5);
	ASSERT_NE(cursor, background);
	ASSERT_EQ(canvas_pixel(s, 130, 5), background);

	// The first track far below the canvas: nothing drawn.
	s.locked([](MainWindow &m) {
		Track *track = m.tracks->first;
		Edit *edit = track->edits->first;
		edit->transition = new Transition(&m, edit, 1, 0);
		const int was = track->pixel;
		track->pixel = 100000;
		edit->transition->update_edit(0);
		track->pixel = was;
		return 0;
	});
	s.ping();
	EXPECT_EQ(canvas_pixel(s, 130, 5), background);
	EXPECT_EQ(canvas_pixel(s, 120, 5), cursor);

	// At its place: black under the media, framed in green, with the
	// cursor over it.
	s.locked(
		[](MainWindow &m) { return m.tracks->first->edits->first->transition->update_edit(0); });
	s.ping();
	EXPECT_EQ(canvas_pixel(s, 130, 5), 0x000000u);
	EXPECT_EQ(canvas_pixel(s, 130, 0), 0x00ff00u);
	const unsigned long drawn = canvas_pixel(s, 120, 5);
	redraw(s);
	EXPECT_EQ(drawn, canvas_pixel(s, 120, 5));
	EXPECT_NE(drawn, 0x000000u);
}

// A right click on an edit's transition opens its popup where the pointer
// is, in both layouts: with vertical tracks the time axis runs down the
// canvas.  A click past the transition's end or off the tracks opens none.
TEST(TrackCanvasInput, ARightClickOnATransitionOpensItsPopupThereInBothLayouts)
{
	const std::string wav = make_wav(1);
	CanvasSession s(wav);
	ASSERT_TRUE(s.ready());
	s.locked([](MainWindow &m) {
		Edit *edit = m.tracks->first->edits->first;
		edit->transition = new Transition(&m, edit, 1, 0);
		return 0;
	});
	auto pane = [&](int &px, int &py) {
		Window found = 0;
		Window root, up, *children = nullptr;
		unsigned int count = 0;
		if(XQueryTree(s.x, DefaultRootWindow(s.x), &root, &up, &children, &count))
			for(unsigned int i = 0; i < count; i++)
			{
				XWindowAttributes a;
				if(XGetWindowAttributes(s.x, children[i], &a) && a.override_redirect &&
				   a.map_state == IsViewable)
				{
					found = children[i];
					px = a.x;
					py = a.y;
				}
			}
		if(children) XFree(children);
		return found;
	};
	// The edit spans 44100 / 256 = 172 pixels of time from 0.
	struct Case
	{
		int vertical, along, in_band, opens;
	};
	const Case cases[] = {
		{ 0, 60, 1, 1 },
		{ 1, 60, 1, 1 },
		{ 0, 190, 1, 0 },
		{ 1, 60, 0, 0 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.vertical << " " << c.along << " " << c.in_band);
		const int band = s.locked([&](MainWindow &m) {
			m.flip_vertical(c.vertical);
			return m.tracks->first->pixel;
		});
		// Inside the band, clear of the edit handles at its centre; or past
		// every track.
		const int across = c.in_band ? band + 10 : band + 64 * 3;
		const int cx = c.vertical ? across : c.along, cy = c.vertical ? c.along : across;
		Window child;
		XTranslateCoordinates(s.x, s.gui->track_canvas->get_x_window(), DefaultRootWindow(s.x), 0,
							  0, &s.canvas_x, &s.canvas_y, &child);
		s.move(cx, cy);
		s.button(3, true);
		s.button(3, false);
		int px = -1, py = -1;
		if(!c.opens)
		{
			EXPECT_EQ(pane(px, py), 0u);
			continue;
		}
		ASSERT_TRUE(wait_until([&] { return pane(px, py) != 0; }));
		EXPECT_EQ(px, s.canvas_x + cx);
		EXPECT_EQ(py, s.canvas_y + cy);
		// Escape closes it.
		s.key(XK_Escape, false);
		EXPECT_TRUE(wait_until([&] { return pane(px, py) == 0; }));
	}
}
