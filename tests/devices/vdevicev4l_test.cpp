// Video4Linux 1 capture through a stand-in device: the setup's requests, the
// frames served in turn, and failed requests.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/recordengine.h"
#include "headless_project.h"
#include "devices/channel.h"
#include "devices/sysio.h"
#include "devices/vdevicev4l.h"
#include "devices/videodevice.h"
#include "gxkit/vframe.h"

#include "ownxserver.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <vector>

namespace {

// A device of the first interface only: the second one's query fails.
class FakeV4l1 : public SysIo
{
public:
	std::vector<uint16_t> norms, modes;
	std::vector<uint32_t> frequencies;
	unsigned long failing = 0;
	int frames = 2;
	uint32_t width = 0, height = 0;
	std::vector<unsigned char> memory;
	std::vector<unsigned long> log;
	std::vector<uint32_t> captures;
	v4l1_picture picture{};
	v4l1_audio audio{};
	int unmapped = 0;

	int open(const char *, int) override { return 4; }
	int close(int) override { return 0; }
	int fcntl(int, int, int) override { return 0; }
	ssize_t read(int, void *, size_t) override { return -1; }
	ssize_t write(int, const void *, size_t) override { return -1; }
	// 0: every frame is there at once; 1: the device never delivers, and a
	// poll waits its whole time.
	std::atomic<int> never_ready{ 0 };
	std::atomic<int> polls{ 0 };
	int poll(int, short, int milliseconds) override
	{
		polls++;
		if(!never_ready) return 1;
		std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
		return 0;
	}
	void *mmap(size_t length, int, int, int, off_t) override
	{
		return length == memory.size() ? memory.data() : MAP_FAILED;
	}
	int munmap(void *, size_t) override { return ++unmapped, 0; }
	static unsigned char pattern(int f, int x, int y, int c)
	{
		return static_cast<unsigned char>(f * 60 + x * 5 + y * 3 + c);
	}

	int ioctl(int, unsigned long request, void *argument) override
	{
		log.push_back(request);
		if(request == failing || request == VIDIOC_QUERYCAP)
		{
			errno = EINVAL;
			return -1;
		}
		switch(request)
		{
			case V4L1_SWIN:
				width = static_cast<v4l1_window *>(argument)->width;
				height = static_cast<v4l1_window *>(argument)->height;
				return 0;
			case V4L1_GWIN:
				static_cast<v4l1_window *>(argument)->width = width;
				static_cast<v4l1_window *>(argument)->height = height;
				return 0;
			case V4L1_SPICT: picture = *static_cast<v4l1_picture *>(argument); return 0;
			// The tuner starts muted.
			case V4L1_GAUDIO:
				static_cast<v4l1_audio *>(argument)->flags = V4L1_AUDIO_MUTE;
				return 0;
			case V4L1_SAUDIO: audio = *static_cast<v4l1_audio *>(argument); return 0;
			case V4L1_GMBUF:
			{
				auto *m = static_cast<v4l1_mbuf *>(argument);
				size_t frame = static_cast<size_t>(width) * height * 3;
				m->frames = frames;
				m->size = static_cast<int32_t>(frame * frames);
				memory.assign(frame * frames, 0);
				for(int f = 0; f < frames; f++)
				{
					m->offsets[f] = static_cast<int32_t>(frame * f);
					for(uint32_t y = 0; y < height; y++)
						for(uint32_t x = 0; x < width; x++)
							for(int c = 0; c < 3; c++)
								memory[frame * f + (y * width + x) * 3 + c] = pattern(f, x, y, c);
				}
				return 0;
			}
			case V4L1_MCAPTURE:
				captures.push_back(static_cast<v4l1_mmap *>(argument)->frame);
				return 0;
			// Input 0 has a tuner, input 1 none; there are no others.
			case V4L1_GCHAN:
			{
				auto *input = static_cast<v4l1_channel *>(argument);
				if(input->channel < 0 || input->channel > 1)
				{
					errno = EINVAL;
					return -1;
				}
				snprintf(input->name, sizeof(input->name), "%s",
						 input->channel ? "Composite1" : "Television");
				input->flags = input->channel ? 0 : V4L1_VC_TUNER;
				return 0;
			}
			case V4L1_SCHAN: norms.push_back(static_cast<v4l1_channel *>(argument)->norm); return 0;
			case V4L1_STUNER: modes.push_back(static_cast<v4l1_tuner *>(argument)->mode); return 0;
			case V4L1_SFREQ: frequencies.push_back(*static_cast<uint32_t *>(argument)); return 0;
			default: return 0;
		}
	}
};

struct Rig
{
	FakeV4l1 fake;
	VideoConfig config;
	VideoDevice device;
	Rig()
	{
		config.video_in_driver = VIDEO4LINUX;
		snprintf(config.v4l_in_device, sizeof(config.v4l_in_device), "/dev/video-test");
		config.capture_length = 10;
		device.set_sysio(&fake);
	}
};

TEST(VDeviceV4L, SetupAndFramesInTurn)
{
	Rig rig;
	ASSERT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 0);
	EXPECT_EQ(rig.device.in_config->video_in_driver, VIDEO4LINUX);
	// The probe, the tuner's sound switched on, the window set up with its
	// picture at the middle, the frames queued, then the inputs by name.
	std::vector<unsigned long> expected = { VIDIOC_QUERYCAP, V4L1_GCAP,     V4L1_GAUDIO,
											V4L1_SAUDIO,     V4L1_GWIN,     V4L1_SWIN,
											V4L1_GWIN,       V4L1_GPICT,    V4L1_SPICT,
											V4L1_GMBUF,      V4L1_MCAPTURE, V4L1_MCAPTURE,
											V4L1_GCHAN,      V4L1_GCHAN,    V4L1_GCHAN };
	EXPECT_EQ(rig.fake.log, expected);
	EXPECT_EQ(rig.fake.audio.flags & V4L1_AUDIO_MUTE, 0u);
	EXPECT_EQ(rig.fake.audio.volume, 65535);
	EXPECT_EQ(rig.device.get_inputs()->total, 2);
	EXPECT_EQ(rig.fake.picture.brightness, 32440);
	EXPECT_EQ(rig.fake.picture.palette, 13);

	VFrame frame(nullptr, 32, 24, VFRAME_RAW);
	for(int f : { 0, 1, 0 })
	{
		ASSERT_EQ(rig.device.read_buffer(&frame), 0);
		for(int c = 0; c < 3; c++)
			EXPECT_EQ(frame.get_rows()[23][31 * 3 + c], FakeV4l1::pattern(f, 31, 23, 2 - c));
		EXPECT_EQ(rig.fake.captures.back(), static_cast<uint32_t>(f));
	}
	rig.device.close_all();
	EXPECT_EQ(rig.fake.unmapped, 1);
}

TEST(VDeviceV4L, PictureValues)
{
	struct Case
	{
		int value;
		uint16_t device;
	};
	for(Case c : { Case{ -1, 32440 }, Case{ 0, 32768 }, Case{ 50, 49151 }, Case{ 100, 65535 },
				   Case{ -100, 1 } })
		EXPECT_EQ(VDeviceV4L::picture_value(c.value), c.device) << c.value;
}

TEST(VDeviceV4L, FailedRequestStopsTheSetup)
{
	for(unsigned long request : { V4L1_GWIN, V4L1_SWIN, V4L1_GMBUF })
	{
		Rig rig;
		rig.fake.failing = request;
		testing::internal::CaptureStderr();
		EXPECT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 1);
		std::string err = testing::internal::GetCapturedStderr();
		EXPECT_EQ(err.rfind("VideoDevice::init_video4linux VIDIOC", 0), 0u) << err;
		VFrame frame(nullptr, 32, 24, VFRAME_RAW);
		EXPECT_EQ(rig.device.read_buffer(&frame), 1);
	}
}

} // namespace

// Tuning: the input with the norm's mode, and on a tuner input the tuner's
// mode and the table's frequency; the picture controls as device values;
// the inputs by name.
TEST(VDeviceV4L, ChannelsPictureAndInputs)
{
	Rig rig;
	ASSERT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 0);
	Channel e5;
	e5.freqtable = 5;
	e5.entry = 6;
	e5.norm = PAL;
	e5.fine_tune = 3;
	EXPECT_EQ(rig.device.set_channel(&e5), 0);
	Channel camera;
	camera.input = 1;
	camera.norm = NTSC;
	EXPECT_EQ(rig.device.set_channel(&camera), 0);
	EXPECT_EQ(rig.fake.norms, (std::vector<uint16_t>{ 0, 1 }));
	EXPECT_EQ(rig.fake.modes, (std::vector<uint16_t>{ 0 }));
	EXPECT_EQ(rig.fake.frequencies, (std::vector<uint32_t>{ 2807 }));

	EXPECT_EQ(rig.device.set_picture(100, 0, -100, 50, -1), 0);
	EXPECT_EQ(rig.fake.picture.brightness, 65535);
	EXPECT_EQ(rig.fake.picture.hue, 32768);
	EXPECT_EQ(rig.fake.picture.colour, 1);
	EXPECT_EQ(rig.fake.picture.contrast, 49151);
	EXPECT_EQ(rig.fake.picture.whiteness, 32440);

	ArrayList<char *> *inputs = rig.device.list_inputs();
	ASSERT_EQ(inputs->total, 2);
	EXPECT_STREQ(inputs->values[0], "Television");
	EXPECT_STREQ(inputs->values[1], "Composite1");
	rig.device.close_all();
}

// A new x or y moves only the cut-out of the captured image, at the next
// read; a new zoom sets the device's window up again and gives it back the
// picture the user chose.  Frames read while the latency counter runs start
// cleared, so what the cut-out no longer covers turns black and stays so.
TEST(VDeviceV4L, TranslationAppliesAtTheNextRead)
{
	Rig rig;
	ASSERT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 0);
	VFrame frame(nullptr, 32, 24, VFRAME_RAW);
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(frame.get_rows()[0][31 * 3], FakeV4l1::pattern(0, 31, 0, 2));
	ASSERT_EQ(rig.device.set_picture(50, 0, 0, 0, 0), 0);

	rig.fake.log.clear();
	rig.device.set_translation(4, 0, 1);
	rig.device.set_latency_counter(1);
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(rig.fake.log, (std::vector<unsigned long>{ V4L1_SYNC, V4L1_MCAPTURE }));
	EXPECT_EQ(rig.device.latency_counter, 0);
	for(int y : { 0, 23 })
	{
		for(int c = 0; c < 3; c++)
		{
			EXPECT_EQ(frame.get_rows()[y][c], FakeV4l1::pattern(1, 4, y, 2 - c));
			EXPECT_EQ(frame.get_rows()[y][27 * 3 + c], FakeV4l1::pattern(1, 31, y, 2 - c));
		}
		for(int x = 28; x < 32; x++) EXPECT_EQ(frame.get_rows()[y][x * 3], 0) << x;
	}
	// Past the counter the uncovered columns keep what they hold.
	frame.get_rows()[5][30 * 3] = 77;
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(frame.get_rows()[5][30 * 3], 77);

	rig.fake.log.clear();
	rig.device.set_translation(4, 0, 2);
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	const std::vector<unsigned long> setup = {
		V4L1_GWIN,     V4L1_SWIN,  V4L1_GWIN,  V4L1_GPICT, V4L1_SPICT, V4L1_GMBUF,   V4L1_MCAPTURE,
		V4L1_MCAPTURE, V4L1_GPICT, V4L1_SPICT, V4L1_GPICT, V4L1_SYNC,  V4L1_MCAPTURE
	};
	EXPECT_EQ(rig.fake.log, setup);
	EXPECT_EQ(rig.fake.width, 64u);
	EXPECT_EQ(rig.fake.height, 48u);
	EXPECT_EQ(rig.fake.picture.brightness, 49151);
	EXPECT_EQ(rig.device.zoom, 2.0f);
	// The centre of the 64 x 48 window, moved by zoom x 4.
	for(int c = 0; c < 3; c++)
		EXPECT_EQ(frame.get_rows()[0][c], FakeV4l1::pattern(0, 24, 12, 2 - c));

	// Nothing asked, nothing done.
	rig.fake.log.clear();
	rig.device.set_translation(4, 0, 2);
	ASSERT_EQ(rig.device.read_buffer(&frame), 0);
	EXPECT_EQ(rig.fake.log, (std::vector<unsigned long>{ V4L1_SYNC, V4L1_MCAPTURE }));
	rig.device.close_all();
}

// Muting sets the mute and volume flags at full volume, bass and treble;
// the second interface has no such request.
TEST(VDeviceV4L, MuteAndUnmute)
{
	Rig rig;
	ASSERT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 0);
	ASSERT_EQ(rig.device.set_mute(1), 0);
	EXPECT_EQ(rig.fake.audio.flags, V4L1_AUDIO_MUTE | V4L1_AUDIO_VOLUME);
	EXPECT_EQ(rig.fake.audio.bass, 65535);
	EXPECT_EQ(rig.fake.audio.treble, 65535);
	EXPECT_EQ(rig.fake.audio.audio, 1);
	ASSERT_EQ(rig.device.set_mute(0), 0);
	EXPECT_EQ(rig.fake.audio.flags & V4L1_AUDIO_MUTE, 0u);
	rig.device.close_all();
}

// The recording engine opens the capture with the recorder's translation,
// field order, TV channel and picture.
TEST(VDeviceV4L, TheEngineOpensWithTheRecordersSettings)
{
	testing_support::HeadlessProject project;
	Preferences &p = project.preferences();
	p.vconfig->video_in_driver = VIDEO4LINUX;
	snprintf(p.vconfig->v4l_in_device, sizeof(p.vconfig->v4l_in_device), "/dev/video-test");
	p.vconfig->capture_length = 2;
	auto *e5 = new Channel;
	e5->freqtable = 5;
	e5->entry = 6;
	e5->norm = PAL;
	e5->fine_tune = 3;
	project.mwindow.channeldb.append(e5);
	Record record(nullptr, &project.mwindow, 0, 0);
	record.record_audio = 0;
	record.record_video = 1;
	record.video_x = 4;
	record.video_y = 2;
	record.video_zoom = 2;
	record.reverse_interlace = 1;
	record.current_channel = 0;
	record.video_brightness = 100;
	record.video_whiteness = -100;
	Asset asset;
	asset.width = 32;
	asset.height = 24;
	asset.frame_rate = 25;
	asset.sample_rate = 48000;
	FakeV4l1 fake;
	{
		RecordEngine engine(&project.mwindow, &record, nullptr, &asset);
		engine.vdevice->set_sysio(&fake);
		engine.vdevice->set_field_order(0);
		ASSERT_EQ(engine.open_input_devices(), 0);
		EXPECT_EQ(fake.width, 64u);
		EXPECT_EQ(fake.height, 48u);
		EXPECT_EQ(engine.vdevice->capture_x, 4);
		EXPECT_EQ(engine.vdevice->capture_y, 2);
		EXPECT_EQ(engine.vdevice->swap_fields, 0);
		EXPECT_EQ(fake.norms, (std::vector<uint16_t>{ 0 }));
		EXPECT_EQ(fake.frequencies, (std::vector<uint32_t>{ 2807 }));
		EXPECT_EQ(fake.picture.brightness, 65535);
		EXPECT_EQ(fake.picture.whiteness, 1);
		engine.close_input_devices();
	}
	delete e5;
	project.mwindow.channeldb.remove_all();
}

// A device that never delivers a frame holds a read only until the read is
// interrupted: the read waits for the device without the synchronising
// request, which would block for good, and returns a failure.  Every later
// read of the opening fails at once.
TEST(VDeviceV4L, InterruptReleasesAReadOfADeviceThatNeverDelivers)
{
	Rig rig;
	ASSERT_EQ(rig.device.open_input(&rig.config, 32, 24, 0, 0, 1, 25), 0);
	rig.fake.never_ready = 1;
	rig.fake.log.clear();
	testing::internal::CaptureStderr();
	auto reader = std::async(std::launch::async, [&] {
		VFrame frame(nullptr, 32, 24, VFRAME_RAW);
		return rig.device.read_buffer(&frame);
	});
	// The watchdog sees the read hang.
	EXPECT_TRUE(wait_until([&] { return rig.device.get_failed(); }));
	EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
	auto released = std::chrono::steady_clock::now();
	rig.device.interrupt_crash();
	ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
	EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(1));
	EXPECT_EQ(reader.get(), 1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_NE(err.find("KeepaliveThread::run: device crashed\n"), std::string::npos) << err;
	EXPECT_GT(rig.fake.polls.load(), 1);
	for(unsigned long request : rig.fake.log) EXPECT_NE(request, V4L1_SYNC);

	VFrame frame(nullptr, 32, 24, VFRAME_RAW);
	rig.fake.never_ready = 0;
	EXPECT_EQ(rig.device.read_buffer(&frame), 1);
	rig.device.close_all();
	EXPECT_EQ(rig.device.get_keepalive(), nullptr);
}
