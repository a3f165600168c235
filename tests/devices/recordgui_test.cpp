// The recording window's own logic: the texts of its displays, the count
// updates, the duration boxes and the decision Cancel makes, on a window
// of the test's own X server.
#include <gtest/gtest.h>

#include "gxkit/windowlock.h"
#include "core/asset.h"
#include "core/filehtal.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordgui.h"
#include "devices/recordlabels.h"
#include "gxkit/meter.h"
#include "gxkit/title.h"
#include "gxkit/units.h"
#include "headless_project.h"
#include "media/file.h"
#include "ownxserver.h"
#include "testhome.h"

#include <climits>
#include <memory>
#include <string>

using testing_support::HeadlessProject;
using testing_support::make_temp_dir;

namespace {

// A recording window over an engine on a new WAV file, not yet run.
struct OpenWindow
{
	explicit OpenWindow(int channels = 2, int rate = 48000, int video = 0)
	{
		snprintf(project.mwindow.display, sizeof(project.mwindow.display), "%s",
				 server.name.c_str());
		project.mwindow.sample_rate = rate;
		record.record_video = video;
		path = make_temp_dir("recgui") + "/take.wav";
		snprintf(asset.path, sizeof(asset.path), "%s", path.c_str());
		asset.format = FILE_WAV;
		asset.audio_data = 1;
		asset.channels = channels;
		asset.sample_rate = rate;
		asset.bits = 16;
		EXPECT_EQ(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1), 0);
		engine = std::make_unique<RecordEngine>(&project.mwindow, &record, &file, &asset);
		engine->initialize();
	}
	~OpenWindow()
	{
		if(gui) engine->set_gui(nullptr);
		gui.reset();
		engine.reset();
		file.close_file();
	}
	void open()
	{
		gui = std::make_unique<RecordGUI>(&record, engine.get(), "Recording take.wav",
										  asset.channels * 25 + 325);
		ASSERT_NE(gui->get_display(), nullptr);
		gui->create_objects();
		engine->set_gui(gui.get());
	}
	std::string boxes()
	{
		return std::string(gui->loop_hr->get_text()) + "/" + gui->loop_min->get_text() + "/" +
			   gui->loop_sec->get_text();
	}

	OwnXServer server;
	HeadlessProject project;
	Record record{ nullptr, &project.mwindow, 0, 0 };
	std::string path;
	Asset asset;
	File file;
	std::unique_ptr<RecordEngine> engine;
	std::unique_ptr<RecordGUI> gui;
};

} // namespace

TEST(RecordGUI, PositionTexts)
{
	struct Case
	{
		long samples;
		int rate, format;
		const char *text;
	};
	const Case cases[] = {
		{ -1, 48000, TIME_HMS, "-" },
		{ 0, 48000, TIME_SAMPLES, "0" },
		{ 96000, 48000, TIME_HMS, "0:00:02.000" },
		{ 48000 * 3725L, 48000, TIME_HMS, "1:02:05.000" },
		{ 4096, 8000, TIME_SAMPLES, "4096" },
	};
	for(const Case &c : cases)
		EXPECT_EQ(RecordGUI::position_text(c.samples, c.rate, c.format, 25, 16), c.text)
			<< c.samples;
}

// The counts are longs, written whole however large.
TEST(RecordGUI, CountTextsAreLongs)
{
	EXPECT_EQ(RecordGUI::count_text(0), "0");
	EXPECT_EQ(RecordGUI::count_text(3), "3");
	EXPECT_EQ(RecordGUI::count_text(5000000000L), "5000000000");
	EXPECT_EQ(RecordGUI::count_text(LONG_MAX), std::to_string(LONG_MAX));
}

TEST(RecordGUI, ControlsFollowTheMedia)
{
	struct Case
	{
		int channels, video;
		int meters, frame_button;
	};
	// With audio there is never a record-one-frame button.
	const Case cases[] = { { 2, 0, 2, 0 }, { 1, 0, 1, 0 }, { 10, 0, 10, 0 }, { 2, 1, 2, 0 } };
	for(const Case &c : cases)
	{
		OpenWindow w(c.channels, 48000, c.video);
		w.open();
		int meters = 0;
		for(GX_Meter *m : w.gui->meter) meters += m != nullptr;
		EXPECT_EQ(meters, c.meters);
		EXPECT_EQ(w.gui->transport->record_frame != nullptr, c.frame_button != 0);
		// Save and Cancel sit below the last meter row.
		EXPECT_EQ(w.gui->ok_button->get_y(), 287 + 25 * c.channels);
		EXPECT_EQ(w.gui->get_h(), c.channels * 25 + 325);
		EXPECT_EQ(w.gui->get_w(), 500);
	}
}

// A 10 s duration at 48000 Hz shows 0 hours, 0 minutes, 10 seconds; the
// script's set_duration fills the boxes, and the boxes set the duration.
TEST(RecordGUI, DurationBoxes)
{
	OpenWindow w;
	w.record.duration = 10 * 48000;
	w.open();
	EXPECT_EQ(w.boxes(), "0/0/10");
	FileHTAL script('(', ')');
	script.read_from_string("(set_duration 3725)(set_mode loop)(ok)");
	{
		GX_WindowLock hold(w.gui.get());
		EXPECT_EQ(w.engine->run_script(&script), 1);
	}
	EXPECT_EQ(w.record.duration, 3725L * 48000);
	EXPECT_EQ(w.boxes(), "1/2/5");
	EXPECT_STREQ(w.gui->mode_menu->get_text(), "Loop");
	EXPECT_EQ(w.engine->get_record_mode(), RECORD_LOOP);
	w.gui->loop_hr->update("0");
	w.gui->loop_min->update("1");
	w.gui->loop_sec->update("30");
	w.engine->set_loop_duration();
	EXPECT_EQ(w.engine->get_loop_duration(), 90L * 48000);
}

// The clipped count is drawn on every update, the frames behind only when
// they change; both hold at 0 for negative counts.
TEST(RecordGUI, CountDisplays)
{
	OpenWindow w(2, 48000, 1);
	w.open();
	ASSERT_NE(w.gui->clipped_title, nullptr);
	ASSERT_NE(w.gui->frames_behind_title, nullptr);
	w.gui->update_clipped_samples(4);
	EXPECT_STREQ(w.gui->clipped_title->get_text(), "4");
	w.gui->clipped_title->update("x");
	w.gui->update_clipped_samples(4);
	EXPECT_STREQ(w.gui->clipped_title->get_text(), "4");
	w.gui->update_clipped_samples(-3);
	EXPECT_STREQ(w.gui->clipped_title->get_text(), "0");

	w.gui->update_dropped_frames(6);
	EXPECT_STREQ(w.gui->frames_behind_title->get_text(), "6");
	w.gui->frames_behind_title->update("x");
	w.gui->update_dropped_frames(6);
	EXPECT_STREQ(w.gui->frames_behind_title->get_text(), "x");
	w.gui->update_dropped_frames(-1);
	EXPECT_STREQ(w.gui->frames_behind_title->get_text(), "0");
}

// The engine shows its position, end and labels in the window.
TEST(RecordGUI, EngineDrawsPositionsAndLabels)
{
	OpenWindow w;
	w.project.preferences().time_format = TIME_SAMPLES;
	RecordLabels labels;
	w.engine->labels = &labels;
	w.open();
	EXPECT_STREQ(w.gui->position_title->get_text(), "0");
	EXPECT_STREQ(w.gui->total_length_title->get_text(), "0");
	w.engine->update_position(5000);
	w.engine->toggle_label();
	w.engine->update_position(3000);
	EXPECT_STREQ(w.gui->position_title->get_text(), "3000");
	EXPECT_STREQ(w.gui->total_length_title->get_text(), "5000");
	EXPECT_STREQ(w.gui->prev_label_title->get_text(), "-");
	EXPECT_STREQ(w.gui->next_label_title->get_text(), "5000");
	w.engine->update_position(-20);
	EXPECT_STREQ(w.gui->position_title->get_text(), "0");
}

// Cancel asks only when the file holds something.
TEST(RecordGUI, OnlyAFileThatHoldsSomethingIsAskedAbout)
{
	OpenWindow w;
	EXPECT_EQ(w.engine->file_holds_anything(), 0);
	w.file.start_audio_thread(1024, 2);
	float **buffers = w.file.get_audio_buffer();
	for(int c = 0; c < 2; c++)
		for(int i = 0; i < 1024; i++) buffers[c][i] = 0.25f;
	ASSERT_EQ(w.file.write_audio_buffer(1024), 0);
	w.file.stop_audio_thread();
	EXPECT_EQ(w.engine->file_holds_anything(), 1);
}

// The DC offset boxes set the device's offsets, except while previewing.
TEST(RecordGUI, DCOffsetBoxes)
{
	OpenWindow w;
	w.record.dc_offset[1] = 17;
	w.open();
	EXPECT_STREQ(w.gui->dc_offset_text[1]->get_text(), "17");
	w.gui->dc_offset_text[0]->update("-250");
	w.gui->dc_offset_text[0]->handle_event();
	EXPECT_EQ(w.engine->get_dc_offset(0), -250);
	w.engine->previewing = 1;
	w.gui->dc_offset_text[0]->update("9");
	w.gui->dc_offset_text[0]->handle_event();
	w.engine->previewing = 0;
	EXPECT_EQ(w.engine->get_dc_offset(0), -250);
}

// A held Fast forward steps a second at a time, quicker the longer it is
// held (the toolkit repeats every 100 ms: one step a repeat at 100 ms,
// two at 50 ms), never past the end; released after steps it jumps to no
// label, while a click jumps to the next label.
TEST(RecordGUI, HeldFastForwardQuickensAndAClickGoesToTheLabel)
{
	OpenWindow w(2, 8000);
	RecordLabels labels;
	w.engine->labels = &labels;
	w.open();
	w.engine->update_position(100 * 8000L);
	w.engine->update_position(3 * 8000L);
	w.engine->toggle_label();
	w.engine->update_position(0);
	auto *fwd = static_cast<RecordGUIFwd *>(w.gui->transport->fwd_button);
	w.engine->reset_current_delay();
	fwd->held = 1;
	fwd->next_delay = w.engine->get_current_delay();
	{
		GX_WindowLock hold(w.gui.get());
		const long after[] = { 1, 19, 21, 23, 25, 27, 29, 31 };
		for(int tick = 1, k = 0; tick <= 25; tick++)
		{
			fwd->repeat_event_dispatch();
			if(tick == 1 || tick >= 19)
			{
				EXPECT_EQ(w.engine->current_position, after[k++] * 8000L) << tick;
			}
		}
		fwd->handle_event();
		EXPECT_EQ(w.engine->current_position, 31 * 8000L);
		for(int tick = 0; tick < 200; tick++) fwd->repeat_event_dispatch();
		EXPECT_EQ(w.engine->current_position, 100 * 8000L);
	}
	fwd->held = 0;
	fwd->repeats = 0;
	w.engine->update_position(0);
	{
		GX_WindowLock hold(w.gui.get());
		fwd->handle_event();
	}
	EXPECT_EQ(w.engine->current_position, 3 * 8000L);
}
