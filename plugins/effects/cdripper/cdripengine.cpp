/*
 * Turns track, minute and second positions into a range of CD frames and copies that range as
 * float samples into the caller's buffers. check_range leaves the range in the settings, where
 * progress_length and transfer pick it up, so it has to be filled in before either is used. The
 * drive is reached only through the CdromIo reference, which must outlive the engine, and
 * check_range and transfer each open, start, stop and close it themselves. Audio is read in pairs
 * of frames, which is why chunk sizes are even.
 */
#include "plugins/effects/cdripper/cdripengine.h"

#include <linux/cdrom.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace cdrip;

CDRipEngine::CDRipEngine(CdromIo &io, std::function<void(const char *)> report)
	: io(io), report(std::move(report))
{
}

int CDRipEngine::check_range(CDRipSettings &settings)
{
	settings.startlba = settings.endlba = 0;
	int fd = io.open_device(settings.device.c_str());
	if(fd < 0)
	{
		report("Can't open cdrom drive.");
		return 1;
	}
	io.control(fd, CDROMSTART, nullptr);
	// Once the device is open, each failure leaves through here, so the drive is stopped and
	// closed before the message goes out.
	auto fail = [&](const char *message) {
		io.control(fd, CDROMSTOP, nullptr);
		io.close_device(fd);
		report(message);
		return 1;
	};

	cdrom_tochdr header{};
	if(io.control(fd, CDROMREADTOCHDR, &header))
		return fail("Can't get total from table of contents.");
	// A header naming more tracks than a disc can hold is not believed.
	int last = header.cdth_trk1;
	if(last < 1 || last > MAX_TRACKS || last < header.cdth_trk0)
		return fail("Can't get total from table of contents.");

	// Track t starts at frame lba[t - 1]; lba[last] is the leadout.
	std::vector<int64_t> lba(last + 1);
	// With 12 tracks this runs 13 times, the last time for the leadout. That extra entry is what
	// lets track 13 be given below as the end of the disc.
	for(int track = 1; track <= last + 1; track++)
	{
		cdrom_tocentry entry{};
		entry.cdte_track = track <= last ? track : LEADOUT;
		entry.cdte_format = CDROM_LBA;
		if(io.control(fd, CDROMREADTOCENTRY, &entry))
			return fail(track <= last ? "Can't get table of contents entry."
									  : "Can't get table of contents leadout.");
		lba[track - 1] = entry.cdte_addr.lba;
	}

	if(settings.track1 < 1 || settings.track1 > last + 1)
		return fail("Start track is out of range.");
	if(settings.track2 < 1 || settings.track2 < settings.track1 || settings.track2 > last + 1)
		return fail("End track is out of range.");
	// Within one track, an end without minutes or seconds is the track's own start and would leave
	// nothing to read.
	if(settings.track1 == settings.track2 && !settings.min2 && !settings.sec2)
		return fail("End position is out of range.");

	// For a track that begins at frame 30000, 1 minute 10 seconds gives 30000 + 4500 + 750 =
	// 35250.
	settings.startlba = lba[settings.track1 - 1] + (int64_t)settings.min1 * FRAMES_PER_MINUTE +
						(int64_t)settings.sec1 * FRAMES_PER_SECOND;
	settings.endlba = lba[settings.track2 - 1];
	// Track last + 1 is the end of the disc: nothing lies beyond it.
	if(settings.track2 <= last)
		settings.endlba +=
			(int64_t)settings.min2 * FRAMES_PER_MINUTE + (int64_t)settings.sec2 * FRAMES_PER_SECOND;
	io.control(fd, CDROMSTOP, nullptr);
	io.close_device(fd);
	return 0;
}

// The division has to come before the last factor, as it drops the part of a pair that doesn't
// fit: 64000 samples are 256000 bytes, which hold 54 pairs of 4704 bytes, so 108 frames.
int64_t CDRipEngine::chunk_frames(int64_t buffer_samples)
{
	// One output sample of each channel is 4 bytes of the frame.
	return buffer_samples * 4 / (2 * FRAME_BYTES) * 2;
}

int64_t CDRipEngine::progress_length(const CDRipSettings &settings, int64_t buffer_samples)
{
	int64_t chunk = chunk_frames(buffer_samples);
	// The 4 allows for the three run-in chunks and a shorter last one: 10000 frames in chunks of
	// 108 give 92 + 4 = 96.
	return chunk ? (settings.endlba - settings.startlba) / chunk + 4 : 4;
}

// The buffer must have room for 4704 bytes. 1 means that all READ_TRIES attempts at this pair
// failed.
int CDRipEngine::read_pair(int fd, int64_t lba, int16_t *buffer)
{
	cdrom_read_audio request{};
	request.addr.lba = (int)lba;
	request.addr_format = CDROM_LBA;
	request.nframes = 2;
	request.buf = (uint8_t *)buffer;
	for(int attempt = 0; attempt < READ_TRIES; attempt++)
		if(!io.control(fd, CDROMREADAUDIO, &request)) return 0;
	return 1;
}

int CDRipEngine::transfer(const CDRipSettings &settings, float **out, int tracks,
						  int64_t buffer_samples, const std::function<int(int64_t)> &write,
						  const std::function<int(int64_t)> &progress)
{
	failed_frames = 0;
	int64_t chunk = chunk_frames(buffer_samples);
	if(chunk <= 0)
	{
		fprintf(stderr, "CDRipEngine::transfer: a buffer of %ld samples holds no frame pair\n",
				(long)buffer_samples);
		return 1;
	}
	int fd = io.open_device(settings.device.c_str());
	if(fd < 0)
	{
		report("Can't open cdrom drive.");
		return 1;
	}
	io.control(fd, CDROMSTART, nullptr);

	// Counted in 16-bit values, half the number of bytes: 108 frames take 127008.
	std::vector<int16_t> audio(chunk * FRAME_BYTES / 2);
	// Three chunks ahead, so that the drive runs when the range begins; a
	// range near the start of the disc starts at its first frame.
	int64_t position = std::max<int64_t>(0, settings.startlba - 3 * chunk);
	int stopped = 0;
	for(int64_t count = 0; position < settings.endlba && !stopped; count++)
	{
		int64_t first = position;
		int64_t frames = chunk;
		// With 7 frames left this reads 6; the next round finds 1, rounds it to 0 and ends at the
		// break, without which position would stand still and the loop would not end.
		if(position + frames > settings.endlba) frames = (settings.endlba - position) / 2 * 2;
		if(frames <= 0) break;
		for(int64_t k = 0; k < frames; k += 2, position += 2)
		{
			int16_t *pair = audio.data() + k * FRAME_BYTES / 2;
			if(read_pair(fd, position, pair))
			{
				printf("Can't read CD audio.\n");
				// Silence rather than what the buffer held before.
				memset(pair, 0, 2 * FRAME_BYTES);
				failed_frames += 2;
			}
		}
		// Frames before the range are the run-in and are not written.
		int64_t skip = std::max<int64_t>(0, settings.startlba - first);
		// A start at frame 1000 with chunks of 108 begins reading at 676, and the three chunks
		// before 1000 are dropped whole. A start at frame 100 begins at 0, skips 100 frames and
		// writes the remaining 8, which are 4704 samples per channel.
		if(skip < frames)
		{
			int64_t samples = (frames - skip) * FRAME_SAMPLES;
			const int16_t *from = audio.data() + skip * FRAME_SAMPLES * 2;
			// The disc's samples alternate left and right, so channel j takes every second value
			// from j on.
			for(int j = 0; j < tracks; j++)
				for(int64_t i = 0; i < samples; i++)
					out[j][i] = j < 2 ? from[i * 2 + j] / 32767.0f : 0.0f;
			if(write(samples)) stopped = 1;
		}
		// Run-in chunks count here too, so the bar moves before the first samples are written.
		if(!stopped && progress && progress(count + 1)) stopped = 1;
	}
	fflush(stdout);
	io.control(fd, CDROMSTOP, nullptr);
	io.close_device(fd);
	if(failed_frames)
	{
		char message[128];
		snprintf(message, sizeof(message),
				 "Can't read CD audio: %ld frames were written as silence.", (long)failed_frames);
		report(message);
	}
	return stopped;
}
