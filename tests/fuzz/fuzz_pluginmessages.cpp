// The texts that cross between the editor and a plug-in, parsed as their
// readers receive them but without a queue: the input is a conversation of
// messages, each ending at its NUL (a last one without a NUL is a message
// without an end).  Every reader of Messages reads the whole conversation
// in turn, then the compound records of the protocol: buffer layouts,
// automation points, file-format headers with their range check, and the
// queue ids of a plug-in's command line, and the file-format client's
// reach of the host's segments.

#include "plugins/client/pluginioclient.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/plugin_protocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split_messages(const uint8_t *data, size_t size)
{
	std::vector<std::string> messages;
	const char *text = reinterpret_cast<const char *>(data);
	size_t start = 0;
	for(size_t i = 0; i < size; i++)
		if(!text[i])
		{
			messages.emplace_back(text + start, i + 1 - start);
			start = i + 1;
		}
	if(start < size) messages.emplace_back(text + start, size - start);
	return messages;
}

// Reads with `read` from a fresh end until it fails or has read as often as
// there are messages.
void read_all(const std::vector<std::string> &received, const std::function<int(Messages &)> &read)
{
	Messages messages(received);
	for(size_t i = 0; i < received.size(); i++)
		if(read(messages)) break;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Two messages' worth; longer conversations only repeat records.
	if(size > 2 * plugin_protocol::MESSAGE_MAX + 64) return 0;
	const std::vector<std::string> received = split_messages(data, size);
	if(received.size() > 256) return 0;

	int64_t a, b, c, d;
	float f, g, h, k;
	int value;
	read_all(received, [](Messages &m) { return m.read_message() < 0 ? 1 : 0; });
	read_all(received, [&](Messages &m) { return m.read_number(&a); });
	read_all(received, [&](Messages &m) { return m.read_message(&a, &b); });
	read_all(received, [&](Messages &m) { return m.read_message(&a, &b, &c); });
	read_all(received, [&](Messages &m) { return m.read_message(&a, &b, &c, &d); });
	read_all(received, [&](Messages &m) { return m.read_message_f(&f); });
	read_all(received, [&](Messages &m) { return m.read_message_f(&f, &g); });
	read_all(received, [&](Messages &m) { return m.read_message_f(&f, &g, &h); });
	read_all(received, [&](Messages &m) { return m.read_message_f(&f, &g, &h, &k); });
	read_all(received, [&](Messages &m) {
		f = m.read_message_f();
		return 0;
	});
	// Texts into buffers of no room, one character, a short name and a
	// whole message.
	for(size_t room : { 0, 1, 16, plugin_protocol::MESSAGE_MAX })
	{
		std::vector<char> text(room + 1, 'x');
		read_all(received, [&](Messages &m) { return m.read_message(text.data(), room) < 0; });
		read_all(received,
				 [&](Messages &m) { return m.read_message(&value, text.data(), room) < 0; });
	}
	read_all(received, [](Messages &m) { return m.read_message_raw() ? 0 : 1; });

	read_all(received, [](Messages &m) {
		plugin_protocol::BufferLayout layout;
		return plugin_protocol::read_layout(m, layout);
	});
	read_all(received, [](Messages &m) {
		std::vector<plugin_protocol::AutomationPoint> points;
		return plugin_protocol::read_points(m, points);
	});
	read_all(received, [](Messages &m) {
		plugin_protocol::IOAssetHeader header;
		if(plugin_protocol::read_asset_header(m, header)) return 1;
		plugin_protocol::asset_header_fault(header);
		return 0;
	});
	// What a file-format plug-in makes of the host's request numbers: the
	// segment bytes that offset, count and unit reach.
	read_all(received, [&](Messages &m) {
		if(m.read_message(&a, &b, &c)) return 1;
		PluginIOClient::request_bytes(a, b, c);
		return 0;
	});
	for(const std::string &message : received)
	{
		int32_t id;
		plugin_protocol::parse_queue_id(message.c_str(), -1, &id);
		plugin_protocol::parse_queue_id(message.c_str(), 0, &id);
	}
	return 0;
}
