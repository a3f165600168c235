#ifndef OSTREL_VDEVICE1394_H
#define OSTREL_VDEVICE1394_H

#include "devices/vdevicebase.h"
#include "gxkit/mutex.h"
#include "gxkit/vframe.h"

#include <atomic>
#include <memory>
#include <vector>

struct dv_grabber_state;

// DV frames from an IEEE 1394 source, as compressed frames: grabbed by a
// grabber of its own, or handed over by the IEEE 1394 audio driver when
// that captures the same stream.  It cannot play.
class VDevice1394 : public VDeviceBase
{
public:
	// How the grabber starts: the bus receive by default; a test starts
	// the ring alone and feeds it packets itself.
	using StartGrabbing = int (*)(dv_grabber_state *grabber, int port, int channel, int slots);
	// How long a shared read waits before it looks at the stop flag again.
	static constexpr long SHARED_WAIT_MS = 100;

	explicit VDevice1394(VideoDevice *device, StartGrabbing start = nullptr);
	~VDevice1394() override;

	int open_input() override;
	int close_all() override;
	// 0 when a frame was copied; 1 when none came (the grabber failed or
	// the sharing stopped).
	int read_buffer(VFrame *frame) override;
	int write_buffer(VFrame *) override { return 0; }
	int get_shared_data(unsigned char *data, long bytes) override;
	int stop_sharing() override;
	int interrupt_crash() override;
	int open_output() override { return 1; }

	dv_grabber_state *grabber;

private:
	struct Slot
	{
		std::unique_ptr<VFrame> frame = std::make_unique<VFrame>();
		// Taken while the slot is empty; the producer releases it.
		Mutex ready{ 1 };
		std::atomic<int> free{ 1 };
	};
	int read_shared(VFrame *frame);

	StartGrabbing start_grabbing;
	std::vector<std::unique_ptr<Slot>> slots;
	int shared;
	int input_position, output_position;
};

#endif
