// The preferences record: rc defaults, the meter floor's two keys, the limits
// applied when a copy is assigned back, and the processor count.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "core/preferences.h"
#include "core/settingstable.h"
#include "core/videoconfig.h"
#include "gxkit/defaults.h"
#include "testhome.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

using testing_support::make_temp_dir;
using testing_support::read_file;
using testing_support::test_home;
using testing_support::write_file;

namespace {

// Hands a test an rc file on disk that holds exactly this text. A failed write is reported with
// EXPECT because ASSERT can't be used in a function that returns a value, so the caller gets the
// path either way.
std::string rc_with(const std::string &text)
{
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	EXPECT_TRUE(write_file(path, text));
	return path;
}

} // namespace

TEST(Preferences, EmptyRcFileGivesEveryDefault)
{
	Defaults defaults(rc_with("").c_str());
	ASSERT_EQ(defaults.load(), 0);
	Preferences p;
	p.load_defaults(&defaults);

	EXPECT_EQ(std::string(p.index_directory), test_home() + "/.ostrel/");
	EXPECT_EQ(p.index_size, 1000000);
	EXPECT_EQ(p.index_count, 20);
	EXPECT_EQ(p.cache_size, 5);
	EXPECT_EQ(p.enable_duplex, 1);
	EXPECT_FLOAT_EQ(p.min_meter_db, -40);
	EXPECT_EQ(p.record_write_length, 131072);
	EXPECT_EQ(p.realtime_record, 0);
	EXPECT_EQ(p.record_speed, 8);
	EXPECT_EQ(p.view_follows_playback, 1);
	EXPECT_EQ(p.playback_realtime, 0);
	EXPECT_EQ(p.playback_preload, 0);
	EXPECT_EQ(p.playback_buffer, 4096);
	EXPECT_EQ(p.playback_software_timer, 1);
	EXPECT_EQ(p.playback_read_length, 131072);
	EXPECT_EQ(p.audio_module_fragment, 4096);
	EXPECT_EQ(p.test_playback_edits, 1);
	EXPECT_FLOAT_EQ(p.scrub_speed, 2.0);
	EXPECT_EQ(p.video_every_frame, 0);
	EXPECT_EQ(p.video_read_length, 1);
	EXPECT_EQ(p.video_write_length, 10);
	EXPECT_FLOAT_EQ(p.actual_frame_rate, -1.0);
	EXPECT_EQ(p.video_floatingpoint, 0);
	EXPECT_EQ(p.video_use_alpha, 1);
	EXPECT_EQ(p.video_interpolate, 0);
	EXPECT_EQ(p.time_format, 0);
	EXPECT_EQ(p.meter_format, 0);
	EXPECT_EQ(p.edit_handle_mode[0], 0);
	EXPECT_EQ(p.edit_handle_mode[1], 1);
	EXPECT_EQ(p.edit_handle_mode[2], 2);
	EXPECT_FLOAT_EQ(p.frames_per_foot, 16.0);
	EXPECT_STREQ(p.global_plugin_dir, "");
	EXPECT_STREQ(p.local_plugin_dir, "");

	const AudioConfig &a = *p.aconfig;
	EXPECT_EQ(a.audio_in_driver, 0);
	EXPECT_STREQ(a.oss_in_device, "/dev/dsp");
	EXPECT_EQ(a.oss_in_channels, 2);
	EXPECT_EQ(a.oss_in_bits, 16);
	EXPECT_EQ(a.afirewire_in_channel, 63);
	EXPECT_STREQ(a.esound_in_server, "");
	EXPECT_STREQ(a.oss_out_device, "/dev/dsp");
	EXPECT_EQ(a.oss_out_channels, 2);
	EXPECT_EQ(a.oss_out_bits, 16);
	EXPECT_STREQ(a.oss_duplex_device, "/dev/dsp");
	EXPECT_EQ(a.oss_duplex_channels, 2);
	EXPECT_EQ(a.oss_duplex_bits, 16);

	const VideoConfig &v = *p.vconfig;
	EXPECT_EQ(v.video_in_driver, 0);
	EXPECT_STREQ(v.v4l_in_device, "/dev/video");
	EXPECT_STREQ(v.lml_in_device, "/dev/mvideo/stream");
	EXPECT_STREQ(v.screencapture_display, "");
	EXPECT_EQ(v.vfirewire_in_channel, 63);
	EXPECT_EQ(v.capture_length, 10);
	EXPECT_EQ(v.video_out_driver, 0);
	EXPECT_STREQ(v.lml_out_device, "/dev/mvideo/stream");
}

// Loading takes the numbers as they stand, unlike assignment. CACHE_SIZE 500 stays 500 here, while
// the table of PreferencesLimits shows assignment cutting it to 100, and a write length of 0 stays
// 0 instead of becoming 1. The index directory also keeps its missing final slash.
TEST(Preferences, RcValuesAreTakenWithoutLimits)
{
	Defaults defaults(
		rc_with("CACHE_SIZE 500\nVIDEO_WRITE_LENGTH 0\nOSS_IN_CHANNELS 64\n"
				"OSS_DUPLEX_DEVICE /dev/dsp1\nSCREENCAPTURE_DISPLAY :3\nINDEX_DIRECTORY /tmp/idx\n")
			.c_str());
	defaults.load();
	Preferences p;
	p.load_defaults(&defaults);
	EXPECT_EQ(p.cache_size, 500);
	EXPECT_EQ(p.video_write_length, 0);
	EXPECT_EQ(p.aconfig->oss_in_channels, 64);
	EXPECT_STREQ(p.aconfig->oss_duplex_device, "/dev/dsp1");
	EXPECT_STREQ(p.vconfig->screencapture_display, ":3");
	EXPECT_STREQ(p.index_directory, "/tmp/idx");
}

TEST(Preferences, MinMeterDbWinsOverMinRecordDbAndIsSavedUnderBoth)
{
	// The file gives the floor two different values, so the result shows which key is preferred:
	// -30 from MIN_METER_DB, not -60 from MIN_RECORD_DB.
	std::string path = rc_with("MIN_RECORD_DB -60\nMIN_METER_DB -30\n");
	Defaults defaults(path.c_str());
	defaults.load();
	Preferences p;
	p.load_defaults(&defaults);
	EXPECT_FLOAT_EQ(p.min_meter_db, -30);

	p.save_defaults(&defaults);
	ASSERT_EQ(defaults.save(), 0);
	Defaults again(path.c_str());
	again.load();
	// The fallback of 0 differs from the wanted -30, so a key absent from the file fails the
	// check.
	EXPECT_FLOAT_EQ(again.get("MIN_RECORD_DB", 0.0f), -30);
	EXPECT_FLOAT_EQ(again.get("MIN_METER_DB", 0.0f), -30);

	// The older key alone still sets the floor.
	Defaults old(rc_with("MIN_RECORD_DB -60\n").c_str());
	old.load();
	Preferences q;
	q.load_defaults(&old);
	EXPECT_FLOAT_EQ(q.min_meter_db, -60);
}

TEST(Preferences, SavedKeysReadBackTheSameValues)
{
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	Preferences p;
	Defaults empty(rc_with("").c_str());
	empty.load();
	p.load_defaults(&empty);
	p.index_size = 123456;
	p.scrub_speed = 3.5;
	p.edit_handle_mode[2] = 3;
	snprintf(p.aconfig->esound_out_server, sizeof(p.aconfig->esound_out_server), "host with space");
	p.vconfig->capture_length = 77;
	snprintf(p.local_plugin_dir, sizeof(p.local_plugin_dir), "/opt/mine/");
	{
		// This object is never loaded, so the file holds just what save_defaults put there. The
		// scope ends before the file is read back, which leaves the file as the one link between p
		// and q.
		Defaults out(path.c_str());
		p.save_defaults(&out);
		ASSERT_EQ(out.save(), 0);
	}
	Defaults in(path.c_str());
	in.load();
	Preferences q;
	q.load_defaults(&in);
	EXPECT_EQ(q.index_size, 123456);
	EXPECT_FLOAT_EQ(q.scrub_speed, 3.5);
	EXPECT_EQ(q.edit_handle_mode[2], 3);
	EXPECT_STREQ(q.aconfig->esound_out_server, "host with space");
	EXPECT_EQ(q.vconfig->capture_length, 77);
	EXPECT_STREQ(q.local_plugin_dir, "/opt/mine/");
	// Neither the processor count nor the read length is stored.
	EXPECT_FALSE(in.exists("SMP"));
	EXPECT_FALSE(in.exists("VIDEO_READ_LENGTH"));
}

namespace {

// One row of the table below: the first four fields are what the copy holds, the four want fields
// what the target must hold after assignment. The rows pin these ranges, ends included: cache size
// 1 to 100, write length 1 to 1000, meter floor -100 to -1, frames per foot 1 to 32.
struct LimitCase
{
	long cache_size;
	int video_write_length;
	float min_meter_db;
	float frames_per_foot;
	long want_cache;
	int want_write;
	float want_db;
	float want_fpf;
};

// Googletest finds this by the type of its argument, which is why it sits in the same namespace as
// LimitCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LimitCase &c, std::ostream *out)
{
	*out << "cache " << c.cache_size << ", write length " << c.video_write_length << ", meter "
		 << c.min_meter_db << " dB, " << c.frames_per_foot << " frames per foot";
}

class PreferencesLimits : public testing::TestWithParam<LimitCase>
{};

} // namespace

TEST_P(PreferencesLimits, AssignmentLimitsTheFields)
{
	const LimitCase &c = GetParam();
	Preferences copy;
	copy.cache_size = c.cache_size;
	copy.video_write_length = c.video_write_length;
	copy.min_meter_db = c.min_meter_db;
	copy.frames_per_foot = c.frames_per_foot;
	// Declared first and assigned after, because "Preferences p = copy" would call the copy
	// constructor and leave operator= untested.
	Preferences p;
	p = copy;
	EXPECT_EQ(p.cache_size, c.want_cache);
	EXPECT_EQ(p.video_write_length, c.want_write);
	EXPECT_FLOAT_EQ(p.min_meter_db, c.want_db);
	EXPECT_FLOAT_EQ(p.frames_per_foot, c.want_fpf);
}

// Row one puts each field past one end of its range and row two past the other: cache 0 becomes 1
// and 500 becomes 100, a floor of -200 becomes -100 and 0 becomes -1. Rows three and four sit
// exactly on the ends and must not move, row five lies inside, and row six uses values of the
// wrong sign.
INSTANTIATE_TEST_SUITE_P(Table, PreferencesLimits,
						 testing::Values(LimitCase{ 0, 5000, -200, 0.5, 1, 1000, -100, 1 },
										 LimitCase{ 500, 0, 0, 40, 100, 1, -1, 32 },
										 LimitCase{ 1, 1, -100, 1, 1, 1, -100, 1 },
										 LimitCase{ 100, 1000, -1, 32, 100, 1000, -1, 32 },
										 LimitCase{ 7, 10, -40, 16, 7, 10, -40, 16 },
										 LimitCase{ -5, -5, 5, -5, 1, 1, -1, 1 }),
						 [](const testing::TestParamInfo<LimitCase> &info) {
							 const LimitCase &c = info.param;
							 // Test names must be unique and made of letters, digits and
							 // underscores, yet these values bring spaces, minus signs and dots,
							 // so the text passes through name_of before googletest gets it.
							 std::ostringstream text;
							 text << "cache " << c.cache_size << " write " << c.video_write_length
								  << " db " << c.min_meter_db << " fpf " << c.frames_per_foot;
							 return testing_support::name_of(text.str());
						 });

TEST(Preferences, AssignmentCopiesEveryOtherField)
{
	Preferences copy;
	copy.index_size = 42;
	copy.index_count = 3;
	copy.playback_buffer = 8192;
	copy.video_every_frame = 1;
	copy.time_format = 4;
	copy.edit_handle_mode[0] = 3;
	copy.actual_frame_rate = 29.97f;
	snprintf(copy.aconfig->oss_out_device, sizeof(copy.aconfig->oss_out_device), "/dev/dsp2");
	snprintf(copy.vconfig->v4l_in_device, sizeof(copy.vconfig->v4l_in_device), "/dev/video1");
	Preferences p;
	p = copy;
	EXPECT_EQ(p.index_size, 42);
	EXPECT_EQ(p.index_count, 3);
	EXPECT_EQ(p.playback_buffer, 8192);
	EXPECT_EQ(p.video_every_frame, 1);
	EXPECT_EQ(p.time_format, 4);
	EXPECT_EQ(p.edit_handle_mode[0], 3);
	EXPECT_FLOAT_EQ(p.actual_frame_rate, 29.97f);
	// The strings must match while the pointers compared below must differ: with a shared record,
	// editing the device in one object would change it in the other.
	EXPECT_STREQ(p.aconfig->oss_out_device, "/dev/dsp2");
	EXPECT_STREQ(p.vconfig->v4l_in_device, "/dev/video1");
	// The copy keeps its own driver records.
	EXPECT_NE(p.aconfig, copy.aconfig);
	EXPECT_NE(p.vconfig, copy.vconfig);
}

TEST(Preferences, AssignmentLimitsEverySection)
{
	// The section records have limits of their own in operator=, so they are assigned directly,
	// without a Preferences around them. The values pin 1 to 10 channels and 8 to 32 bits: 0
	// channels becomes 1 and 64 bits becomes 32, then 11 becomes 10 and 4 becomes 8.
	AudioConfig copy;
	copy.oss_in_channels = 0;
	copy.oss_in_bits = 64;
	copy.oss_duplex_channels = 0;
	copy.oss_duplex_bits = 64;
	copy.oss_out_channels = 0;
	copy.oss_out_bits = 64;
	AudioConfig a;
	a = copy;
	EXPECT_EQ(a.oss_in_channels, 1);
	EXPECT_EQ(a.oss_in_bits, 32);
	EXPECT_EQ(a.oss_duplex_channels, 1);
	EXPECT_EQ(a.oss_duplex_bits, 32);
	EXPECT_EQ(a.oss_out_channels, 1);
	EXPECT_EQ(a.oss_out_bits, 32);

	copy.oss_in_channels = 11;
	copy.oss_in_bits = 4;
	a = copy;
	EXPECT_EQ(a.oss_in_channels, 10);
	EXPECT_EQ(a.oss_in_bits, 8);

	VideoConfig vcopy;
	VideoConfig v;
	vcopy.capture_length = 0;
	v = vcopy;
	EXPECT_EQ(v.capture_length, 1);
	vcopy.capture_length = 5000;
	v = vcopy;
	EXPECT_EQ(v.capture_length, 1000);
}

TEST(Preferences, AssignmentCompletesDirectoriesButLeavesEmptyOnes)
{
	Preferences copy;
	// A tilde becomes the home directory and a missing final slash is added, so "~/plugins" turns
	// into the home path plus "/plugins/". The index directory below already ends in a slash and
	// must not get a second, and the empty one must not turn into "/".
	snprintf(copy.global_plugin_dir, sizeof(copy.global_plugin_dir), "~/plugins");
	copy.local_plugin_dir[0] = 0;
	snprintf(copy.index_directory, sizeof(copy.index_directory), "~/indexes/");
	Preferences p;
	p = copy;
	EXPECT_EQ(std::string(p.global_plugin_dir), test_home() + "/plugins/");
	EXPECT_STREQ(p.local_plugin_dir, "");
	EXPECT_EQ(std::string(p.index_directory), test_home() + "/indexes/");
}

namespace {

// The text of a cpuinfo table and the number calculate_smp must return for it.
struct CpuCase
{
	const char *text;
	int smp;
};

void PrintTo(const CpuCase &c, std::ostream *out)
{
	std::string text = c.text;
	if(text.empty())
	{
		*out << "empty text, smp " << c.smp;
		return;
	}
	int lines = 0;
	for(char ch : text) lines += ch == '\n';
	std::string first = text.substr(0, text.find('\n'));
	for(char &ch : first)
		if(ch == '\t') ch = ' ';
	*out << lines << " lines from " << first << ", smp " << c.smp;
}

class PreferencesCpuinfo : public testing::TestWithParam<CpuCase>
{};

} // namespace

TEST_P(PreferencesCpuinfo, ProcessorCountLessOne)
{
	std::string path = make_temp_dir("cpu") + "/cpuinfo";
	// A missing file also gives 0, as the test after the table shows, so without ASSERT the rows
	// that expect 0 could pass on an unwritten file.
	ASSERT_TRUE(write_file(path, GetParam().text));
	EXPECT_EQ(Preferences::calculate_smp(path.c_str()), GetParam().smp);
}

// The result comes from the number after the colon, not from counting lines: the fourth row has
// two processor lines, numbered 0 and 5, and must give 5. That row also mixes upper and lower
// case. A line without a colon is passed over, the word inside a model name doesn't count, and the
// ARM line whose value is text must not raise the result above 0.
INSTANTIATE_TEST_SUITE_P(
	Fixtures, PreferencesCpuinfo,
	testing::Values(
		CpuCase{
			"processor\t: 0\nvendor_id\t: X\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n"
			"model name\t: processor of some kind\n",
			3 },
		CpuCase{ "vendor_id\t: X\ncpu MHz\t: 1000\n", 0 }, CpuCase{ "", 0 },
		CpuCase{ "Processor\t: 0\nPROCESSOR : 5\n", 5 },
		CpuCase{ "processor without a colon 7\nprocessor\t: 1\n", 1 },
		// A single-processor machine of another architecture.
		CpuCase{ "Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n",
				 0 }),
	[](const testing::TestParamInfo<CpuCase> &info) {
		// Three rows expect 0, so the index is needed to keep the names apart.
		return "Cpuinfo" + std::to_string(info.index) + "_Smp" + std::to_string(info.param.smp);
	});

TEST(Preferences, UnreadableCpuinfoGivesZero)
{
	EXPECT_EQ(Preferences::calculate_smp((make_temp_dir("cpu") + "/missing").c_str()), 0);
	// The machine's own table gives a sane count.
	int smp = Preferences::calculate_smp();
	EXPECT_GE(smp, 0);
	EXPECT_LT(smp, 4096);
}

namespace {

// Sets a row's field to a value unlike its default, of the row's kind; n
// keeps the values of different rows apart.
template <class Record>
void set_unlike_default(const Setting<Record> &row, Record &record, int n)
{
	// The access of a row is a variant, and visit calls the lambda with the alternative in use. A
	// text row gets its default plus a suffix, so "/dev/dsp" with n 4 becomes "/dev/dsp/value 4";
	// a number row gets its default plus n, so 5 with n 7 becomes 12.
	std::visit(
		[&](const auto &field) {
			using Field = std::decay_t<decltype(field)>;
			if constexpr(std::is_same_v<Field, typename Setting<Record>::Text>)
				snprintf(field.get(record), field.size, "%s/value %d", field.default_value, n);
			else
			{
				auto &value = field.get(record);
				value = field.default_value + n;
				// Rows that allow fractions get 0.125 more, to show that a fraction survives the
				// file. An eighth is exact in binary, so the saved text can give back the same
				// float.
				if constexpr(std::is_floating_point_v<std::decay_t<decltype(value)>>)
					if(!row.rule.whole) value += 0.125f;
			}
		},
		row.access);
}

template <class Record>
void set_all_unlike_default(Record &record, int &n)
{
	// The counter is taken by reference and goes on from table to table, so rows in different
	// records get different numbers too.
	for(const Setting<Record> &row : Record::settings().rows) set_unlike_default(row, record, n++);
}

// Every row of the table holds the same value in both records, and not the
// row's default.
template <class Record>
void expect_same_fields(const Record &loaded, const Record &saved)
{
	// All rows are checked in one loop, so the key is added to each message; without it a failure
	// wouldn't tell which setting was lost.
	for(const Setting<Record> &row : Record::settings().rows)
		std::visit(
			[&](const auto &field) {
				using Field = std::decay_t<decltype(field)>;
				if constexpr(std::is_same_v<Field, typename Setting<Record>::Text>)
				{
					EXPECT_STREQ(field.read(loaded), field.read(saved)) << row.key;
					// Equality alone would also hold if set_unlike_default had changed nothing, so
					// the loaded value must differ from the default as well.
					EXPECT_STRNE(field.read(loaded), field.default_value) << row.key;
				}
				else
				{
					EXPECT_EQ(field.read(loaded), field.read(saved)) << row.key;
					EXPECT_NE(field.read(loaded), field.default_value) << row.key;
				}
			},
			row.access);
}

template <class Record>
size_t keys_of()
{
	size_t keys = 0;
	// A row with an old key is saved under both names, as the meter floor is under MIN_METER_DB
	// and MIN_RECORD_DB, so it adds two lines to the file.
	for(const Setting<Record> &row : Record::settings().rows) keys += row.rule.old_key ? 2 : 1;
	return keys;
}

} // namespace

TEST(Preferences, EveryFieldSavedUnlikeItsDefaultLoadsBackTheSame)
{
	Preferences p;
	// Counts up from here and must not be 0, since a number row would then get exactly its
	// default.
	int n = 3;
	set_all_unlike_default(p, n);
	set_all_unlike_default(*p.aconfig, n);
	set_all_unlike_default(*p.vconfig, n);
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	{
		Defaults out(path.c_str());
		p.save_defaults(&out);
		ASSERT_EQ(out.save(), 0);
	}
	Defaults in(path.c_str());
	ASSERT_EQ(in.load(), 0);
	Preferences q;
	q.load_defaults(&in);
	expect_same_fields(q, p);
	expect_same_fields(*q.aconfig, *p.aconfig);
	expect_same_fields(*q.vconfig, *p.vconfig);

	// The file holds a line for each key of the tables and nothing else.
	std::string text = read_file(path);
	size_t lines = 0;
	for(char c : text) lines += c == '\n';
	EXPECT_EQ(lines, keys_of<Preferences>() + keys_of<AudioConfig>() + keys_of<VideoConfig>());
}

namespace {

// The rc file of the defaults, as the editor has always written it.
const char *const DEFAULT_RC = "ACTUAL_FRAME_RATE -1\n"
							   "AFIREWIRE_IN_CHANNEL 63\n"
							   "AFIREWIRE_IN_PORT 0\n"
							   "AUDIOINDRIVER 0\n"
							   "AUDIO_DUPLEX_DRIVER 0\n"
							   "AUDIO_MODULE_FRAGMENT 4096\n"
							   "AUDIO_OUT_DRIVER 0\n"
							   "CACHE_SIZE 5\n"
							   "EDIT_HANDLE_MODE0 0\n"
							   "EDIT_HANDLE_MODE1 1\n"
							   "EDIT_HANDLE_MODE2 2\n"
							   "ENABLE_DUPLEX 1\n"
							   "ESOUND_DUPLEX_PORT 0\n"
							   "ESOUND_DUPLEX_SERVER \n"
							   "ESOUND_IN_PORT 0\n"
							   "ESOUND_IN_SERVER \n"
							   "ESOUND_OUT_PORT 0\n"
							   "ESOUND_OUT_SERVER \n"
							   "FRAMES_PER_FOOT 16\n"
							   "GLOBAL_PLUGIN_DIR \n"
							   "INDEX_COUNT 20\n"
							   "INDEX_DIRECTORY @HOME@/.ostrel/\n"
							   "INDEX_SIZE 1000000\n"
							   "LML_IN_DEVICE /dev/mvideo/stream\n"
							   "LML_OUT_DEVICE /dev/mvideo/stream\n"
							   "LOCAL_PLUGIN_DIR \n"
							   "METER_FORMAT 0\n"
							   "MIN_METER_DB -40\n"
							   "MIN_RECORD_DB -40\n"
							   "OSS_DUPLEX_BITS 16\n"
							   "OSS_DUPLEX_CHANNELS 2\n"
							   "OSS_DUPLEX_DEVICE /dev/dsp\n"
							   "OSS_IN_BITS 16\n"
							   "OSS_IN_CHANNELS 2\n"
							   "OSS_IN_DEVICE /dev/dsp\n"
							   "OSS_OUT_DEVICE /dev/dsp\n"
							   "OUT_BITS 16\n"
							   "OUT_CHANNELS 2\n"
							   "PLAYBACK_BUFFER 4096\n"
							   "PLAYBACK_PRELOAD 0\n"
							   "PLAYBACK_READ_LENGTH 131072\n"
							   "PLAYBACK_REALTIME 0\n"
							   "PLAYBACK_SOFTWARE_TIMER 1\n"
							   "REALTIME_RECORD 0\n"
							   "RECORD_SPEED 8\n"
							   "RECORD_WRITE_LENGTH 131072\n"
							   "SCREENCAPTURE_DISPLAY \n"
							   "SCRUB_SPEED 2\n"
							   "TEST_PLAYBACK_EDITS 1\n"
							   "TIME_FORMAT 0\n"
							   "V4L_IN_DEVICE /dev/video\n"
							   "VFIREWIRE_IN_CHANNEL 63\n"
							   "VFIREWIRE_IN_PORT 0\n"
							   "VIDEO_CAPTURE_LENGTH 10\n"
							   "VIDEO_EVERY_FRAME 0\n"
							   "VIDEO_FLOATINGPOINT 0\n"
							   "VIDEO_INTERPOLATE 0\n"
							   "VIDEO_IN_DRIVER 0\n"
							   "VIDEO_OUT_DRIVER 0\n"
							   "VIDEO_USE_ALPHA 1\n"
							   "VIDEO_WRITE_LENGTH 10\n"
							   "VIEW_FOLLOWS_PLAYBACK 1\n";

std::string default_rc()
{
	std::string text = DEFAULT_RC;
	text.replace(text.find("@HOME@"), 6, testing_support::test_home());
	return text;
}

using RcLines = std::vector<std::pair<const char *, const char *>>;

// The default text with the values of some keys replaced.
std::string rc_with_lines(const RcLines &lines)
{
	// The newline put in front lets the first key be found by the same pattern as the rest;
	// substr(1) takes it off again at the end. Matching from the newline to the blank keeps a key
	// from hitting the tail of a longer one.
	std::string text = "\n" + default_rc();
	for(auto [key, value] : lines)
	{
		std::string start = std::string("\n") + key + " ";
		size_t at = text.find(start);
		EXPECT_NE(at, std::string::npos) << key;
		if(at == std::string::npos) continue;
		at += start.size();
		// Replaces from after the blank up to the end of the line, so "-1" becomes "29.97"
		// whatever the lengths, and a key with an empty value works too.
		text.replace(at, text.find('\n', at) - at, value);
	}
	return text.substr(1);
}

struct RcTextCase
{
	const char *name;
	void (*change)(Preferences &p);
	// The keys whose saved text differs from the defaults'.
	RcLines lines;
};

class PreferencesRcText : public testing::TestWithParam<RcTextCase>
{};

} // namespace

TEST_P(PreferencesRcText, SavedTextIsUnchanged)
{
	Defaults empty(rc_with("").c_str());
	empty.load();
	Preferences p;
	p.load_defaults(&empty);
	GetParam().change(p);
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	Defaults out(path.c_str());
	p.save_defaults(&out);
	ASSERT_EQ(out.save(), 0);
	// The whole file is compared, so the order of the keys, the form of the numbers and the blank
	// after a key with an empty value all count.
	EXPECT_EQ(read_file(path), rc_with_lines(GetParam().lines));
}

INSTANTIATE_TEST_SUITE_P(
	Table, PreferencesRcText,
	testing::Values(RcTextCase{ "Defaults", [](Preferences &) {}, {} },
					RcTextCase{ "Changed",
								[](Preferences &p) {
									// One field, two changed lines: the floor is saved under
									// MIN_METER_DB and MIN_RECORD_DB.
									p.min_meter_db = -30.5f;
									p.scrub_speed = 0.1f;
									// 2 to the 40th is 1099511627776, too large for 32 bits, so a
									// save through a 32-bit int would lose it.
									p.index_size = 1L << 40;
									p.actual_frame_rate = 29.97f;
									p.edit_handle_mode[1] = 3;
									snprintf(p.aconfig->esound_out_server,
											 sizeof(p.aconfig->esound_out_server),
											 "host with space");
									// Assignment would raise -7 to 1, but saving writes the field
									// as it stands.
									p.vconfig->capture_length = -7;
									snprintf(p.global_plugin_dir, sizeof(p.global_plugin_dir),
											 "/opt/plugins/");
								},
								{ { "ACTUAL_FRAME_RATE", "29.97" },
								  { "EDIT_HANDLE_MODE1", "3" },
								  { "ESOUND_OUT_SERVER", "host with space" },
								  { "GLOBAL_PLUGIN_DIR", "/opt/plugins/" },
								  { "INDEX_SIZE", "1099511627776" },
								  { "MIN_METER_DB", "-30.5" },
								  { "MIN_RECORD_DB", "-30.5" },
								  { "SCRUB_SPEED", "0.1" },
								  { "VIDEO_CAPTURE_LENGTH", "-7" } } }),
	[](const testing::TestParamInfo<RcTextCase> &info) { return std::string(info.param.name); });
