/*
 * Turns the compound parts of the plug-in conversation into runs of short queue messages and back.
 * Each reader takes messages in exactly the order its writer sends them, so a field added or moved
 * on one side must move on the other. The first failure returns at once and leaves the rest of the
 * run unsent or unread.
 */
#include "render/pluginhost/plugin_protocol.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "render/pluginhost/messages.h"

namespace plugin_protocol {

static int write_rings(Messages &messages, const std::vector<RingLayout> &rings)
{
	for(const RingLayout &ring : rings)
	{
		// The segment count goes ahead of the ids so that the reader knows how many to expect:
		// rings of 2 and 1 segments make 3 + 2 = 5 messages.
		if(messages.write_message((int64_t)ring.segment_ids.size(), ring.units)) return 1;
		for(int id : ring.segment_ids)
			if(messages.write_message(id)) return 1;
	}
	return 0;
}

int write_layout(Messages &messages, const BufferLayout &layout)
{
	if(messages.write_message(layout.semaphore_id)) return 1;
	// Only the number of input rings is sent, and the reader uses it for both lists, so layout.out
	// must hold as many rings as layout.in.
	if(messages.write_message((int64_t)layout.in.size(), layout.buffer_units)) return 1;
	if(write_rings(messages, layout.in)) return 1;
	return write_rings(messages, layout.out);
}

static int read_rings(Messages &messages, std::vector<RingLayout> &rings, int64_t count)
{
	rings.assign(count, RingLayout());
	for(RingLayout &ring : rings)
	{
		int64_t length, units;
		if(messages.read_message(&length, &units)) return 1;
		// Checked before the loop, because length decides how many further messages are read. Zero
		// units pass.
		if(length < 1 || length > MAX_RING_LENGTH || units < 0)
		{
			fprintf(stderr, "plugin_protocol::read_layout: a ring of %ld buffers of %ld units\n",
					(long)length, (long)units);
			return 1;
		}
		ring.units = units;
		for(int64_t i = 0; i < length; i++)
		{
			int64_t id;
			if(messages.read_number(&id)) return 1;
			ring.segment_ids.push_back((int)id);
		}
	}
	return 0;
}

int read_layout(Messages &messages, BufferLayout &layout)
{
	int64_t semaphore, count, units;
	if(messages.read_number(&semaphore)) return 1;
	if(messages.read_message(&count, &units)) return 1;
	if(count < 0 || count > MAX_RINGS || units < 0)
	{
		fprintf(stderr, "plugin_protocol::read_layout: %ld rings of %ld units\n", (long)count,
				(long)units);
		return 1;
	}
	// From here on the caller's layout changes, so a failure in the rings leaves it partly filled.
	layout.semaphore_id = (int)semaphore;
	layout.buffer_units = units;
	if(read_rings(messages, layout.in, count)) return 1;
	return read_rings(messages, layout.out, count);
}

int write_points(Messages &messages, const std::vector<AutomationPoint> &points)
{
	for(const AutomationPoint &point : points)
		if(messages.write_message_f(point.position, point.intercept, point.slope)) return 1;
	// Position -1 marks the end, so no real point may use it; an empty list sends just this
	// message.
	return messages.write_message_f(-1, 0, 0);
}

int read_points(Messages &messages, std::vector<AutomationPoint> &points)
{
	points.clear();
	while(true)
	{
		AutomationPoint point;
		if(messages.read_message_f(&point.position, &point.intercept, &point.slope)) return 1;
		if(point.position == -1) return 0;
		// More points than a fragment can have units is a broken peer.
		if(points.size() >= 65536)
		{
			fprintf(stderr, "plugin_protocol::read_points: too many points\n");
			return 1;
		}
		points.push_back(point);
	}
}

int parse_queue_id(const char *text, int32_t min_id, int32_t *id)
{
	// strtol alone would also take leading blanks and a plus sign.
	if(!text || !(*text == '-' || (*text >= '0' && *text <= '9'))) return 1;
	char *end;
	// strtol sets errno on overflow but never clears it, so an older error would reject a good id.
	errno = 0;
	long value = strtol(text, &end, 10);
	// *end refuses trailing text such as "12x", and also a lone "-", where strtol converts nothing
	// and leaves end at the start.
	if(*end || errno || value < min_id || value > INT32_MAX) return 1;
	*id = (int32_t)value;
	return 0;
}

} // namespace plugin_protocol

namespace plugin_protocol {

int write_asset_header(Messages &messages, const IOAssetHeader &h)
{
	if(messages.write_message(h.audio_data ? 1 : 0)) return 1;
	if(h.audio_data)
		for(int32_t value :
			{ h.sample_rate, h.bits, h.byte_order, h.signed_, h.header, h.channels })
			if(messages.write_message((int)value)) return 1;
	if(messages.write_message(h.video_data ? 1 : 0)) return 1;
	if(h.video_data)
	{
		if(messages.write_message((int)h.layers) || messages.write_message_f(h.frame_rate) ||
		   messages.write_message((int)h.width) || messages.write_message((int)h.height) ||
		   messages.write_message((int)h.quality) || messages.write_message(h.compression))
			return 1;
	}
	return 0;
}

int read_asset_header(Messages &messages, IOAssetHeader &h)
{
	auto read_int = [&](int32_t &place) {
		int64_t value;
		// Read as 64 bits first, so that a value too large for the field is refused instead of
		// cut.
		if(messages.read_number(&value) || value < INT32_MIN || value > INT32_MAX) return 1;
		place = (int32_t)value;
		return 0;
	};
	IOAssetHeader in;
	if(read_int(in.audio_data)) return 1;
	// A flag of 2 still parses, with no audio fields read after it; asset_header_fault then names
	// "audio flag".
	if(in.audio_data == 1)
		for(int32_t *place :
			{ &in.sample_rate, &in.bits, &in.byte_order, &in.signed_, &in.header, &in.channels })
			if(read_int(*place)) return 1;
	if(read_int(in.video_data)) return 1;
	if(in.video_data == 1)
	{
		// Only a negative result of the text read fails: a compression name that is too long is
		// cut to 15 characters and accepted.
		if(read_int(in.layers) || messages.read_message_f(&in.frame_rate) || read_int(in.width) ||
		   read_int(in.height) || read_int(in.quality) ||
		   messages.read_message(in.compression, sizeof(in.compression)) < 0)
			return 1;
	}
	// Copied only once everything has parsed, so a failed read leaves the caller's header as it
	// was.
	h = in;
	return 0;
}

const char *asset_header_fault(const IOAssetHeader &h)
{
	if(h.audio_data != 0 && h.audio_data != 1) return "audio flag";
	if(h.audio_data)
	{
		if(h.sample_rate < 1 || h.sample_rate > IO_MAX_SAMPLE_RATE) return "sample rate";
		if(h.bits < 0 || h.bits > 255) return "bits";
		if(h.byte_order != 0 && h.byte_order != 1) return "byte order";
		if(h.signed_ != 0 && h.signed_ != 1) return "signed flag";
		if(h.header < 0) return "header bytes";
		if(h.channels < 1 || h.channels > IO_MAX_CHANNELS) return "channels";
	}
	if(h.video_data != 0 && h.video_data != 1) return "video flag";
	if(h.video_data)
	{
		if(h.layers < 1 || h.layers > IO_MAX_LAYERS) return "layers";
		// Written as a negated range so that NaN, for which both comparisons are false, is refused
		// too.
		if(!(h.frame_rate >= 0 && h.frame_rate <= 1000)) return "frame rate";
		if(h.width < 1 || h.width > IO_MAX_SIDE) return "width";
		if(h.height < 1 || h.height > IO_MAX_SIDE) return "height";
		if(h.quality < 0 || h.quality > 100) return "quality";
	}
	return nullptr;
}

} // namespace plugin_protocol
