/*
 * Turns each file operation into a request on the command queue and hands back the checked answer.
 * The single-answer operations go through exchange, with status and number putting an idle value
 * in place of a failure; those that send a header, read several answers or await none talk to the
 * queue themselves. Conversations run under command_lock, and a broken or out-of-range one ends in
 * fail, which closes the instance, so that later calls find plugin_open at 0. Sample and picture
 * data stay in shared buffers, while the queue carries their ids, sizes and offsets.
 */
#include "render/pluginhost/pluginioserver.h"
#include "gxkit/vframe.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace plugin_protocol;

namespace {

// Lengths and positions beyond this are no media the editor can hold.
constexpr int64_t MAX_UNITS = INT64_C(1) << 48;

} // namespace

PluginIOServer::PluginIOServer(PluginServer &that) : PluginServer(that) {}

PluginIOServer::~PluginIOServer()
{
	// own_frame is built over frame_buffer's memory, so it has to go first.
	own_frame.reset();
	frame_buffer.reset();
}

template <class Send>
int PluginIOServer::exchange(const char *operation, int code, Send send, int64_t min, int64_t max,
							 int64_t *answer)
{
	// The lock spans request and answer, so that no other thread's message falls between them; it
	// also keeps messages alive, since shutdown_locked runs under it.
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 1;
	int64_t value;
	// The first failed step stops the chain: nothing more is written and no answer is awaited.
	if(send_code(code) || send() || messages->read_number(&value)) return fail(operation);
	// An answer out of range is not clamped: a video length of -2 against -1..MAX_UNITS closes the
	// instance.
	if(value < min || value > max)
	{
		char reason[128];
		snprintf(reason, sizeof(reason), "answered %ld, outside %ld..%ld", (long)value, (long)min,
				 (long)max);
		return fail(operation, reason);
	}
	*answer = value;
	return 0;
}

int PluginIOServer::exchange(const char *operation, int code, int64_t min, int64_t max,
							 int64_t *answer)
{
	return exchange(
		operation, code, [] { return 0; }, min, max, answer);
}

int PluginIOServer::status(const char *operation, int code, int64_t argument, int idle)
{
	int64_t answer = idle;
	// The argument travels as an int, which is why the position setters refuse anything above
	// INT32_MAX before they come here.
	if(exchange(
		   operation, code, [&] { return messages->write_message((int)argument); }, 0, 1, &answer))
		return idle;
	return (int)answer;
}

int64_t PluginIOServer::number(const char *operation, int code, int64_t min, int64_t max,
							   int64_t idle)
{
	int64_t answer = idle;
	return exchange(operation, code, min, max, &answer) ? idle : answer;
}

int PluginIOServer::get_audio_parameters()
{
	int64_t answer = 0;
	// The dialog takes as long as the user wants.
	if(messages) messages->set_timeout(0);
	exchange("get_audio_parameters", IO_GET_AUDIO_PARAMETERS, INT32_MIN, INT32_MAX, &answer);
	// A failed exchange has deleted the queue by now, so the pointer is tested a second time.
	if(messages) messages->set_timeout(reply_timeout);
	return (int)answer;
}

int PluginIOServer::get_video_parameters()
{
	int64_t answer = 0;
	if(messages) messages->set_timeout(0);
	exchange("get_video_parameters", IO_GET_VIDEO_PARAMETERS, INT32_MIN, INT32_MAX, &answer);
	if(messages) messages->set_timeout(reply_timeout);
	return (int)answer;
}

int PluginIOServer::check_header(const char *path)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(IO_CHECK_HEADER) || messages->write_message(path)) return fail("check_header"), 0;
	// The plug-in may ask its own questions before it has looked.
	int served;
	// serve_command gives 0 after a question and 2 after a write notice, and both go on waiting. 1
	// is COMPLETED, with the verdict as the next number; a failure (-1) or CANCEL (3) counts as
	// "not this format".
	while((served = serve_command()) == 0 || served == 2)
		if(!plugin_open) return 0;
	if(served != 1) return 0;
	int64_t answer;
	if(messages->read_number(&answer)) return fail("check_header"), 0;
	return answer == 1;
}

int PluginIOServer::open_file(const char *path, IOAssetHeader &header, int rd, int wr)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open || !path) return 1;
	// The next file may name another frame buffer, and read_frame would refuse a changed id while
	// the old one is attached.
	own_frame.reset();
	frame_buffer.reset();
	frame_buffer_id = -1;
	if(send_code(IO_OPEN_FILE) || messages->write_message(path) ||
	   messages->write_message((int64_t)rd, (int64_t)wr))
		return fail("open_file");
	if(wr && write_asset_header(*messages, header)) return fail("open_file");
	if(rd)
	{
		// Read into a local first, so that the caller's header stays as it was when the reading
		// fails or a field is out of range.
		IOAssetHeader file_header;
		if(read_asset_header(*messages, file_header)) return fail("open_file");
		if(const char *fault = asset_header_fault(file_header))
		{
			char reason[128];
			snprintf(reason, sizeof(reason), "the file's %s is out of range", fault);
			return fail("open_file", reason);
		}
		header = file_header;
	}
	int64_t answer;
	if(messages->read_number(&answer)) return fail("open_file");
	return answer ? 1 : 0;
}

int PluginIOServer::close_file()
{
	own_frame.reset();
	frame_buffer.reset();
	frame_buffer_id = -1;
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	// No answer is awaited, so 0 means only that the request was sent.
	if(send_code(IO_CLOSE_FILE)) return fail("close_file");
	return 0;
}

int64_t PluginIOServer::get_audio_length()
{
	return number("get_audio_length", IO_GET_AUDIO_LENGTH, 0, MAX_UNITS, 0);
}

int64_t PluginIOServer::get_video_length()
{
	// -1 is both a permitted answer and the idle value; the caller can't tell a plug-in's own -1
	// from a failed request.
	return number("get_video_length", IO_GET_VIDEO_LENGTH, -1, MAX_UNITS, -1);
}

int PluginIOServer::seek_end() { return (int)number("seek_end", IO_SEEK_END, -1, 1, -1); }

int PluginIOServer::seek_start() { return (int)number("seek_start", IO_SEEK_START, -1, 1, -1); }

int64_t PluginIOServer::get_video_position()
{
	return number("get_video_position", IO_GET_VIDEO_POSITION, -1, MAX_UNITS, -1);
}

int64_t PluginIOServer::get_audio_position()
{
	return number("get_audio_position", IO_GET_AUDIO_POSITION, -1, MAX_UNITS, -1);
}

int PluginIOServer::set_video_position(int64_t frame)
{
	if(frame < 0 || frame > INT32_MAX) return 1;
	return status("set_video_position", IO_SET_VIDEO_POSITION, frame, 1);
}

int PluginIOServer::set_audio_position(int64_t sample)
{
	if(sample < 0 || sample > INT32_MAX) return 1;
	return status("set_audio_position", IO_SET_AUDIO_POSITION, sample, 1);
}

int PluginIOServer::set_channel(int channel)
{
	if(channel < 0) return 1;
	return status("set_channel", IO_SET_CHANNEL, channel, 1);
}

int PluginIOServer::set_layer(int layer)
{
	if(layer < 0) return 1;
	return status("set_layer", IO_SET_LAYER, layer, 1);
}

int PluginIOServer::read_samples(PluginBuffer *buffer, int64_t offset, int64_t length, int render,
								 int64_t a, float b, float c)
{
	// offset and length count 4-byte samples, the buffer size bytes: offset 1000 with length 24
	// needs 4096 bytes. A refusal here sends nothing and leaves the instance open.
	if(!buffer || offset < 0 || length < 0 || (offset + length) * 4 > buffer->get_size()) return 1;
	int64_t answer = 1;
	// Decoding may take long; a plug-in that dies is still noticed.
	if(exchange(
		   "read_samples", IO_READ_SAMPLES,
		   [&] {
			   return messages->write_message((int64_t)buffer->get_id(), buffer->get_size(), offset,
											  length) ||
					  messages->write_message((int64_t)render, a) ||
					  messages->write_message_f(b, c);
		   },
		   0, 1, &answer))
		return 1;
	return (int)answer;
}

int PluginIOServer::read_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset,
							   float in_x1, float in_y1, float in_x2, float in_y2, float out_x1,
							   float out_y1, float out_x2, float out_y2, int64_t p1, int64_t p2,
							   int64_t p3, int64_t p4)
{
	// A pixel takes 4 bytes: a 640x480 frame needs 1228800 bytes after byte_offset.
	if(!frame || !buffer || byte_offset < 0 ||
	   byte_offset + (int64_t)frame->get_w() * frame->get_h() * 4 > buffer->get_size())
		return 1;
	int64_t answer = 1;
	if(exchange(
		   "read_frame", IO_READ_FRAME,
		   [&] {
			   // Runs inside exchange, right after the code. The order of the writes is part of
			   // the protocol and has to match the order in which the peer reads.
			   return messages->write_message((int64_t)buffer->get_id(), buffer->get_size(),
											  byte_offset) ||
					  messages->write_message_f(in_x1, in_y1, in_x2, in_y2) ||
					  messages->write_message_f(out_x1, out_y1, out_x2, out_y2) ||
					  messages->write_message(p1, p2, p3, p4) ||
					  messages->write_message((int64_t)frame->get_w(), (int64_t)frame->get_h());
		   },
		   0, 1, &answer))
		return 1;
	return (int)answer;
}

VFrame *PluginIOServer::read_frame(int a, int b)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return nullptr;
	int64_t w, h, id, size, answer;
	if(send_code(IO_GET_FRAME) || messages->write_message((int64_t)a, (int64_t)b) ||
	   messages->read_message(&w, &h, &id, &size))
		return fail("read_frame"), nullptr;
	// The sides are bounded before w * h * 4 is formed. Once a buffer is attached, later answers
	// must name the same id and no larger size, as the segment is attached just once.
	if(w < 1 || h < 1 || w > IO_MAX_SIDE || h > IO_MAX_SIDE || size < w * h * 4 ||
	   (frame_buffer && (id != frame_buffer_id || size > frame_buffer->get_size())))
		return fail("read_frame", "named a frame buffer out of range"), nullptr;
	if(!frame_buffer)
	{
		frame_buffer = std::make_unique<PluginBuffer>((int)id, size, 1);
		if(!frame_buffer->is_valid())
		{
			frame_buffer.reset();
			return fail("read_frame", "named a frame buffer that can't be attached"), nullptr;
		}
		frame_buffer_id = id;
	}
	// Built again only when the size changes; otherwise the existing frame already looks into the
	// shared memory that the plug-in fills.
	if(!own_frame || own_frame->get_w() != w || own_frame->get_h() != h)
		own_frame =
			std::make_unique<VFrame>(frame_buffer->get_data(), (int)w, (int)h, VFRAME_VPIXEL, -1);
	if(messages->read_number(&answer)) return fail("read_frame"), nullptr;
	// The frame stays the property of this object: it is gone after open_file, close_file or a
	// read of another size.
	return own_frame.get();
}

int PluginIOServer::read_raw_frame_possible()
{
	return (int)number("read_raw_frame_possible", IO_READ_RAW_FRAME_POSSIBLE, 0, 1, 1);
}

int PluginIOServer::read_raw_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset)
{
	if(!frame || !buffer || byte_offset < 0 ||
	   (frame->get_color_model() != VFRAME_RAW && frame->get_color_model() != VFRAME_VPIXEL) ||
	   byte_offset + frame->get_data_size() > buffer->get_size())
		return 1;
	// The segment's size goes in pixels of the frame's colour model.
	const int64_t pixels = buffer->get_size() / VFrame::bytes_per_pixel(frame->get_color_model());
	int64_t answer = 1;
	if(exchange(
		   "read_raw_frame", IO_READ_RAW_FRAME,
		   [&] {
			   return messages->write_message((int64_t)buffer->get_id(), pixels, byte_offset,
											  (int64_t)frame->get_color_model());
		   },
		   0, 1, &answer))
		return 1;
	return (int)answer;
}

int PluginIOServer::set_cpus(int n)
{
	std::lock_guard<std::mutex> lock(command_lock);
	if(!plugin_open) return 0;
	if(send_code(IO_SET_CPUS) || messages->write_message(n)) return fail("set_cpus");
	return 0;
}

int PluginIOServer::test_render_strategy(int strategy)
{
	// Strategy 4 is answered here and never reaches the plug-in.
	if(strategy == 4) return 1;
	return status("test_render_strategy", IO_TEST_RENDER_STRATEGY, strategy, 1);
}

int PluginIOServer::write_samples(float **, PluginBuffer *buffer, int64_t byte_offset,
								  int64_t stride, int64_t length)
{
	if(!buffer || byte_offset < 0 || stride < 0 || length < 0 || length > stride) return 1;
	int64_t answer = 1;
	if(exchange(
		   "write_samples", IO_WRITE_SAMPLES,
		   [&] {
			   return messages->write_message((int64_t)buffer->get_id(), byte_offset, stride,
											  length);
		   },
		   0, 1, &answer))
		return 1;
	return (int)answer;
}

int PluginIOServer::write_frame(VFrame *frame, PluginBuffer *buffer, int64_t byte_offset, int a,
								int b)
{
	// get_data_size follows the frame's own colour model, which is therefore sent along with the
	// sides.
	if(!frame || !buffer || byte_offset < 0 ||
	   byte_offset + frame->get_data_size() > buffer->get_size())
		return 1;
	int64_t answer = 1;
	if(exchange(
		   "write_frame", IO_WRITE_FRAME,
		   [&] {
			   return messages->write_message((int64_t)buffer->get_id(), byte_offset, (int64_t)a,
											  (int64_t)b) ||
					  messages->write_message((int64_t)frame->get_w(), (int64_t)frame->get_h(),
											  (int64_t)frame->get_color_model());
		   },
		   0, 1, &answer))
		return 1;
	return (int)answer;
}
