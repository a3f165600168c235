/*
 * Serves the host's requests to a file-format plug-in. plugin_command_derived picks a handler,
 * which reads the arguments from the message queue, checks them, attaches the segment the host
 * named for that one request, calls the virtual method that does the work and answers with a
 * number. The handlers share asset, which handle_open_file resets and later requests use for
 * channel, layer and picture limits, so an open has to come first. A handler returns -1 only when
 * the queue fails; a refused segment request is an answer of 1 to the host, and the command loop
 * goes on.
 */
#include "plugins/client/pluginioclient.h"
#include "gxkit/vframe.h"
#include "render/pluginhost/sharedmem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace plugin_protocol;

namespace {

// Handlers call this before they multiply w by h or narrow either to int, so both steps work on
// bounded values.
bool side_allowed(int64_t w, int64_t h)
{
	return w >= 1 && h >= 1 && w <= IO_MAX_SIDE && h <= IO_MAX_SIDE;
}

// A segment of the host's, attached for one request; null after a message
// when it cannot hold `bytes`.
std::unique_ptr<SharedMem> attach(const char *operation, int64_t id, int64_t bytes)
{
	if(id < 0 || id > INT32_MAX || bytes < 0)
	{
		fprintf(stderr, "PluginIOClient::%s: refused segment %ld of %ld bytes\n", operation,
				(long)id, (long)bytes);
		return nullptr;
	}
	// The range check above makes the narrowing to int exact. The handler owns the result, so the
	// segment stays attached until the handler returns, after its answer has been sent.
	auto segment = std::make_unique<SharedMem>((int)id, bytes);
	if(!segment->is_valid()) return nullptr;
	return segment;
}

} // namespace

PluginIOClient::PluginIOClient(int argc, char *argv[]) : PluginClient(argc, argv) {}

PluginIOClient::~PluginIOClient() {}

// The return value tells only whether the answer could be sent; a failure reported to the host as
// 1 still returns 0 here.
int PluginIOClient::reply(int64_t value) { return messages->write_number(value) ? -1 : 0; }

int PluginIOClient::set_audio_position(int64_t sample)
{
	audio_position = sample;
	return 0;
}

int PluginIOClient::set_video_position(int64_t frame)
{
	video_position = frame;
	return 0;
}

int PluginIOClient::set_channel(int channel)
{
	current_channel = channel;
	return 0;
}

int PluginIOClient::set_layer(int layer)
{
	current_layer = layer;
	return 0;
}

int PluginIOClient::seek_start()
{
	audio_position = video_position = 0;
	return 0;
}

// Positions count from 0, so a file of 100 frames ends at position 100, one past its last frame.
int PluginIOClient::seek_end()
{
	audio_position = get_audio_length();
	video_position = get_video_length();
	return 0;
}

// The handlers pass a nonzero result to the host as a failure, so a format that does not override
// this method answers such reads with 1.
int PluginIOClient::read_samples(float *, int64_t, int, int64_t, float, float) { return 1; }

int PluginIOClient::read_frame(VFrame *, float, float, float, float, float, float, float, float,
							   int64_t, int64_t, int64_t, int64_t)
{
	return 1;
}

int PluginIOClient::get_frame(int, int, int *, int64_t *) { return 0; }

int PluginIOClient::read_raw_frame(VFrame *) { return 1; }

int PluginIOClient::test_render_strategy(int) { return 0; }

int PluginIOClient::write_samples(float **, int64_t) { return 0; }

int PluginIOClient::write_frame(VFrame *, int, int) { return 0; }

int PluginIOClient::plugin_command_derived(int code)
{
	switch(code)
	{
		case IO_GET_AUDIO_PARAMETERS: get_audio_parameters(); return reply(COMPLETED);
		case IO_GET_VIDEO_PARAMETERS: get_video_parameters(); return reply(COMPLETED);
		case IO_CHECK_HEADER: return handle_check_header();
		case IO_OPEN_FILE: return handle_open_file();
		// Closing sends no answer, and neither does IO_SET_CPUS below; an extra number here would
		// be left in the queue for the host.
		case IO_CLOSE_FILE: close_file(); return 0;
		case IO_GET_AUDIO_LENGTH: return reply(get_audio_length());
		case IO_GET_VIDEO_LENGTH: return reply(get_video_length());
		case IO_SEEK_END: return reply(seek_end());
		case IO_SEEK_START: return reply(seek_start());
		case IO_GET_VIDEO_POSITION: return reply(get_video_position());
		case IO_GET_AUDIO_POSITION: return reply(get_audio_position());
		case IO_SET_VIDEO_POSITION:
		case IO_SET_AUDIO_POSITION:
		case IO_SET_CHANNEL:
		case IO_SET_LAYER:
		case IO_TEST_RENDER_STRATEGY: return handle_index(code);
		case IO_READ_SAMPLES: return handle_read_samples();
		case IO_READ_FRAME: return handle_read_frame();
		case IO_GET_FRAME: return handle_get_frame();
		case IO_READ_RAW_FRAME_POSSIBLE: return reply(read_raw_frame_possible());
		case IO_READ_RAW_FRAME: return handle_read_raw_frame();
		case IO_SET_CPUS:
		{
			int64_t n;
			if(messages->read_number(&n)) return -1;
			// Clamped to 1..256 before narrowing: 0 becomes 1 and 1000 becomes 256.
			smp = (int)std::max<int64_t>(1, std::min<int64_t>(n, 256));
			return 0;
		}
		case IO_WRITE_SAMPLES: return handle_write_samples();
		case IO_WRITE_FRAME: return handle_write_frame();
		default: return 0;
	}
}

int PluginIOClient::handle_index(int code)
{
	int64_t value;
	if(messages->read_number(&value)) return -1;
	// Stays 1, a failure, when the value is out of range and the setter is skipped. With two
	// channels, 0 and 1 reach set_channel and 2 is refused. For IO_TEST_RENDER_STRATEGY the 1
	// means yes instead.
	int result = 1;
	switch(code)
	{
		case IO_SET_VIDEO_POSITION:
			if(value >= 0) result = set_video_position(value);
			break;
		case IO_SET_AUDIO_POSITION:
			if(value >= 0) result = set_audio_position(value);
			break;
		case IO_SET_CHANNEL:
			if(value >= 0 && value < asset.channels) result = set_channel((int)value);
			break;
		case IO_SET_LAYER:
			if(value >= 0 && value < asset.layers) result = set_layer((int)value);
			break;
		case IO_TEST_RENDER_STRATEGY: result = test_render_strategy((int)value) ? 1 : 0; break;
	}
	return reply(result ? 1 : 0);
}

int PluginIOClient::handle_check_header()
{
	char path[4096];
	if(messages->read_message(path) < 0) return -1;
	// Only a result of exactly 1 counts as recognised. The host gets two messages, the completion
	// first and then this result.
	const int result = check_header(path) == 1;
	if(send_completed()) return -1;
	return reply(result);
}

int PluginIOClient::handle_open_file()
{
	char path[4096];
	int64_t rd, wr;
	if(messages->read_message(path) < 0 || messages->read_message(&rd, &wr)) return -1;
	int refused = 0;
	asset = IOAssetHeader();
	if(wr)
	{
		// The header is read in full before it is judged, so a refused one leaves nothing behind
		// in the queue.
		if(read_asset_header(*messages, asset)) return -1;
		if(const char *fault = asset_header_fault(asset))
		{
			fprintf(stderr, "PluginIOClient::open_file: refused %s\n", fault);
			refused = 1;
		}
	}
	audio_position = video_position = 0;
	current_channel = current_layer = 0;
	file_read = rd != 0;
	file_write = wr != 0;
	// A refused header skips open_file but still runs through the answers below, because a host
	// that asked to read expects a header before the result.
	int result = refused ? 1 : open_file(path, (int)rd, (int)wr);
	if(rd)
	{
		// A failed open names no media; what an open file states is the
		// host's to judge.
		if(result) asset = IOAssetHeader();
		if(write_asset_header(*messages, asset)) return -1;
	}
	return reply(result ? 1 : 0);
}

// Byte length a segment needs for count units that start at byte offset, or -1 for negative input
// or overflow. 100 units of 4 bytes at offset 16 need 416. Callers may hand the -1 straight to
// attach, which refuses it.
int64_t PluginIOClient::request_bytes(int64_t offset, int64_t count, int64_t unit)
{
	if(offset < 0 || count < 0 || unit < 0) return -1;
	if(unit && count > INT64_MAX / unit) return -1;
	const int64_t bytes = count * unit;
	return offset > INT64_MAX - bytes ? -1 : offset + bytes;
}

int PluginIOClient::handle_read_samples()
{
	int64_t id, size, offset, length, render, feather_len;
	float start, slope;
	if(messages->read_message(&id, &size, &offset, &length) ||
	   messages->read_message(&render, &feather_len) || messages->read_message_f(&start, &slope))
		return -1;
	// size is in bytes, offset and length in samples. A segment of 4096 bytes holds 1024 samples,
	// so 1000 samples fit at offset 24 but not at 25. Testing length first keeps the subtraction
	// from going negative, and no sum can overflow.
	if(offset < 0 || length < 0 || length > size / 4 || offset > size / 4 - length)
	{
		fprintf(stderr, "PluginIOClient::read_samples: %ld samples at %ld do not fit %ld bytes\n",
				(long)length, (long)offset, (long)size);
		return reply(1);
	}
	auto segment = attach("read_samples", id, (offset + length) * 4);
	if(!segment) return reply(1);
	float *out = reinterpret_cast<float *>(segment->get_data()) + offset;
	return reply(read_samples(out, length, (int)render, feather_len, start, slope) ? 1 : 0);
}

int PluginIOClient::handle_read_frame()
{
	int64_t id, size, offset, p1, p2, p3, p4, w, h;
	float in[4], out[4];
	if(messages->read_message(&id, &size, &offset) ||
	   messages->read_message_f(&in[0], &in[1], &in[2], &in[3]) ||
	   messages->read_message_f(&out[0], &out[1], &out[2], &out[3]) ||
	   messages->read_message(&p1, &p2, &p3, &p4) || messages->read_message(&w, &h))
		return -1;
	if(!side_allowed(w, h) || offset < 0)
	{
		fprintf(stderr, "PluginIOClient::read_frame: refused a frame of %ldx%ld at %ld\n", (long)w,
				(long)h, (long)offset);
		return reply(1);
	}
	auto segment = attach("read_frame", id, request_bytes(offset, w * h, 4));
	if(!segment) return reply(1);
	// The frame points into the segment, offset being in bytes here. It is declared after the
	// segment and so is destroyed before it.
	VFrame frame(segment->get_data() + offset, (int)w, (int)h, VFRAME_VPIXEL, -1);
	return reply(read_frame(&frame, in[0], in[1], in[2], in[3], out[0], out[1], out[2], out[3], p1,
							p2, p3, p4)
					 ? 1
					 : 0);
}

int PluginIOClient::handle_get_frame()
{
	int64_t a, b;
	if(messages->read_message(&a, &b)) return -1;
	// A format without a segment of its own names none, which the host
	// refuses.
	int id = -1;
	int64_t size = 0;
	const int result = get_frame((int)a, (int)b, &id, &size);
	// The picture size, id and size go out whether or not get_frame succeeded; the result follows
	// as a separate number.
	if(messages->write_message((int64_t)asset.width, (int64_t)asset.height, (int64_t)id, size))
		return -1;
	return reply(result ? 1 : 0);
}

int PluginIOClient::handle_read_raw_frame()
{
	int64_t id, size, offset, color_model;
	if(messages->read_message(&id, &size, &offset, &color_model)) return -1;
	const int64_t w = asset.width, h = asset.height;
	// The segment holds size pixels of the colour model the host asks for;
	// a model without rows of pixels cannot take a picture.
	const int pixel = color_model == VFRAME_RAW || color_model == VFRAME_VPIXEL
						  ? VFrame::bytes_per_pixel((int)color_model)
						  : 0;
	// size counts pixels but offset counts bytes. At 4 bytes a pixel, a 10x10 picture in a segment
	// of 120 pixels needs 400 of 480 bytes, so offset may reach 80. If size itself overflows, the
	// right side is -1 and the request is refused.
	if(!pixel || !side_allowed(w, h) || offset < 0 || size < 0 ||
	   request_bytes(offset, w * h, pixel) < 0 ||
	   request_bytes(offset, w * h, pixel) > request_bytes(0, size, pixel))
	{
		fprintf(stderr,
				"PluginIOClient::read_raw_frame: refused a %ldx%ld frame of colour model %ld at "
				"%ld in %ld pixels\n",
				(long)w, (long)h, (long)color_model, (long)offset, (long)size);
		return reply(1);
	}
	auto segment = attach("read_raw_frame", id, request_bytes(0, size, pixel));
	if(!segment) return reply(1);
	VFrame frame(segment->get_data() + offset, (int)w, (int)h, (int)color_model, -1);
	return reply(read_raw_frame(&frame) ? 1 : 0);
}

int PluginIOClient::handle_write_samples()
{
	int64_t id, offset, stride, length;
	if(messages->read_message(&id, &offset, &stride, &length)) return -1;
	const int64_t channels = asset.audio_data ? asset.channels : 0;
	// Without audio, channels is 0 and the first test returns before the division. stride >=
	// length keeps each channel's samples inside its own stretch, and the last test keeps channels
	// * stride * 4 within 64 bits.
	if(channels < 1 || offset < 0 || length < 0 || stride < length ||
	   stride > INT64_MAX / 4 / channels)
		return reply(1);
	auto segment = attach("write_samples", id, request_bytes(offset, channels * stride, 4));
	if(!segment) return reply(1);
	// Channels lie one after another, stride floats apart, from byte offset on. With two channels
	// and a stride of 1024 the segment needs 8192 bytes past offset, and the second channel starts
	// at float 1024.
	std::vector<float *> pointers(channels);
	for(int64_t i = 0; i < channels; i++)
		pointers[i] = reinterpret_cast<float *>(segment->get_data() + offset) + i * stride;
	return reply(write_samples(pointers.data(), length) ? 1 : 0);
}

int PluginIOClient::handle_write_frame()
{
	int64_t id, offset, a, b, w, h, color_model;
	if(messages->read_message(&id, &offset, &a, &b) || messages->read_message(&w, &h, &color_model))
		return -1;
	const int pixel = VFrame::bytes_per_pixel((int)color_model);
	if((color_model != VFRAME_VPIXEL && color_model != VFRAME_RAW) || !side_allowed(w, h) ||
	   offset < 0)
		return reply(1);
	// An offset that overflows the sum gives -1, which attach refuses, so the frame below is built
	// only over a segment attached for its full size.
	auto segment = attach("write_frame", id, request_bytes(offset, w * h, pixel));
	if(!segment) return reply(1);
	VFrame frame(segment->get_data() + offset, (int)w, (int)h, (int)color_model, -1);
	return reply(write_frame(&frame, (int)a, (int)b) ? 1 : 0);
}
