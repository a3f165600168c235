// The New pass: its rc keys, its script, the sizes it makes even and holds
// to what frames can have, its undo step, and the rules of its window's
// aspect ratio.
#include <gtest/gtest.h>

#include "core/track.h"
#include "gui/new.h"
#include "gxkit/defaults.h"
#include "headless_project.h"

#include <string>

using testing_support::HeadlessProject;
using testing_support::make_temp_dir;
using testing_support::write_file;

namespace {

// A project without a main window.
struct Project : HeadlessProject
{
	explicit Project(const std::string &rc) : defaults(nullptr)
	{
		std::string path = make_temp_dir("rc") + "/ostrelrc";
		EXPECT_TRUE(write_file(path, rc));
		defaults = new Defaults(path.c_str());
		defaults->load();
		mwindow.defaults = defaults;
		mwindow.tracks->add_audio_track(0);
		mwindow.changes_made = 1;
	}

	~Project()
	{
		mwindow.defaults = nullptr;
		delete defaults;
	}

	int tracks(int type)
	{
		int n = 0;
		for(Track *track = mwindow.tracks->first; track; track = track->next)
			if(track->data_type == type) n++;
		return n;
	}

	Defaults *defaults;
};

} // namespace

TEST(New, RcKeysAndTheDialogsDefaults)
{
	Project project("");
	New pass(&project.mwindow);
	pass.load_defaults();
	EXPECT_EQ(pass.atracks, 2);
	EXPECT_EQ(pass.out_channels, 2);
	EXPECT_EQ(pass.sample_rate, 44100);
	EXPECT_EQ(pass.vtracks, 0);
	EXPECT_FLOAT_EQ(pass.frame_rate, 15.0);
	EXPECT_EQ(pass.track_w, 640);
	EXPECT_EQ(pass.output_h, 480);
	EXPECT_FLOAT_EQ(pass.aspect_w, 4.0);
	EXPECT_EQ(pass.auto_aspect, 0);
}

// Auto derives the aspect ratio from the output size; without it the ratio
// stays; Clone gives the output the track size and then applies Auto.
TEST(New, AspectFollowsTheOutputSizeOnlyWithAuto)
{
	Project project("");
	New pass(&project.mwindow);
	pass.load_defaults();
	struct Case
	{
		int auto_aspect, output_w, output_h;
		float aspect_w, aspect_h;
	};
	const Case cases[] = {
		{ 1, 720, 576, 5, 4 }, { 1, 640, 480, 4, 3 }, { 1, 720, 480, 3, 2 },
		{ 0, 720, 576, 4, 3 }, { 1, 720, 0, 4, 3 },
	};
	for(const Case &c : cases)
	{
		pass.aspect_w = 4;
		pass.aspect_h = 3;
		pass.auto_aspect = c.auto_aspect;
		pass.output_w = c.output_w;
		pass.output_h = c.output_h;
		pass.update_aspect();
		EXPECT_FLOAT_EQ(pass.aspect_w, c.aspect_w) << c.output_w << "x" << c.output_h;
		EXPECT_FLOAT_EQ(pass.aspect_h, c.aspect_h) << c.output_w << "x" << c.output_h;
	}
	pass.track_w = 720;
	pass.track_h = 576;
	pass.auto_aspect = 1;
	pass.clone_size();
	EXPECT_EQ(pass.output_w, 720);
	EXPECT_EQ(pass.output_h, 576);
	EXPECT_FLOAT_EQ(pass.aspect_w, 5);
	EXPECT_FLOAT_EQ(pass.aspect_h, 4);
}

TEST(New, ScriptPassReplacesTheProject)
{
	Project project("FRAMERATE 25\nTRACKH 200\n");
	snprintf(project.mwindow.filename, sizeof(project.mwindow.filename), "/tmp/old.htal");
	FileHTAL script('(', ')');
	script.read_from_string(
		"(set_vtracks 1)(set_atracks 3)(SET_SAMPLERATE 0)(set_trackw 7)"
		"(set_outputw -3)(set_outputh 481)(set_aspectw 16)(set_aspecth 9)(ok)(record)");
	New pass(&project.mwindow);
	pass.set_script(&script);
	pass.run();
	MainWindow &m = project.mwindow;
	EXPECT_EQ(project.tracks(TRACK_AUDIO), 3);
	EXPECT_EQ(project.tracks(TRACK_VIDEO), 1);
	EXPECT_EQ(m.sample_rate, 44100);
	EXPECT_FLOAT_EQ(m.frame_rate, 25);
	EXPECT_EQ(m.track_w, 6);
	EXPECT_EQ(m.track_h, 200);
	// A negative size would reach the engine: it is held to 2.
	EXPECT_EQ(m.output_w, 2);
	EXPECT_EQ(m.output_h, 480);
	EXPECT_FLOAT_EQ(m.get_aspect_ratio(), 16.0f / 9.0f);
	EXPECT_STREQ(m.filename, "");
	EXPECT_EQ(m.changes_made, 0);
	// The values as given go to the rc object.
	EXPECT_EQ(project.defaults->get("SAMPLERATE", -1), 0);
	EXPECT_EQ(project.defaults->get("TRACKW", -1), 7);
	EXPECT_EQ(project.defaults->get("VTRACKS", -1), 1);
	// The script is forgotten and the reader stands after "ok".
	EXPECT_EQ(pass.script, nullptr);
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_STREQ(script.tag.get_title(), "record");
}
