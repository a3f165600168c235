#ifndef OSTREL_AUDIO1394_H
#define OSTREL_AUDIO1394_H

#include "devices/audiolowlevel.h"

#include <atomic>
#include <vector>

struct dv_decoder;
struct dv_grabber_state;

// The sound of a DV stream received over IEEE 1394 (capture only).
class Audio1394 : public AudioLowLevel
{
public:
	// How the grabber starts: the bus receive by default; a test starts
	// the ring alone and feeds it packets itself.
	using StartGrabbing = int (*)(dv_grabber_state *grabber, int port, int channel, int slots);

	explicit Audio1394(AudioDevice *device, StartGrabbing start = nullptr);
	~Audio1394();

	int open_input() override;
	int close_all() override;
	int interrupt_crash() override;
	int64_t read_buffer(char *buffer, int64_t bytes) override;
	// Stops the capture at once: a read waiting for a frame returns 1.
	int interrupt_playback() override;

	dv_decoder *decoder;
	dv_grabber_state *grabber;
	std::vector<unsigned char> input_buffer;
	int bytes_read;
	int input_buffer_size;
	int bytes_per_sample;

private:
	void stop_sharing();

	StartGrabbing start_grabbing;
	std::atomic<int> stopped;
};

#endif
