// Waveform index files: the zoom rule, builds in the background, reuse and
// rebuilds, interrupted builds, damaged files, drawing and the clean-up.

#include <gtest/gtest.h>

#include "canvas_window.h"
#include "core/asset.h"
#include "headless_project.h"
#include "media/file.h"
#include "gxkit/progressbox.h"
#include "gxkit/progressbar.h"
#include "gxkit/title.h"
#include "gxkit/windowlock.h"
#include "media/indexfile.h"
#include "wait_until.h"
#include "media_support.h"

#include <sys/stat.h>
#include <atomic>
#include <thread>

using namespace testing_support;
using namespace media_test;

namespace {

// Gives each test a headless project and a folder for its sources. The helpers make the sources
// with sox and work out from them, or read from the stored file, the pairs an index holds.
struct IndexFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("index");
		// So small a size makes even half a second of stereo need an index, which keeps the
		// sources short. The count is the number of index files the clean-up leaves.
		preferences.index_size = 10000;
		preferences.index_count = 3;
	}

	// Uses EXPECT because a failed ASSERT cannot return from a function with a result. A name used
	// twice overwrites the earlier file, which is how a test changes a source.
	std::string make_wav(const std::string &name, const std::string &synth, int channels = 2)
	{
		std::string path = dir + "/" + name;
		EXPECT_EQ(run_command("sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 '" + path +
							  "' synth " + synth),
				  0);
		return path;
	}

	std::string index_path(Asset &asset)
	{
		IndexFile index(&mwindow, &asset);
		char name[1024];
		index.get_index_filename(name, asset.path);
		return name;
	}

	// The pairs the index should hold for one channel, from sox's samples.
	std::vector<float> expected_pairs(const std::string &path, int channels, int channel, long zoom)
	{
		std::vector<float> samples = sox_floats(path);
		long length = samples.size() / channels;
		std::vector<float> pairs;
		// Only whole groups are compared: 1.01 seconds are 48480 samples, which at zoom 128 make
		// 378 groups and leave 96 samples out.
		for(long start = 0; start + zoom <= length; start += zoom)
		{
			// The first group starts from 0, so its pair always spans zero. Later groups start
			// from -2 and 2, outside the range of samples, so their first sample replaces both.
			float high = start ? -2 : 0, low = start ? 2 : 0;
			for(long i = start; i < start + zoom; i++)
			{
				high = std::max(high, samples[i * channels + channel]);
				low = std::min(low, samples[i * channels + channel]);
			}
			pairs.push_back(high);
			pairs.push_back(low);
		}
		return pairs;
	}

	std::vector<float> stored_pairs(Asset &asset, int channel, long count)
	{
		std::string bytes = read_file(index_path(asset));
		std::vector<float> pairs(count);
		// index_start counts bytes while the channel offsets count floats of four bytes. Both must
		// have been filled in by opening the index with this asset.
		long at = asset.index_start + 4L * asset.index_offsets[channel];
		// A file too short for the request gives an empty result instead of a read past its end.
		if(at + 4 * count > (long)bytes.size()) return {};
		memcpy(pairs.data(), bytes.data() + at, 4 * count);
		return pairs;
	}

	// Must stay ahead of the references below, which are bound to it in the order of declaration.
	HeadlessProject project;
	MainWindow &mwindow = project.mwindow;
	Preferences &preferences = project.preferences();
	const std::string &index_dir = project.index_dir;
	std::string dir;
};

// In nanoseconds, as a rebuild may fall into the same second as the build before it. 0 stands for
// a file that cannot be examined.
int64_t mtime_ns(const std::string &path)
{
	struct stat status;
	if(stat(path.c_str(), &status)) return 0;
	return (int64_t)status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
}

} // namespace

TEST(IndexScale, ZoomRule)
{
	struct Case
	{
		long length;
		int channels;
		long size;
		long zoom;
	};
	// As many samples as the size allows need no index, one more does. The other zooms fit eight
	// bytes per pair and channel: 48000 stereo samples take 375 * 8 * 2 = 6000 bytes at 128 but
	// 12000 at 64, over the 10000.
	const Case cases[] = {
		{ 1000000, 1, 1000000, 0 },  { 1000001, 1, 1000000, 16 }, { 2000000, 1, 1000000, 32 },
		{ 2000000, 2, 1000000, 64 }, { 48000, 2, 10000, 128 },
	};
	for(const Case &c : cases)
		EXPECT_EQ(IndexFile::required_scale(c.length, c.channels, c.size), c.zoom)
			<< c.length << " x " << c.channels;
}

TEST_F(IndexFixture, BuildHoldsTheMaximumAndMinimumOfEveryGroup)
{
	// Two generators give the two channels different tones, so an index with its channels swapped
	// would not match.
	std::string path = make_wav("tone.wav", "1.01 sine 50 sine 77 vol 0.7");
	Asset asset(path.c_str());
	IndexFile index(&mwindow);
	ASSERT_EQ(index.create_index(&mwindow, &asset, nullptr), 0);
	// Building writes the file but does not load it into this asset; that is why a second asset
	// opens it below.
	EXPECT_EQ(asset.index_status, INDEX_NOT_READ);
	EXPECT_EQ(asset.index_zoom, 128);

	Asset reader(path.c_str());
	IndexFile opened(&mwindow);
	ASSERT_EQ(opened.open_index(&mwindow, &reader), 0);
	EXPECT_EQ(reader.index_status, INDEX_OK);
	EXPECT_EQ(reader.index_zoom, 128);
	EXPECT_EQ(reader.channels, 2);
	EXPECT_EQ(reader.sample_rate, 48000);
	opened.close_index();
	for(int channel : { 0, 1 })
	{
		std::vector<float> expected = expected_pairs(path, 2, channel, 128);
		// The sources have 16 bits, so one step is about 0.00003 and the tolerance allows for some
		// three steps.
		EXPECT_LE(max_difference(stored_pairs(reader, channel, expected.size()), expected), 1e-4f)
			<< "channel " << channel;
	}
	// No index needed for a short source.
	std::string shortpath = make_wav("short.wav", "0.1 sine 300", 1);
	Asset short_asset(shortpath.c_str());
	EXPECT_EQ(index.create_index(&mwindow, &short_asset, nullptr), 1);
	EXPECT_EQ(short_asset.index_status, INDEX_NOT_NEEDED);
}

TEST_F(IndexFixture, BackgroundBuildOnceReusedAndRebuiltWhenTheSourceChanges)
{
	std::string path = make_wav("take.wav", "2 sine 100");
	Assets assets;
	assets.create_objects(&mwindow);
	Asset *asset = assets.append(new Asset(path.c_str()));
	{
		// The block closes the file again before the indexer works on the same asset.
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
	}

	ThreadIndexer indexer(&mwindow, &assets);
	assets.building = 1;
	// Runs one pass and waits for its end through the lock. A failed ASSERT leaves only this
	// lambda, and the test goes on behind the call.
	auto pass = [&] {
		assets.building = 1;
		ASSERT_EQ(indexer.start_build(), 0);
		// The lock is free again once the pass has ended.
		indexer.interrupt_lock.lock();
		indexer.interrupt_lock.unlock();
		EXPECT_EQ(assets.building, 0);
	};
	pass();
	std::string name = index_path(*asset);
	int64_t built = mtime_ns(name);
	ASSERT_NE(built, 0);

	// A second pass over a fresh description reads the index that is there.
	asset->index_status = INDEX_NOT_READ;
	pass();
	EXPECT_EQ(asset->index_status, INDEX_OK);
	EXPECT_EQ(mtime_ns(name), built);

	// A changed source makes the index outdated; the next pass rebuilds it.
	make_wav("take.wav", "3 sine 200");
	asset->index_status = INDEX_NOT_READ;
	IndexFile check(&mwindow, asset);
	// open_file tells three states apart in these tests: 0 for a usable index, 1 for none, and 2
	// for one that is outdated or damaged.
	EXPECT_EQ(check.open_file(), 2);
	pass();
	EXPECT_GT(mtime_ns(name), built);
	Asset fresh(path.c_str());
	IndexFile reopened(&mwindow);
	ASSERT_EQ(reopened.open_index(&mwindow, &fresh), 0);
	EXPECT_EQ(fresh.index_bytes, (int64_t)read_file(path).size());

	// A newer time alone makes it outdated too.
	ASSERT_EQ(run_command("touch -d '+5 seconds' '" + path + "'"), 0);
	// The source has kept its size here, so only its time, five seconds ahead, can give it away.
	EXPECT_EQ(check.open_file(), 2);
}

TEST_F(IndexFixture, SourcesOfTheSameNameInTwoFoldersKeepTheirOwnIndexes)
{
	std::string other = make_temp_dir("other");
	std::string a = make_wav("take1.wav", "1 sine 100 vol 0.2");
	std::string b = other + "/take1.wav";
	ASSERT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + b + "' synth 1 sine 100 vol 0.9"), 0);
	Asset first(a.c_str()), second(b.c_str());
	IndexFile index(&mwindow);
	ASSERT_EQ(index.create_index(&mwindow, &first, nullptr), 0);
	ASSERT_EQ(index.create_index(&mwindow, &second, nullptr), 0);
	EXPECT_NE(index_path(first), index_path(second));
	for(Asset *asset : { &first, &second })
	{
		Asset reader(asset->path);
		IndexFile opened(&mwindow);
		ASSERT_EQ(opened.open_index(&mwindow, &reader), 0);
		// Twenty floats are ten pairs, or 1280 samples at zoom 128. A 100 Hz wave repeats every
		// 480 samples, so its peak is certainly among them, and its height tells which source was
		// indexed.
		std::vector<float> pairs = stored_pairs(reader, 0, 20);
		ASSERT_EQ(pairs.size(), 20u);
		float peak = *std::max_element(pairs.begin(), pairs.end());
		EXPECT_NEAR(peak, asset == &first ? 0.2f : 0.9f, 0.01f);
	}
}

TEST_F(IndexFixture, AnInterruptedBuildLeavesNoIndex)
{
	std::string path = make_wav("long.wav", "60 sine 100");
	Asset asset(path.c_str());
	IndexFile index(&mwindow);
	// Lets the stopper end its wait if the build finishes before it was ever seen building. The
	// thread uses these locals by reference, so it has to be joined before they go.
	std::atomic<bool> done{ false };
	std::thread stopper([&] {
		// Stops the build as soon as the folding has started.
		testing_support::wait_until(
			[&] { return done || IndexFile::status_of(&asset) == INDEX_BUILDING; });
		index.interrupt_index();
	});
	// A stopped build returns 0 as well, so only trying to open the index shows that none was
	// left.
	EXPECT_EQ(index.create_index(&mwindow, &asset, nullptr), 0);
	done = true;
	stopper.join();

	Asset reader(path.c_str());
	IndexFile opened(&mwindow, &reader);
	EXPECT_EQ(opened.open_file(), 1);
	EXPECT_EQ(access((index_path(reader) + ".part").c_str(), F_OK), -1);
}

// A build reports to its progress box: the index file in the text, the
// source's length as the bar's; Cancel in the box stops the build before
// anything is written.
TEST_F(IndexFixture, TheProgressBoxFollowsTheBuildAndItsCancelStopsIt)
{
	std::string path = make_wav("shown.wav", "4 sine 100");
	for(int cancel : { 0, 1 })
	{
		SCOPED_TRACE(cancel);
		Asset asset(path.c_str());
		ProgressBox box(nullptr, "Building Indexes...", 1, 1);
		ASSERT_EQ(box.start(), 0);
		if(cancel)
		{
			// The lock is held for the cancel alone and let go at the end of the block, before the
			// build begins to report to this window.
			GX_WindowLock hold(box.pwindow.get());
			box.pwindow->cancel();
		}
		IndexFile index(&mwindow);
		EXPECT_EQ(index.create_index(&mwindow, &asset, &box), 0);
		box.stop_progress();
		EXPECT_EQ(box.pwindow->title->get_text(), "Creating " + index_path(asset) + ".");
		EXPECT_EQ(box.pwindow->bar->get_length(), 4 * 48000);
		// Both sides are truth values: the bar has moved exactly when the build was not cancelled.
		EXPECT_EQ(box.pwindow->bar->get_position() > 0, !cancel);

		Asset reader(path.c_str());
		IndexFile opened(&mwindow, &reader);
		EXPECT_EQ(opened.open_file(), cancel ? 1 : 0);
		opened.close_index();
		// Without this the cancelled turn, which comes second, would find the index of the first
		// and seem to have built one.
		remove(index_path(reader).c_str());
	}
}

TEST_F(IndexFixture, DamagedIndexFilesAreOutdated)
{
	std::string path = make_wav("d.wav", "1 sine 100");
	Asset asset(path.c_str());
	IndexFile index(&mwindow);
	ASSERT_EQ(index.create_index(&mwindow, &asset, nullptr), 0);
	std::string name = index_path(asset);
	const std::string good = read_file(name);
	int32_t start;
	memcpy(&start, good.data(), 4);

	auto with_word = [&](int32_t word) {
		std::string bytes = good;
		memcpy(bytes.data(), &word, 4);
		return bytes;
	};
	// The first word says where the pairs start. 0 and 3 point into the word itself, -7 before the
	// file and 0x7fffffff past its end. The other three cut the file within the pairs, within the
	// word, and down to nothing.
	const std::string damaged[] = {
		with_word(0),
		with_word(3),
		with_word(-7),
		with_word(0x7fffffff),
		good.substr(0, start + 40),
		good.substr(0, 2),
		"",
	};
	for(const std::string &bytes : damaged)
	{
		ASSERT_TRUE(write_file(name, bytes));
		Asset reader(path.c_str());
		IndexFile opened(&mwindow, &reader);
		EXPECT_EQ(opened.open_file(), 2) << bytes.size() << " bytes";
	}
	// The good bytes written back are accepted, so the refusals above came from the contents and
	// not from rewriting the file.
	ASSERT_TRUE(write_file(name, good));
	Asset reader(path.c_str());
	IndexFile opened(&mwindow, &reader);
	EXPECT_EQ(opened.open_file(), 0);
}

TEST_F(IndexFixture, CleanUpDeletesOnlyTheOldestIndexFilesOfThisProgram)
{
	std::vector<std::string> names;
	for(int i = 0; i < 5; i++)
	{
		std::string path = make_wav("s" + std::to_string(i) + ".wav", "0.5 sine 100");
		Asset asset(path.c_str());
		IndexFile index(&mwindow);
		ASSERT_EQ(index.create_index(&mwindow, &asset, nullptr), 0);
		names.push_back(index_path(asset));
		// The ages run from 60 minutes for the first index down to 56 for the last, so with three
		// to keep, the first two must go.
		ASSERT_EQ(run_command("touch -d '-" + std::to_string(60 - i) + " minutes' '" +
							  names.back() + "'"),
				  0);
	}
	// Older than all the others and with the same ending, this file would be deleted first if age
	// and name alone decided.
	ASSERT_TRUE(write_file(index_dir + "/subtitles.idx", "# VobSub index file, v7"));
	ASSERT_EQ(run_command("touch -d '-2 hours' '" + index_dir + "/subtitles.idx'"), 0);
	ASSERT_EQ(mkdir((index_dir + "/folder.idx").c_str(), 0700), 0);

	delete_indexes(&mwindow);
	EXPECT_EQ(access(names[0].c_str(), F_OK), -1);
	EXPECT_EQ(access(names[1].c_str(), F_OK), -1);
	for(int i = 2; i < 5; i++) EXPECT_EQ(access(names[i].c_str(), F_OK), 0) << i;
	EXPECT_EQ(access((index_dir + "/subtitles.idx").c_str(), F_OK), 0);
	EXPECT_EQ(access((index_dir + "/folder.idx").c_str(), F_OK), 0);
}

TEST_F(IndexFixture, DrawnFromTheIndexAtEveryZoom)
{
	// A square wave of 0.5: every column runs from +0.5 to -0.5.
	std::string path = make_wav("square.wav", "4 square 500 vol 0.5", 1);
	Asset asset(path.c_str());
	IndexFile index(&mwindow);
	ASSERT_EQ(index.create_index(&mwindow, &asset, nullptr), 0);
	ASSERT_EQ(asset.index_zoom, 256);

	CanvasWindow view(300, 64);
	for(int zoom : { 256, 512, 2048, 8192 })
	{
		SCOPED_TRACE("zoom " + std::to_string(zoom));
		Asset reader(path.c_str());
		IndexFile opened(&mwindow);
		ASSERT_EQ(opened.open_index(&mwindow, &reader), 0);
		// At most 200 columns, and no more than the source fills: 192000 samples give 93 columns
		// at zoom 2048 and 23 at 8192.
		const long columns = std::min(200L, 192000L / zoom);
		view.draw_fresh([&] {
			EXPECT_EQ(opened.draw_index(view.canvas, 10, 32, 64, zoom, 32, 0, columns * zoom, 0, 0),
					  0);
			// Differs from the call above only in the last argument but one, and returns 1 instead
			// of 0. The pixel checks see the outcome of both calls.
			EXPECT_EQ(opened.draw_index(view.canvas, 10, 32, 64, zoom, 32, 0, columns * zoom, 1, 0),
					  1);
		});
		opened.close_index();
		// Columns from y = 16 to 48 from x = 10 on, nothing above or below.
		const int drawn = (int)columns - 1;
		// Rows 18 and 46 lie two inside the wave's edges, 32 - 16 and 32 + 16, and the blank areas
		// checked next keep a similar distance outside.
		EXPECT_EQ(view.lit(10, 18, drawn, 1), drawn);
		EXPECT_EQ(view.lit(10, 46, drawn, 1), drawn);
		EXPECT_EQ(view.lit(0, 0, 300, 14), 0);
		EXPECT_EQ(view.lit(0, 50, 300, 14), 0);
		EXPECT_EQ(view.lit(11 + (int)columns, 0, 300 - 11 - (int)columns, 64), 0);
	}
}
