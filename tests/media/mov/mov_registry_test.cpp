// The codec registry: built-in codes, the stub table of unknown codes, and
// external modules loaded from the configured directory or the search path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "media/mov/codecs.h"
#include "media/mov/quicktime.h"
#include "testhome.h"

using testing_support::make_temp_dir;

namespace {

// A movie with one video track of the given code and two stored frames.
std::string video_movie(const char *code)
{
	std::string path = make_temp_dir() + "/v.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_video(file, 1, 4, 2, 10, code);
	unsigned char frame[24];
	for(int f = 0; f < 2; f++)
	{
		for(int i = 0; i < 24; i++) frame[i] = (unsigned char)(i + f * 100);
		quicktime_write_frame(file, frame, 24, 0);
	}
	quicktime_close(file);
	return path;
}

struct Quiet
{
	Quiet()
	{
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
	}
	std::string out, err;
	void end()
	{
		out = testing::internal::GetCapturedStdout();
		err = testing::internal::GetCapturedStderr();
	}
};

// Runs work on a thread of its own and waits a bounded time for it.  A
// deadlock ends the test program with a failure rather than hanging it, since
// the stuck thread holds the registry's locks for every later test.
void must_finish(const char *what, Quiet &quiet, std::function<void()> work)
{
	auto done = std::make_shared<std::promise<void>>();
	std::future<void> finished = done->get_future();
	std::thread thread([work, done] {
		work();
		done->set_value();
	});
	if(finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
	{
		quiet.end();
		fprintf(stderr, "MovRegistry: %s did not finish: a lock cycle\n", what);
		fflush(stderr);
		thread.detach();
		std::_Exit(1);
	}
	thread.join();
}

TEST(MovRegistry, BuiltInAudioCodes)
{
	std::string path = make_temp_dir() + "/a.mov";
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	quicktime_set_audio(file, 1, 8000, 16, "ulaw");
	EXPECT_EQ(quicktime_supported_audio(file, 0), 1);
	quicktime_close(file);
	EXPECT_GE(quicktime_acodec_size(), 4);
	const char *order[] = { "twos", "raw ", "ima4", "ulaw" };
	for(int i = 0; i < 4; i++) EXPECT_EQ(quicktime_find_acodec(order[i]), i);
	EXPECT_EQ(quicktime_find_acodec("in24"), 4);
	EXPECT_EQ(quicktime_find_acodec("mp4a"), -1);
	int size = quicktime_acodec_size();
	EXPECT_EQ(quicktime_register_acodec("ima4", nullptr), 2);
	EXPECT_EQ(quicktime_acodec_size(), size);
	quicktime_codec_entry entry;
	ASSERT_TRUE(quicktime_get_acodec(2, &entry));
	EXPECT_STREQ(entry.fourcc, "ima4");
	EXPECT_FALSE(quicktime_get_acodec(size, &entry));
}

TEST(MovRegistry, UnknownCodesKeepTheStubs)
{
	quicktime_set_codec_dir("");
	std::string path = video_movie("qqqq");
	Quiet quiet;
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_supported_video(file, 0), 0);
	EXPECT_EQ(quicktime_video_length(file, 0), 2);
	unsigned char rows_data[24];
	unsigned char *rows[2] = { rows_data, rows_data + 12 };
	EXPECT_EQ(quicktime_decode_video(file, rows, 0), 1);
	EXPECT_EQ(quicktime_reads_cmodel(file, 9, 0), 1);
	EXPECT_EQ(quicktime_reads_cmodel(file, 10, 0), 0);
	EXPECT_EQ(quicktime_writes_cmodel(file, 9, 0), 1);
	quicktime_close(file);
	quiet.end();
	EXPECT_EQ(quiet.out,
			  "quicktime_decode_video_stub called\nquicktime_delete_vcodec_stub called\n");
	// No directory set: the module is looked for on the library search
	// path, and the two load messages say it is not there.
	EXPECT_EQ(quiet.err.rfind("Trying to load external codec quicktime_codec_qqqq.so\n"
							  "Can't load the codec\n",
							  0),
			  0u)
		<< quiet.err;
}

// Without a directory a module on the library search path loads by its name
// alone; the search path is the one the process started with, so a child
// started with the test modules' folder on it does the loading.
TEST(MovRegistry, WithoutADirectoryModulesComeFromTheSearchPath)
{
	if(getenv("OSTREL_SEARCH_PATH_CHILD"))
	{
		quicktime_set_codec_dir("");
		Quiet quiet;
		int index = quicktime_register_external_vcodec("ztst");
		quiet.end();
		printf("index %d\n%s", index, quiet.err.c_str());
		return;
	}
	std::string out = testing_support::command_output(
		"OSTREL_SEARCH_PATH_CHILD=1 LD_LIBRARY_PATH='" + std::string(MOV_TEST_CODEC_DIR) +
		"' /proc/" + std::to_string(getpid()) +
		"/exe --gtest_filter=MovRegistry.WithoutADirectoryModulesComeFromTheSearchPath 2>&1");
	EXPECT_NE(out.find("Trying to load external codec quicktime_codec_ztst.so\n"),
			  std::string::npos)
		<< out;
	EXPECT_NE(out.find("External codec quicktime_codec_ztst.so loaded\n"), std::string::npos)
		<< out;
	EXPECT_EQ(out.find("index -1"), std::string::npos) << out;
	EXPECT_NE(out.find("index "), std::string::npos) << out;
}

TEST(MovRegistry, ExternalModulesFromTheCodecDirectory)
{
	const std::string dir = MOV_TEST_CODEC_DIR;
	quicktime_set_codec_dir("");
	std::string path = video_movie("ztst");
	std::string bad = video_movie("zbad");

	// The module is not on the search path: it loads once its directory is
	// set.
	Quiet quiet;
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	EXPECT_EQ(quicktime_supported_video(file, 0), 0);
	quicktime_close(file);
	// A relative directory is refused.
	quicktime_set_codec_dir("tests/codecs");
	EXPECT_STREQ(quicktime_get_codec_dir(), "");
	quiet.end();

	quicktime_set_codec_dir(dir.c_str());
	EXPECT_EQ(quicktime_get_codec_dir(), dir);
	Quiet loading;
	file = quicktime_open(path.c_str(), 1, 0);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(quicktime_supported_video(file, 0), 1);
	int index = quicktime_find_vcodec("ztst");
	EXPECT_GE(index, 0);
	unsigned char frame[24];
	unsigned char *rows[1] = { frame };
	quicktime_set_video_position(file, 1, 0);
	EXPECT_EQ(quicktime_decode_video(file, rows, 0), 0);
	for(int i = 0; i < 24; i++) EXPECT_EQ(frame[i], i + 101);
	EXPECT_EQ(quicktime_video_position(file, 0), 2);
	quicktime_close(file);
	loading.end();
	EXPECT_NE(
		loading.err.find("Trying to load external codec " + dir + "/quicktime_codec_ztst.so\n"),
		std::string::npos);
	EXPECT_NE(loading.err.find("External codec " + dir + "/quicktime_codec_ztst.so loaded\n"),
			  std::string::npos);

	// A second file finds the entry without loading again.
	Quiet again;
	file = quicktime_open(path.c_str(), 1, 0);
	EXPECT_EQ(quicktime_supported_video(file, 0), 1);
	quicktime_close(file);
	again.end();
	EXPECT_EQ(again.err, "");
	EXPECT_EQ(quicktime_register_external_vcodec("ztst"), index);

	// A module that declines leaves the registry as it was, and is tried
	// again, with its messages, each time the code is asked for.
	int size = quicktime_vcodec_size();
	Quiet declined;
	for(int i = 0; i < 2; i++)
	{
		file = quicktime_open(bad.c_str(), 1, 0);
		EXPECT_EQ(quicktime_supported_video(file, 0), 0);
		quicktime_close(file);
	}
	declined.end();
	EXPECT_EQ(quicktime_vcodec_size(), size);
	EXPECT_EQ(quicktime_find_vcodec("zbad"), -1);
	size_t first = declined.err.find("Trying to load");
	ASSERT_NE(first, std::string::npos);
	size_t second = declined.err.find("Trying to load", first + 1);
	ASSERT_NE(second, std::string::npos);
	EXPECT_EQ(declined.err.find("Trying to load", second + 1), std::string::npos);

	// Codes with other characters never name a file.
	Quiet unsafe;
	EXPECT_EQ(quicktime_register_external_vcodec("../x"), -1);
	EXPECT_EQ(quicktime_register_external_vcodec("a/b "), -1);
	EXPECT_EQ(quicktime_register_external_acodec("\x01zz "), -1);
	unsafe.end();
	EXPECT_EQ(unsafe.err, "");
	quicktime_set_codec_dir("");
}

TEST(MovRegistry, UsedFromSeveralThreads)
{
	std::string audio = make_temp_dir() + "/a.mov";
	quicktime_handle *file = quicktime_open(audio.c_str(), 0, 1);
	quicktime_set_audio(file, 2, 8000, 16, "ima4");
	std::vector<int16_t> samples(640, 300);
	int16_t *inputs[2] = { samples.data(), samples.data() };
	quicktime_encode_audio(file, inputs, nullptr, 640);
	quicktime_close(file);

	std::vector<std::thread> threads;
	std::vector<int> failures(4, 0);
	for(int t = 0; t < 4; t++)
		threads.emplace_back([&, t] {
			for(int i = 0; i < 30; i++)
			{
				quicktime_handle *f = quicktime_open(audio.c_str(), 1, 0);
				int16_t out[640];
				if(!f || quicktime_decode_audio(f, out, nullptr, 640, 1) || out[600] == 0)
					failures[t]++;
				if(f) quicktime_close(f);
				char code[5] = { 't', 'h', (char)('0' + t), (char)('a' + i % 26), 0 };
				if(quicktime_register_vcodec(code, nullptr) != quicktime_find_vcodec(code))
					failures[t]++;
			}
		});
	for(std::thread &thread : threads) thread.join();
	for(int t = 0; t < 4; t++) EXPECT_EQ(failures[t], 0) << t;
}

TEST(MovRegistry, ModuleThatRegistersFromItsRegisterCallLoads)
{
	quicktime_set_codec_dir(MOV_TEST_CODEC_DIR);
	int index = -1;
	Quiet quiet;
	must_finish("loading a module that registers a codec", quiet,
				[&] { index = quicktime_register_external_vcodec("zreg"); });
	quiet.end();
	EXPECT_GE(index, 0);
	EXPECT_EQ(quicktime_find_vcodec("zreg"), index);
	EXPECT_GE(quicktime_find_vcodec("zrg2"), 0);
	quicktime_set_codec_dir("");
}

TEST(MovRegistry, LoadingAndSettingTheDirectoryAtOnceFinish)
{
	const std::string dir = MOV_TEST_CODEC_DIR;
	Quiet quiet;
	must_finish("loading while the directory changes", quiet, [&] {
		// A declining module is tried again each time, so each round loads
		// it while the other thread sets the directory.
		std::thread loader([] {
			for(int i = 0; i < 300; i++)
			{
				quicktime_register_external_vcodec("zbad");
				quicktime_register_external_acodec("zbad");
			}
		});
		std::thread setter([&] {
			for(int i = 0; i < 300; i++) quicktime_set_codec_dir(i % 2 ? "" : dir.c_str());
		});
		loader.join();
		setter.join();
	});
	quiet.end();
	quicktime_set_codec_dir("");
	EXPECT_EQ(quicktime_find_vcodec("zbad"), -1);
	EXPECT_EQ(quicktime_get_codec_dir(), std::string());
}

} // namespace
