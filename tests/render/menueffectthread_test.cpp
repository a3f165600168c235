// Effects from the menus: the test plug-ins (a realtime gain and a
// non-realtime one that reverses each chunk it reads) run over a sox-made
// track; sox reads the file they wrote and the test computes what it must
// hold; a format that cannot hold the output brings the dialog back; on a
// movie track a realtime video gain and a non-realtime frame reversal
// render frames that ffmpeg decodes; the paste is one undo step; a plug-in
// killed mid-run or an output at another sample rate leaves the project as
// it was, with a message.

#include "core/aedits.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/atrack.h"
#include "core/edits.h"
#include "core/undo.h"
#include "core/vedits.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "media_support.h"
#include "render/menueffectthread.h"
#include "render/pluginarray.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginserver.h"
#include "tests/media/mov/video_helpers.h"
#include "tests/plugins/client/rawio_format.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

using namespace testing_support;
using namespace media_test;

namespace {

constexpr long RATE = 8000;
constexpr long LENGTH = 20000;
const float one_lsb = 1.0f / 32768 + 1e-6f;

// The user's answers: the effect of that title, a 16-bit WAV at path, and
// a gain typed into a realtime effect's window.
struct ScriptedDialogs : MenuEffectDialogs
{
	int choose(MenuEffectThread *thread, const std::vector<std::string> &effects, Asset &asset,
			   int &row) override
	{
		offered = effects;
		// Asked again: the asset is as the last answer left it.
		if(refused)
		{
			refused = false;
			shown_again.push_back(asset.format);
			if(!put_right) return 1;
			asset.format = FILE_WAV;
			asset.bits = 16;
			return 0;
		}
		for(size_t i = 0; i < effects.size(); i++)
			if(effects[i] == effect) row = static_cast<int>(i);
		asset.update_path(path.c_str());
		asset.format = format;
		asset.bits = bits;
		strcpy(asset.compression, "raw ");
		thread->to_tracks = to_tracks;
		return 0;
	}
	int check_format(Asset &asset) override
	{
		refused = MenuEffectDialogs::check_format(asset) != 0;
		return refused;
	}
	int confirm_overwrite(const char *) override { return 0; }
	int open_effect(PluginServer *server, const char *) override { return server->open_plugin(); }
	int prompt(PluginServer *server) override
	{
		return server->get_configuration_change(settings.c_str());
	}
	void error(const char *text) override { errors.push_back(text); }

	std::string effect, path, settings = "<GAIN VALUE=0.500000>";
	int format = FILE_WAV;
	int bits = 16;
	int to_tracks = 1;
	// Asked again after a refused format: a 16-bit WAV when put_right,
	// else Cancel.
	bool put_right = false;
	bool refused = false;
	std::vector<int> shown_again;
	std::vector<std::string> offered, errors;
};

struct MenuEffectProject : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("fx");
		mw.sample_rate = RATE;
		mw.undo = &undo;
		const std::string source = dir + "/tone.wav";
		ASSERT_EQ(
			run_command("sox -n -r 8000 -c 1 -b 16 '" + source + "' synth 2.5 sine 300 vol 0.6"),
			0);
		input = sox_floats(source);
		ASSERT_EQ(input.size(), (size_t)LENGTH);
		Asset *asset = mw.assets->update(source.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		mw.tracks->add_audio_track(0);
		AEdit *edit = (AEdit *)mw.tracks->last->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		edit->length = LENGTH;
		edit->startsource = 0;
		edit->channel = 0;

		for(const char *name : { "gain", "rgain" })
		{
			auto *server = new PluginServer(
				(std::string(OSTREL_BINARY_DIR) + "/test-plugins/" + name + ".plugin").c_str());
			ASSERT_EQ(server->query_plugin(), 0) << name;
			plugins.append(server);
		}
		mw.plugindb = &plugins;
		dialogs.path = dir + "/out.wav";
	}

	void TearDown() override
	{
		// A paste starts the index builder on the new file: it reads the
		// plug-in list, so it ends first.
		if(mw.assets && mw.assets->indexer) mw.assets->indexer->interrupt_build();
		mw.undo = nullptr;
		mw.plugindb = nullptr;
		for(int i = 0; i < plugins.total; i++) delete plugins.values[i];
		unsetenv("OSTREL_GAIN");
		unsetenv("OSTREL_OUTPUT_RATE");
		remove_tree(dir);
	}

	// What the project's first track plays from start for length samples.
	std::vector<float> track_samples(long start, long length)
	{
		PluginBuffer buffer(length, 4);
		((ATrack *)mw.tracks->first)->render(&buffer, 0, length, start);
		const float *data = (const float *)buffer.get_data();
		return std::vector<float>(data, data + length);
	}

	// The project without its asset list, which an undo of edits leaves
	// holding the assets the step added.
	std::string tracks_text()
	{
		const std::string text = project.text();
		const size_t end = text.find("</ASSETS>");
		return end == std::string::npos ? text : text.substr(end);
	}

	int undo_steps()
	{
		int steps = 0;
		for(UndoStackItem *item = undo.first; item; item = item->next) steps++;
		return steps;
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	MainUndo undo{ &mw };
	ArrayList<PluginServer *> plugins;
	ScriptedDialogs dialogs;
	std::string dir;
	std::vector<float> input;
};

// The gain's output: every sample times 0.5.
std::vector<float> gained(const std::vector<float> &in, long start, long end)
{
	std::vector<float> out;
	for(long i = start; i < end; i++) out.push_back(in[i] * 0.5f);
	return out;
}

// The reversing effect's output: each chunk of one second, read from start,
// comes back reversed and times the gain.
std::vector<float> reversed(const std::vector<float> &in, long start, long end, float gain)
{
	std::vector<float> out;
	for(long chunk = start; chunk < end; chunk += RATE)
	{
		const long chunk_end = std::min(end, chunk + RATE);
		for(long i = chunk_end - 1; i >= chunk; i--) out.push_back(in[i] * gain);
	}
	return out;
}

} // namespace

TEST_F(MenuEffectProject, EffectsRenderTheSelectionAndPasteItAsOneUndoStep)
{
	struct Case
	{
		const char *effect;
		long start, end;
		bool realtime;
	};
	// Ranges that cross the one-second fragments and chunks.
	const Case cases[] = { { "Gain", 1000, 13000, true }, { "Reverse Gain", 0, LENGTH, false } };
	setenv("OSTREL_GAIN", "0.75", 1);
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.effect);
		mw.set_selection(c.start, c.end);
		const std::string before = tracks_text();
		dialogs.effect = c.effect;
		MenuEffectThread thread(&mw, TRACK_AUDIO);
		ASSERT_EQ(thread.run(&dialogs), 0) << thread.message;
		EXPECT_TRUE(dialogs.errors.empty());
		EXPECT_EQ(thread.realtime, c.realtime ? 1 : 0);
		EXPECT_EQ(std::string(thread.get_title()), c.effect);

		const std::vector<float> expected =
			c.realtime ? gained(input, c.start, c.end) : reversed(input, c.start, c.end, 0.75f);
		const std::vector<float> written = sox_floats(dialogs.path);
		ASSERT_EQ(written.size(), expected.size());
		EXPECT_LE(max_difference(written, expected), one_lsb);
		// The armed track now plays the output in place of the range.
		EXPECT_LE(max_difference(track_samples(c.start, c.end - c.start), written), one_lsb);
		// One step, named after the effect, takes it all back.
		EXPECT_EQ(undo.undo_caption(), std::string("Undo ") + c.effect);
		ASSERT_EQ(undo.undo(), 0);
		EXPECT_EQ(tracks_text(), before);
		EXPECT_EQ(mw.sample_rate, RATE);
	}
}

TEST_F(MenuEffectProject, TheEffectListHoldsTheAudioEffectsOnly)
{
	dialogs.effect = "Gain";
	dialogs.to_tracks = 0;
	MenuEffectThread thread(&mw, TRACK_AUDIO);
	mw.set_selection(0, 4000);
	const std::string before = project.text();
	ASSERT_EQ(thread.run(&dialogs), 0) << thread.message;
	EXPECT_EQ(dialogs.offered, (std::vector<std::string>{ "Gain", "Reverse Gain" }));
	// Without "Overwrite project with output" only the file is written.
	EXPECT_EQ(project.text(), before);
	EXPECT_EQ(sox_floats(dialogs.path).size(), 4000u);
}

TEST_F(MenuEffectProject, AKilledPluginLeavesTheProjectAsItWasWithAMessage)
{
	for(const char *effect : { "Gain", "Reverse Gain" })
	{
		SCOPED_TRACE(effect);
		dialogs.effect = effect;
		dialogs.errors.clear();
		mw.set_selection(0, LENGTH);
		const std::string before = project.text();
		const int steps = undo_steps();
		MenuEffectThread thread(&mw, TRACK_AUDIO);
		int calls = 0;
		thread.progress = [&calls](long, PluginArray &array) {
			// After the first second, as a crash of the plug-in would.
			if(!calls++) kill(array.values[0]->get_pid(), SIGKILL);
			return false;
		};
		EXPECT_NE(thread.run(&dialogs), 0);
		EXPECT_GE(calls, 1);
		ASSERT_EQ(dialogs.errors.size(), 1u);
		EXPECT_NE(dialogs.errors[0].find("stopped before it was done"), std::string::npos)
			<< dialogs.errors[0];
		EXPECT_EQ(project.text(), before);
		EXPECT_EQ(undo_steps(), steps);
		EXPECT_EQ(mw.busy, 0);
	}
}

TEST_F(MenuEffectProject, EditsAreRefusedWhileTheEffectReadsTheProject)
{
	dialogs.effect = "Gain";
	mw.set_selection(0, LENGTH);
	MenuEffectThread thread(&mw, TRACK_AUDIO);
	std::vector<int> refused;
	thread.progress = [&](long, PluginArray &) {
		refused.push_back(mw.clear(0, 100));
		refused.push_back(mw.tracks->delete_track());
		return false;
	};
	ASSERT_EQ(thread.run(&dialogs), 0) << thread.message;
	ASSERT_FALSE(refused.empty());
	EXPECT_EQ(refused, std::vector<int>(refused.size(), 1));
	// The paste came after the render, with the edits allowed again.
	EXPECT_EQ(mw.busy, 0);
	EXPECT_EQ(undo.undo_caption(), "Undo Gain");
	EXPECT_NE(mw.tracks->first, nullptr);
}

TEST_F(MenuEffectProject, OutputAtAnotherRateIsNotPastedAndStaysOnDisk)
{
	setenv("OSTREL_OUTPUT_RATE", "22050", 1);
	dialogs.effect = "Reverse Gain";
	mw.set_selection(0, 8000);
	const std::string before = project.text();
	MenuEffectThread thread(&mw, TRACK_AUDIO);
	EXPECT_NE(thread.run(&dialogs), 0);
	ASSERT_EQ(dialogs.errors.size(), 1u);
	EXPECT_NE(dialogs.errors[0].find("differs"), std::string::npos) << dialogs.errors[0];
	EXPECT_EQ(mw.sample_rate, RATE);
	EXPECT_EQ(project.text(), before);
	EXPECT_EQ(access(dialogs.path.c_str(), F_OK), 0);
}

TEST_F(MenuEffectProject, AFormatThatCannotHoldTheOutputAsksAgain)
{
	struct Case
	{
		int format, bits;
		bool put_right;
		const char *message;
	};
	// The format check's own messages, the two lines of ULAW as one.
	const Case cases[] = {
		{ FILE_JPEG_LIST, 16, false, "The format you selected doesn't support audio." },
		{ FILE_WAV, BITS_IMA4, false, "IMA4 compression is only available in Quicktime movies." },
		{ FILE_WAV, BITS_ULAW, false,
		  "ULAW compression is only available in Quicktime Movies and PCM files." },
		// Put right on the second ask, the run goes on.
		{ FILE_JPEG_LIST, 16, true, "The format you selected doesn't support audio." },
	};
	mw.set_selection(0, 4000);
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		ScriptedDialogs asked;
		asked.effect = "Gain";
		asked.path = dir + "/refused.wav";
		asked.format = c.format;
		asked.bits = c.bits;
		asked.put_right = c.put_right;
		unlink(asked.path.c_str());
		const std::string before = project.text();
		MenuEffectThread thread(&mw, TRACK_AUDIO);
		const int result = thread.run(&asked);
		ASSERT_EQ(asked.errors.size(), 1u);
		EXPECT_EQ(asked.errors[0], c.message);
		EXPECT_EQ(asked.shown_again, std::vector<int>{ c.format });
		if(!c.put_right)
		{
			EXPECT_NE(result, 0);
			EXPECT_EQ(project.text(), before);
			EXPECT_NE(access(asked.path.c_str(), F_OK), 0);
		}
		else
		{
			EXPECT_EQ(result, 0) << thread.message;
			EXPECT_EQ(sox_floats(asked.path).size(), 4000u);
			ASSERT_EQ(undo.undo(), 0);
		}
	}
}

TEST_F(MenuEffectProject, RunsThatCannotStartSayWhy)
{
	struct Case
	{
		int data_type;
		const char *title;
		const char *path;
		const char *message;
	};
	const Case cases[] = {
		{ TRACK_VIDEO, "", "out.mov", "No recorable tracks specified." },
		{ TRACK_AUDIO, "Gain", "", "No output file specified." },
		{ TRACK_AUDIO, "Nothing Like It", "out.wav", "No effect called Nothing Like It" },
		{ TRACK_AUDIO, "", "out.wav", "No effect was chosen." },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.message);
		dialogs.errors.clear();
		dialogs.effect = c.title;
		dialogs.path = c.path[0] ? dir + "/" + c.path : "";
		const std::string before = project.text();
		MenuEffectThread thread(&mw, c.data_type);
		thread.set_title(c.title);
		EXPECT_NE(thread.run(&dialogs), 0);
		ASSERT_EQ(dialogs.errors.size(), 1u);
		EXPECT_EQ(dialogs.errors[0].rfind(c.message, 0), 0u) << dialogs.errors[0];
		EXPECT_EQ(project.text(), before);
	}
}

namespace {

constexpr int W = 32, H = 24, FRAMES = 10;

// An ffmpeg movie on one video track of a 25 fps project.
struct VideoEffectProject : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("vfx");
		mw.sample_rate = RATE;
		mw.frame_rate = 25;
		mw.track_w = mw.output_w = W;
		mw.track_h = mw.output_h = H;
		mw.undo = &undo;
		const std::string path = dir + "/v.mov";
		ASSERT_TRUE(video_test::run(
			"ffmpeg -v error -y -f lavfi -i 'testsrc=size=" + std::to_string(W) + "x" +
			std::to_string(H) + ":rate=25,format=rgb24' -frames:v " + std::to_string(FRAMES) +
			" -c:v rawvideo -pix_fmt rgb24 '" + path + "'"));
		input = video_test::ffmpeg_decode(path, "rgb24");
		ASSERT_EQ(input.size(), (size_t)W * H * 3 * FRAMES);
		Asset *asset = mw.assets->update(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		mw.tracks->add_video_track(0);
		VEdit *edit = (VEdit *)mw.tracks->last->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		edit->length = FRAMES;
		edit->startsource = 0;
		for(const char *name : { "vgain1", "reverseframes" })
		{
			auto *server = new PluginServer(
				(std::string(OSTREL_BINARY_DIR) + "/test-plugins/" + name + ".plugin").c_str());
			ASSERT_EQ(server->query_plugin(), 0) << name;
			plugins.append(server);
		}
		mw.plugindb = &plugins;
		dialogs.path = dir + "/out.mov";
		dialogs.effect = "Video Gain One";
		dialogs.format = FILE_MOV;
	}
	void TearDown() override
	{
		mw.undo = nullptr;
		mw.plugindb = nullptr;
		for(int i = 0; i < plugins.total; i++) delete plugins.values[i];
		remove_tree(dir);
	}

	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	MainUndo undo{ &mw };
	ArrayList<PluginServer *> plugins;
	ScriptedDialogs dialogs;
	std::string dir;
	video_test::Bytes input;
};

} // namespace

TEST_F(VideoEffectProject, ARealtimeVideoEffectRendersFramesThatFfmpegDecodes)
{
	// Frames 2 to 8: samples 640 to 2560 at 8000 a second and 25 frames.
	mw.set_selection(640, 2560);
	const std::string before = project.text();
	MenuEffectThread thread(&mw, TRACK_VIDEO);
	ASSERT_EQ(thread.run(&dialogs), 0) << thread.message;
	EXPECT_EQ(video_test::ffmpeg_stream_summary(dialogs.path), "raw  32x24 25/1 6");
	video_test::Bytes expected;
	for(size_t i = (size_t)W * H * 3 * 2; i < (size_t)W * H * 3 * 8; i++)
		expected.push_back((unsigned char)(input[i] * 0.5f));
	EXPECT_GE(video_test::psnr(video_test::ffmpeg_decode(dialogs.path, "rgb24"), expected), 45);
	EXPECT_EQ(undo.undo_caption(), "Undo Video Gain One");
	ASSERT_EQ(undo.undo(), 0);
	const size_t assets_end = before.find("</ASSETS>");
	const std::string after = project.text();
	EXPECT_EQ(after.substr(after.find("</ASSETS>")), before.substr(assets_end));
}

TEST_F(VideoEffectProject, ANonRealtimeVideoEffectReadsAndWritesFramesItself)
{
	// Frames 2 to 8 come back in the opposite order, each as it was.
	mw.set_selection(640, 2560);
	dialogs.effect = "Reverse Frames";
	MenuEffectThread thread(&mw, TRACK_VIDEO);
	ASSERT_EQ(thread.run(&dialogs), 0) << thread.message;
	EXPECT_EQ(thread.realtime, 0);
	EXPECT_EQ(video_test::ffmpeg_stream_summary(dialogs.path), "raw  32x24 25/1 6");
	const size_t frame = (size_t)W * H * 3;
	video_test::Bytes reversed, forward;
	for(int k = 0; k < 6; k++)
	{
		reversed.insert(reversed.end(), input.begin() + (7 - k) * frame,
						input.begin() + (8 - k) * frame);
		forward.insert(forward.end(), input.begin() + (2 + k) * frame,
					   input.begin() + (3 + k) * frame);
	}
	const video_test::Bytes written = video_test::ffmpeg_decode(dialogs.path, "rgb24");
	EXPECT_GE(video_test::psnr(written, reversed), 45);
	// The frames differ enough for the order to show.
	EXPECT_LT(video_test::psnr(written, forward), 30);
	EXPECT_EQ(undo.undo_caption(), "Undo Reverse Frames");
}

TEST_F(VideoEffectProject, AFrameRateOfZeroIsRefused)
{
	mw.frame_rate = 0;
	const std::string before = project.text();
	MenuEffectThread thread(&mw, TRACK_VIDEO);
	EXPECT_NE(thread.run(&dialogs), 0);
	ASSERT_EQ(dialogs.errors.size(), 1u);
	EXPECT_EQ(dialogs.errors[0], "The project's frame rate must be above 0.");
	EXPECT_EQ(project.text(), before);
}

namespace {

// The array's side that serves an effect's reads, as the plug-in host calls it.
struct FrameSource : VPluginArray
{
	using VPluginArray::render_frame;
	using VPluginArray::VPluginArray;
};

} // namespace

// Frames read for an effect through a file-format plug-in, several into one
// shared buffer as the host serves a read of several: each lands at its own
// place.
TEST_F(VideoEffectProject, FramesReadThroughAFormatPluginGoEachToItsPlace)
{
	auto *rawio_server =
		new PluginServer((std::string(OSTREL_BINARY_DIR) + "/test-plugins/rawio.plugin").c_str());
	ASSERT_EQ(rawio_server->query_plugin(), 0);
	plugins.append(rawio_server);
	rawio::Media media;
	media.width = W;
	media.height = H;
	media.frames = FRAMES;
	media.frame_rate = 25;
	for(int f = 0; f < FRAMES; f++)
		for(int i = 0; i < W * H * 4; i++) media.video.push_back((uint8_t)(i * 7 + f * 50));
	const std::string path = dir + "/v.raw";
	ASSERT_TRUE(testing_support::write_file(path, rawio::encode(media)));
	Asset *asset = mw.assets->update(path.c_str());
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(&plugins, asset, 1, 0), TRY_OPEN_OK);
	}
	Track *track = mw.tracks->last;
	track->edits->first->asset = asset;

	const int64_t frame_bytes = (int64_t)W * H * 4;
	PluginBuffer buffer(3 * W * H, 4);
	FrameSource source(&mw);
	for(int j = 0; j < 3; j++)
	{
		VFrame frame(buffer.get_data() + j * frame_bytes, W, H, VFRAME_VPIXEL, -1);
		ASSERT_EQ(source.render_frame(0, track, &frame, &buffer, j * frame_bytes, 4 + j), 0);
	}
	for(int j = 0; j < 3; j++)
	{
		const std::vector<uint8_t> got(buffer.get_data() + j * frame_bytes,
									   buffer.get_data() + (j + 1) * frame_bytes);
		const std::vector<uint8_t> want(media.video.begin() + (4 + j) * frame_bytes,
										media.video.begin() + (5 + j) * frame_bytes);
		EXPECT_TRUE(got == want) << "frame " << j;
	}
}
