// The test file-format plug-in "rawio", on the file-format client: reads
// and writes the files of rawio_format.h.  The whole file is held in
// memory; a file opened for writing is written when it closes.
//
// Built a second time as "rawio_declines" (RAWIO_DECLINES), a file-format
// plug-in that reads no file.
//
// OSTREL_RAWIO_FAULT makes it misbehave for the tests: "die_on_read" kills
// the program in the middle of a sample or frame read; "huge_size" states a
// picture width no editor can hold; "bad_length" answers a negative audio
// length and video length.

#include "gxkit/vframe.h"
#include "plugins/client/pluginioclient.h"
#include "tests/plugins/client/rawio_format.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

std::string read_whole(const char *path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream data;
	data << in.rdbuf();
	return data.str();
}

bool fault(const char *name)
{
	const char *value = getenv("OSTREL_RAWIO_FAULT");
	return value && !strcmp(value, name);
}

} // namespace

class RawIO : public PluginIOClient
{
public:
	using PluginIOClient::PluginIOClient;

#ifdef RAWIO_DECLINES
	const char *plugin_title() override { return "Raw IO declining"; }
	int check_header(char *) override { return 0; }
#else
	const char *plugin_title() override { return "Raw IO"; }
	int is_audio() override { return 1; }
	int is_video() override { return 1; }

	int check_header(char *path) override
	{
		rawio::Media probe;
		return rawio::decode(read_whole(path), probe);
	}
#endif

	int open_file(char *path, int rd, int wr) override
	{
		this->path = path;
		media = rawio::Media();
		if(wr)
		{
			media.channels = asset.audio_data ? asset.channels : 0;
			media.sample_rate = asset.sample_rate;
			media.width = asset.video_data ? asset.width : 0;
			media.height = asset.video_data ? asset.height : 0;
			media.frame_rate = asset.frame_rate;
			return 0;
		}
		if(!rd || !rawio::decode(read_whole(path), media)) return 1;
		asset.audio_data = media.channels > 0;
		asset.channels = media.channels;
		asset.sample_rate = media.sample_rate;
		asset.bits = 16;
		asset.video_data = media.frames > 0;
		asset.layers = 1;
		asset.frame_rate = media.frame_rate;
		asset.width = fault("huge_size") ? 100000 : media.width;
		asset.height = media.height;
		asset.quality = 100;
		return 0;
	}

	int close_file() override
	{
		shared_frame.reset();
		shared.reset();
		if(file_write)
		{
			std::ofstream out(path, std::ios::binary);
			out << rawio::encode(media);
		}
		return 0;
	}

	int64_t get_audio_length() override { return fault("bad_length") ? -5 : media.samples; }
	int64_t get_video_length() override { return fault("bad_length") ? -9 : media.frames; }

	int read_samples(float *out, int64_t length, int feather, int64_t, float, float) override
	{
		if(fault("die_on_read")) raise(SIGKILL);
		if(feather) return 1;
		const float *channel = media.audio.data() + current_channel * media.samples;
		for(int64_t i = 0; i < length; i++)
		{
			const int64_t at = audio_position + i;
			out[i] = at < media.samples ? channel[at] : 0;
		}
		return 0;
	}

	// Nearest-neighbour placement of the source rectangle.
	int read_frame(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2, float out_x1,
				   float out_y1, float out_x2, float out_y2, int64_t, int64_t, int64_t,
				   int64_t) override
	{
		if(fault("die_on_read")) raise(SIGKILL);
		if(video_position >= media.frames) return 1;
		const uint8_t *picture =
			media.video.data() + (size_t)video_position * media.width * media.height * 4;
		const int x1 = std::max(0, (int)out_x1), x2 = std::min(frame->get_w(), (int)out_x2);
		const int y1 = std::max(0, (int)out_y1), y2 = std::min(frame->get_h(), (int)out_y2);
		for(int y = y1; y < y2; y++)
			for(int x = x1; x < x2; x++)
			{
				const int sx = (int)(in_x1 + (x - out_x1) * (in_x2 - in_x1) / (out_x2 - out_x1));
				const int sy = (int)(in_y1 + (y - out_y1) * (in_y2 - in_y1) / (out_y2 - out_y1));
				if(sx < 0 || sy < 0 || sx >= media.width || sy >= media.height) continue;
				memcpy(frame->get_rows()[y] + x * 4, picture + ((size_t)sy * media.width + sx) * 4,
					   4);
			}
		return 0;
	}

	// The current picture into a segment of the plug-in's own, kept until the
	// file closes.
	int get_frame(int, int, int *segment_id, int64_t *size) override
	{
		const int w = media.width, h = media.height;
		if(w <= 0 || h <= 0) return 1;
		if(!shared)
		{
			shared = std::make_unique<PluginBuffer>((int64_t)w * h, 4);
			if(!shared->is_valid())
			{
				shared.reset();
				return 1;
			}
			shared_frame = std::make_unique<VFrame>(shared->get_data(), w, h, VFRAME_VPIXEL, -1);
		}
		*segment_id = shared->get_id();
		*size = shared->get_size();
		return read_frame(shared_frame.get(), 0, 0, w, h, 0, 0, w, h, 255, 0, 0, 0);
	}

	int write_samples(float **channels, int64_t length) override
	{
		std::vector<float> audio((size_t)media.channels * (media.samples + length));
		for(int c = 0; c < media.channels; c++)
		{
			std::copy_n(media.audio.data() + c * media.samples, media.samples,
						audio.data() + c * (media.samples + length));
			std::copy_n(channels[c], length,
						audio.data() + c * (media.samples + length) + media.samples);
		}
		media.audio.swap(audio);
		media.samples += length;
		return 0;
	}

	int write_frame(VFrame *frame, int, int) override
	{
		if(frame->get_color_model() != VFRAME_VPIXEL || frame->get_w() != media.width ||
		   frame->get_h() != media.height)
			return 1;
		for(int y = 0; y < media.height; y++)
			media.video.insert(media.video.end(), frame->get_rows()[y],
							   frame->get_rows()[y] + media.width * 4);
		media.frames++;
		return 0;
	}

	std::string path;
	rawio::Media media;
	std::unique_ptr<PluginBuffer> shared;
	std::unique_ptr<VFrame> shared_frame;
};

int main(int argc, char *argv[])
{
	RawIO *plugin = new RawIO(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
