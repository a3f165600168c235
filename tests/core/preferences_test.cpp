// The preferences record: rc defaults, the meter floor's two keys, the limits
// applied when a copy is assigned back, and the processor count.
#include <gtest/gtest.h>

#include "core/audioconfig.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "gxkit/defaults.h"
#include "testhome.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

using testing_support::make_temp_dir;
using testing_support::test_home;
using testing_support::write_file;

namespace {

std::string rc_with(const std::string &text)
{
	std::string path = make_temp_dir("rc") + "/ostrelrc";
	EXPECT_TRUE(write_file(path, text));
	return path;
}

}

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

TEST(Preferences, RcValuesAreTakenWithoutLimits)
{
	Defaults defaults(rc_with("CACHE_SIZE 500\nVIDEO_WRITE_LENGTH 0\nOSS_IN_CHANNELS 64\n"
		"OSS_DUPLEX_DEVICE /dev/dsp1\nSCREENCAPTURE_DISPLAY :3\nINDEX_DIRECTORY /tmp/idx\n").c_str());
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

void PrintTo(const LimitCase &c, std::ostream *out)
{
	*out << "cache " << c.cache_size << ", write length " << c.video_write_length << ", meter " << c.min_meter_db
		<< " dB, " << c.frames_per_foot << " frames per foot";
}

class PreferencesLimits : public testing::TestWithParam<LimitCase> {};

}

TEST_P(PreferencesLimits, AssignmentLimitsTheFields)
{
	const LimitCase &c = GetParam();
	Preferences copy;
	copy.cache_size = c.cache_size;
	copy.video_write_length = c.video_write_length;
	copy.min_meter_db = c.min_meter_db;
	copy.frames_per_foot = c.frames_per_foot;
	Preferences p;
	p = copy;
	EXPECT_EQ(p.cache_size, c.want_cache);
	EXPECT_EQ(p.video_write_length, c.want_write);
	EXPECT_FLOAT_EQ(p.min_meter_db, c.want_db);
	EXPECT_FLOAT_EQ(p.frames_per_foot, c.want_fpf);
}

INSTANTIATE_TEST_SUITE_P(Table, PreferencesLimits, testing::Values(
	LimitCase{0, 5000, -200, 0.5, 1, 1000, -100, 1},
	LimitCase{500, 0, 0, 40, 100, 1, -1, 32},
	LimitCase{1, 1, -100, 1, 1, 1, -100, 1},
	LimitCase{100, 1000, -1, 32, 100, 1000, -1, 32},
	LimitCase{7, 10, -40, 16, 7, 10, -40, 16},
	LimitCase{-5, -5, 5, -5, 1, 1, -1, 1}),
	[](const testing::TestParamInfo<LimitCase> &info)
	{
		const LimitCase &c = info.param;
		std::ostringstream text;
		text << "cache " << c.cache_size << " write " << c.video_write_length << " db " << c.min_meter_db
			<< " fpf " << c.frames_per_foot;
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
	EXPECT_STREQ(p.aconfig->oss_out_device, "/dev/dsp2");
	EXPECT_STREQ(p.vconfig->v4l_in_device, "/dev/video1");
	// The copy keeps its own driver records.
	EXPECT_NE(p.aconfig, copy.aconfig);
	EXPECT_NE(p.vconfig, copy.vconfig);
}

TEST(Preferences, AssignmentLimitsInputAndDuplexSectionsOnly)
{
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
	EXPECT_EQ(a.oss_out_channels, 0);
	EXPECT_EQ(a.oss_out_bits, 64);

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
	for(char ch : text)
		lines += ch == '\n';
	std::string first = text.substr(0, text.find('\n'));
	for(char &ch : first)
		if(ch == '\t')
			ch = ' ';
	*out << lines << " lines from " << first << ", smp " << c.smp;
}

class PreferencesCpuinfo : public testing::TestWithParam<CpuCase> {};

}

TEST_P(PreferencesCpuinfo, ProcessorCountLessOne)
{
	std::string path = make_temp_dir("cpu") + "/cpuinfo";
	ASSERT_TRUE(write_file(path, GetParam().text));
	EXPECT_EQ(Preferences::calculate_smp(path.c_str()), GetParam().smp);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreferencesCpuinfo, testing::Values(
	CpuCase{"processor\t: 0\nvendor_id\t: X\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n"
		"model name\t: processor of some kind\n", 3},
	CpuCase{"vendor_id\t: X\ncpu MHz\t: 1000\n", 0},
	CpuCase{"", 0},
	CpuCase{"Processor\t: 0\nPROCESSOR : 5\n", 5},
	CpuCase{"processor without a colon 7\nprocessor\t: 1\n", 1},
	// A single-processor machine of another architecture.
	CpuCase{"Processor\t: ARMv7 Processor rev 4 (v7l)\nprocessor\t: 0\nBogoMIPS\t: 38.40\n", 0}),
	[](const testing::TestParamInfo<CpuCase> &info)
	{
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
