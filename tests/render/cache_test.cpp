// The open-file cache: one open file per asset, one reader at a time, and
// trimming of idle files by age.

#include "blocked_thread.h"
#include "core/asset.h"
#include "headless_project.h"
#include "wait_until.h"
#include "media/file.h"
#include "render/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

struct CacheFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("cache");
		project.preferences().cache_size = 5;
		for(int i = 0; i < 6; i++)
		{
			std::string path = dir + "/a" + std::to_string(i) + ".wav";
			ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + path + "' synth 0.01 sine 300"),
					  0);
			assets.push_back(std::make_unique<Asset>(path.c_str()));
			assets.back()->audio_data = 1;
		}
	}

	// Checks every asset out and in again once.
	void use_all(Cache &cache)
	{
		for(auto &asset : assets)
		{
			ASSERT_NE(cache.check_out(asset.get()), nullptr);
			cache.check_in(asset.get());
		}
	}

	std::string dir;
	HeadlessProject project;
	MainWindow &mwindow = project.mwindow;
	std::vector<std::unique_ptr<Asset>> assets;
};

} // namespace

TEST_F(CacheFixture, AgeingClosesTheOldestIdleFile)
{
	Cache cache(&mwindow);
	use_all(cache);
	EXPECT_EQ(cache.total(), 6);
	// Counters of 1 are too young.
	cache.age_audio();
	EXPECT_EQ(cache.total(), 6);
	// All at 2: the first opened goes.
	cache.age_audio();
	EXPECT_EQ(cache.total(), 5);
	EXPECT_NE(cache.first->asset, assets[0].get());

	// Opened again, an asset is young: the trimming after video ageing
	// (which leaves the audio counters alone) closes an older file.
	ASSERT_NE(cache.check_out(assets[0].get()), nullptr);
	cache.check_in(assets[0].get());
	EXPECT_EQ(cache.total(), 6);
	cache.age_video();
	EXPECT_EQ(cache.total(), 5);
	EXPECT_EQ(cache.last->asset, assets[0].get());
	EXPECT_EQ(cache.last->counter, 0);
	EXPECT_NE(cache.first->asset, assets[1].get());
}

TEST_F(CacheFixture, AnOldestFileInUseStopsTheTrimming)
{
	Cache cache(&mwindow);
	use_all(cache);
	ASSERT_NE(cache.check_out(assets[0].get()), nullptr);
	cache.first->counter = 10;
	cache.age_audio();
	EXPECT_EQ(cache.total(), 6);
	cache.delete_entry(assets[0].get());
	EXPECT_EQ(cache.total(), 6);
	EXPECT_EQ(cache.check_in(assets[0].get()), 1);
	cache.delete_entry(assets[0].get());
	EXPECT_EQ(cache.total(), 5);
	EXPECT_EQ(cache.check_in(assets[0].get()), 0);
}

TEST_F(CacheFixture, FilesThatDoNotOpenLeaveNoItem)
{
	// Assets outlive the cache's files, as the asset list does.
	Asset missing((dir + "/missing.wav").c_str());
	Asset silence("SILENCE");
	Cache cache(&mwindow);
	EXPECT_EQ(cache.check_out(&missing), nullptr);
	EXPECT_EQ(cache.total(), 0);
	EXPECT_EQ(cache.check_out(&silence), nullptr);

	// Once the file is there it opens.
	ASSERT_EQ(run_command("sox -n -r 8000 -c 1 -b 16 '" + std::string(missing.path) +
						  "' synth 0.01 sine 300"),
			  0);
	File *file = cache.check_out(&missing);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->get_audio_length(), 80);
	cache.check_in(&missing);
}

TEST_F(CacheFixture, OneReaderAtATime)
{
	Cache cache(&mwindow);
	std::atomic<int> readers{ 0 };
	std::atomic<int> worst{ 0 };
	auto reader = [&] {
		for(int i = 0; i < 200; i++)
		{
			File *file = cache.check_out(assets[1].get());
			ASSERT_NE(file, nullptr);
			int now = ++readers;
			worst = std::max(worst.load(), now);
			file->set_position(i % 50);
			--readers;
			cache.check_in(assets[1].get());
			cache.age_audio();
		}
	};
	std::thread a(reader), b(reader), c(reader);
	a.join();
	b.join();
	c.join();
	EXPECT_EQ(worst.load(), 1);
	EXPECT_EQ(cache.total(), 1);
}

// A reader holds X, a second waits for X, a third closes another file, and the
// first then gives X back: none of them waits for ever on the others.
TEST_F(CacheFixture, WaitingForABusyFileBlocksNoOtherCall)
{
	Cache cache(&mwindow);
	use_all(cache);
	Asset *x = assets[0].get(), *y = assets[1].get();
	ASSERT_NE(cache.check_out(x), nullptr);

	std::promise<File *> second_got;
	std::atomic<pid_t> second_id{ 0 };
	std::thread second([&] {
		second_id = this_thread_id();
		second_got.set_value(cache.check_out(x));
	});
	// The second reader waits for X before the others go on (no one holds
	// the cache's lock, so its only wait is the one for X).
	EXPECT_TRUE(wait_until([&] { return second_id && waits_on_futex(second_id); }));

	auto deleted = std::async(std::launch::async, [&] { return cache.delete_entry(y); });
	ASSERT_EQ(deleted.wait_for(std::chrono::seconds(30)), std::future_status::ready)
		<< "delete_entry waits behind a reader waiting for another file";
	EXPECT_EQ(cache.total(), 5);

	auto first_in = std::async(std::launch::async, [&] { return cache.check_in(x); });
	ASSERT_EQ(first_in.wait_for(std::chrono::seconds(30)), std::future_status::ready)
		<< "check_in waits behind a reader waiting for its file";
	EXPECT_EQ(first_in.get(), 1);

	auto got = second_got.get_future();
	ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	EXPECT_NE(got.get(), nullptr);
	second.join();
	EXPECT_EQ(cache.check_in(x), 1);
	EXPECT_EQ(cache.check_in(x), 0);
}

// A file closed while a reader waits for it is opened again for that reader.
TEST_F(CacheFixture, AFileClosedWhileAReaderWaitsIsOpenedAgain)
{
	Cache cache(&mwindow);
	Asset *x = assets[2].get();
	ASSERT_NE(cache.check_out(x), nullptr);
	std::promise<File *> second_got;
	auto got = second_got.get_future();
	std::atomic<pid_t> second_id{ 0 };
	std::thread second([&] {
		second_id = this_thread_id();
		second_got.set_value(cache.check_out(x));
	});
	EXPECT_TRUE(wait_until([&] { return second_id && waits_on_futex(second_id); }));
	cache.check_in(x);
	cache.delete_entry(x);
	ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
	EXPECT_NE(got.get(), nullptr);
	second.join();
	EXPECT_EQ(cache.check_in(x), 1);
}
