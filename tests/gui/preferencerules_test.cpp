// The rules of the preference pages and the limits that OK applies, the
// deletion of index files, the channel circle's angles and the rescaling
// of the video tracks for a new frame rate, all without a window.
#include <gtest/gtest.h>

#include "../core/edit_project.h"
#include "core/audioconfig.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "gui/preferencerules.h"
#include "gui/projectsettings.h"
#include "testhome.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace PreferenceRules;
using testing_support::make_temp_dir;

namespace {

// What a page stores, then what OK leaves after the assignment.
struct LimitCase
{
	// Names the case in the failure message, since all the rows run through one loop.
	const char *what;
	// Plays the part of a page storing a typed value. Some rows pass the value through a page rule
	// such as index_size() first, others write the field raw, so for those only the later
	// assignment can bring it into range.
	std::function<void(Preferences &)> type;
	std::function<double(const Preferences &)> read;
	// A double, like the result of read, so that fields of different numeric types fit one table.
	// The limits are whole numbers, which a double holds exactly, so EXPECT_EQ is enough.
	double stored;
};

// Out-of-range input is moved to the nearest limit, not refused: a cache size of 500 becomes 100
// and 0 becomes 1. Values inside the range, such as a fragment of 2048, must come through
// unchanged.
TEST(PreferenceLimits, PagesThenAssignment)
{
	// The smp field counts processors beyond the first, so 4 CPUs are stored as 3, while 0 and 1
	// both give 0. The index size rows stand on either side of the lower limit: 63999 is raised to
	// 64000 and 64001 is kept.
	const LimitCase cases[] = {
		{ "cache 500", [](Preferences &p) { p.cache_size = 500; },
		  [](const Preferences &p) { return double(p.cache_size); }, 100 },
		{ "cache 0", [](Preferences &p) { p.cache_size = 0; },
		  [](const Preferences &p) { return double(p.cache_size); }, 1 },
		{ "frames per foot 40", [](Preferences &p) { p.frames_per_foot = frames_per_foot(40); },
		  [](const Preferences &p) { return double(p.frames_per_foot); }, 32 },
		{ "frames per foot 0", [](Preferences &p) { p.frames_per_foot = frames_per_foot(0); },
		  [](const Preferences &p) { return double(p.frames_per_foot); }, 1 },
		{ "meter 0", [](Preferences &p) { p.min_meter_db = 0; },
		  [](const Preferences &p) { return double(p.min_meter_db); }, -1 },
		{ "meter -150", [](Preferences &p) { p.min_meter_db = -150; },
		  [](const Preferences &p) { return double(p.min_meter_db); }, -100 },
		{ "index size 1000", [](Preferences &p) { p.index_size = index_size(1000); },
		  [](const Preferences &p) { return double(p.index_size); }, 64000 },
		{ "index size 63999", [](Preferences &p) { p.index_size = index_size(63999); },
		  [](const Preferences &p) { return double(p.index_size); }, 64000 },
		{ "index size 64001", [](Preferences &p) { p.index_size = index_size(64001); },
		  [](const Preferences &p) { return double(p.index_size); }, 64001 },
		{ "index count 0", [](Preferences &p) { p.index_count = index_count(0); },
		  [](const Preferences &p) { return double(p.index_count); }, 1 },
		{ "index count -3", [](Preferences &p) { p.index_count = index_count(-3); },
		  [](const Preferences &p) { return double(p.index_count); }, 1 },
		{ "index count 7", [](Preferences &p) { p.index_count = index_count(7); },
		  [](const Preferences &p) { return double(p.index_count); }, 7 },
		{ "CPUs 0", [](Preferences &p) { p.smp = smp_from_cpus(0); },
		  [](const Preferences &p) { return double(p.smp); }, 0 },
		{ "CPUs 1", [](Preferences &p) { p.smp = smp_from_cpus(1); },
		  [](const Preferences &p) { return double(p.smp); }, 0 },
		{ "CPUs 4", [](Preferences &p) { p.smp = smp_from_cpus(4); },
		  [](const Preferences &p) { return double(p.smp); }, 3 },
		{ "video write length 0", [](Preferences &p) { p.video_write_length = 0; },
		  [](const Preferences &p) { return double(p.video_write_length); }, 1 },
		{ "capture length 5000", [](Preferences &p) { p.vconfig->capture_length = 5000; },
		  [](const Preferences &p) { return double(p.vconfig->capture_length); }, 1000 },
		{ "read length 0", [](Preferences &p) { p.playback_read_length = 0; },
		  [](const Preferences &p) { return double(p.playback_read_length); }, 1 },
		{ "write length -5", [](Preferences &p) { p.record_write_length = -5; },
		  [](const Preferences &p) { return double(p.record_write_length); }, 1 },
		{ "fragment 0", [](Preferences &p) { p.audio_module_fragment = 0; },
		  [](const Preferences &p) { return double(p.audio_module_fragment); }, 64 },
		{ "fragment 2048", [](Preferences &p) { p.audio_module_fragment = 2048; },
		  [](const Preferences &p) { return double(p.audio_module_fragment); }, 2048 },
		{ "output channels 0", [](Preferences &p) { p.aconfig->oss_out_channels = 0; },
		  [](const Preferences &p) { return double(p.aconfig->oss_out_channels); }, 1 },
		{ "output channels 12", [](Preferences &p) { p.aconfig->oss_out_channels = 12; },
		  [](const Preferences &p) { return double(p.aconfig->oss_out_channels); }, 10 },
		{ "output bits 0", [](Preferences &p) { p.aconfig->oss_out_bits = 0; },
		  [](const Preferences &p) { return double(p.aconfig->oss_out_bits); }, 8 },
		{ "input channels 0", [](Preferences &p) { p.aconfig->oss_in_channels = 0; },
		  [](const Preferences &p) { return double(p.aconfig->oss_in_channels); }, 1 },
	};
	for(const LimitCase &c : cases)
	{
		// Fresh objects for each row, so one case's value can't leak into the next.
		Preferences copy, record;
		c.type(copy);
		record = copy;
		// Reads the assigned object, not the one the page wrote to. For the rows that go through
		// vconfig or aconfig this also shows that the assignment carries the nested configuration
		// over.
		EXPECT_EQ(c.read(record), c.stored) << c.what;
	}
}

// The leading number counts and whatever follows it is ignored, so "24bits" is 24. Text without a
// leading number gives 0, and so does a number too large for a long, where plain strtol would
// return LONG_MAX.
TEST(PreferenceLimits, TypedNumbers)
{
	const struct
	{
		const char *text;
		long value;
	} cases[] = { { "24", 24 },
				  { "24bits", 24 },
				  { "bits", 0 },
				  { "", 0 },
				  { "-12", -12 },
				  { " 7", 7 },
				  { "99999999999999999999999", 0 } };
	for(const auto &c : cases) EXPECT_EQ(typed_number(c.text), c.value) << c.text;
	// A null pointer is accepted and counts as no number.
	EXPECT_EQ(typed_number(nullptr), 0);
	// The CPU box shows the processors, not the extra ones.
	EXPECT_EQ(cpus_from_smp(smp_from_cpus(0)), 1);
}

// Interpolation means level 3, else floating point level 2, else alpha level 1. Lower flags need
// not be set: alpha and interpolation without floating point is still 3.
TEST(PreferenceLimits, QualityLevelsFollowTheHighestFlag)
{
	const struct
	{
		int alpha, floating, interpolate, level;
	} cases[] = { { 0, 0, 0, 0 }, { 1, 0, 0, 1 }, { 1, 1, 0, 2 },
				  { 1, 1, 1, 3 }, { 1, 0, 1, 3 }, { 0, 1, 0, 2 } };
	for(const auto &c : cases)
	{
		Preferences p;
		p.video_use_alpha = c.alpha;
		p.video_floatingpoint = c.floating;
		p.video_interpolate = c.interpolate;
		EXPECT_EQ(quality_level(p), c.level);
		// Setting the level just read must read back as the same level, even from a mix of flags
		// that skips a lower one.
		set_quality_level(p, c.level);
		EXPECT_EQ(quality_level(p), c.level);
	}
	// Starts with flags on, so level 0 has to clear them and not merely leave them unset.
	Preferences p;
	p.video_use_alpha = p.video_interpolate = 1;
	set_quality_level(p, 0);
	EXPECT_EQ(p.video_use_alpha + p.video_floatingpoint + p.video_interpolate, 0);
}

// A code without a driver, whether a gap such as capture code 1 or a number past the end, gives an
// empty string. It must not be null: EXPECT_STREQ tells the two apart.
TEST(PreferenceLimits, DriverNames)
{
	const struct
	{
		const char *(*name)(int);
		int code;
		const char *text;
	} cases[] = {
		{ audio_driver_name, 0, "OSS" },
		{ audio_driver_name, 1, "ESound" },
		{ audio_driver_name, 3, "ALSA" },
		{ audio_driver_name, 4, "IEEE1394" },
		{ audio_driver_name, 9, "" },
		{ video_playback_driver_name, 0, "X11" },
		{ video_playback_driver_name, 2, "IEEE 1394" },
		{ video_playback_driver_name, 3, "" },
		{ video_capture_driver_name, 1, "" },
		{ video_capture_driver_name, 2, "Screencapture" },
		{ edit_handle_mode_name, 3, "No effect" },
		{ edit_handle_mode_name, 7, "" },
	};
	for(const auto &c : cases) EXPECT_STREQ(c.name(c.code), c.text) << c.code;
}

void write_file(const std::string &path, const std::string &bytes)
{
	// The temporary stream is destroyed at the end of this statement, which flushes and closes the
	// file, so the bytes are there for whatever reads them next.
	std::ofstream(path, std::ios::binary) << bytes;
}

// The head of an index file as the index builder writes it: the offset of
// the index data, then the asset's markup.
std::string index_head()
{
	// The offset is stored as four raw bytes in the machine's own byte order.
	int32_t start = 64;
	std::string bytes(reinterpret_cast<const char *>(&start), 4);
	return bytes + "<ASSET SRC=\"x.wav\">" + std::string(40, ' ');
}

// A file goes only if both its name and its content are those of an index. Each file that stays
// fails one of the two tests.
TEST(DeleteAllIndexes, RemovesOnlyIndexFilesOfThisProgram)
{
	const std::string dir = make_temp_dir("indexes");
	const char *gone[] = { "tone.wav-0000abcd.idx", "other.idx" };
	// The near misses in the names: a longer ending, no dot before "idx", and capitals, as the
	// match is case-sensitive.
	const char *stay[] = { "notes.idx", "tone.wav",  "pictures.idxx",
						   "backupidx", "UPPER.IDX", "project.htal" };
	for(const char *name : gone) write_file(dir + "/" + name, index_head());
	// A file named like an index that holds something else is not ours.
	write_file(dir + "/notes.idx", "shopping list");
	// Starts at 1 because notes.idx, the first entry, already has its own content. The others get
	// a genuine index head, so only their names can keep them.
	for(size_t i = 1; i < std::size(stay); i++) write_file(dir + "/" + stay[i], index_head());
	// A folder with a matching name must be neither removed nor counted.
	ASSERT_EQ(mkdir((dir + "/folder.idx").c_str(), 0700), 0);

	// The folder as typed on the page, without the end slash.
	EXPECT_EQ(delete_index_files(dir.c_str()), 2);
	for(const char *name : gone) EXPECT_NE(access((dir + "/" + name).c_str(), F_OK), 0) << name;
	for(const char *name : stay) EXPECT_EQ(access((dir + "/" + name).c_str(), F_OK), 0) << name;
	EXPECT_EQ(access((dir + "/folder.idx").c_str(), F_OK), 0);
	// Nothing is left to delete on the second run, and the end slash makes no difference. A
	// missing folder also counts as 0 deleted files, not as a negative error code.
	EXPECT_EQ(delete_index_files((dir + "/").c_str()), 0);
	EXPECT_EQ(delete_index_files((dir + "/missing").c_str()), 0);
}

// The count of 1 relies on the test home holding no other index file when this runs.
TEST(DeleteAllIndexes, HomeFolderIsExpanded)
{
	const std::string home = testing_support::test_home();
	write_file(home + "/a.idx", index_head());
	EXPECT_EQ(complete_directory("~/"), home + "/");
	EXPECT_EQ(delete_index_files("~/"), 1);
	EXPECT_NE(access((home + "/a.idx").c_str(), F_OK), 0);
}

TEST(ChannelAngles, CursorAngles)
{
	// Angles run clockwise from the top, with y growing downwards, and are cut to whole degrees:
	// (1, -100) is about 0.57 and gives 0, (-1, -100) is about 359.43 and gives 359. The centre
	// itself, which has no direction, gives 0.
	const struct
	{
		int dx, dy, angle;
	} cases[] = { { 0, -50, 0 },  { 50, 0, 90 },   { 0, 50, 180 },   { -50, 0, 270 },
				  { 0, 0, 0 },    { 30, -30, 45 }, { -30, 30, 225 }, { -1, -100, 359 },
				  { 1, -100, 0 }, { 100, 1, 90 },  { 100, -1, 89 } };
	for(const auto &c : cases)
		EXPECT_EQ(SetChannelsCanvas::xytopol(c.dx, c.dy), c.angle) << c.dx << "," << c.dy;
}

TEST(ChannelAngles, DragWrapsIntoOneTurn)
{
	const struct
	{
		int channel, press, motion, angle;
	} cases[] = {
		// A channel at 355 caught at 1 and moved to 359 lands at 353.
		{ 355, 1, 359, 353 }, { 355, 359, 1, 357 }, { 5, 359, 1, 7 },
		{ 0, 0, 359, 359 },   { 90, 80, 80, 90 },
	};
	for(const auto &c : cases)
	{
		// The distance between cursor and channel at the press, kept for the whole drag so the box
		// doesn't jump to the cursor. In the first row it is 1 - 355 = -354; moving to 359 gives
		// 359 + 354 = 713, less one turn 353.
		const int offset = c.press - c.channel;
		EXPECT_EQ(SetChannelsCanvas::drag_angle(c.motion, offset), c.angle)
			<< c.channel << " " << c.press << " " << c.motion;
	}
}

// A 20 pixel box in a 150 pixel canvas leaves a radius of (150 - 20) / 2 = 65. The results are top
// left corners: at 90 degrees the centre is at 75 + 65 = 140, so x is 130.
TEST(ChannelAngles, BoxesSitOnTheCircle)
{
	const struct
	{
		int angle, x, y;
	} cases[] = { { 0, 65, 0 }, { 90, 130, 65 }, { 180, 65, 130 }, { 270, 0, 65 } };
	for(const auto &c : cases)
	{
		int x, y, w, h;
		SetChannelsCanvas::get_dimensions(c.angle, 150, 150, x, y, w, h);
		EXPECT_EQ(x, c.x) << c.angle;
		EXPECT_EQ(y, c.y) << c.angle;
		EXPECT_EQ(w, 20);
		EXPECT_EQ(h, 20);
	}
	// Every box's centre lies on the circle drawn around the canvas centre.
	for(int angle = 0; angle < 360; angle += 7)
	{
		int x, y, w, h;
		SetChannelsCanvas::get_dimensions(angle, 150, 150, x, y, w, h);
		// The tolerance covers box corners being whole pixels, which moves the centre slightly off
		// the exact circle.
		const double r = std::hypot(x + w / 2 - 75.0, y + h / 2 - 75.0);
		EXPECT_NEAR(r, 65, 1.5) << angle;
		// The cursor on the box's centre gives back its angle.
		int cursor = SetChannelsCanvas::xytopol(x + w / 2 - 75, y + h / 2 - 75);
		// The shortest signed difference between two angles. A cursor of 359 against a box at 0
		// gives 899 % 360 - 180 = -1, not 359. Adding 540 keeps the left side of % positive, as
		// the difference is never below -359.
		EXPECT_LE(std::abs(((cursor - angle + 540) % 360) - 180), 2) << angle;
	}
}

// The video track's edits as (start, length) in seconds.
std::vector<std::pair<double, double>> edit_times(Track *track, float rate)
{
	std::vector<std::pair<double, double>> times;
	// Positions and lengths are in frames, so dividing by the rate makes edits comparable across
	// frame rates.
	for(Edit *edit = track->edits->first; edit; edit = edit->next)
		times.push_back({ edit->startproject / rate, edit->length / rate });
	return times;
}

TEST(FrameRate, RescalesVideoTracksOnly)
{
	testing_support::EditProject project;
	MainWindow &mwindow = project.mwindow;
	Track *video = project.track(2);
	ASSERT_EQ(video->data_type, TRACK_VIDEO);
	const auto before = edit_times(video, 25);
	// The saved markup stands for the whole state of the audio tracks, so a change to anything
	// they save would show.
	const std::string audio_before = [&] {
		FileHTAL file('<', '>');
		project.track(0)->save(&file, 0);
		project.track(1)->save(&file, 0);
		return testing_support::markup_text(file);
	}();
	// The cast relies on the check above that this is a video track.
	auto *camera = static_cast<VTrack *>(video)->camera_autos;
	ASSERT_EQ(camera->first->position, 30);

	ASSERT_EQ(SetFrameRate::apply(&mwindow, 50), 0);
	EXPECT_EQ(mwindow.frame_rate, 50);
	EXPECT_EQ(mwindow.preferences->actual_frame_rate, 50);
	// Exact comparison works because the rate doubles: every frame count doubles too, and both
	// quotients are the same number.
	EXPECT_EQ(edit_times(video, 50), before);
	// The camera keyframe keeps its time: 30 frames at 25 per second and 60 at 50 are both 1.2
	// seconds.
	EXPECT_EQ(camera->first->position, 60);
	FileHTAL file('<', '>');
	project.track(0)->save(&file, 0);
	project.track(1)->save(&file, 0);
	EXPECT_EQ(testing_support::markup_text(file), audio_before);
	ASSERT_TRUE(mwindow.undo->last);
	EXPECT_STREQ(mwindow.undo->last->description.get(), "Frame rate");
	EXPECT_EQ(mwindow.changes_made, 1);

	// The same rate again is still a step.
	const int steps = mwindow.undo->total();
	ASSERT_EQ(SetFrameRate::apply(&mwindow, 50), 0);
	EXPECT_EQ(mwindow.undo->total(), steps + 1);
	EXPECT_EQ(edit_times(video, 50), before);
}

TEST(FrameRate, RatesThatAreNoPositiveNumberChangeNothing)
{
	testing_support::EditProject project;
	MainWindow &mwindow = project.mwindow;
	const std::string text = project.text();
	// NaN needs its own row because it compares false with everything, so a test for rate <= 0
	// alone would let it pass. Infinity would pass a test for rate > 0.
	for(float rate : { 0.0f, -25.0f, std::numeric_limits<float>::quiet_NaN(),
					   std::numeric_limits<float>::infinity() })
	{
		EXPECT_EQ(SetFrameRate::apply(&mwindow, rate), 1) << rate;
		EXPECT_EQ(mwindow.frame_rate, 25);
	}
	EXPECT_EQ(project.text(), text);
	// A refused rate must not leave an empty undo step behind.
	EXPECT_EQ(mwindow.undo->total(), 0);
}

TEST(FrameRate, EveryEditKeepsAFrameAndTheTrackStaysContiguous)
{
	testing_support::EditProject project;
	Track *video = project.track(2);
	const long first_length = video->edits->first->length;
	// With a single frame to begin with, shrinking could not show that the minimum length is kept.
	ASSERT_GT(first_length, 1);
	// The ratios act one after another on the same edits, not each on a fresh project. An edit
	// already down to one frame would round to 0 at 0.37 and has to be held at 1 again.
	for(float ratio : { 0.001f, 0.37f, 3.3f })
	{
		ASSERT_EQ(Tracks::scale_edits(video->edits, ratio, 0), 0);
		long position = 0;
		for(Edit *edit = video->edits->first; edit; edit = edit->next)
		{
			EXPECT_GE(edit->length, 1) << ratio;
			EXPECT_EQ(edit->startproject, position) << ratio;
			// The next edit must start exactly where this one ends, so neither gaps nor overlaps
			// may come from rounding.
			position = edit->end();
		}
	}
	// A ratio of zero and a missing list are both refused with 1.
	EXPECT_EQ(Tracks::scale_edits(video->edits, 0, 0), 1);
	EXPECT_EQ(Tracks::scale_edits(nullptr, 2, 0), 1);
}

} // namespace

namespace {

// Tracks::scale_time scales every edit's length and source start by
// trunc(factor x value + 0.5) and lays the edits end to end from 0, on the
// armed video tracks, or on every video track when `all` is set.
TEST(FrameRate, ScaleTimeHonoursAllAndScalesByLength)
{
	// At 1.5 the lengths 3, 5, 7 become 5, 8, 11 and the sources 0, 1, 2 become 0, 2, 3. The
	// starts are sums of the new lengths: the third is 5 + 8 = 13, whereas scaling its old start
	// of 8 would give 12. The last row, neither armed nor `all`, must stay as it was.
	const struct
	{
		int all, armed;
		std::vector<long> lengths, sources, starts;
	} rows[] = {
		{ 0, 1, { 5, 8, 11 }, { 0, 2, 3 }, { 0, 5, 13 } },
		{ 1, 0, { 5, 8, 11 }, { 0, 2, 3 }, { 0, 5, 13 } },
		{ 0, 0, { 3, 5, 7 }, { 0, 1, 2 }, { 0, 3, 8 } },
	};
	for(const auto &row : rows)
	{
		SCOPED_TRACE("all " + std::to_string(row.all) + " armed " + std::to_string(row.armed));
		testing_support::EditProject project;
		MainWindow &mwindow = project.mwindow;
		Track *video = project.track(2);
		ASSERT_EQ(video->data_type, TRACK_VIDEO);
		Edit *edit = video->edits->first;
		const long lengths[] = { 3, 5, 7 }, sources[] = { 0, 1, 2 };
		long start = 0;
		for(int i = 0; i < 3; i++, edit = edit->next)
		{
			// The project's video track has to supply at least three edits, which are overwritten
			// in place with known values.
			ASSERT_NE(edit, nullptr);
			edit->startproject = start;
			edit->length = lengths[i];
			edit->startsource = sources[i];
			start += lengths[i];
		}
		while(video->edits->last != edit && edit) delete video->edits->last;
		// After the three steps above, edit is the fourth edit or null. The loop has deleted
		// everything behind it, which relies on a deleted edit leaving the list, and this removes
		// the fourth itself, so exactly three remain.
		if(edit) delete edit;
		// The patch with the track's number holds its record switch, which is what arms the track.
		mwindow.patches->number(2)->record = row.armed;
		ASSERT_EQ(mwindow.tracks->scale_time(1.5f, row.all, 1, 1, 0, 0), 0);
		std::vector<long> got_lengths, got_sources, got_starts;
		// Walks the whole list, so an edit too many or too few fails the comparison as well as a
		// wrong value.
		for(Edit *e = video->edits->first; e; e = e->next)
		{
			got_lengths.push_back(e->length);
			got_sources.push_back(e->startsource);
			got_starts.push_back(e->startproject);
		}
		EXPECT_EQ(got_lengths, row.lengths);
		EXPECT_EQ(got_sources, row.sources);
		EXPECT_EQ(got_starts, row.starts);
	}
}

} // namespace
