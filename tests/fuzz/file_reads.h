#ifndef OSTREL_TESTS_FUZZ_FILE_READS_H
#define OSTREL_TESTS_FUZZ_FILE_READS_H

// Reads an open File the ways the editor does: every channel's samples
// (plain and with a feathered edge), and every layer's frames full size,
// scaled, raw and compressed.

#include "core/asset.h"
#include "fuzz_support.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <memory>

namespace fuzz_support {

inline void read_audio(File &file, Asset &asset)
{
	const long length = std::min<long>(file.get_audio_length(), max_samples);
	if(length <= 0) return;
	// Odd fragment sizes cross block and chunk edges.
	const long fragment = 1000;
	PluginBuffer buffer(fragment + 1, sizeof(float));
	for(int channel = 0; channel < asset.channels && channel < 16; channel++)
	{
		if(file.set_channel(channel)) break;
		file.set_position(0);
		for(long start = 0; start < length; start += fragment)
			file.read_samples(&buffer, 0, std::min(fragment, length - start));
		file.set_position(length / 3);
		file.render_samples(&buffer, 0, std::min(fragment, length), 64, 0.0f, 1.0f / 64);
	}
}

inline void read_video(File &file, Asset &asset)
{
	const int w = asset.width, h = asset.height;
	if(w <= 0 || h <= 0 || (int64_t)w * h > max_pixels) return;
	const float rate = asset.frame_rate > 0 ? asset.frame_rate : 25;
	VFrame full(nullptr, w, h, VFRAME_VPIXEL, -1);
	VFrame half(nullptr, std::max(w / 2, 1), std::max(h / 2, 1), VFRAME_VPIXEL, -1);
	VFrame raw(nullptr, w, h, VFRAME_RAW, -1);
	VFrame compressed;
	for(int layer = 0; layer < asset.layers && layer < 4; layer++)
	{
		if(file.set_layer(layer)) break;
		const long frames = std::min<long>(file.get_video_length(rate), max_frames);
		for(long frame = 0; frame < frames; frame++)
		{
			file.set_video_position(frame, rate);
			file.read_frame(&full, nullptr, 0, 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0);
			file.set_video_position(frame, rate);
			file.read_frame(&half, nullptr, 0, 0, 0, w, h, 0, 0, half.get_w(), half.get_h(), 255, 0,
							0, 1);
			file.set_video_position(frame, rate);
			file.read_raw_frame(&raw, nullptr, 0);
			file.set_video_position(frame, rate);
			file.read_compressed_frame(&compressed);
		}
	}
}

// Opens the asset for reading and reads all of it.
inline void read_file(Asset &asset)
{
	File file;
	if(file.try_to_open_file(nullptr, &asset, 1, 0) != TRY_OPEN_OK) return;
	if(asset.audio_data) read_audio(file, asset);
	if(asset.video_data) read_video(file, asset);
	file.close_file();
}

} // namespace fuzz_support

#endif
