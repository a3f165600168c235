/*
 * Answers the system calls of a capture device from memory, so code written against SysIo can be
 * tested without hardware. Each ioctl is logged, and the inputs, standards, frequencies and
 * control values it sets are appended to public vectors in call order. A test drives the device
 * code and then compares those vectors, clearing them itself when it wants only later calls.
 */
#ifndef OSTREL_TESTS_DEVICES_FAKETUNER_H
#define OSTREL_TESTS_DEVICES_FAKETUNER_H

// A Video4Linux 2 capture device with a tuner on input 0, for the tests of
// what tunes it: it records every request and what it was tuned to.
#include "devices/sysio.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <linux/videodev2.h>
#include <utility>
#include <vector>

namespace faketuner {

constexpr int TUNER_FD = 7;

class FakeTuner : public SysIo
{
public:
	std::vector<unsigned long> log;
	std::vector<uint32_t> frequencies;
	std::vector<int> inputs;
	std::vector<v4l2_std_id> standards;
	std::vector<std::pair<uint32_t, int32_t>> controls;
	// Both stay zero until a format is set, and reading the format back reports them.
	uint32_t width = 0, height = 0;

	int open(const char *, int) override { return TUNER_FD; }
	int close(int) override { return 0; }
	int fcntl(int, int, int) override { return 0; }
	ssize_t read(int, void *, size_t) override { return -1; }
	ssize_t write(int, const void *, size_t) override { return -1; }
	int poll(int, short, int) override { return 1; }
	int ioctl(int, unsigned long request, void *argument) override
	{
		// Logged before the switch, so a request that fails is recorded too.
		log.push_back(request);
		switch(request)
		{
			case VIDIOC_QUERYCAP:
				static_cast<v4l2_capability *>(argument)->capabilities = V4L2_CAP_VIDEO_CAPTURE;
				return 0;
			case VIDIOC_S_FMT:
			{
				v4l2_pix_format &pix = static_cast<v4l2_format *>(argument)->fmt.pix;
				width = pix.width;
				height = pix.height;
				return 0;
			}
			case VIDIOC_G_FMT:
			{
				v4l2_pix_format &pix = static_cast<v4l2_format *>(argument)->fmt.pix;
				pix.width = width;
				pix.height = height;
				// The reply is BGR24 whatever format was asked for, at three bytes a pixel: 64x48
				// gives 192 bytes a line and 9216 in all.
				pix.pixelformat = V4L2_PIX_FMT_BGR24;
				pix.bytesperline = width * 3;
				pix.sizeimage = width * height * 3;
				return 0;
			}
			case VIDIOC_S_INPUT: inputs.push_back(*static_cast<int *>(argument)); return 0;
			case VIDIOC_S_STD: standards.push_back(*static_cast<v4l2_std_id *>(argument)); return 0;
			case VIDIOC_ENUMINPUT:
			{
				// Input 0 is the tuner, input 1 a camera; there are no others.
				auto *input = static_cast<v4l2_input *>(argument);
				// The error ends a caller's walk through the inputs, as V4L2 does past the last
				// index.
				if(input->index > 1)
				{
					errno = EINVAL;
					return -1;
				}
				snprintf(reinterpret_cast<char *>(input->name), sizeof(input->name), "%s",
						 input->index ? "Camera" : "Tuner");
				input->type = input->index == 0 ? V4L2_INPUT_TYPE_TUNER : V4L2_INPUT_TYPE_CAMERA;
				return 0;
			}
			case VIDIOC_S_FREQUENCY:
				frequencies.push_back(static_cast<v4l2_frequency *>(argument)->frequency);
				return 0;
			case VIDIOC_QUERYCTRL:
			{
				auto *query = static_cast<v4l2_queryctrl *>(argument);
				query->minimum = 0;
				// With 0..200 the middle is 100, so a picture setting of -100..100 maps by adding
				// 100: -50 becomes 50.
				query->maximum = 200;
				return 0;
			}
			case VIDIOC_S_CTRL:
			{
				auto *control = static_cast<v4l2_control *>(argument);
				controls.push_back({ control->id, control->value });
				return 0;
			}
			// Other requests succeed with their argument untouched and leave a trace only in the
			// log.
			default: return 0;
		}
	}
};

} // namespace faketuner

#endif
