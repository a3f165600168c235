#ifndef OSTREL_CDRIPENGINE_H
#define OSTREL_CDRIPENGINE_H

#include <cstdint>
#include <functional>
#include <string>

#include "plugins/effects/cdripper/cdromio.h"

// What the ripper does with a drive, apart from its windows: the range check
// over the table of contents and the transfer of a frame range as float
// samples.
//
// A CD frame is 2352 bytes of 16-bit little-endian stereo at 44100 Hz, 588
// samples of each channel; 75 frames make a second.
namespace cdrip {
constexpr int FRAME_BYTES = 2352;
constexpr int FRAME_SAMPLES = 588;
constexpr int FRAMES_PER_SECOND = 75;
constexpr int FRAMES_PER_MINUTE = 4500;
constexpr int LEADOUT = 0xAA;
// A disc holds at most 99 tracks.
constexpr int MAX_TRACKS = 99;
constexpr int READ_TRIES = 3;
} // namespace cdrip

struct CDRipSettings
{
	int32_t track1 = 1, min1 = 0, sec1 = 0;
	int32_t track2 = 2, min2 = 0, sec2 = 0;
	std::string device = "/dev/cdrom";
	// The range check's result: the first frame and the frame after the last.
	int64_t startlba = 0, endlba = 0;
};

class CDRipEngine
{
public:
	// report: one message for the user.
	CDRipEngine(CdromIo &io, std::function<void(const char *)> report);

	// Reads the table of contents and sets startlba and endlba from the
	// track positions; 0 when the range is good.  The first failure ends the
	// check with its one message and both frames 0.
	int check_range(CDRipSettings &settings);

	// Reads frames startlba .. endlba (an odd last frame is left out) and
	// hands them to write as chunks of float samples in out[0] (left) and
	// out[1] (right); further tracks receive silence.  out holds tracks
	// buffers of buffer_samples each.  A nonzero answer of write or of
	// progress (called once per chunk) stops the transfer.  Frames that
	// cannot be read are silence, counted in failed_frames and reported
	// once at the end.  0 when the drive could be opened and nothing
	// stopped the transfer.
	int transfer(const CDRipSettings &settings, float **out, int tracks, int64_t buffer_samples,
				 const std::function<int(int64_t samples)> &write,
				 const std::function<int(int64_t chunk)> &progress);

	// The transfer's chunk for an output buffer: whole frame pairs, in
	// frames; 0 when not even one pair fits.
	static int64_t chunk_frames(int64_t buffer_samples);
	// The progress length of a transfer.
	static int64_t progress_length(const CDRipSettings &settings, int64_t buffer_samples);

	int64_t failed_frames = 0;

private:
	int read_pair(int fd, int64_t lba, int16_t *buffer);

	CdromIo &io;
	std::function<void(const char *)> report;
};

#endif
