// Video4Linux 2 capture through a stand-in device: the setup's request
// sequence, granted formats and strides, stalls, failed requests, and the
// frames the device served.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "devices/recordvideo.h"
#include "devices/sysio.h"
#include "devices/vdevicev4l2.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "testhome.h"
#include "wait_until.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr int FD = 5;

// Answers the capture requests like a device that fills its buffers with
// a pattern numbered by the buffer, and logs every request.
class FakeV4l2 : public SysIo
{
public:
	uint32_t grant_format = V4L2_PIX_FMT_BGR24;
	uint32_t grant_w = 0, grant_h = 0; // 0: what was asked
	uint32_t stride_extra = 0;
	uint32_t buffer_count = 3;
	uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
	unsigned long failing = 0; // a request that fails with EIO
	bool open_fails = false;
	int poll_answer = 1;
	std::deque<uint32_t> done_order; // the buffers DQBUF hands back, in turn
	std::vector<unsigned long> log;
	std::vector<std::vector<unsigned char>> memory;
	std::vector<uint32_t> queued;
	int unmapped = 0;
	int closes = 0;
	uint32_t width = 0, height = 0, stride = 0;

	int open_flags = 0;
	int open(const char *, int flags) override
	{
		open_flags = flags;
		if(open_fails)
		{
			errno = ENOENT;
			return -1;
		}
		return FD;
	}
	int close(int) override { return ++closes, 0; }
	int fcntl(int, int, int) override { return 0; }
	ssize_t read(int, void *, size_t) override { return -1; }
	ssize_t write(int, const void *, size_t) override { return -1; }
	int poll(int, short, int) override { return poll_answer; }
	void *mmap(size_t length, int, int, int, off_t offset) override
	{
		size_t index = static_cast<size_t>(offset) / 0x100000;
		if(index >= memory.size() || memory[index].size() != length) return MAP_FAILED;
		return memory[index].data();
	}
	int munmap(void *, size_t) override { return ++unmapped, 0; }

	uint32_t pixel_bytes() const { return grant_format == V4L2_PIX_FMT_YUYV ? 2 : 3; }
	// Pixel (x, y) of buffer b: three bytes, or the YUYV pair's bytes.
	static unsigned char pattern(uint32_t b, uint32_t x, uint32_t y, int c)
	{
		return static_cast<unsigned char>(b * 50 + x * 3 + y * 7 + c);
	}

	int ioctl(int, unsigned long request, void *argument) override
	{
		log.push_back(request);
		if(request == failing)
		{
			errno = EIO;
			return -1;
		}
		switch(request)
		{
			case VIDIOC_QUERYCAP:
				static_cast<v4l2_capability *>(argument)->capabilities = caps;
				return 0;
			case VIDIOC_S_FMT:
			{
				v4l2_pix_format &pix = static_cast<v4l2_format *>(argument)->fmt.pix;
				width = grant_w ? grant_w : pix.width;
				height = grant_h ? grant_h : pix.height;
				stride = width * pixel_bytes() + stride_extra;
				return 0;
			}
			case VIDIOC_G_FMT:
			{
				v4l2_pix_format &pix = static_cast<v4l2_format *>(argument)->fmt.pix;
				pix.width = width;
				pix.height = height;
				pix.pixelformat = grant_format;
				pix.bytesperline = stride;
				pix.sizeimage = stride * height;
				return 0;
			}
			case VIDIOC_REQBUFS:
			{
				auto *r = static_cast<v4l2_requestbuffers *>(argument);
				if(r->count > buffer_count) r->count = buffer_count;
				memory.assign(r->count, {});
				for(uint32_t b = 0; b < r->count; b++)
				{
					memory[b].assign(static_cast<size_t>(stride) * height, 0);
					for(uint32_t y = 0; y < height; y++)
						for(uint32_t x = 0; x < stride; x++)
							memory[b][y * stride + x] = pattern(b, x / 3, y, x % 3);
				}
				return 0;
			}
			case VIDIOC_QUERYBUF:
			{
				auto *b = static_cast<v4l2_buffer *>(argument);
				b->length = static_cast<uint32_t>(memory[b->index].size());
				b->m.offset = b->index * 0x100000;
				return 0;
			}
			// One input, the camera.
			case VIDIOC_ENUMINPUT:
			{
				auto *input = static_cast<v4l2_input *>(argument);
				if(input->index > 0)
				{
					errno = EINVAL;
					return -1;
				}
				snprintf(reinterpret_cast<char *>(input->name), sizeof(input->name), "Camera");
				return 0;
			}
			case VIDIOC_QBUF:
				queued.push_back(static_cast<v4l2_buffer *>(argument)->index);
				return 0;
			case VIDIOC_DQBUF:
			{
				auto *b = static_cast<v4l2_buffer *>(argument);
				if(!done_order.empty())
				{
					b->index = done_order.front();
					done_order.pop_front();
				}
				b->bytesused = static_cast<uint32_t>(memory[b->index].size());
				return 0;
			}
			default: return 0;
		}
	}
};

struct Rig
{
	FakeV4l2 fake;
	VideoConfig config;
	VideoDevice device;

	Rig()
	{
		config.video_in_driver = VIDEO4LINUX2;
		snprintf(config.v4l_in_device, sizeof(config.v4l_in_device), "/dev/video-test");
		config.capture_length = 10;
		device.set_sysio(&fake);
	}
	int open(int w = 64, int h = 48, int x = 0, int y = 0, float zoom = 1)
	{
		return device.open_input(&config, w, h, x, y, zoom, 25);
	}
	VDeviceV4L2 *driver() { return static_cast<VDeviceV4L2 *>(device.get_input_base()); }
};

TEST(VDeviceV4L2, SetupSequenceAndFramesServed)
{
	Rig rig;
	ASSERT_EQ(rig.open(66, 50), 0);
	// Probe, then the setup in order, every buffer queued before streaming,
	// then the inputs by name.
	std::vector<unsigned long> expected = { VIDIOC_QUERYCAP, VIDIOC_QUERYCAP, VIDIOC_G_PARM,
											VIDIOC_G_FMT,    VIDIOC_S_FMT,    VIDIOC_G_FMT,
											VIDIOC_REQBUFS };
	for(int i = 0; i < 3; i++)
	{
		expected.push_back(VIDIOC_QUERYBUF);
		expected.push_back(VIDIOC_QBUF);
	}
	expected.push_back(VIDIOC_STREAMON);
	expected.push_back(VIDIOC_ENUMINPUT);
	expected.push_back(VIDIOC_ENUMINPUT);
	EXPECT_EQ(rig.fake.log, expected);
	ASSERT_EQ(rig.device.get_inputs()->total, 1);
	EXPECT_STREQ(rig.device.get_inputs()->values[0], "Camera");
	// A device that stops delivering cannot hold a read past its wait.
	EXPECT_NE(rig.fake.open_flags & O_NONBLOCK, 0);
	// 66 x 50 asks for a window in multiples of 4.
	EXPECT_EQ(rig.fake.width, 64u);
	EXPECT_EQ(rig.fake.height, 48u);

	VFrame frame(nullptr, 66, 50, VFRAME_RAW);
	for(uint32_t b : { 0u, 1u })
	{
		rig.fake.done_order = { b };
		ASSERT_EQ(rig.device.read_buffer(&frame), 0);
		// BGR from the device becomes RGB; the window sits centred in the frame.
		for(int y : { 0, 20, 47 })
			for(int x : { 0, 33, 63 })
			{
				const unsigned char *p = frame.get_rows()[y + 1] + (x + 1) * 3;
				EXPECT_EQ(p[0], FakeV4l2::pattern(b, x, y, 2));
				EXPECT_EQ(p[1], FakeV4l2::pattern(b, x, y, 1));
				EXPECT_EQ(p[2], FakeV4l2::pattern(b, x, y, 0));
			}
		EXPECT_EQ(rig.fake.queued.back(), b);
	}
	// Outside the device's window the frame keeps its contents.
	EXPECT_EQ(frame.get_rows()[0][0], 0);
	EXPECT_EQ(frame.get_rows()[49][65 * 3], 0);

	rig.device.close_all();
	EXPECT_EQ(rig.fake.log.back(), static_cast<unsigned long>(VIDIOC_STREAMOFF));
	EXPECT_EQ(rig.fake.unmapped, 3);
	EXPECT_EQ(rig.fake.closes, 2);
}

// The buffer the device hands back is the one converted and queued again,
// whatever the order.
TEST(VDeviceV4L2, TakesTheBufferTheDeviceReturns)
{
	Rig rig;
	ASSERT_EQ(rig.open(), 0);
	VFrame frame(nullptr, 64, 48, VFRAME_RAW);
	rig.fake.done_order = { 2, 0, 2 };
	for(uint32_t b : { 2u, 0u, 2u })
	{
		ASSERT_EQ(rig.device.read_buffer(&frame), 0);
		EXPECT_EQ(frame.get_rows()[5][10 * 3], FakeV4l2::pattern(b, 10, 5, 2));
		EXPECT_EQ(rig.fake.queued.back(), b);
	}
}

// A stride wider than the row is followed, so the picture does not skew.
TEST(VDeviceV4L2, FollowsAWiderStride)
{
	Rig rig;
	rig.fake.stride_extra = 36;
	ASSERT_EQ(rig.open(), 0);
	VFrame frame(nullptr, 64, 48, VFRAME_RAW);
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	for(int y : { 1, 30, 47 })
		EXPECT_EQ(frame.get_rows()[y][63 * 3 + 2], FakeV4l2::pattern(0, 63, y, 0));
}

TEST(VDeviceV4L2, GrantedFormats)
{
	// RGB24 is copied as it is.
	{
		Rig rig;
		rig.fake.grant_format = V4L2_PIX_FMT_RGB24;
		ASSERT_EQ(rig.open(), 0);
		VFrame frame(nullptr, 64, 48, VFRAME_RAW);
		ASSERT_EQ(rig.device.read_buffer(&frame), 0);
		EXPECT_EQ(frame.get_rows()[7][9 * 3], FakeV4l2::pattern(0, 9, 7, 0));
	}
	// YUYV is converted: grey pixels (U = V = 128) come out as grey.
	{
		Rig rig;
		rig.fake.grant_format = V4L2_PIX_FMT_YUYV;
		ASSERT_EQ(rig.open(), 0);
		for(auto &buffer : rig.fake.memory)
			for(size_t i = 0; i < buffer.size(); i += 4)
			{
				buffer[i] = buffer[i + 2] = 200;
				buffer[i + 1] = buffer[i + 3] = 128;
			}
		VFrame frame(nullptr, 64, 48, VFRAME_RAW);
		ASSERT_EQ(rig.device.read_buffer(&frame), 0);
		for(int y : { 0, 47 })
			for(int x : { 0, 63 })
				for(int c = 0; c < 3; c++) EXPECT_NEAR(frame.get_rows()[y][x * 3 + c], 200, 2);
	}
	// Compressed pictures are refused, naming the format, before any buffer.
	{
		Rig rig;
		rig.fake.grant_format = V4L2_PIX_FMT_MJPEG;
		testing::internal::CaptureStderr();
		EXPECT_EQ(rig.open(), 1);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_NE(err.find("VideoDevice::init_video4linux2: pixel format MJPG is not supported"),
				  std::string::npos)
			<< err;
		EXPECT_TRUE(rig.fake.memory.empty());
		VFrame frame(nullptr, 64, 48, VFRAME_RAW);
		EXPECT_EQ(rig.device.read_buffer(&frame), 1);
	}
}

// A device that stalls for a second is reported and still dequeued.
TEST(VDeviceV4L2, StallIsReportedAndDequeued)
{
	Rig rig;
	ASSERT_EQ(rig.open(), 0);
	rig.fake.poll_answer = 0;
	VFrame frame(nullptr, 64, 48, VFRAME_RAW);
	testing::internal::CaptureStderr();
	EXPECT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(testing::internal::GetCapturedStderr(),
			  "VideoDevice::wait_v4l2_frame select error\n");
	EXPECT_EQ(rig.fake.log.back(), static_cast<unsigned long>(VIDIOC_QBUF));
}

// A failed open or setup request stops the setup with its message; reads
// then capture nothing.
TEST(VDeviceV4L2, FailedRequestStopsTheSetup)
{
	struct Case
	{
		unsigned long request;
		bool open_fails;
		const char *message;
	};
	for(Case c :
		{ Case{ 0, true, "VideoDevice::open_input: No such file or directory\n" },
		  Case{ VIDIOC_G_FMT, false, "VideoDevice::init_video4linux2 VIDIOC_G_FMT: " },
		  Case{ VIDIOC_S_FMT, false, "VideoDevice::init_video4linux2 VIDIOC_S_FMT: " },
		  Case{ VIDIOC_REQBUFS, false, "VideoDevice::init_video4linux2 VIDIOC_REQBUFS: " },
		  Case{ VIDIOC_QUERYBUF, false, "VideoDevice::init_video4linux2 VIDIOC_QUERYBUF: " },
		  Case{ VIDIOC_STREAMON, false, "VideoDevice::init_video4linux2 VIDIOC_STREAMON: " } })
	{
		SCOPED_TRACE(c.message);
		Rig rig;
		rig.fake.failing = c.request;
		rig.fake.open_fails = c.open_fails;
		testing::internal::CaptureStderr();
		EXPECT_EQ(rig.open(), 1);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
		VFrame frame(nullptr, 64, 48, VFRAME_RAW);
		EXPECT_EQ(rig.device.read_buffer(&frame), 1);
		rig.device.close_all();
		// Whatever was mapped before the failure is released.
		EXPECT_EQ(rig.fake.unmapped, c.request == VIDIOC_STREAMON ? 3 : 0);
	}
}

TEST(VDeviceV4L2, Translation)
{
	struct Case
	{
		int fw, fh, cw, ch, x, y;
		float zoom;
		VDeviceV4L2::Rectangles expected;
	};
	for(Case c : {
			// The whole image into the whole frame.
			Case{ 320, 240, 320, 240, 0, 0, 1, { 0, 320, 0, 240, 0, 320, 0, 240 } },
			// Moved right: the uncovered columns stay out of the destination.
			Case{ 320, 240, 320, 240, 10, 0, 1, { 10, 320, 0, 240, 0, 310, 0, 240 } },
			// Zoom 2: the centre of a 640 x 480 window.
			Case{ 320, 240, 640, 480, 0, 0, 2, { 160, 480, 120, 360, 0, 320, 0, 240 } },
			// Moved up and left past the image.
			Case{ 100, 80, 100, 80, -20, -10, 1, { 0, 80, 0, 70, 20, 100, 10, 80 } },
		})
	{
		VDeviceV4L2::Rectangles r =
			VDeviceV4L2::translate(c.fw, c.fh, c.cw, c.ch, c.x, c.y, c.zoom);
		EXPECT_EQ(std::memcmp(&r, &c.expected, sizeof(r)), 0)
			<< r.in_x1 << " " << r.in_x2 << " " << r.in_y1 << " " << r.in_y2 << " / " << r.out_x1
			<< " " << r.out_x2 << " " << r.out_y1 << " " << r.out_y2;
	}
	EXPECT_EQ(VDeviceV4L2::window_size(322, 1), 320);
	EXPECT_EQ(VDeviceV4L2::window_size(320, 2), 640);
}

} // namespace

namespace {

// A new zoom stops the stream and sets the device up again with a window of
// the new size; a new x only moves the cut-out.
TEST(VDeviceV4L2, ZoomSetsTheFormatUpAgain)
{
	Rig rig;
	ASSERT_EQ(rig.open(64, 48), 0);
	VFrame frame(nullptr, 64, 48, VFRAME_RAW);
	rig.fake.log.clear();
	rig.device.set_translation(8, 0, 1);
	rig.fake.done_order = { 0 };
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(std::count(rig.fake.log.begin(), rig.fake.log.end(), VIDIOC_S_FMT), 0);
	EXPECT_EQ(frame.get_rows()[0][0], FakeV4l2::pattern(0, 8, 0, 2));

	int closes = rig.fake.closes;
	rig.device.set_translation(8, 0, 2);
	rig.fake.done_order = { 1 };
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(rig.fake.width, 128u);
	EXPECT_EQ(rig.fake.height, 96u);
	EXPECT_EQ(rig.fake.closes, closes + 1);
	EXPECT_NE(std::find(rig.fake.log.begin(), rig.fake.log.end(), VIDIOC_STREAMOFF),
			  rig.fake.log.end());
	// The centre of the 128 x 96 window, moved by zoom x 8.
	EXPECT_EQ(frame.get_rows()[0][0], FakeV4l2::pattern(1, 48, 24, 2));
	rig.device.close_all();
}

// A device that never delivers a frame: each wait for it blocks until the
// test lets it end as a time-out, and from then on every wait times out at
// once.  Its requests are logged by the capture thread while the test only
// reads the log once that thread has ended.
class HungV4l2 : public FakeV4l2
{
public:
	int poll(int, short, int) override
	{
		std::unique_lock<std::mutex> lock(gate_lock);
		waiting++;
		gate_changed.notify_all();
		gate_changed.wait(lock, [this] { return released; });
		return 0;
	}
	bool wait_is_blocked()
	{
		std::lock_guard<std::mutex> lock(gate_lock);
		return waiting > 0;
	}
	void release()
	{
		std::lock_guard<std::mutex> lock(gate_lock);
		released = true;
		gate_changed.notify_all();
	}

private:
	std::mutex gate_lock;
	std::condition_variable gate_changed;
	int waiting = 0;
	bool released = false;
};

// A take from a device that never delivers ends as soon as it is stopped:
// the stop interrupts the read that waits, which then neither waits out
// its second nor dequeues, and the file holds no frame.
TEST(VDeviceV4L2, StopInterruptsATakeFromADeviceThatNeverDelivers)
{
	using namespace std::chrono_literals;
	std::string dir = testing_support::make_temp_dir("v4l2hung");
	testing_support::HeadlessProject project;
	project.mwindow.sample_rate = 8000;
	project.mwindow.frame_rate = 10;
	Preferences &p = project.preferences();
	p.video_write_length = 2;
	p.vconfig->video_in_driver = VIDEO4LINUX2;
	snprintf(p.vconfig->v4l_in_device, sizeof(p.vconfig->v4l_in_device), "/dev/video-test");
	p.vconfig->capture_length = 2;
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
	asset.width = 32;
	asset.height = 24;
	snprintf(asset.compression, sizeof(asset.compression), "yuv2");
	File file;
	ASSERT_EQ(file.try_to_open_file(project.mwindow.plugindb, &asset, 1, 1), 0);
	HungV4l2 fake;
	testing::internal::CaptureStderr();
	{
		RecordEngine engine(&project.mwindow, &record, &file, &asset);
		engine.vdevice->set_sysio(&fake);
		engine.initialize();
		ASSERT_EQ(engine.start_saving(), 0);
		auto *driver = static_cast<VDeviceV4L2 *>(engine.vdevice->get_input_base());
		ASSERT_NE(driver, nullptr);
		// The capture thread waits for the first frame.
		ASSERT_TRUE(testing_support::wait_until([&] { return fake.wait_is_blocked(); }));
		auto stopped = std::async(std::launch::async, [&] { return engine.stop_operation(0); });
		// Once the stop has interrupted the read, the wait in progress ends.
		ASSERT_TRUE(testing_support::wait_until([&] { return driver->is_interrupted() != 0; }));
		fake.release();
		// Only a guard against a hang.
		ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
		EXPECT_EQ(engine.record_video->running(), 0);
		EXPECT_EQ(engine.record_video->frames_captured, 0);
		// An empty file answers no length at all.
		EXPECT_LE(file.get_video_length(10), 0);
	}
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err.find("VideoDevice::wait_v4l2_frame select error"), std::string::npos) << err;
	EXPECT_EQ(std::count(fake.log.begin(), fake.log.end(), VIDIOC_DQBUF), 0);
	file.close_file();
}

} // namespace
