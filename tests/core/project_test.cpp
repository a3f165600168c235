// Project files and imported media through MainWindow::load and save.

#include "core/aedits.h"
#include "core/asset.h"
#include "core/atrack.h"
#include "core/edits.h"
#include "devices/channel.h"
#include "gxkit/defaults.h"
#include "headless_project.h"
#include "media/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace testing_support;

namespace {

// An application object without a main window, as the loader sees it.
struct Project : HeadlessProject
{
	// Walks the tracks in list order and each track's edits in order, so for a freshly loaded
	// three-channel file entry i belongs to channel i. Edits with no asset or with a silence asset
	// are left out. The data_type test comes first because the cast to AEdit is meant for the
	// edits of audio tracks.
	std::vector<AEdit *> audio_edits()
	{
		std::vector<AEdit *> result;
		for(Track *track = mwindow.tracks->first; track; track = track->next)
			if(track->data_type == TRACK_AUDIO)
				for(Edit *edit = track->edits->first; edit; edit = edit->next)
					if(edit->asset && !edit->asset->silence) result.push_back((AEdit *)edit);
		return result;
	}
};

// Gives each test a directory and a three-channel WAV in it, made by sox: half a second at 32000
// Hz is 16000 samples a channel, the length the tests expect. A fatal failure in SetUp keeps the
// test body from running, so no test goes on without the file.
struct ProjectFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("project");
		wav = dir + "/three.wav";
		ASSERT_EQ(run_command("sox -n -r 32000 -c 3 -b 16 '" + wav +
							  "' synth 0.5 sine 100 sine 200 sine 300"),
				  0);
	}

	std::string dir, wav;
};

int track_count(MainWindow &mwindow) { return mwindow.tracks->total(); }

// A load's result and what it printed on the terminal, both streams.
struct Printed
{
	int result;
	std::string text;
};

// Loads with both streams captured and puts stdout's text ahead of stderr's, so the order of lines
// between the two isn't kept. Nothing may return between the captures and their release, or the
// next capture would fail.
Printed load_printing(MainWindow &mwindow, const std::string &path, int append = 0)
{
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	int result = mwindow.load(path.c_str(), append);
	std::string text = testing::internal::GetCapturedStdout();
	text += testing::internal::GetCapturedStderr();
	return { result, text };
}

// How many lines of the text start with the prefix.
int count_lines_starting(const std::string &text, const std::string &prefix)
{
	int count = 0;
	// A match counts at the start of the text or right after a newline. The prefix may itself end
	// in a newline, which makes it match a whole line. With the prefix "ab", two lines that both
	// read "ab" are found at 0 and 3 and count twice.
	for(size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
		if(!at || text[at - 1] == '\n') count++;
	return count;
}

// The lines of the text that it holds more than once.
std::vector<std::string> repeated_lines(const std::string &text)
{
	// A line goes into repeated from its second occurrence on, so one that appears three times is
	// listed twice.
	std::vector<std::string> seen, repeated;
	size_t start = 0;
	while(start < text.size())
	{
		size_t end = text.find('\n', start);
		if(end == std::string::npos) end = text.size();
		std::string line = text.substr(start, end - start);
		if(std::find(seen.begin(), seen.end(), line) != seen.end())
			repeated.push_back(line);
		else
			seen.push_back(line);
		start = end + 1;
	}
	return repeated;
}

int media_assets(MainWindow &mwindow)
{
	int count = 0;
	for(Asset *asset = mwindow.assets->first; asset; asset = asset->next)
		if(!asset->silence) count++;
	return count;
}

} // namespace

TEST_F(ProjectFixture, AWavInAFreshProjectMakesOneTrackPerChannelAtItsRate)
{
	Project project;
	// These two tracks must be gone after the load: a count of 3 shows they were replaced, where
	// appending would give 5.
	project.mwindow.tracks->add_audio_track(0);
	project.mwindow.tracks->add_audio_track(0);
	ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
	EXPECT_EQ(project.mwindow.sample_rate, 32000);
	EXPECT_EQ(project.mwindow.output_channels, 3);
	// The WAV lends the project its rate and channels but not its name, and a load that replaces
	// the project doesn't count as a change.
	EXPECT_STREQ(project.mwindow.filename, "");
	EXPECT_EQ(project.mwindow.changes_made, 0);
	ASSERT_EQ(track_count(project.mwindow), 3);
	std::vector<AEdit *> edits = project.audio_edits();
	ASSERT_EQ(edits.size(), 3u);
	for(int i = 0; i < 3; i++)
	{
		EXPECT_EQ(edits[i]->channel, i);
		EXPECT_EQ(edits[i]->startproject, 0);
		EXPECT_EQ(edits[i]->length, 16000);
		EXPECT_STREQ(edits[i]->asset->path, wav.c_str());
	}
	EXPECT_EQ(media_assets(project.mwindow), 1);
}

// A still in a fresh project is one second long in the project's own frame
// rate, which the still's nominal rate does not replace, and the output
// keeps its size.
TEST_F(ProjectFixture, AStillInAFreshProjectLastsOneSecondAtTheProjectsRate)
{
	const std::string still = dir + "/still.png";
	ASSERT_EQ(
		run_command("ffmpeg -v error -y -f lavfi -i color=red:s=32x24 -frames:v 1 '" + still + "'"),
		0);
	Project project;
	// Set before the load so that the still's length comes out as 25 frames, one second at this
	// rate.
	project.mwindow.frame_rate = 25;
	const int width = project.mwindow.output_w, height = project.mwindow.output_h;
	ASSERT_EQ(project.mwindow.load(still.c_str(), 0), 0);
	EXPECT_FLOAT_EQ(project.mwindow.frame_rate, 25);
	EXPECT_EQ(project.mwindow.output_w, width);
	EXPECT_EQ(project.mwindow.output_h, height);
	ASSERT_EQ(track_count(project.mwindow), 1);
	const Edit *edit = project.mwindow.tracks->first->edits->first;
	ASSERT_NE(edit, nullptr);
	EXPECT_EQ(edit->length, 25);
}

TEST_F(ProjectFixture, AppendedTheWavKeepsTheProjectsRates)
{
	Project project;
	project.mwindow.tracks->add_audio_track(0);
	project.mwindow.sample_rate = 48000;
	ASSERT_EQ(project.mwindow.load(wav.c_str(), 1), 0);
	EXPECT_EQ(project.mwindow.sample_rate, 48000);
	// The WAV has three channels at 32000 Hz, yet the append leaves the 2 outputs and 48000 Hz
	// alone. The empty track stays and three are added, hence 4, and 7 after the second append.
	EXPECT_EQ(project.mwindow.output_channels, 2);
	EXPECT_EQ(project.mwindow.changes_made, 1);
	EXPECT_EQ(track_count(project.mwindow), 4);
	EXPECT_EQ(project.audio_edits().size(), 3u);

	// A second append shares the asset.
	ASSERT_EQ(project.mwindow.load(wav.c_str(), 1), 0);
	EXPECT_EQ(track_count(project.mwindow), 7);
	EXPECT_EQ(media_assets(project.mwindow), 1);
}

TEST_F(ProjectFixture, ASavedProjectLoadsByteIdentically)
{
	std::string path = dir + "/take.htal";
	std::string saved;
	{
		Project project;
		ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
		// Three tracks from the load and three from this append make the 6 counted after loading.
		project.mwindow.load(wav.c_str(), 1);
		project.mwindow.frame_rate = 25;
		project.mwindow.aspect_w = 16;
		project.mwindow.aspect_h = 9;
		project.mwindow.channel_positions[2] = 45;
		// Save As names the project before it writes it.
		project.mwindow.set_filename(path.c_str());
		ASSERT_EQ(project.save(path), 0);
		saved = read_file(path);
	}
	ASSERT_FALSE(saved.empty());
	// The file ends with a NUL byte, which read_file keeps in the string, so the later comparisons
	// cover it too.
	EXPECT_EQ(saved.back(), '\0');

	Project loaded;
	ASSERT_EQ(loaded.mwindow.load(path.c_str(), 0), 0);
	EXPECT_STREQ(loaded.mwindow.filename, path.c_str());
	EXPECT_EQ(loaded.mwindow.changes_made, 0);
	EXPECT_EQ(loaded.mwindow.output_channels, 3);
	EXPECT_EQ(loaded.mwindow.sample_rate, 32000);
	EXPECT_EQ(loaded.mwindow.frame_rate, 25);
	EXPECT_EQ(track_count(loaded.mwindow), 6);
	std::string again = dir + "/again.htal";
	ASSERT_EQ(loaded.save(again), 0);
	EXPECT_EQ(read_file(again), saved);

	// Loading it once more over itself gives the same project.
	ASSERT_EQ(loaded.mwindow.load(path.c_str(), 0), 0);
	ASSERT_EQ(loaded.save(again), 0);
	EXPECT_EQ(read_file(again), saved);
}

TEST_F(ProjectFixture, ADamagedOrMissingProjectFileLeavesTheProjectUntouched)
{
	std::string path = dir + "/good.htal";
	Project project;
	ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
	ASSERT_EQ(project.save(path), 0);
	project.mwindow.set_filename(path.c_str());
	// The project's text is noted while it is sound. After each failed load the text and the name
	// must be the same as before, which is what lets the cases share one project.
	const std::string before = project.text();
	const std::string good = read_file(path);

	// Three ways a file can end too soon: in the middle, right after the opening tag, and just
	// before the closing one, where all but the end mark is present.
	const std::pair<const char *, std::string> damaged[] = {
		{ "cut in half", good.substr(0, good.size() / 2) },
		{ "only the opening tag", "<HTAL>\n" },
		{ "no closing tag", good.substr(0, good.find("</HTAL>")) },
	};
	for(const auto &[name, bytes] : damaged)
	{
		SCOPED_TRACE(name);
		std::string bad = dir + "/bad.htal";
		ASSERT_TRUE(write_file(bad, bytes));
		EXPECT_EQ(project.mwindow.load(bad.c_str(), 0), 1);
		EXPECT_EQ(project.text(), before);
		EXPECT_STREQ(project.mwindow.filename, path.c_str());
	}
	EXPECT_EQ(project.mwindow.load((dir + "/missing.htal").c_str(), 0), 1);
	// A directory in place of a file is refused with the same result as a missing one.
	EXPECT_EQ(project.mwindow.load(dir.c_str(), 0), 1);
	EXPECT_EQ(project.text(), before);
}

TEST_F(ProjectFixture, AMovieWithoutATrackTheSystemReadsIsRefusedLikeAMissingFile)
{
	const std::string movie = dir + "/unreadable.mov";
	ASSERT_EQ(run_command(
				  "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 "
				  "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.4 -c:v mpeg4 -c:a aac '" +
				  movie + "'"),
			  0);
	Project project;
	ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
	const std::string named = dir + "/open.htal";
	project.mwindow.set_filename(named.c_str());
	// A refused load changes nothing, so this one snapshot serves both passes of the loop.
	const std::string before = project.text();

	for(int append : { 0, 1 })
	{
		SCOPED_TRACE(append ? "appended" : "replacing the project");
		Printed load = load_printing(project.mwindow, movie, append);
		EXPECT_EQ(load.result, 1);
		EXPECT_EQ(project.text(), before);
		EXPECT_STREQ(project.mwindow.filename, named.c_str());
		EXPECT_EQ(track_count(project.mwindow), 3);
		EXPECT_EQ(media_assets(project.mwindow), 1);
		// One message, with the codecs that cannot be read.
		EXPECT_EQ(count_lines_starting(load.text, "MainWindow::load: Unable to open " + movie +
													  ": no track can be read: not supported "
													  "video \"mp4v\", audio \"mp4a\"\n"),
				  1)
			<< load.text;
	}
}

// Each damaged text either is refused whole, the open project untouched, or
// loads without the damaged part; the assets that load are the right files in
// the right format, and every message names the project file.
TEST_F(ProjectFixture, DamagedBlocksInsideAProjectAreRefusedOrSkippedWhole)
{
	const std::string other = dir + "/other.wav";
	ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + other + "' synth 0.25 sine 300"), 0);
	std::string good;
	{
		// The base project holds the three-channel WAV and the mono one, so it has 4 tracks and
		// two media assets. The cases that still load are checked against these.
		Project project;
		ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
		ASSERT_EQ(project.mwindow.load(other.c_str(), 1), 0);
		good = project.text();
	}
	const std::string wav_tag = "<ASSET SRC=" + wav + ">";
	// Changes the first occurrence in a copy of the good text. A pattern that isn't found fails
	// the test, since the case would otherwise load the undamaged project.
	auto replaced = [&](const std::string &from, const std::string &to) {
		std::string text = good;
		size_t at = text.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		if(at != std::string::npos) text.replace(at, from.size(), to);
		return text;
	};
	enum Outcome
	{
		REFUSED,
		LOADED
	};
	struct Case
	{
		const char *name;
		std::string text;
		Outcome outcome;
	};
	// The cuts rest on lengths: dropping the last character of wav_tag removes its closing
	// bracket, 9 is the length of the /ASSET tag with its newline, and 12 characters into the
	// opening tag is one past the equals sign, so a single character of the path is left. rfind
	// picks the last block, where replaced would take the first.
	const Case cases[] = {
		{ "ASSET tag cut before its next line",
		  replaced(wav_tag, wav_tag.substr(0, wav_tag.size() - 1)), REFUSED },
		{ "ASSET tag running into the next tag",
		  replaced(wav_tag + "\n", wav_tag.substr(0, wav_tag.size() - 1)), REFUSED },
		{ "quoted ASSET path running into the next tag",
		  replaced(wav_tag + "\n", "<ASSET SRC=\"" + wav + "\""), REFUSED },
		{ "ASSET tag running into garbage", replaced(wav_tag, "<ASSET SRC=" + wav + " #~!junk <<"),
		  REFUSED },
		{ "ASSET block without /ASSET", replaced("</ASSET>\n", ""), REFUSED },
		{ "last ASSET block without /ASSET",
		  good.substr(0, good.rfind("</ASSET>")) + good.substr(good.rfind("</ASSET>") + 9),
		  REFUSED },
		{ "EDITS block without /EDITS", replaced("</EDITS>\n", ""), REFUSED },
		{ "stray /EDITS", replaced("<EDITS>\n", ""), REFUSED },
		{ "TRACK block without /TRACK", replaced("</TRACK>\n", ""), REFUSED },
		{ "tag garbage inside a TRACK",
		  replaced("<TRACK TYPE=AUDIO>\n", "<TRACK TYPE=AUDIO>\n<<>> <%$#\n"), REFUSED },
		{ "text garbage inside a TRACK",
		  replaced("<TRACK TYPE=AUDIO>\n", "<TRACK TYPE=AUDIO>\n#~!junk 12 = \"\n"), LOADED },
		{ "unknown tags inside a TRACK",
		  replaced("<TRACK TYPE=AUDIO>\n", "<TRACK TYPE=AUDIO>\n<BOGUS X=1><NOTHING>\n"), LOADED },
		{ "truncated inside an ASSET tag", good.substr(0, good.find(wav_tag) + 12), REFUSED },
		{ "truncated inside a TRACK", good.substr(0, good.find("<EDITS>")), REFUSED },
	};

	const std::string project_path = dir + "/open.htal";
	const std::string bad = dir + "/damaged.htal";
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Project project;
		// The open project has a single mono track, so 4 tracks afterwards mean the damaged file
		// took its place, and an unchanged text means it was refused.
		ASSERT_EQ(project.mwindow.load(other.c_str(), 0), 0);
		project.mwindow.set_filename(project_path.c_str());
		const std::string before = project.text();
		ASSERT_TRUE(write_file(bad, c.text));

		Printed load = load_printing(project.mwindow, bad);
		// Goes through the output line by line. With no output the loop doesn't run, and after a
		// final newline it stops without making an empty last line.
		for(size_t start = 0, end; start < load.text.size(); start = end + 1)
		{
			end = load.text.find('\n', start);
			if(end == std::string::npos) end = load.text.size();
			EXPECT_NE(load.text.substr(start, end - start).find(bad), std::string::npos)
				<< "a message that does not name the project: " << load.text;
		}
		EXPECT_EQ(repeated_lines(load.text), std::vector<std::string>()) << load.text;
		if(c.outcome == REFUSED)
		{
			EXPECT_EQ(load.result, 1);
			EXPECT_EQ(project.text(), before);
			EXPECT_STREQ(project.mwindow.filename, project_path.c_str());
			EXPECT_EQ(count_lines_starting(load.text, "MainWindow::load: Unable to open " + bad +
														  ": the project is damaged: "),
					  1)
				<< load.text;
			continue;
		}
		EXPECT_EQ(load.result, 0);
		// Garbage that is skipped inside a track is skipped without a message.
		EXPECT_EQ(load.text, "");
		EXPECT_EQ(track_count(project.mwindow), 4);
		for(Asset *asset = project.mwindow.assets->first; asset; asset = asset->next)
		{
			if(asset->silence) continue;
			SCOPED_TRACE(asset->path);
			EXPECT_TRUE(asset->path == wav || asset->path == other);
			EXPECT_EQ(asset->format, FILE_WAV);
			EXPECT_EQ(asset->channels, asset->path == wav ? 3 : 1);
		}
	}
}

TEST_F(ProjectFixture, RawFilesTakeTheirParametersFromTheRcKeysOrALikeAsset)
{
	std::string raw = dir + "/noise.raw";
	ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 -e signed -L -t raw '" + raw +
						  "' synth 0.25 sine 300"),
			  0);
	Project project;
	Defaults defaults((test_home() + "/.ostrel/ostrelrc").c_str());
	// A raw file has no header to say what it holds, so channels and rate come from these keys:
	// 0.25 seconds at 8000 Hz gives the 2000 samples checked below.
	defaults.update("CHANNELS", 1);
	defaults.update("RATE", 8000);
	project.mwindow.defaults = &defaults;
	ASSERT_EQ(project.mwindow.load(raw.c_str(), 0), 0);
	EXPECT_EQ(project.mwindow.sample_rate, 8000);
	ASSERT_EQ(track_count(project.mwindow), 1);
	ASSERT_EQ(project.audio_edits().size(), 1u);
	EXPECT_EQ(project.audio_edits()[0]->length, 2000);
	EXPECT_EQ(project.audio_edits()[0]->asset->format, FILE_PCM);
	// The prompt's values stay in the rc keys.
	EXPECT_EQ(defaults.get("BITS", 0), 16);
	EXPECT_EQ(defaults.get("HEADER", -1), 0);

	// Appended, the listed asset lends its parameters whatever the rc says.
	defaults.update("CHANNELS", 2);
	ASSERT_EQ(project.mwindow.load(raw.c_str(), 1), 0);
	// One more track, not two: the channel count came from the asset already listed, not from the
	// key now set to 2.
	EXPECT_EQ(track_count(project.mwindow), 2);
	// The Defaults object is declared after the project and so is destroyed first; clearing the
	// pointer keeps the project from holding a dead object while it is torn down.
	project.mwindow.defaults = nullptr;
}

TEST(ChannelFile, SavedAndLoadedAndAnEmptyListKeepsTheOldFile)
{
	std::string path = test_home() + "/.ostrel/channels";
	run_command("mkdir -p '" + test_home() + "/.ostrel'");
	{
		MainWindow mwindow;
		for(const char *title : { "News", "Film" })
		{
			Channel *channel = new Channel;
			snprintf(channel->title, sizeof(channel->title), "%s", title);
			mwindow.channeldb.append(channel);
		}
		ASSERT_EQ(mwindow.save_channels(), 0);
	}
	std::string written = read_file(path);
	ASSERT_FALSE(written.empty());
	EXPECT_EQ(written.back(), '\0');
	{
		MainWindow mwindow;
		ASSERT_EQ(mwindow.load_channels(), 0);
		ASSERT_EQ(mwindow.channeldb.total, 2);
		EXPECT_STREQ(mwindow.channeldb.values[1]->title, "Film");
		// This window isn't saved, so the new entry must not turn up in the file when it is
		// compared with the first text below.
		mwindow.channeldb.values[0]->entry = 7;
	}
	{
		MainWindow mwindow;
		// Saving an empty list reports success but leaves the file alone, so a window that never
		// loaded its channels doesn't wipe the stored ones.
		EXPECT_EQ(mwindow.save_channels(), 0);
	}
	EXPECT_EQ(read_file(path), written);
	unlink(path.c_str());
	MainWindow mwindow;
	// With the file gone, loading still returns 0 and the list stays empty.
	EXPECT_EQ(mwindow.load_channels(), 0);
	EXPECT_EQ(mwindow.channeldb.total, 0);
}

TEST_F(ProjectFixture, LoadingStopsARunningIndexBuildFirst)
{
	std::string longwav = dir + "/long.wav";
	// Thirty seconds at 48000 Hz is 1440000 samples a channel against the 16000 of the short WAV,
	// which gives the index build far more to work through.
	ASSERT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + longwav + "' synth 30 sine 100"), 0);
	Project project;
	project.preferences().index_size = 10000;
	for(int i = 0; i < 3; i++)
	{
		// The load starts a build of the long file's index in the background;
		// the next load replaces the assets under it only after stopping it.
		ASSERT_EQ(project.mwindow.load(longwav.c_str(), 0), 0);
		// The waits of 0, 20 and 40 milliseconds let the second load meet the build at different
		// stages.
		std::this_thread::sleep_for(std::chrono::milliseconds(20 * i));
		ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
		EXPECT_EQ(track_count(project.mwindow), 3);
	}
	project.mwindow.delete_project(0);
	EXPECT_EQ(project.mwindow.assets->total(), 0);
}
// Damaged values in a project that is otherwise sound: each is refused (the
// project's value stays, an edit without a length goes) with one message
// naming the tag and the value, and the rest of the project loads.
TEST_F(ProjectFixture, DamagedValuesAreRefusedOrHeldWithOneMessage)
{
	std::string good;
	{
		Project project;
		ASSERT_EQ(project.mwindow.load(wav.c_str(), 0), 0);
		good = project.text();
	}
	auto replaced = [&](const std::string &from, const std::string &to) {
		std::string text = good;
		size_t at = text.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		if(at != std::string::npos) text.replace(at, from.size(), to);
		return text;
	};
	struct Case
	{
		const char *name;
		std::string text;
		// What the message holds (the tag and the value); empty: none.
		std::string message;
		std::function<void(MainWindow &)> check;
	};
	// The first track's edit, or null when its length was refused.
	auto first_edit = [](MainWindow &m) -> AEdit * {
		Edit *edit = m.tracks->first->edits->first;
		return edit && edit->asset && !edit->asset->silence ? (AEdit *)edit : nullptr;
	};
	// The channel 0 edit exactly as the project writes it, attribute order included; if that form
	// changes, replaced reports a failure. It is the first track's edit, the one first_edit looks
	// at.
	const std::string edit = "<EDIT STARTSOURCE=0 FEATHERLEFT=0 FEATHERRIGHT=0 SAMPLES=16000 "
							 "CHANNEL=0>";
	// Damages one attribute inside that tag and then swaps the whole tag, which ties the change to
	// the channel 0 edit rather than to the first place the attribute turns up.
	auto edit_with = [&](const std::string &from, const std::string &to) {
		std::string e = edit;
		e.replace(e.find(from), from.size(), to);
		return replaced(edit, e);
	};
	const std::string audio = "<AUDIO SAMPLERATE=32000 OUTCHANNELS=3";
	// Serves two cases: whole, as the value of a property, and cut to 20 << 20, which is 20971520
	// characters, as the name of a tag.
	const std::string big(200 * 1024 * 1024, 'x');
	std::string nested = good;
	{
		// A hundred thousand opening tags with no closing ones go in front of the labels; a reader
		// that recursed for each level could run out of stack.
		std::string deep;
		for(int i = 0; i < 100000; i++) deep += "<DEEP>";
		nested.insert(nested.find("<LABELS>"), deep);
	}
	// The checks show what stands in for a refused value: an edit without a length is dropped, a
	// bad start or channel becomes 0, and a bad sample rate or output count leaves the value of a
	// fresh project, which is why those two checks build a second Project to compare with.
	const Case cases[] = {
		{ "SAMPLES 1e23", edit_with("SAMPLES=16000", "SAMPLES=1e23"), "SAMPLES=1e23",
		  [&](MainWindow &m) { EXPECT_EQ(first_edit(m), nullptr); } },
		{ "negative SAMPLES", edit_with("SAMPLES=16000", "SAMPLES=-5"), "SAMPLES=-5",
		  [&](MainWindow &m) { EXPECT_EQ(first_edit(m), nullptr); } },
		{ "negative STARTSOURCE", edit_with("STARTSOURCE=0", "STARTSOURCE=-100"),
		  "STARTSOURCE=-100",
		  [&](MainWindow &m) {
			  // A failed ASSERT returns from this lambda alone, which is enough to keep the next
			  // line from following a null pointer.
			  ASSERT_NE(first_edit(m), nullptr);
			  EXPECT_EQ(first_edit(m)->startsource, 0);
		  } },
		{ "CHANNEL 9999", edit_with("CHANNEL=0", "CHANNEL=9999"), "CHANNEL=9999",
		  [&](MainWindow &m) {
			  ASSERT_NE(first_edit(m), nullptr);
			  EXPECT_EQ(first_edit(m)->channel, 0);
		  } },
		{ "CHANNEL -7", edit_with("CHANNEL=0", "CHANNEL=-7"), "CHANNEL=-7",
		  [&](MainWindow &m) {
			  ASSERT_NE(first_edit(m), nullptr);
			  EXPECT_EQ(first_edit(m)->channel, 0);
		  } },
		{ "negative HEADER", replaced("HEADER=80", "HEADER=-80"), "HEADER=-80",
		  [&](MainWindow &m) { EXPECT_EQ(m.assets->get_asset(wav.c_str())->header, 0); } },
		{ "SAMPLERATE 2^31-1", replaced(audio, "<AUDIO SAMPLERATE=2147483647 OUTCHANNELS=3"),
		  "SAMPLERATE=2147483647",
		  [](MainWindow &m) { EXPECT_EQ(m.sample_rate, Project().mwindow.sample_rate); } },
		{ "OUTCHANNELS 2^31-1", replaced(audio, "<AUDIO SAMPLERATE=32000 OUTCHANNELS=2147483647"),
		  "OUTCHANNELS=2147483647",
		  [](MainWindow &m) { EXPECT_EQ(m.output_channels, Project().mwindow.output_channels); } },
		{ "FRAMERATE 0", replaced("FRAMERATE=10.000000", "FRAMERATE=0"), "FRAMERATE=0",
		  [](MainWindow &m) { EXPECT_GT(m.frame_rate, 0); } },
		{ "FRAMERATE nan", replaced("FRAMERATE=10.000000", "FRAMERATE=nan"), "FRAMERATE=nan",
		  [](MainWindow &m) { EXPECT_TRUE(std::isfinite(m.frame_rate)); } },
		{ "ASPECTW inf", replaced("ASPECTW=4.000000", "ASPECTW=inf"), "ASPECTW=inf",
		  [](MainWindow &m) { EXPECT_FLOAT_EQ(m.aspect_w, 4); } },
		{ "FADE VALUE nan", replaced("<FADE VALUE=0.000000>", "<FADE VALUE=nan>"), "VALUE=nan",
		  [](MainWindow &) {} },
		{ "PAN0 -inf", replaced("PAN0=1.000000", "PAN0=-inf"), "PAN0=-inf", [](MainWindow &) {} },
		{ "a 200 MB property", replaced("<LABELS>", "<JUNK VALUE=" + big + "><LABELS>"), "JUNK",
		  [](MainWindow &) {} },
		{ "a 20 MB tag name", replaced("<LABELS>", "<" + big.substr(0, 20 << 20) + "><LABELS>"),
		  "xxxx", [](MainWindow &) {} },
		{ "100000-deep nesting", nested, "", [](MainWindow &) {} },
	};
	const std::string bad = dir + "/damaged.htal";
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Project project;
		ASSERT_TRUE(write_file(bad, c.text));
		Printed load = load_printing(project.mwindow, bad);
		// The printed text is cut to 2000 characters because a loader that echoed a bad value in
		// full would put 200 MB into the test's output.
		ASSERT_EQ(load.result, 0) << load.text.substr(0, 2000);
		EXPECT_EQ(track_count(project.mwindow), 3);
		// An edit whose length was refused has none and goes; the others stay.
		ASSERT_GE(project.audio_edits().size(), 2u);
		if(!c.message.empty())
		{
			EXPECT_NE(load.text.find(c.message), std::string::npos) << load.text.substr(0, 2000);
			EXPECT_EQ(std::count(load.text.begin(), load.text.end(), '\n'), 1)
				<< load.text.substr(0, 2000);
			// The message may quote the value but not all of it: even for the 200 MB property it
			// has to stay below 4096 bytes.
			EXPECT_LT(load.text.size(), 4096u);
		}
		c.check(project.mwindow);
	}
}
