// Render to file: projects of sox- and ffmpeg-made media rendered through
// the consoles into WAV and MOV files that sox, ffprobe and ffmpeg judge;
// the numbered files of labelled stretches; failing targets, which leave
// the project as it was; the busy flag that holds edits off meanwhile.

// Before the X headers, whose macros would clash with its names.
#include <gtest/gtest.h>

#include "core/aedits.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/bezierautos.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/labels.h"
#include "core/toggleautos.h"
#include "core/transition.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/defaults.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "media_support.h"
#include "render/amodule.h"
#include "render/modules.h"
#include "render/patch.h"
#include "render/patchbay.h"
#include "render/playbackengine.h"
#include "render/plugin.h"
#include "render/pluginhost/pluginserver.h"
#include "render/render.h"
#include "render/renderengine.h"
#include "tests/media/mov/video_helpers.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
using namespace media_test;
using video_test::Bytes;

namespace {

constexpr long RATE = 8000;
constexpr long LENGTH = 20000; // 2.5 s: chunks of 8000, 8000 and 4000

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

float fromdb(float db) { return db < -40 ? 0 : std::pow(10.0f, db / 20); }

std::string soxi(const std::string &option, const std::string &path)
{
	std::string out = command_output("soxi " + option + " '" + path + "' 2>/dev/null");
	while(!out.empty() && out.back() == '\n') out.pop_back();
	return out;
}

// Two mono tones on two audio tracks of an 8 kHz stereo project.  Track 0:
// fade -6 dB, pans 1.0 and 0.25.  Track 1: fade automation from -20 dB at 0
// to 0 dB at the end, pans 0.3 and 0.9.
struct AudioProject : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("render");
		mw.sample_rate = RATE;
		mw.undo = &undo;
		const char *tones[] = { "sine 300", "square 170" };
		for(int i = 0; i < 2; i++)
		{
			const std::string path = dir + "/t" + std::to_string(i) + ".wav";
			ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 2.5 " + tones[i] +
								  " vol 0.6"),
					  0);
			sources.push_back(sox_floats(path));
			ASSERT_EQ(sources.back().size(), (size_t)LENGTH);
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_audio_track(0);
			AEdit *edit = (AEdit *)mw.tracks->last->edits->append_new_edit();
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = LENGTH;
			edit->startsource = 0;
			edit->channel = 0;
			modules.push_back((AModule *)mw.console->modules->module_number(i));
		}
		modules[0]->fade = -6;
		modules[0]->pan[0] = 1.0f;
		modules[0]->pan[1] = 0.25f;
		modules[1]->fade = 0;
		modules[1]->pan[0] = 0.3f;
		modules[1]->pan[1] = 0.9f;
		ATrack *second = (ATrack *)mw.tracks->last;
		second->fade_autos->add_auto(0, -20);
		second->fade_autos->add_auto(LENGTH, 0);
	}

	void TearDown() override
	{
		mw.undo = nullptr;
		remove_tree(dir);
	}

	// The mix of both tracks, interleaved left and right, clipped.
	std::vector<float> expected_mix(long start, long end)
	{
		std::vector<float> mix;
		for(long i = start; i < end; i++)
		{
			const float a = sources[0][i] * fromdb(-6);
			const float b = sources[1][i] * fromdb(-20 + 20.0f * i / LENGTH);
			mix.push_back(std::clamp(a + 0.3f * b, -1.0f, 1.0f));
			mix.push_back(std::clamp(0.25f * a + 0.9f * b, -1.0f, 1.0f));
		}
		return mix;
	}

	void use_wav(Render &render, const std::string &path)
	{
		render.settings.update_path(path.c_str());
		render.settings.format = FILE_WAV;
		render.settings.bits = 16;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	MainUndo undo{ &mw };
	std::string dir;
	std::vector<std::vector<float>> sources;
	std::vector<AModule *> modules;
};

const float one_lsb = 1.0f / 32768 + 1e-6f;

} // namespace

TEST_F(AudioProject, MixRendersToAWavThatSoxReadsAndPastesBackAsOneUndoStep)
{
	const std::string before = project.text();
	const std::string path = dir + "/mix.wav";
	Render render(&mw, 0);
	use_wav(render, path);
	std::vector<long> chunks;
	render.progress = [&](long done) {
		chunks.push_back(done);
		return false;
	};
	ASSERT_EQ(render.run(), 0) << render.message;
	EXPECT_EQ(chunks, (std::vector<long>{ 8000, 16000, 20000 }));

	EXPECT_EQ(soxi("-r", path), "8000");
	EXPECT_EQ(soxi("-c", path), "2");
	EXPECT_EQ(soxi("-b", path), "16");
	EXPECT_EQ(soxi("-s", path), std::to_string(LENGTH));
	EXPECT_LE(max_difference(sox_floats(path), expected_mix(0, LENGTH)), one_lsb);

	// The armed tracks now play the rendered file; one undo brings the
	// edits back as they were (the asset list keeps the new file).
	auto edits_of = [](const std::string &text) { return text.substr(text.find("</ASSETS>")); };
	const std::string after = project.text();
	EXPECT_NE(edits_of(after).find(path), std::string::npos);
	EXPECT_EQ(undo.undo_caption(), "Undo Render");
	undo.undo();
	EXPECT_EQ(edits_of(project.text()), edits_of(before));
}

TEST_F(AudioProject, LabelledStretchesRenderToNumberedFiles)
{
	project.add_timebar();
	mw.timebar->labels->toggle_label(8000, 8000);
	mw.timebar->labels->toggle_label(14000, 14000);
	// A label beyond the range ends nothing.
	mw.timebar->labels->toggle_label(30000, 30000);
	mw.set_selection(2000, LENGTH);
	Render render(&mw, 1);
	use_wav(render, dir + "/take007.wav");
	render.render_to_tracks = 0;
	const std::string before = project.text();
	ASSERT_EQ(render.run(), 0) << render.message;
	const struct
	{
		const char *name;
		long start, end;
	} files[] = { { "take007.wav", 2000, 8000 },
				  { "take008.wav", 8000, 14000 },
				  { "take009.wav", 14000, LENGTH } };
	for(const auto &f : files)
	{
		SCOPED_TRACE(f.name);
		const std::string path = dir + "/" + f.name;
		EXPECT_EQ(soxi("-s", path), std::to_string(f.end - f.start));
		EXPECT_LE(max_difference(sox_floats(path), expected_mix(f.start, f.end)), one_lsb);
	}
	EXPECT_FALSE(file_exists(dir + "/take010.wav"));
	EXPECT_EQ(project.text(), before);
}

// A path given without its folder goes to the working folder and is
// completed there: the files and the pasted asset have the full path, and a
// list counts on from the number of the name it was given, not from digits
// of the folder that completing put in front of it.
TEST_F(AudioProject, ARelativePathIsCompletedFromTheWorkingFolder)
{
	project.add_timebar();
	mw.timebar->labels->toggle_label(8000, 8000);
	const std::string folder = dir + "/in2024";
	ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	char previous[4096];
	ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
	ASSERT_EQ(chdir(folder.c_str()), 0);
	const struct
	{
		int list_mode;
		const char *path;
		int result;
		std::vector<std::string> files;
	} cases[] = {
		{ 0, "mix.wav", 0, { "mix.wav" } },
		{ 1, "take07.wav", 0, { "take07.wav", "take08.wav" } },
		{ 1, "./take.wav", 1, {} },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		Render render(&mw, c.list_mode);
		use_wav(render, c.path);
		testing::internal::CaptureStdout();
		EXPECT_EQ(render.run(), c.result) << render.message;
		testing::internal::GetCapturedStdout();
		for(const std::string &name : c.files)
		{
			const std::string path = folder + "/" + name;
			EXPECT_TRUE(file_exists(path)) << path;
			// Pasted, the file is an asset of the project by its full path.
			EXPECT_NE(project.text().find("SRC=" + path), std::string::npos) << path;
		}
		EXPECT_FALSE(file_exists(folder + "/take.wav"));
		EXPECT_FALSE(file_exists(dir + "/in2025"));
	}
	EXPECT_EQ(chdir(previous), 0);
}

// The rc keys of the render: their defaults when the file has none, and
// back as they were written.
TEST(RenderDefaults, TheRcKeysReadWithTheirDefaultsAndWrittenBack)
{
	const std::string rc = make_temp_dir("renderrc") + "/ostrelrc";
	HeadlessProject project;
	{
		Defaults defaults(rc.c_str());
		Render render(&defaults, &project.mwindow, 0);
		render.render_to_tracks = render.render_audio = render.render_video = 7;
		render.dither = 7;
		Asset asset;
		asset.update_path("/before");
		ASSERT_EQ(render.load_defaults(&asset), 0);
		EXPECT_STREQ(asset.path, "");
		EXPECT_EQ(render.render_to_tracks, 1);
		EXPECT_EQ(render.render_audio, 1);
		EXPECT_EQ(render.render_video, 1);
		EXPECT_EQ(asset.format, FILE_WAV);
		EXPECT_STREQ(asset.compression, "yuv2");
		EXPECT_EQ(asset.quality, 100);
		EXPECT_EQ(asset.bits, 16);
		EXPECT_EQ(render.dither, 0);
		EXPECT_EQ(asset.signed_, 1);
		EXPECT_EQ(asset.byte_order, 1);

		asset.update_path("/out/take 1.mov");
		asset.format = FILE_MOV;
		strcpy(asset.compression, "mjpa");
		asset.quality = 80;
		asset.bits = 24;
		asset.signed_ = 0;
		asset.byte_order = 0;
		render.render_to_tracks = 0;
		render.render_audio = 0;
		render.render_video = 1;
		render.dither = 1;
		ASSERT_EQ(render.save_defaults(&asset), 0);
		ASSERT_EQ(defaults.save(), 0);
	}
	const std::string text = read_file(rc);
	for(const char *line : { "RENDERPATH /out/take 1.mov\n", "RENDERTOTRACKS 0\n",
							 "RENDERAUDIO 0\n", "RENDERVIDEO 1\n", "RENDERFORMAT Quicktime\n",
							 "RENDERCOMPRESSION mjpa\n", "RENDERQUALITY 80\n", "RENDERBITS 24\n",
							 "RENDERDITHER 1\n", "RENDERSIGNED 0\n", "RENDERBYTEORDER 0\n" })
		EXPECT_NE(text.find(line), std::string::npos) << line << text;

	Defaults defaults(rc.c_str());
	ASSERT_EQ(defaults.load(), 0);
	Render render(&defaults, &project.mwindow, 1);
	Asset asset;
	ASSERT_EQ(render.load_defaults(&asset), 0);
	EXPECT_STREQ(asset.path, "/out/take 1.mov");
	EXPECT_EQ(asset.format, FILE_MOV);
	EXPECT_STREQ(asset.compression, "mjpa");
	EXPECT_EQ(asset.quality, 80);
	EXPECT_EQ(asset.bits, 24);
	EXPECT_EQ(asset.signed_, 0);
	EXPECT_EQ(asset.byte_order, 0);
	EXPECT_EQ(render.render_to_tracks, 0);
	EXPECT_EQ(render.render_audio, 0);
	EXPECT_EQ(render.render_video, 1);
	EXPECT_EQ(render.dither, 1);
}

// The number of a list is the last run of digits anywhere in the path; a
// file's number replaces it, zero-padded to its length, growing when it
// needs more digits; what surrounds it stays.
TEST(RenderNumbering, TheLastRunOfDigitsCountsAndGrows)
{
	const struct
	{
		const char *path;
		int start, digits, first;
		int number;
		const char *result;
	} cases[] = {
		{ "/a/take007.mov", 7, 3, 7, 8, "/a/take008.mov" },
		{ "/a/take9.mov", 7, 1, 9, 10, "/a/take10.mov" },
		{ "/a/take1.mp2", 11, 1, 2, 3, "/a/take1.mp3" },
		{ "/a/2024/take.wav", 3, 4, 2024, 2025, "/a/2025/take.wav" },
		{ "/a/7", 3, 1, 7, 123, "/a/123" },
		{ "/a/take0000000000042.wav", 7, 13, 42, 43, "/a/take0000000000043.wav" },
	};
	HeadlessProject project;
	Render render(&project.mwindow, 1);
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		Asset asset;
		asset.update_path(c.path);
		ASSERT_EQ(render.check_numbering(asset), 0);
		EXPECT_EQ(render.number_start, c.start);
		EXPECT_EQ(render.number_digits, c.digits);
		EXPECT_EQ(render.current_number, c.first);
		EXPECT_STREQ(asset.path, c.path);
		EXPECT_EQ(render.inject_number(asset, c.number), 0);
		EXPECT_STREQ(asset.path, c.result);
	}
}

// A list path without a number, or with one too large to count on from,
// is refused with an error; outside list mode nothing is looked for.
TEST(RenderNumbering, APathWithoutAUsableNumberIsRefused)
{
	const struct
	{
		int list_mode;
		const char *path;
		int result;
		const char *message;
	} cases[] = {
		{ 1, "/a/take.mov", 1, "List filenames must contain a starting number e.g. file001.mov" },
		{ 1, "/a/take1000000000.mov", 1,
		  "The starting number of list filenames is too large e.g. file001.mov" },
		{ 1, "/a/take999999999.mov", 0, "" },
		{ 0, "/a/take.mov", 0, "" },
	};
	HeadlessProject project;
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.path);
		Render render(&project.mwindow, c.list_mode);
		Asset asset;
		asset.update_path(c.path);
		testing::internal::CaptureStdout();
		EXPECT_EQ(render.check_numbering(asset), c.result);
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_EQ(render.message, c.message);
		const std::string line = std::string("Render::check_numbering: ") + c.message + "\n";
		EXPECT_EQ(printed.find(line) != std::string::npos, c.result != 0) << printed;
	}
}

TEST_F(AudioProject, AListNameWithoutANumberIsRefused)
{
	Render render(&mw, 1);
	// Digits anywhere in the path would count: this one has none.
	use_wav(render, "/ostrel-no-such-folder/take.wav");
	testing::internal::CaptureStdout();
	EXPECT_EQ(render.run(), 1);
	const std::string printed = testing::internal::GetCapturedStdout();
	EXPECT_NE(
		printed.find("Render::check_numbering: List filenames must contain a starting number"),
		std::string::npos)
		<< printed;
	EXPECT_EQ(render.running, 0);
}

// Targets that cannot be written: the render stops with a message and the
// project, its undo steps included, stays as it was.
TEST_F(AudioProject, AFailedRenderLeavesTheProjectUnchanged)
{
	const struct
	{
		const char *name;
		std::string path;
		int format;
		const char *message;
	} cases[] = {
		{ "full disk, raw", "/dev/full", FILE_PCM, "Error writing data." },
		{ "full disk, wav", "/dev/full", FILE_WAV, "" },
		{ "read-only file system", "/proc/ostrel-render.wav", FILE_WAV,
		  "Couldn't open /proc/ostrel-render.wav" },
		{ "missing folder", dir + "/missing/out.wav", FILE_WAV, "Couldn't open " },
	};
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string before = project.text();
		const std::string caption = undo.undo_caption();
		Render render(&mw, 0);
		use_wav(render, c.path);
		render.settings.format = c.format;
		testing::internal::CaptureStdout();
		EXPECT_EQ(render.run(), 1);
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_NE(printed.find("Render::render_item: "), std::string::npos) << printed;
		EXPECT_EQ(render.message.rfind(c.message, 0), 0u) << render.message;
		EXPECT_EQ(project.text(), before);
		EXPECT_EQ(undo.undo_caption(), caption);
		EXPECT_EQ(mw.busy, 0);
	}
}

// A render that ends while another still reads the project cannot paste:
// its file is written, it says that nothing was pasted, and the project
// stays as it was.
TEST_F(AudioProject, ARenderThatCannotPasteSaysSo)
{
	Render first(&mw, 0), second(&mw, 0);
	use_wav(first, dir + "/first.wav");
	first.render_to_tracks = 0;
	use_wav(second, dir + "/second.wav");
	const std::string before = project.text();
	int second_result = -1;
	std::string printed;
	first.progress = [&](long done) {
		if(done != 8000) return false;
		testing::internal::CaptureStdout();
		second_result = second.run();
		printed = testing::internal::GetCapturedStdout();
		return false;
	};
	ASSERT_EQ(first.run(), 0) << first.message;
	EXPECT_EQ(second_result, 1);
	EXPECT_EQ(second.message,
			  "The project is in use by another render or effect. Nothing was pasted.");
	EXPECT_NE(printed.find("Render::paste: The project is in use"), std::string::npos) << printed;
	EXPECT_EQ(soxi("-s", dir + "/second.wav"), std::to_string(LENGTH));
	EXPECT_EQ(project.text(), before);
	EXPECT_EQ(mw.busy, 0);
}

// While a file renders, the commands that would delete what it reads are
// refused; once it is done they work again.
TEST_F(AudioProject, EditsAreRefusedWhileARenderReads)
{
	Render render(&mw, 0);
	use_wav(render, dir + "/busy.wav");
	render.render_to_tracks = 0;
	const std::string before = project.text();
	std::vector<std::string> refused;
	const std::string source = dir + "/t0.wav";
	render.progress = [&](long done) {
		if(done != 8000) return false;
		testing::internal::CaptureStdout();
		const struct
		{
			const char *name;
			std::function<int()> edit;
		} edits[] = {
			{ "clear", [&] { return mw.clear(0, 4000); } },
			{ "cut", [&] { return mw.cut(0, 4000); } },
			{ "trim",
			  [&] {
				  mw.set_selection(0, 4000);
				  return mw.trim_selection();
			  } },
			{ "delete track", [&] { return mw.tracks->delete_audio_track(); } },
			{ "purge", [&] { return mw.purge_asset(source.c_str()); } },
			{ "undo", [&] { return undo.undo(); } },
			{ "second render", [&] { return render.run(); } },
			{ "playback",
			  [&] {
				  PlaybackEngine engine(&mw);
				  engine.set_range(0, 4000, 0, 0, 1.0f);
				  engine.arm_playback(0, 0, 0, nullptr);
				  return engine.start_playback();
			  } },
		};
		for(const auto &e : edits)
			if(e.edit() == 1) refused.push_back(e.name);
		mw.set_selection(0, 0);
		const std::string printed = testing::internal::GetCapturedStdout();
		EXPECT_NE(printed.find("MainWindow::clear: A render is reading the project"),
				  std::string::npos)
			<< printed;
		EXPECT_EQ(project.text(), before);
		return false;
	};
	ASSERT_EQ(render.run(), 0) << render.message;
	EXPECT_EQ(refused, (std::vector<std::string>{ "clear", "cut", "trim", "delete track", "purge",
												  "undo", "second render", "playback" }));
	EXPECT_EQ(soxi("-s", dir + "/busy.wav"), std::to_string(LENGTH));
	EXPECT_EQ(mw.busy, 0);
	EXPECT_EQ(mw.tracks->delete_audio_track(), 0);
}

TEST(RenderFrameRate, AchievedInDoubleAndNeverDividedByZero)
{
	const struct
	{
		long frames, milliseconds;
		double previous, rate;
	} cases[] = {
		{ 25, 1000, 0, 25 },   { 12, 500, 0, 24 }, { 1, 3, 0, 1000.0 / 3 },
		{ 10, 0, 17.5, 17.5 }, { 0, 0, 0, 0 },     { 0, 1000, 30, 0 },
	};
	for(const auto &c : cases)
		EXPECT_DOUBLE_EQ(achieved_frame_rate(c.frames, c.milliseconds, c.previous), c.rate)
			<< c.frames << " frames in " << c.milliseconds << " ms";
}

namespace {

constexpr int W = 32, H = 24, FRAMES = 10;

// What the preview was shown, or a preview that does not open.
struct RecordingPreview : PlaybackVideoOutput
{
	explicit RecordingPreview(int fail) : fail(fail) {}
	int start_playback() override { return fail; }
	int write_buffer(VFrame *) override
	{
		frames++;
		return 0;
	}
	int stop_playback() override
	{
		stopped++;
		return 0;
	}
	int fail;
	int frames = 0, stopped = 0;
};

// The render writes a MOV file of that compression to path.
void mov_output(Render &render, const std::string &path, const char *compression)
{
	render.settings.update_path(path.c_str());
	render.settings.format = FILE_MOV;
	strcpy(render.settings.compression, compression);
}

// Two ffmpeg movies on two video tracks of a 25 fps project; the upper one
// projected 8 pixels to the right, so that columns 0 .. 7 show the lower.
struct VideoProject : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("vrender");
		mw.sample_rate = RATE;
		mw.frame_rate = 25;
		mw.track_w = mw.output_w = W;
		mw.track_h = mw.output_h = H;
		const char *sources[] = { "testsrc", "testsrc2" };
		for(int i = 0; i < 2; i++)
		{
			const std::string path = dir + "/v" + std::to_string(i) + ".mov";
			// Drawn large and scaled down, with muted colours, as the movie
			// tests' pictures are, so that JPEG's chroma loss stays in bounds.
			ASSERT_TRUE(video_test::run(
				"ffmpeg -v error -y -f lavfi -i '" + std::string(sources[i]) +
				"=size=" + std::to_string(W * 4) + "x" + std::to_string(H * 4) +
				":rate=25,format=rgb24,scale=" + std::to_string(W) + ":" + std::to_string(H) +
				":flags=area,hue=s=0.2' -frames:v " + std::to_string(FRAMES) +
				" -c:v rawvideo -pix_fmt rgb24 '" + path + "'"));
			pictures.push_back(video_test::ffmpeg_decode(path, "rgb24"));
			ASSERT_EQ(pictures.back().size(), (size_t)W * H * 3 * FRAMES);
			Asset *asset = mw.assets->update(path.c_str());
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
			mw.tracks->add_video_track(0);
			VEdit *edit = (VEdit *)mw.tracks->last->edits->append_new_edit();
			edit->asset = asset;
			edit->startproject = 0;
			edit->length = FRAMES;
			edit->startsource = 0;
		}
		VTrack *upper = (VTrack *)mw.tracks->last;
		BezierAuto *key = (BezierAuto *)upper->projector_autos->first;
		if(!key) key = upper->projector_autos->add_auto(0, 8, 0, 1);
		key->center_x = 8;
		key->center_y = 0;
		key->center_z = 1;
		// The frames of the range: 10 frames at 25 fps are 3200 samples.
		mw.set_selection(0, FRAMES * RATE / 25);
	}

	void TearDown() override { remove_tree(dir); }

	// The composite as packed RGB, from ffmpeg's own pictures.
	Bytes expected() const
	{
		Bytes out;
		for(int k = 0; k < FRAMES; k++)
			for(int y = 0; y < H; y++)
				for(int x = 0; x < W; x++)
				{
					const int from = x < 8 ? 0 : 1, sx = x < 8 ? x : x - 8;
					const unsigned char *p = &pictures[from][(((size_t)k * H + y) * W + sx) * 3];
					out.insert(out.end(), p, p + 3);
				}
		return out;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	std::string dir;
	std::vector<Bytes> pictures;
};

} // namespace

TEST_F(VideoProject, CompositeRendersToMoviesThatFfmpegDecodes)
{
	const struct
	{
		const char *compression;
		const char *tag;
	} cases[] = { { "jpeg", "jpeg" }, { "raw ", "raw " } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.compression);
		const std::string path = dir + "/out.mov";
		Render render(&mw, 0);
		mov_output(render, path, c.compression);
		render.render_to_tracks = 0;
		RecordingPreview preview(0);
		render.preview = &preview;
		ASSERT_EQ(render.run(), 0) << render.message;
		EXPECT_EQ(video_test::ffmpeg_stream_summary(path),
				  std::string(c.tag) + " 32x24 25/1 " + std::to_string(FRAMES));
		const Bytes decoded = video_test::ffmpeg_decode(path, "rgb24");
		EXPECT_GE(video_test::psnr(decoded, expected()), 28);
		EXPECT_EQ(preview.frames, FRAMES);
		EXPECT_EQ(preview.stopped, 1);
	}
}

// A preview that does not open is left out; the render goes on and the
// rendered frames are pasted back.
TEST_F(VideoProject, APreviewThatFailsToOpenIsSkipped)
{
	MainUndo undo(&mw);
	mw.undo = &undo;
	const std::string path = dir + "/nopreview.mov";
	Render render(&mw, 0);
	mov_output(render, path, "raw ");
	RecordingPreview preview(1);
	render.preview = &preview;
	testing::internal::CaptureStdout();
	const int result = render.run();
	const std::string printed = testing::internal::GetCapturedStdout();
	mw.undo = nullptr;
	ASSERT_EQ(result, 0) << render.message;
	EXPECT_NE(printed.find("Render::start_preview: the preview did not open"), std::string::npos);
	EXPECT_EQ(preview.frames, 0);
	EXPECT_EQ(video_test::ffmpeg_stream_summary(path), "raw  32x24 25/1 10");
	EXPECT_NE(project.text().find(path), std::string::npos);
	EXPECT_EQ(undo.undo_caption(), "Undo Render");
}

// A play keyframe switches the upper track on at frame 5: the console of
// the render is rebuilt there, so the first five frames of the movie are
// the lower track alone and the rest the composite, as ffmpeg decodes the
// output.  A render whose processors read the tracks side by side and
// ahead gives the same frames.
TEST_F(VideoProject, APlayKeyframeMidRangeRebuildsTheConsoleWhereItLies)
{
	constexpr int ON = 5;
	VTrack *upper = (VTrack *)mw.tracks->last;
	ASSERT_NE(upper->play_autos->add_auto(0, -1), nullptr);
	ASSERT_NE(upper->play_autos->add_auto(ON, 1), nullptr);
	const Bytes composite = expected();
	const size_t frame_bytes = (size_t)W * H * 3;
	// The lower track's own frames, where the upper one does not play.
	Bytes want = composite;
	std::copy(pictures[0].begin(), pictures[0].begin() + ON * frame_bytes, want.begin());
	for(int smp : { 0, 5 })
	{
		SCOPED_TRACE("smp " + std::to_string(smp));
		project.preferences().smp = smp;
		const std::string path = dir + "/keyframe.mov";
		Render render(&mw, 0);
		mov_output(render, path, "raw ");
		render.render_to_tracks = 0;
		ASSERT_EQ(render.run(), 0) << render.message;
		ASSERT_EQ(video_test::ffmpeg_stream_summary(path),
				  "raw  32x24 25/1 " + std::to_string(FRAMES));
		const Bytes decoded = video_test::ffmpeg_decode(path, "rgb24");
		ASSERT_EQ(decoded.size(), want.size());
		for(int k = 0; k < FRAMES; k++)
		{
			SCOPED_TRACE("frame " + std::to_string(k));
			auto frame_of = [&](const Bytes &all) {
				return Bytes(all.begin() + k * frame_bytes, all.begin() + (k + 1) * frame_bytes);
			};
			const Bytes got = frame_of(decoded);
			EXPECT_GE(video_test::psnr(got, frame_of(want)), 40);
			// The two pictures differ where the upper track would lie.
			const Bytes other = frame_of(k < ON ? composite : pictures[0]);
			EXPECT_LT(video_test::psnr(got, other), 30);
		}
	}
}

// The lower track's edit is split at frame 5 and its second part plays
// through a transition of the video gain program that halves it: in the
// columns the lower track shows alone, the frames from 5 on are the
// halved picture (both composited opaque over the cleared output).  Rendering the whole range or only that edit gives the
// same frames of the edit.
TEST_F(VideoProject, ATransitionStartingInsideTheRangeAppliesFromItsStart)
{
	constexpr int SPLIT = 5, SHOWN = 8;
	PluginServer server((std::string(OSTREL_BINARY_DIR) + "/test-plugins/vgain.plugin").c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server);
	mw.plugindb = &plugindb;
	VEdit *first = (VEdit *)mw.tracks->first->edits->first;
	first->length = SPLIT;
	VEdit *second = (VEdit *)mw.tracks->first->edits->append_new_edit();
	second->asset = first->asset;
	second->startproject = SPLIT;
	second->startsource = SPLIT;
	second->length = FRAMES - SPLIT;
	second->transition = new Transition(&mw, second, 0, 1);
	Transition &halves = *second->transition;
	halves.on = 1;
	halves.show = 0;
	halves.update(1, 1, 1, "Video Gain", nullptr, nullptr);
	ASSERT_EQ(halves.attach(0), 0);
	halves.set_data("<GAIN VALUE=0.500000>\n");

	const size_t frame_bytes = (size_t)W * H * 3;
	const struct
	{
		const char *name;
		int start;
	} cases[] = { { "the whole range", 0 }, { "the edit alone", SPLIT } };
	std::vector<Bytes> edit_frames;
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		mw.set_selection(c.start * RATE / 25, FRAMES * RATE / 25);
		const std::string path = dir + "/part" + std::to_string(c.start) + ".mov";
		Render render(&mw, 0);
		mov_output(render, path, "raw ");
		render.render_to_tracks = 0;
		ASSERT_EQ(render.run(), 0) << render.message;
		const Bytes decoded = video_test::ffmpeg_decode(path, "rgb24");
		ASSERT_EQ(decoded.size(), (FRAMES - c.start) * frame_bytes);
		int wrong = 0;
		for(int k = c.start; k < FRAMES; k++)
			for(int y = 0; y < H; y++)
				for(int x = 0; x < SHOWN; x++)
					for(int ch = 0; ch < 3; ch++)
					{
						const size_t at = ((size_t)y * W + x) * 3 + ch;
						const int source = pictures[0][k * frame_bytes + at];
						// Opaque over the cleared output: 254 / 256 of the colour.
						const int want = 254 * (k >= SPLIT ? (int)(source * 0.5f) : source) >> 8;
						const int got = decoded[(k - c.start) * frame_bytes + at];
						if(std::abs(got - want) > 2 && wrong++ < 5)
							ADD_FAILURE()
								<< "frame " << k << " pixel " << x << "," << y << " channel " << ch
								<< ": " << got << " instead of " << want;
					}
		edit_frames.push_back(Bytes(decoded.end() - (FRAMES - SPLIT) * frame_bytes, decoded.end()));
	}
	EXPECT_EQ(edit_frames[0], edit_frames[1]);
	halves.detach(0);
	mw.plugindb = nullptr;
}

namespace {

// The md5 of each video frame of a movie as ffmpeg's framemd5 lists it, made
// with the given options (the frames' form: copied packets or pictures).
std::vector<std::string> frame_digests(const std::string &path, const std::string &options)
{
	const std::string listing = command_output("ffmpeg -v error -i '" + path + "' -map 0:v " +
											   options + " -f framemd5 - 2>/dev/null");
	std::vector<std::string> digests;
	size_t at = 0;
	while(at < listing.size())
	{
		const size_t end = std::min(listing.find('\n', at), listing.size());
		const std::string line = listing.substr(at, end - at);
		at = end + 1;
		if(line.empty() || line[0] == '#') continue;
		digests.push_back(line.substr(line.rfind(',') + 1));
	}
	return digests;
}

// The md5 of each compressed video frame, as ffmpeg hands the packets on
// without decoding them.
std::vector<std::string> packet_digests(const std::string &path)
{
	return frame_digests(path, "-c copy");
}

} // namespace

// A single unchanged track of jpeg frames of the output's size renders by
// copying the compressed frames as they are; a track that is moved on the
// output goes through the console and is compressed anew.
TEST(RenderStrategy, AnUnchangedJpegTrackIsCopiedFrameForFrame)
{
	const struct
	{
		const char *name;
		float projector_x;
		bool copied;
	} cases[] = { { "unchanged", 0, true }, { "moved on the output", 8, false } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		HeadlessProject project;
		MainWindow &mw = project.mwindow;
		const std::string dir = make_temp_dir("copy");
		constexpr int W = 32, H = 24, COUNT = 10;
		mw.sample_rate = RATE;
		mw.frame_rate = 25;
		mw.track_w = mw.output_w = W;
		mw.track_h = mw.output_h = H;
		const std::string source = dir + "/in.mov", output = dir + "/out.mov";
		ASSERT_TRUE(
			video_test::run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25 "
							"-frames:v 10 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -tag:v jpeg '" +
							source + "'"));
		Asset *asset = mw.assets->update(source.c_str());
		{
			File file;
			ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		}
		mw.tracks->add_video_track(0);
		VTrack *track = (VTrack *)mw.tracks->last;
		VEdit *edit = (VEdit *)track->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		edit->length = COUNT;
		edit->startsource = 0;
		if(c.projector_x)
		{
			BezierAuto *key = (BezierAuto *)track->projector_autos->first;
			if(!key) key = track->projector_autos->add_auto(0, c.projector_x, 0, 1);
			key->center_x = c.projector_x;
			key->center_y = 0;
			key->center_z = 1;
		}
		mw.set_selection(0, COUNT * RATE / 25);

		Render render(&mw, 0);
		mov_output(render, output, "jpeg");
		render.render_to_tracks = 0;
		ASSERT_EQ(render.run(), 0) << render.message;
		EXPECT_EQ(video_test::ffmpeg_stream_summary(output), "jpeg 32x24 25/1 10");
		const std::vector<std::string> in = packet_digests(source), out = packet_digests(output);
		ASSERT_EQ(in.size(), static_cast<size_t>(COUNT));
		ASSERT_EQ(out.size(), static_cast<size_t>(COUNT));
		if(c.copied)
			EXPECT_EQ(out, in);
		else
			for(int i = 0; i < COUNT; i++) EXPECT_NE(out[i], in[i]) << i;
		remove_tree(dir);
	}
}

namespace {

// The md5 of each decoded frame of a movie.
std::vector<std::string> picture_digests(const std::string &path)
{
	return frame_digests(path, "-pix_fmt yuvj420p");
}

} // namespace

// Within one file the render copies the stretches where the single track
// plays frames the output can take as they are, and renders the others: a
// track of a jpeg movie of the output's size, with a stretch from a movie
// of another size between, gives a movie that ffmpeg decodes throughout,
// whose copied frames are the source's to the byte.
TEST(RenderStrategy, CopyingAndRenderingAlternateWithinOneFile)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	const std::string dir = make_temp_dir("copymix");
	constexpr int W = 32, H = 24, PART = 6;
	mw.sample_rate = RATE;
	mw.frame_rate = 25;
	mw.track_w = mw.output_w = W;
	mw.track_h = mw.output_h = H;
	const std::string copied = dir + "/copied.mov", other = dir + "/other.mov",
					  output = dir + "/out.mov";
	ASSERT_TRUE(video_test::run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=25 "
								"-frames:v 12 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -tag:v jpeg '" +
								copied + "'"));
	ASSERT_TRUE(video_test::run("ffmpeg -v error -y -f lavfi -i testsrc2=size=16x12:rate=25 "
								"-frames:v 6 -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -tag:v jpeg '" +
								other + "'"));
	Asset *copied_asset = mw.assets->update(copied.c_str());
	Asset *other_asset = mw.assets->update(other.c_str());
	for(Asset *asset : { copied_asset, other_asset })
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	}
	mw.tracks->add_video_track(0);
	VTrack *track = (VTrack *)mw.tracks->last;
	// Source frames 0..5, then the other movie, then source frames 6..11.
	const struct
	{
		Asset *asset;
		long source;
	} parts[] = { { copied_asset, 0 }, { other_asset, 0 }, { copied_asset, PART } };
	for(int i = 0; i < 3; i++)
	{
		VEdit *edit = (VEdit *)track->edits->append_new_edit();
		edit->asset = parts[i].asset;
		edit->startproject = i * PART;
		edit->length = PART;
		edit->startsource = parts[i].source;
	}
	mw.set_selection(0, 3 * PART * RATE / 25);

	Render render(&mw, 0);
	mov_output(render, output, "jpeg");
	render.render_to_tracks = 0;
	ASSERT_EQ(render.run(), 0) << render.message;
	EXPECT_EQ(render.frames_copied, 2 * PART);
	EXPECT_EQ(render.frames_rendered, PART);
	EXPECT_EQ(video_test::ffmpeg_stream_summary(output), "jpeg 32x24 25/1 18");
	// Every frame decodes, copied or not.
	EXPECT_TRUE(video_test::run("ffmpeg -v error -xerror -i '" + output + "' -f null -"));

	const std::vector<std::string> in = packet_digests(copied), out = packet_digests(output);
	const std::vector<std::string> in_pictures = picture_digests(copied),
								   out_pictures = picture_digests(output);
	ASSERT_EQ(in.size(), 12u);
	ASSERT_EQ(in_pictures.size(), 12u);
	ASSERT_EQ(out.size(), 18u);
	ASSERT_EQ(out_pictures.size(), 18u);
	for(int i = 0; i < PART; i++)
	{
		SCOPED_TRACE(i);
		EXPECT_EQ(out[i], in[i]);
		EXPECT_EQ(out_pictures[i], in_pictures[i]);
		EXPECT_EQ(out[2 * PART + i], in[PART + i]);
		EXPECT_EQ(out_pictures[2 * PART + i], in_pictures[PART + i]);
		// The stretch between was compressed anew from the other movie.
		EXPECT_NE(out[PART + i], in[i]);
	}
	remove_tree(dir);
}

// Several processors write the movie that one processor writes, to the
// byte: the tracks' jpeg frames decode side by side and the output frames
// are compressed together, in order.  A render stopped after its first
// second has written every frame up to there, and one whose writes fail
// ends; neither leaves a thread running.
TEST(RenderProcessors, SeveralProcessorsWriteTheMovieOfOne)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	const std::string dir = make_temp_dir("processors");
	constexpr int W = 32, H = 24, COUNT = 60, FIRST_SECOND = 25;
	mw.sample_rate = RATE;
	mw.frame_rate = 25;
	mw.track_w = mw.output_w = W;
	mw.track_h = mw.output_h = H;
	const char *pictures[] = { "testsrc", "testsrc2" };
	for(int i = 0; i < 2; i++)
	{
		const std::string source = dir + "/in" + std::to_string(i) + ".mov";
		ASSERT_TRUE(video_test::run("ffmpeg -v error -y -f lavfi -i " + std::string(pictures[i]) +
									"=size=32x24:rate=25 -frames:v " + std::to_string(COUNT) +
									" -c:v mjpeg -q:v 3 -pix_fmt yuvj420p -tag:v jpeg '" + source +
									"'"));
		Asset *asset = mw.assets->update(source.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		mw.tracks->add_video_track(0);
		VEdit *edit = (VEdit *)mw.tracks->last->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		edit->length = COUNT;
		edit->startsource = 0;
	}
	VTrack *upper = (VTrack *)mw.tracks->last;
	BezierAuto *key = (BezierAuto *)upper->projector_autos->first;
	if(!key) key = upper->projector_autos->add_auto(0, 8, 0, 1);
	key->center_x = 8;
	key->center_y = 0;
	key->center_z = 1;
	mw.set_selection(0, COUNT * RATE / 25);

	std::vector<std::string> one;
	const struct
	{
		int smp;
		bool stopped;
		const char *full_device;
	} cases[] = { { 0, false, nullptr }, { 3, false, nullptr }, { 5, false, nullptr },
				  { 0, true, nullptr },  { 5, true, nullptr },  { 5, false, "/dev/full" } };
	for(const auto &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.smp) + (c.stopped ? " stopped" : "") +
					 (c.full_device ? c.full_device : ""));
		project.preferences().smp = c.smp;
		const std::string output = c.full_device ? c.full_device : dir + "/out.mov";
		Render render(&mw, 0);
		mov_output(render, output, "jpeg");
		render.render_to_tracks = 0;
		RecordingPreview preview(0);
		render.preview = &preview;
		if(c.stopped) render.progress = [](long) { return 1; };
		if(c.full_device)
		{
			testing::internal::CaptureStdout();
			testing::internal::CaptureStderr();
			const int result = render.run();
			testing::internal::GetCapturedStderr();
			const std::string printed = testing::internal::GetCapturedStdout();
			EXPECT_EQ(result, 1);
			EXPECT_NE(printed.find("Render::render_item: Error writing data."), std::string::npos)
				<< printed;
			EXPECT_LT(render.frames_rendered, COUNT);
			continue;
		}
		ASSERT_EQ(render.run(), c.stopped ? 1 : 0) << render.message;
		const int frames = c.stopped ? FIRST_SECOND : COUNT;
		EXPECT_EQ(render.frames_rendered, frames);
		EXPECT_EQ(preview.frames, frames);
		EXPECT_EQ(video_test::ffmpeg_stream_summary(output),
				  "jpeg 32x24 25/1 " + std::to_string(frames));
		const std::vector<std::string> out = packet_digests(output);
		ASSERT_EQ(out.size(), static_cast<size_t>(frames));
		if(one.empty()) one = out;
		EXPECT_TRUE(std::equal(out.begin(), out.end(), one.begin()));
	}
	remove_tree(dir);
}

// A render to file runs the effect slots' plug-in programs as it goes, one
// instance per slot, several in one strip and in several strips, and every
// instance keeps step with the pass: the file holds the mix through their
// gains and no program is left running.
TEST_F(AudioProject, EffectProgramsInSeveralSlotsRenderInStep)
{
	const std::string gain = std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin";
	ASSERT_EQ(access(gain.c_str(), X_OK), 0) << gain;
	auto server = std::make_unique<PluginServer>(gain.c_str());
	ASSERT_EQ(server->query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(server.get());
	mw.plugindb = &plugindb;
	const struct
	{
		int module, slot;
		const char *settings;
	} slots[] = {
		{ 0, 0, "<GAIN VALUE=0.5>\n" },
		{ 0, 2, "<GAIN VALUE=0.5>\n" },
		{ 1, 1, "<GAIN VALUE=0.5>\n" },
	};
	for(const auto &s : slots)
	{
		Plugin *plugin = modules[s.module]->plugins[s.slot];
		// Without a window: the test plug-in's window would send its own
		// settings back when it opens.
		plugin->show = 0;
		plugin->update(1, 1, 1, "Gain", nullptr, nullptr);
		ASSERT_EQ(plugin->attach(0), 0);
		plugin->set_data(s.settings);
	}
	const std::string path = dir + "/effects.wav";
	Render render(&mw, 0);
	use_wav(render, path);
	render.render_to_tracks = 0;
	ASSERT_EQ(render.run(), 0) << render.message;

	std::vector<float> expected;
	for(long i = 0; i < LENGTH; i++)
	{
		const float a = sources[0][i] * 0.25f * fromdb(-6);
		const float b = sources[1][i] * 0.5f * fromdb(-20 + 20.0f * i / LENGTH);
		expected.push_back(std::clamp(a + 0.3f * b, -1.0f, 1.0f));
		expected.push_back(std::clamp(0.25f * a + 0.9f * b, -1.0f, 1.0f));
	}
	EXPECT_LE(max_difference(sox_floats(path), expected), one_lsb);
	for(const auto &s : slots) modules[s.module]->plugins[s.slot]->detach(0);
	mw.plugindb = nullptr;
	std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
	long child = 0;
	EXPECT_FALSE(children >> child) << "a plug-in program still runs: " << child;
}

namespace {

// The plug-in list with the test gain program, for a fixture's project.
struct GainList
{
	explicit GainList(MainWindow &mw) : mw(mw)
	{
		EXPECT_EQ(server->query_plugin(), 0);
		plugindb.append(server.get());
		mw.plugindb = &plugindb;
	}
	~GainList() { mw.plugindb = nullptr; }
	// A slot of the gain program with the gain, without a window.
	static void set_up(AttachmentPoint &slot, float gain)
	{
		slot.on = 1;
		slot.show = 0;
		slot.update(1, 1, 1, "Gain", nullptr, nullptr);
		ASSERT_EQ(slot.attach(0), 0);
		char settings[64];
		snprintf(settings, sizeof(settings), "<GAIN VALUE=%f>\n", gain);
		slot.set_data(settings);
	}
	MainWindow &mw;
	std::unique_ptr<PluginServer> server = std::make_unique<PluginServer>(
		(std::string(OSTREL_BINARY_DIR) + "/test-plugins/gain.plugin").c_str());
	ArrayList<PluginServer *> plugindb;
};

} // namespace

// The first track's edit is split at 1 s and the second part plays through a
// transition that doubles it: the transition applies from where it begins,
// and rendering the whole project or only that edit gives the same samples.
TEST_F(AudioProject, ATransitionStartingInsideTheRangeAppliesFromItsStart)
{
	GainList gains(mw);
	constexpr long SPLIT = 8000;
	AEdit *first = (AEdit *)mw.tracks->first->edits->first;
	first->length = SPLIT;
	AEdit *second = (AEdit *)mw.tracks->first->edits->append_new_edit();
	second->asset = first->asset;
	second->startproject = SPLIT;
	second->startsource = SPLIT;
	second->length = LENGTH - SPLIT;
	second->channel = 0;
	second->transition = new Transition(&mw, second, 1, 0);
	GainList::set_up(*second->transition, 2.0f);

	std::vector<float> expected;
	for(long i = 0; i < LENGTH; i++)
	{
		const float a = sources[0][i] * (i >= SPLIT ? 2.0f : 1.0f) * fromdb(-6);
		const float b = sources[1][i] * fromdb(-20 + 20.0f * i / LENGTH);
		expected.push_back(std::clamp(a + 0.3f * b, -1.0f, 1.0f));
		expected.push_back(std::clamp(0.25f * a + 0.9f * b, -1.0f, 1.0f));
	}
	const struct
	{
		const char *name;
		long start;
	} cases[] = { { "the whole project", 0 }, { "the edit alone", SPLIT } };
	std::vector<std::vector<float>> rendered;
	for(const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		mw.set_selection(c.start, LENGTH);
		const std::string path = dir + "/part" + std::to_string(c.start) + ".wav";
		Render render(&mw, 0);
		use_wav(render, path);
		render.render_to_tracks = 0;
		ASSERT_EQ(render.run(), 0) << render.message;
		std::vector<float> got = sox_floats(path);
		EXPECT_LE(
			max_difference(got, std::vector<float>(expected.begin() + 2 * c.start, expected.end())),
			one_lsb);
		rendered.push_back(std::vector<float>(got.end() - 2 * (LENGTH - SPLIT), got.end()));
	}
	EXPECT_EQ(rendered[0], rendered[1]);
	second->transition->detach(0);
}

// With CACHE_SIZE 1 a render over three files that play one after another
// leaves at most one of them open.
TEST_F(AudioProject, TheCacheKeepsNoMoreFilesOpenThanItsSizeAfterARender)
{
	mw.preferences->cache_size = 1;
	// One track of three edits from three files.
	mw.patches->number(1)->play = 0;
	Track *track = mw.tracks->first;
	AEdit *edit = (AEdit *)track->edits->first;
	edit->length = LENGTH / 3;
	for(int i = 1; i < 3; i++)
	{
		const std::string path = dir + "/c" + std::to_string(i) + ".wav";
		ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 2.5 sine 500"), 0);
		AEdit *next = (AEdit *)track->edits->append_new_edit();
		next->asset = mw.assets->update(path.c_str());
		next->startproject = i * (LENGTH / 3);
		next->startsource = 0;
		next->length = LENGTH / 3;
		next->channel = 0;
	}
	mw.set_selection(0, 3 * (LENGTH / 3));
	Render render(&mw, 0);
	use_wav(render, dir + "/cached.wav");
	render.render_to_tracks = 0;
	ASSERT_EQ(render.run(), 0) << render.message;
	EXPECT_LE(mw.cache->total(), 1);
}

namespace {

// The programs that the threads of this process started and that still run.
std::vector<long> child_processes()
{
	std::vector<long> pids;
	if(DIR *tasks = opendir("/proc/self/task"))
	{
		while(dirent *task = readdir(tasks))
		{
			if(task->d_name[0] == '.') continue;
			std::ifstream in(std::string("/proc/self/task/") + task->d_name + "/children");
			for(long pid; in >> pid;) pids.push_back(pid);
		}
		closedir(tasks);
	}
	return pids;
}

// System V objects of a table that one of the processes used last: queues
// by their last sender and receiver, segments by creator and last user.
// The tables are the machine's, shared with whatever else runs on it.
int ipc_objects_of(const char *table, std::vector<int> columns, std::vector<long> pids)
{
	std::ifstream in(std::string("/proc/sysvipc/") + table);
	std::string line;
	std::getline(in, line);
	int count = 0;
	while(std::getline(in, line))
	{
		std::istringstream row(line);
		std::vector<long> values;
		for(long v; row >> v;) values.push_back(v);
		for(int column : columns)
			if(column < (int)values.size() &&
			   std::find(pids.begin(), pids.end(), values[column]) != pids.end())
			{
				count++;
				break;
			}
	}
	return count;
}

} // namespace

// The gain program of an effect slot is killed during the render: the
// render fails naming the effect, nothing is pasted, and no program or IPC
// object is left behind.
TEST_F(AudioProject, AnEffectProgramKilledDuringTheRenderFailsIt)
{
	std::vector<long> pids = { getpid() };
	const int queues = ipc_objects_of("msg", { 5, 6 }, pids);
	const int segments = ipc_objects_of("shm", { 4, 5 }, pids);
	{
		GainList gains(mw);
		Plugin *plugin = modules[0]->plugins[0];
		GainList::set_up(*plugin, 0.5f);
		const std::string before = project.text();
		const std::string path = dir + "/killed.wav";
		Render render(&mw, 0);
		use_wav(render, path);
		render.progress = [&](long done) {
			// After the first second the program goes, as with kill -9.
			if(done == RATE)
				for(long pid : child_processes())
				{
					pids.push_back(pid);
					kill(pid, SIGKILL);
				}
			return false;
		};
		EXPECT_EQ(render.run(), 1);
		EXPECT_NE(render.message.find("The effect Gain stopped during the render."),
				  std::string::npos)
			<< render.message;
		EXPECT_EQ(project.text(), before);
		plugin->detach(0);
	}
	EXPECT_EQ(pids.size(), 2u) << "one gain program ran";
	EXPECT_EQ(child_processes(), std::vector<long>());
	EXPECT_EQ(ipc_objects_of("msg", { 5, 6 }, pids), queues);
	EXPECT_EQ(ipc_objects_of("shm", { 4, 5 }, pids), segments);
}

namespace {

// A preview that kills the programs this process started once it has been
// shown `after` frames, as kill -9 would.
struct KillingPreview : PlaybackVideoOutput
{
	explicit KillingPreview(int after) : after(after) {}
	int write_buffer(VFrame *) override
	{
		if(++frames == after)
			for(long pid : child_processes())
			{
				killed.push_back(pid);
				kill(pid, SIGKILL);
			}
		return 0;
	}
	int after, frames = 0;
	std::vector<long> killed;
};

} // namespace

// The video gain program of the upper strip is killed after the render's
// third frame: the video console of the render finds its slot failed, and
// the render ends as failed with the effect named, pastes nothing and
// leaves no program running.
TEST_F(VideoProject, AVideoEffectProgramKilledDuringTheRenderFailsIt)
{
	MainUndo undo(&mw);
	mw.undo = &undo;
	PluginServer server((std::string(OSTREL_BINARY_DIR) + "/test-plugins/vgain.plugin").c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	ArrayList<PluginServer *> plugindb;
	plugindb.append(&server);
	mw.plugindb = &plugindb;
	Plugin *slot = mw.console->modules->module_number(1)->plugins[0];
	slot->on = 1;
	slot->show = 0;
	slot->update(1, 1, 1, "Video Gain", nullptr, nullptr);
	ASSERT_EQ(slot->attach(0), 0);
	const std::string before = project.text();
	{
		const std::string path = dir + "/killed.mov";
		Render render(&mw, 0);
		mov_output(render, path, "raw ");
		KillingPreview preview(3);
		render.preview = &preview;
		testing::internal::CaptureStdout();
		const int result = render.run();
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(result, 1);
		EXPECT_NE(render.message.find("The effect Video Gain stopped during the render."),
				  std::string::npos)
			<< render.message;
		EXPECT_EQ(preview.killed.size(), 1u) << "one video gain program ran";
		EXPECT_LT(render.frames_rendered, FRAMES);
	}
	EXPECT_EQ(project.text(), before);
	slot->detach(0);
	mw.plugindb = nullptr;
	mw.undo = nullptr;
	EXPECT_EQ(child_processes(), std::vector<long>());
}
