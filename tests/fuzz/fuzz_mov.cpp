// The MOV library on any file: open it, then read every audio track's
// samples raw and decoded, and every video track's frames undecoded,
// decoded at the coded size in the models the file layer asks for, and
// decoded at half size.

#include "fuzz_support.h"
#include "media/colormodels/colormodels.h"
#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The entry point writes the input to a path, drops what fails the signature check, and passes one
// open handle first to read_audio and then to read_video. Both work through positions stored in
// that handle, so a seek comes before each read or decode. Lengths, sizes and channel counts come
// from the input, so they are checked or capped before they size a buffer or bound a loop. The
// handle's owner closes it on every return path.
struct HandleCloser
{
	void operator()(quicktime_handle *file) const { quicktime_close(file); }
};
using Handle = std::unique_ptr<quicktime_handle, HandleCloser>;

void read_audio(quicktime_handle *file)
{
	// Decoding numbers channels across the whole file, while seeking goes by track. After a stereo
	// track 0, the first channel of track 1 is 2.
	int first_channel = 0;
	for(int track = 0; track < quicktime_audio_tracks(file); track++)
	{
		const int channels = quicktime_track_channels(file, track);
		const int64_t length =
			std::min(quicktime_audio_length(file, track), fuzz_support::max_samples);
		if(length <= 0 || channels <= 0)
		{
			// A skipped track still uses up its channel numbers; a negative count adds none.
			first_channel += std::max(channels, 0);
			continue;
		}
		quicktime_trak_record *trak = file->audio_maps[track].track;
		const int64_t bytes = quicktime_samples_to_bytes(trak, length);
		if(bytes > 0 && bytes < (64 << 20))
		{
			std::vector<char> raw(bytes);
			quicktime_set_audio_position(file, 0, track);
			quicktime_read_audio(file, raw.data(), length, track);
		}
		if(quicktime_supported_audio(file, track))
		{
			std::vector<float> samples(length);
			std::vector<int16_t> shorts(length);
			for(int channel = first_channel; channel < first_channel + channels && channel < 64;
				channel++)
			{
				quicktime_set_audio_position(file, 0, track);
				quicktime_decode_audio(file, nullptr, samples.data(), length, channel);
				// The second half goes out as 16-bit samples. A length of 5 seeks to 2 and reads
				// 3, so an odd length still ends at the last sample.
				quicktime_set_audio_position(file, length / 2, track);
				quicktime_decode_audio(file, shorts.data(), nullptr, length - length / 2, channel);
			}
		}
		first_channel += channels;
	}
}

// Rows of w x h pixels of `bytes` bytes each.
struct Rows
{
	// The rows point into this object's own data, so a copy would still point into the original.
	// Widening to size_t first keeps the product from overflowing int.
	Rows(int w, int h, int bytes) : data((size_t)w * h * bytes), pointers(h)
	{
		for(int y = 0; y < h; y++) pointers[y] = data.data() + (size_t)y * w * bytes;
	}
	std::vector<unsigned char> data;
	std::vector<unsigned char *> pointers;
};

void read_video(quicktime_handle *file)
{
	for(int track = 0; track < quicktime_video_tracks(file); track++)
	{
		const int64_t frames =
			std::min(quicktime_video_length(file, track), fuzz_support::max_frames);
		for(int64_t frame = 0; frame < frames; frame++)
		{
			const int64_t size = quicktime_frame_size(file, frame, track);
			if(size <= 0 || size > (64 << 20)) continue;
			std::vector<unsigned char> data(size);
			quicktime_set_video_position(file, frame, track);
			quicktime_read_frame(file, data.data(), track);
		}
		if(!quicktime_supported_video(file, track)) continue;

		const quicktime_stsd_entry *entry = quicktime_first_stsd(file->video_maps[track].track);
		// Each dimension falls back to the track's own when the sample description gives none
		// above zero.
		const int w = entry && entry->width > 0 ? entry->width : quicktime_video_width(file, track);
		const int h =
			entry && entry->height > 0 ? entry->height : quicktime_video_height(file, track);
		if(w <= 0 || h <= 0 || (int64_t)w * h > fuzz_support::max_pixels) continue;
		// Halving 1 gives 0, so the half size is held to at least one pixel.
		Rows rgb(w, h, 3), rgba(w, h, 4), half(std::max(w / 2, 1), std::max(h / 2, 1), 3);
		for(int64_t frame = 0; frame < frames; frame++)
		{
			// This decode call takes no colour model argument, unlike the scaled ones, so the
			// handle must carry it.
			quicktime_set_cmodel(file, CMODEL_RGB888);
			quicktime_set_video_position(file, frame, track);
			quicktime_decode_video(file, rgb.pointers.data(), track);
			// Seeking again makes each decode start from the same frame.
			quicktime_set_video_position(file, frame, track);
			quicktime_decode_scaled(file, 0, 0, w, h, w, h, CMODEL_RGBA8888, rgba.pointers.data(),
									track);
			quicktime_set_video_position(file, frame, track);
			quicktime_decode_scaled(file, 0, 0, w, h, std::max(w / 2, 1), std::max(h / 2, 1),
									CMODEL_RGB888, half.pointers.data(), track);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz_support::write_input(data, size, "input.mov");
	if(!quicktime_check_sig(path.c_str())) return 0;
	Handle file(quicktime_open(path.c_str(), 1, 0));
	if(!file) return 0;
	quicktime_get_name(file.get());
	quicktime_get_info(file.get());
	quicktime_get_copyright(file.get());
	read_audio(file.get());
	read_video(file.get());
	return 0;
}
