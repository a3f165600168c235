// The LML 33 driver on board streams made here: JPEG fields from libjpeg
// with the board's APP3 block, in a file or FIFO that stands in for the
// board's stream device.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordvideo.h"
#include "devices/keepalivethread.h"
#include "devices/vdevicelml.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "lmlstream.h"
#include "testhome.h"
#include "wait_until.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::string;
using lmlstream::board_field;
using lmlstream::decode;
using lmlstream::encode_field;
constexpr auto HANG = 20s;

constexpr int W = 32, H = 16;

const Bytes placeholder_app1 = Bytes("\xff\xe1\x00\x2a", 4) + Bytes(40, '\0');

// The fields as handed out, before the field markers are filled in.
Bytes captured_first(const Bytes &jpeg)
{
	return jpeg.substr(0, 2) + placeholder_app1 + jpeg.substr(jpeg.find("\xff\xdb"));
}

Bytes captured_second(const Bytes &jpeg)
{
	return jpeg.substr(0, 2) + placeholder_app1 + jpeg.substr(2);
}

uint32_t be32_at(const Bytes &b, size_t at)
{
	return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
		   static_cast<unsigned char>(b[at + 1]) << 16 |
		   static_cast<unsigned char>(b[at + 2]) << 8 | static_cast<unsigned char>(b[at + 3]);
}

// The field marker's "mjpg" tag and next-field offset in a field's APP1.
void expect_marker(const Bytes &field, uint32_t next_offset)
{
	ASSERT_GE(field.size(), 46u);
	EXPECT_EQ(field.substr(2, 2), "\xff\xe1");
	EXPECT_EQ(field.substr(10, 4), "mjpg");
	EXPECT_EQ(be32_at(field, 14), field.size());
	EXPECT_EQ(be32_at(field, 22), next_offset);
}

// Blanks the field marker so that a field compares with captured_*().
Bytes without_marker(Bytes field)
{
	if(field.size() >= 46) std::fill(field.begin() + 6, field.begin() + 46, '\0');
	return field;
}

Bytes frame_bytes(VFrame &frame)
{
	return Bytes(reinterpret_cast<char *>(frame.get_data()), frame.get_compressed_size());
}

struct Board
{
	explicit Board(const Bytes &stream) : path(testing_support::make_temp_dir("lml") + "/stream")
	{
		EXPECT_TRUE(testing_support::write_file(path, stream));
		config.video_in_driver = CAPTURE_LML;
		snprintf(config.lml_in_device, sizeof(config.lml_in_device), "%s", path.c_str());
	}
	std::string path;
	VideoConfig config;
	VideoDevice device;
};

} // namespace

TEST(VDeviceLML, FramesAreCutOutOfTheBoardStream)
{
	const Bytes f[] = { encode_field(0), encode_field(1), encode_field(2), encode_field(3) };
	struct Case
	{
		const char *name;
		Bytes stream;
		int swap;
		// Per frame handed out: the first and second fields captured.
		std::vector<std::pair<int, int>> frames;
		bool reopens;
	};
	const Bytes junk("\x00\x12\xff\x00\x34", 5);
	const Case cases[] = {
		{ "three frames",
		  junk + board_field(f[0], 1) + f[1] + junk + board_field(f[2], 2) + f[3] +
			  board_field(f[1], 3) + f[0],
		  0,
		  { { 0, 1 }, { 2, 3 }, { 1, 0 } },
		  false },
		{ "a first field without the board block is dropped",
		  f[3] + board_field(f[0], 1) + f[1],
		  0,
		  { { 0, 1 } },
		  false },
		// The repeated number means a stalled board: the stream starts again.
		{ "repeated sequence number",
		  board_field(f[0], 1) + f[1] + board_field(f[2], 2) + f[3] + board_field(f[1], 2) + f[0],
		  0,
		  { { 0, 1 }, { 2, 3 }, { 0, 1 } },
		  true },
		{ "swapped fields", board_field(f[0], 1) + f[1], 1, { { 0, 1 } }, false },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Board board(c.stream);
		board.device.set_field_order(!c.swap);
		EXPECT_EQ(board.device.swap_fields, c.swap);
		ASSERT_EQ(board.device.open_input(&board.config, W, H, 0, 0, 1, 30), 0);
		testing::internal::CaptureStderr();
		for(auto [first, second] : c.frames)
		{
			VFrame frame;
			ASSERT_EQ(board.device.read_buffer(&frame), 0);
			ASSERT_EQ(frame.get_color_model(), VFRAME_COMPRESSED);
			Bytes got = frame_bytes(frame);
			Bytes one = captured_first(f[first]), two = captured_second(f[second]);
			ASSERT_EQ(got.size(), one.size() + two.size());
			// The handed-out frame leads with the field said to come first,
			// and only that one is marked as followed by another.
			Bytes lead = got.substr(0, c.swap ? two.size() : one.size());
			Bytes tail = got.substr(lead.size());
			expect_marker(lead, lead.size());
			expect_marker(tail, 0);
			EXPECT_EQ(without_marker(lead), c.swap ? two : one);
			EXPECT_EQ(without_marker(tail), c.swap ? one : two);
			EXPECT_EQ(got.find("\xff\xe3"), Bytes::npos);
			// Each field is a JPEG that shows the pixels of its source.
			EXPECT_EQ(decode(c.swap ? tail : lead), decode(f[first]));
			EXPECT_EQ(decode(c.swap ? lead : tail), decode(f[second]));
		}
		std::string err = testing::internal::GetCapturedStderr();
		std::string reopen =
			"VDeviceLML::read_buffer: driver crash\nVDeviceLML::read_buffer: reopened\n";
		EXPECT_EQ(err, c.reopens ? reopen : "");
		EXPECT_EQ(board.device.close_all(), 0);
	}
}

TEST(VDeviceLML, NoFrameIsAFailure)
{
	// A stream without a whole frame: five attempts, each starting the
	// stream again, then the read fails.
	Board empty(encode_field(0));
	ASSERT_EQ(empty.device.open_input(&empty.config, W, H, 0, 0, 1, 30), 0);
	VFrame frame;
	testing::internal::CaptureStderr();
	EXPECT_EQ(empty.device.read_buffer(&frame), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("VDeviceLML::read_buffer: driver crash\n"), std::string::npos);
	EXPECT_EQ(frame.get_compressed_size(), 0);
	empty.device.close_all();

	// No board at all.
	Board missing("");
	std::string path = missing.path + ".none";
	snprintf(missing.config.lml_in_device, sizeof(missing.config.lml_in_device), "%s",
			 path.c_str());
	testing::internal::CaptureStderr();
	EXPECT_EQ(missing.device.open_input(&missing.config, W, H, 0, 0, 1, 30), 1);
	err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err, "VDeviceLML::open_input: No such file or directory\n");
	EXPECT_EQ(missing.device.read_buffer(&frame), 1);
	EXPECT_EQ(missing.device.get_failed(), 0);
	missing.device.close_all();
}

TEST(VDeviceLML, PlayedFramesCarryTheBoardBlock)
{
	std::string dir = testing_support::make_temp_dir("lmlout");
	VideoConfig config;
	config.video_out_driver = PLAYBACK_LML;
	std::string path = dir + "/out";
	snprintf(config.lml_out_device, sizeof(config.lml_out_device), "%s", path.c_str());
	VideoDevice device;
	ASSERT_EQ(device.open_output(&config, 30, W, H), 0);
	ArrayList<int> *strategies = device.get_render_strategies();
	ASSERT_NE(strategies, nullptr);
	ASSERT_EQ(strategies->total, 1);
	EXPECT_EQ(strategies->values[0], 5);
	EXPECT_EQ(device.output_visible(), 0);
	EXPECT_EQ(device.start_playback(), 1);

	// n = 1000 bytes go out as 1046.
	Bytes data = Bytes("\xff\xd8", 2);
	for(int i = 0; data.size() < 1000; i++) data += static_cast<char>(i * 7);
	VFrame frame;
	ASSERT_EQ(frame.allocate_compressed_data(data.size()), 0);
	memcpy(frame.get_data(), data.data(), data.size());
	frame.set_compressed_size(data.size());
	ASSERT_EQ(device.write_buffer(&frame), 0);
	Bytes header = Bytes("\xff\xd8\xff\xe3\x00\x2c"
						 "LML",
						 9) +
				   '\0' + Bytes(10, '\0') + Bytes("\x16\x04\x00\x00", 4) + Bytes(4, '\0') +
				   Bytes("\x01\x00\x00\x00", 4) + Bytes("\x01\x00\x00\x00", 4) +
				   Bytes("\x01\x00", 2) + Bytes(10, '\0');
	ASSERT_EQ(header.size(), 48u);

	// A real field stays a JPEG that libjpeg decodes to the same pixels.
	Bytes field = encode_field(2);
	ASSERT_EQ(frame.allocate_compressed_data(field.size()), 0);
	memcpy(frame.get_data(), field.data(), field.size());
	frame.set_compressed_size(field.size());
	ASSERT_EQ(device.write_buffer(&frame), 0);

	// Frames that are not compressed data are refused.
	VFrame pixels(nullptr, W, H, VFRAME_VPIXEL);
	EXPECT_EQ(device.write_buffer(&pixels), 1);
	device.stop_playback();
	device.close_all();
	EXPECT_EQ(device.write_buffer(&frame), 1);

	Bytes written = testing_support::read_file(path);
	ASSERT_EQ(written.size(), 1046 + field.size() + 46);
	EXPECT_EQ(written.substr(0, 48), header);
	EXPECT_EQ(written.substr(48, 998), data.substr(2));
	Bytes second = written.substr(1046);
	EXPECT_EQ(second.substr(0, 2), field.substr(0, 2));
	EXPECT_EQ(second.substr(48), field.substr(2));
	EXPECT_EQ(decode(second), decode(field));
	EXPECT_FALSE(decode(field).empty());

	// A board device that is not there: no driver stays.
	snprintf(config.lml_out_device, sizeof(config.lml_out_device), "%s/none/out", dir.c_str());
	testing::internal::CaptureStderr();
	EXPECT_EQ(device.open_output(&config, 30, W, H), 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "VDeviceLML::open_output: No such file or directory\n");
	EXPECT_EQ(device.get_output_base(), nullptr);
	EXPECT_EQ(device.write_buffer(&frame), 1);
	device.close_all();
}

// A board that stops delivering while a read waits is reported by the
// watchdog; the read returns once the stream goes on.
TEST(VDeviceLML, WatchdogReportsAStalledBoard)
{
	std::string path = testing_support::make_temp_dir("lmlfifo") + "/stream";
	ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
	VideoConfig config;
	config.video_in_driver = CAPTURE_LML;
	snprintf(config.lml_in_device, sizeof(config.lml_in_device), "%s", path.c_str());
	VideoDevice device;
	// The board side opens once the driver does.
	auto board = std::async(std::launch::async, [&] { return open(path.c_str(), O_WRONLY); });
	ASSERT_EQ(device.open_input(&config, W, H, 0, 0, 1, 30), 0);
	int fd = board.get();
	ASSERT_GE(fd, 0);
	ASSERT_NE(device.get_keepalive(), nullptr);
	EXPECT_EQ(device.get_failed(), 0);

	testing::internal::CaptureStderr();
	auto reader = std::async(std::launch::async, [&] {
		VFrame frame;
		int result = device.read_buffer(&frame);
		return std::make_pair(result, frame_bytes(frame));
	});
	testing_support::wait_until([&] { return device.get_failed() != 0; }, HANG);
	EXPECT_EQ(device.get_failed(), 1);
	EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);

	Bytes one = encode_field(0), two = encode_field(1);
	Bytes stream = board_field(one, 1) + two;
	ASSERT_EQ(write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
	close(fd);
	ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
	auto [result, got] = reader.get();
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(result, 0);
	EXPECT_EQ(without_marker(got.substr(0, captured_first(one).size())), captured_first(one));
	EXPECT_NE(err.find("KeepaliveThread::run: device crashed\n"), std::string::npos) << err;
	// A frame arrived: the next check finds the device well again.
	testing_support::wait_until([&] { return device.get_failed() == 0; }, HANG);
	EXPECT_EQ(device.get_failed(), 0);
	device.close_all();
	EXPECT_EQ(device.get_keepalive(), nullptr);
}

// A take from the board keeps its motion-JPEG frames as the board sent
// them: the MOV holds "mjpa" frames that ffprobe names mjpeg and ffmpeg
// decodes to the two fields, interleaved, within what JPEG loses (the
// interlaced frame converted field by field).
TEST(VDeviceLML, TakeHoldsTheBoardsFramesCompressed)
{
	const Bytes f[] = { encode_field(0), encode_field(1) };
	Bytes stream;
	for(uint32_t s = 1; s <= 8; s++) stream += board_field(f[0], s) + f[1];
	Board board(stream);
	testing_support::HeadlessProject project;
	project.mwindow.sample_rate = 8000;
	project.mwindow.frame_rate = 10;
	Preferences &p = project.preferences();
	p.video_write_length = 2;
	*p.vconfig = board.config;
	Record record(nullptr, &project.mwindow, 0, 0);
	record.record_audio = 0;
	record.record_video = 1;
	record.monitor_video = 0;
	record.record_mode = RECORD_TIMED;
	record.duration = 2400;
	// Ticked: the board's order, its first field on the even rows.
	record.reverse_interlace = 1;
	std::string path = testing_support::make_temp_dir("lmltake") + "/take.mov";
	Asset asset(path.c_str());
	asset.format = FILE_MOV;
	asset.video_data = 1;
	asset.layers = 1;
	asset.frame_rate = 10;
	asset.sample_rate = 8000;
	asset.width = W;
	asset.height = 2 * H;
	snprintf(asset.compression, sizeof(asset.compression), "mjpa");
	File file;
	ASSERT_EQ(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1), 0);
	testing::internal::CaptureStderr();
	{
		RecordEngine engine(&project.mwindow, &record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		auto ended = std::async(std::launch::async, [&] { engine.wait_for_completion(); });
		EXPECT_EQ(ended.wait_for(HANG), std::future_status::ready);
	}
	testing::internal::GetCapturedStderr();
	file.close_file();

	auto probe = [&](const std::string &entry, const std::string &options = "") {
		return testing_support::command_output(
			"ffprobe -v error " + options + " -select_streams v:0 -show_entries stream=" + entry +
			" -of default=nw=1:nk=1 '" + path + "'");
	};
	EXPECT_EQ(probe("codec_name"), "mjpeg\n");
	int frames = atoi(probe("nb_read_frames", "-count_frames").c_str());
	EXPECT_GE(frames, 3);
	std::string rgb = testing_support::command_output(
		"ffmpeg -v error -i '" + path +
		"' -frames:v 1 -vf scale=interl=1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
	ASSERT_EQ(rgb.size(), static_cast<size_t>(W * 2 * H * 3));
	std::vector<unsigned char> fields[2] = { decode(f[0]), decode(f[1]) };
	long difference = 0;
	for(int y = 0; y < 2 * H; y++)
		for(int i = 0; i < W * 3; i++)
			difference += std::abs(static_cast<unsigned char>(rgb[y * W * 3 + i]) -
								   fields[y % 2][(y / 2) * W * 3 + i]);
	// The fields the other way round are far off.
	long swapped = 0;
	for(int y = 0; y < 2 * H; y++)
		for(int i = 0; i < W * 3; i++)
			swapped += std::abs(static_cast<unsigned char>(rgb[y * W * 3 + i]) -
								fields[1 - y % 2][(y / 2) * W * 3 + i]);
	EXPECT_GT(swapped, 4 * difference);
	EXPECT_LT(static_cast<double>(difference) / rgb.size(), 6.0);
}

// A board that never delivers holds a read only until the read is
// interrupted; the read then fails, and so does every later read of the
// opening, without reopening the stream.
TEST(VDeviceLML, InterruptReleasesAReadOfABoardThatNeverDelivers)
{
	std::string path = testing_support::make_temp_dir("lmlhang") + "/stream";
	ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
	VideoConfig config;
	config.video_in_driver = CAPTURE_LML;
	snprintf(config.lml_in_device, sizeof(config.lml_in_device), "%s", path.c_str());
	VideoDevice device;
	auto board = std::async(std::launch::async, [&] { return open(path.c_str(), O_WRONLY); });
	ASSERT_EQ(device.open_input(&config, W, H, 0, 0, 1, 30), 0);
	int fd = board.get();
	ASSERT_GE(fd, 0);

	testing::internal::CaptureStderr();
	auto reader = std::async(std::launch::async, [&] {
		VFrame frame;
		return device.read_buffer(&frame);
	});
	testing_support::wait_until([&] { return device.get_failed() != 0; }, HANG);
	EXPECT_EQ(device.get_failed(), 1);
	EXPECT_EQ(reader.wait_for(0ms), std::future_status::timeout);
	auto released = std::chrono::steady_clock::now();
	device.interrupt_crash();
	ASSERT_EQ(reader.wait_for(HANG), std::future_status::ready);
	EXPECT_LT(std::chrono::steady_clock::now() - released, 1s);
	EXPECT_EQ(reader.get(), 1);
	VFrame frame;
	EXPECT_EQ(device.read_buffer(&frame), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err.find("VDeviceLML::read_buffer: driver crash"), std::string::npos) << err;
	close(fd);
	device.close_all();
	EXPECT_EQ(device.get_keepalive(), nullptr);
}

// A take from a board that stops delivering midway ends when it is
// stopped: the stop returns at once, the capture thread is gone and the
// file keeps the frames captured before the board hung.
TEST(VDeviceLML, StopEndsATakeFromAHungBoardAndKeepsItsFrames)
{
	std::string dir = testing_support::make_temp_dir("lmlstall");
	std::string fifo = dir + "/stream";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	testing_support::HeadlessProject project;
	project.mwindow.sample_rate = 8000;
	project.mwindow.frame_rate = 10;
	Preferences &p = project.preferences();
	p.video_write_length = 2;
	p.vconfig->video_in_driver = CAPTURE_LML;
	snprintf(p.vconfig->lml_in_device, sizeof(p.vconfig->lml_in_device), "%s", fifo.c_str());
	Record record(nullptr, &project.mwindow, 0, 0);
	record.record_audio = 0;
	record.record_video = 1;
	record.monitor_video = 0;
	record.record_mode = RECORD_UNTIMED;
	std::string path = dir + "/take.mov";
	Asset asset(path.c_str());
	asset.format = FILE_MOV;
	asset.video_data = 1;
	asset.layers = 1;
	asset.frame_rate = 10;
	asset.sample_rate = 8000;
	asset.width = W;
	asset.height = 2 * H;
	snprintf(asset.compression, sizeof(asset.compression), "mjpa");
	File file;
	ASSERT_EQ(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1), 0);
	// Five frames, then the board goes quiet without closing its stream.
	const Bytes one = encode_field(0), two = encode_field(1);
	Bytes stream;
	for(uint32_t s = 1; s <= 5; s++) stream += board_field(one, s) + two;
	auto board = std::async(std::launch::async, [&] {
		int fd = open(fifo.c_str(), O_WRONLY);
		if(fd >= 0 &&
		   write(fd, stream.data(), stream.size()) != static_cast<ssize_t>(stream.size()))
		{
			close(fd);
			return -1;
		}
		return fd;
	});
	testing::internal::CaptureStderr();
	long captured = 0;
	{
		RecordEngine engine(&project.mwindow, &record, &file, &asset);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		int fd = board.get();
		ASSERT_GE(fd, 0);
		testing_support::wait_until(
			[&] {
				return engine.record_video->frames_captured >= 5 && engine.vdevice->get_failed();
			},
			HANG);
		ASSERT_EQ(engine.record_video->frames_captured, 5);
		ASSERT_EQ(engine.vdevice->get_failed(), 1);

		auto stopped = std::chrono::steady_clock::now();
		engine.request_stop();
		auto ended = std::async(std::launch::async, [&] {
			engine.wait_for_completion();
			engine.stop_operation(0);
		});
		ASSERT_EQ(ended.wait_for(HANG), std::future_status::ready);
		EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
		EXPECT_EQ(engine.record_video->running(), 0);
		captured = engine.record_video->frames_captured;
		EXPECT_EQ(file.get_video_length(10), 5);
		close(fd);
	}
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("KeepaliveThread::run: device crashed\n"), std::string::npos) << err;
	file.close_file();
	EXPECT_EQ(captured, 5);
	EXPECT_EQ(testing_support::command_output("ffprobe -v error -count_frames -select_streams v:0 "
											  "-show_entries stream=codec_name,nb_read_frames "
											  "-of default=nw=1:nk=1 '" +
											  path + "'"),
			  "mjpeg\n5\n");
}
