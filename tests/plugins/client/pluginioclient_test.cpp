// The file-format client checks every number a host sends before the
// format sees it: requests that do not fit the segments named, the open
// file's channels and layers or the frame sizes the editor holds are
// answered 1, and the conversation goes on.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gxkit/vframe.h"
#include "render/pluginhost/messages.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/plugin_protocol.h"
#include "render/pluginhost/pluginserver.h"
#include "testhome.h"
#include "tests/plugins/client/rawio_format.h"

using namespace plugin_protocol;

namespace {

// Each test starts a small file-format program through PluginServer (query, then open), then
// attaches RawHost to its command queue and sends codes and arguments one by one. One test puts a
// real file behind the rawio program and sends requests that must be refused; the other walks the
// codes of a program built on the client's defaults. Both rest on strict turn-taking: a code, its
// arguments, then its replies read in full before the next code. A skipped or surplus read would
// shift every later answer by one.
std::string rawio_plugin() { return std::string(OSTREL_TEST_PLUGIN_DIR) + "/rawio.plugin"; }
std::string defaultio_plugin() { return std::string(OSTREL_TEST_PLUGIN_DIR) + "/defaultio.plugin"; }

// A second host end on the running program's command queue, to send what
// the editor's proxy never would.
struct RawHost
{
	// Takes the same directions as a host end, but with the id of an existing queue where -1 would
	// make a new one. Both host ends then read the same replies, and a reply goes to whichever
	// reads first, so call nothing on the server while an answer is outstanding here.
	explicit RawHost(PluginServer &server)
		: messages(HOST_READS, HOST_WRITES, server.get_command_queue_id())
	{
	}

	int64_t answer()
	{
		// Starts at -100, not 0, so that a value left untouched cannot pass for the success
		// answer.
		int64_t value = -100;
		// EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
		// returning int64_t cannot do.
		EXPECT_EQ(messages.read_number(&value), 0);
		return value;
	}

	Messages messages;
};

TEST(PluginIOClient, OutOfRangeRequestsAreRefusedAndTheFileStaysOpen)
{
	rawio::Media media;
	media.channels = 2;
	media.sample_rate = 8000;
	media.samples = 100;
	// Two channels of 100 samples. 0.25 is exact in binary, so the final check can compare with
	// plain equality.
	media.audio.assign(200, 0.25f);
	media.width = 8;
	media.height = 4;
	media.frames = 3;
	media.frame_rate = 10;
	// Frames x width x height x 4 bytes = 384. encode() writes the vectors without comparing them
	// with the counts, while decode() demands the exact length, here 40 + 800 + 384 = 1224 bytes;
	// a wrong size in either vector makes the open fail.
	media.video.assign(3 * 8 * 4 * 4, 7);
	const std::string dir = testing_support::make_temp_dir("ioclient");
	const std::string path = dir + "/media.raw";
	ASSERT_TRUE(testing_support::write_file(path, rawio::encode(media)));

	PluginServer server(rawio_plugin().c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	EXPECT_EQ(server.fileio, 1);
	ASSERT_EQ(server.open_plugin(), 0);
	RawHost host(server);

	ASSERT_EQ(host.messages.write_message(IO_OPEN_FILE), 0);
	ASSERT_EQ(host.messages.write_message(path.c_str()), 0);
	// Read on, write off.
	ASSERT_EQ(host.messages.write_message(int64_t(1), int64_t(0)), 0);
	IOAssetHeader header;
	// When reading, the header comes back ahead of the result, so it has to be taken off the queue
	// before answer().
	ASSERT_EQ(read_asset_header(host.messages, header), 0);
	EXPECT_EQ(header.channels, 2);
	EXPECT_EQ(header.width, 8);
	EXPECT_EQ(host.answer(), 0);

	// Sixteen floats, 64 bytes: the real size that the cases below exceed and the last read fills
	// exactly.
	PluginBuffer small(16, sizeof(float));
	const int64_t id = small.get_id();
	struct
	{
		const char *name;
		int code;
		// Sends the arguments that follow the code. The || chains stop at the first failed write
		// and then return nonzero.
		std::function<int(Messages &)> send;
	} cases[] = {
		{ "samples past a segment that claims more", IO_READ_SAMPLES,
		  [&](Messages &m) {
			  // 1000 samples need 4000 bytes. The claimed size of 1 << 20 would cover them, the
			  // real 64 bytes do not, so only a check against the segment itself refuses this.
			  return m.write_message(id, int64_t(1 << 20), int64_t(0), int64_t(1000)) ||
					 m.write_message(int64_t(0), int64_t(0)) || m.write_message_f(0, 0);
		  } },
		{ "samples at a negative offset", IO_READ_SAMPLES,
		  [&](Messages &m) {
			  // Four samples would fit at offset 0; the offset alone is at fault.
			  return m.write_message(id, int64_t(64), int64_t(-8), int64_t(4)) ||
					 m.write_message(int64_t(0), int64_t(0)) || m.write_message_f(0, 0);
		  } },
		{ "channel past the file's", IO_SET_CHANNEL,
		  [](Messages &m) { return m.write_message(2); } },
		{ "negative channel", IO_SET_CHANNEL, [](Messages &m) { return m.write_message(-1); } },
		{ "layer past the file's", IO_SET_LAYER, [](Messages &m) { return m.write_message(1); } },
		{ "negative position", IO_SET_VIDEO_POSITION,
		  [](Messages &m) { return m.write_message(-3); } },
		{ "frame wider than any", IO_READ_FRAME,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(64), int64_t(0)) ||
					 m.write_message_f(0, 0, 8, 4) || m.write_message_f(0, 0, 8, 4) ||
					 m.write_message(int64_t(0), int64_t(0), int64_t(0), int64_t(0)) ||
					 m.write_message(int64_t(100000), int64_t(4));
		  } },
		{ "frame larger than its segment", IO_READ_FRAME,
		  [&](Messages &m) {
			  // 8 x 4 pixels of four bytes are 128 bytes, twice what the segment holds.
			  return m.write_message(id, int64_t(64), int64_t(0)) ||
					 m.write_message_f(0, 0, 8, 4) || m.write_message_f(0, 0, 8, 4) ||
					 m.write_message(int64_t(0), int64_t(0), int64_t(0), int64_t(0)) ||
					 m.write_message(int64_t(8), int64_t(4));
		  } },
		{ "frame whose end passes the 64-bit range", IO_READ_FRAME,
		  [&](Messages &m) {
			  // Adding the frame's bytes to this offset overflows int64_t; a wrapped, negative end
			  // would look smaller than the segment.
			  return m.write_message(id, int64_t(64), INT64_MAX - 8) ||
					 m.write_message_f(0, 0, 8, 4) || m.write_message_f(0, 0, 8, 4) ||
					 m.write_message(int64_t(0), int64_t(0), int64_t(0), int64_t(0)) ||
					 m.write_message(int64_t(8), int64_t(4));
		  } },
		{ "raw frame whose end passes the 64-bit range", IO_READ_RAW_FRAME,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(64), INT64_MAX - 8, int64_t(VFRAME_RAW));
		  } },
		{ "raw frame of four-byte pixels past its segment", IO_READ_RAW_FRAME,
		  [&](Messages &m) { return m.write_message(id, int64_t(64), int64_t(0), int64_t(1)); } },
		{ "segment that is not there", IO_READ_SAMPLES,
		  [&](Messages &m) {
			  // The four samples are a modest request; what fails is the id, which names no
			  // segment.
			  return m.write_message(int64_t(-1), int64_t(64), int64_t(0), int64_t(4)) ||
					 m.write_message(int64_t(0), int64_t(0)) || m.write_message_f(0, 0);
		  } },
	};
	// A failed send ends the test, since a half-sent request leaves the two sides out of step. A
	// wrong answer is only recorded, so the remaining cases still run.
	for(auto &c : cases)
	{
		ASSERT_EQ(host.messages.write_message(c.code), 0) << c.name;
		ASSERT_EQ(c.send(host.messages), 0) << c.name;
		EXPECT_EQ(host.answer(), 1) << c.name;
	}

	// The file is still open and answers as before.
	ASSERT_EQ(host.messages.write_message(IO_GET_VIDEO_LENGTH), 0);
	EXPECT_EQ(host.answer(), 3);
	ASSERT_EQ(host.messages.write_message(IO_SET_CHANNEL), 0);
	// Channels count from 0, so 1 is the last of the two, next to the refused 2.
	ASSERT_EQ(host.messages.write_message(1), 0);
	EXPECT_EQ(host.answer(), 0);
	ASSERT_EQ(host.messages.write_message(IO_READ_SAMPLES), 0);
	// Sixteen samples fill the 64 bytes to the end, showing that the limit itself is accepted.
	ASSERT_EQ(host.messages.write_message(id, int64_t(64), int64_t(0), int64_t(16)), 0);
	ASSERT_EQ(host.messages.write_message(int64_t(0), int64_t(0)), 0);
	ASSERT_EQ(host.messages.write_message_f(0, 0), 0);
	EXPECT_EQ(host.answer(), 0);
	// The last float of the segment, taken from channel 1.
	EXPECT_EQ(reinterpret_cast<float *>(small.get_data())[15], 0.25f);

	ASSERT_EQ(host.messages.write_message(IO_CLOSE_FILE), 0);
	EXPECT_EQ(server.close_plugin(), 0);
}

// A format that overrides only its open answers every other code with the
// client's defaults: nothing is read, writes report success, no render
// strategy is taken and get_frame names no segment of its own.
TEST(PluginIOClient, AFormatOnTheDefaultsAnswersAsTheDefaults)
{
	PluginServer server(defaultio_plugin().c_str());
	ASSERT_EQ(server.query_plugin(), 0);
	EXPECT_EQ(server.fileio, 1);
	ASSERT_EQ(server.open_plugin(), 0);
	RawHost host(server);

	// Opened for writing: the header the host sends is the file's.
	IOAssetHeader header;
	header.audio_data = 1;
	header.sample_rate = 8000;
	header.bits = 16;
	header.channels = 2;
	header.video_data = 1;
	header.layers = 1;
	header.frame_rate = 10;
	header.width = 8;
	header.height = 4;
	ASSERT_EQ(host.messages.write_message(IO_OPEN_FILE), 0);
	// The path need not exist: this format's open ignores its arguments and returns 0.
	ASSERT_EQ(host.messages.write_message("/nowhere/written"), 0);
	ASSERT_EQ(host.messages.write_message(int64_t(0), int64_t(1)), 0);
	ASSERT_EQ(write_asset_header(host.messages, header), 0);
	EXPECT_EQ(host.answer(), 0);

	// Room for one 8 x 4 picture at four bytes a pixel, 128 bytes.
	PluginBuffer segment(8 * 4, 4);
	const int64_t id = segment.get_id();
	struct
	{
		const char *name;
		int code;
		std::function<int(Messages &)> send;
		// Expected per case, because the defaults differ: 1 for the reads, 0 for lengths,
		// strategies and writes.
		int64_t answer;
	} cases[] = {
		{ "audio length", IO_GET_AUDIO_LENGTH, [](Messages &) { return 0; }, 0 },
		{ "video length", IO_GET_VIDEO_LENGTH, [](Messages &) { return 0; }, 0 },
		{ "sample read", IO_READ_SAMPLES,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(32), int64_t(0), int64_t(16)) ||
					 m.write_message(int64_t(0), int64_t(0)) || m.write_message_f(0, 0);
		  },
		  1 },
		{ "frame read", IO_READ_FRAME,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(128), int64_t(0)) ||
					 m.write_message_f(0, 0, 8, 4) || m.write_message_f(0, 0, 8, 4) ||
					 m.write_message(int64_t(0), int64_t(0), int64_t(0), int64_t(0)) ||
					 m.write_message(int64_t(8), int64_t(4));
		  },
		  1 },
		{ "raw frame possible", IO_READ_RAW_FRAME_POSSIBLE, [](Messages &) { return 0; }, 0 },
		{ "raw frame read", IO_READ_RAW_FRAME,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(32), int64_t(0), int64_t(VFRAME_VPIXEL));
		  },
		  1 },
		{ "render strategy 2", IO_TEST_RENDER_STRATEGY,
		  [](Messages &m) { return m.write_message(2); }, 0 },
		{ "render strategy 4", IO_TEST_RENDER_STRATEGY,
		  [](Messages &m) { return m.write_message(4); }, 0 },
		{ "sample write", IO_WRITE_SAMPLES,
		  [&](Messages &m) { return m.write_message(id, int64_t(0), int64_t(16), int64_t(16)); },
		  0 },
		{ "frame write", IO_WRITE_FRAME,
		  [&](Messages &m) {
			  return m.write_message(id, int64_t(0), int64_t(0), int64_t(0)) ||
					 m.write_message(int64_t(8), int64_t(4), int64_t(VFRAME_VPIXEL));
		  },
		  0 },
	};
	for(auto &c : cases)
	{
		ASSERT_EQ(host.messages.write_message(c.code), 0) << c.name;
		ASSERT_EQ(c.send(host.messages), 0) << c.name;
		EXPECT_EQ(host.answer(), c.answer) << c.name;
	}

	// IO_GET_FRAME: the header's size and the segment the format named
	// (none), then the result.
	ASSERT_EQ(host.messages.write_message(IO_GET_FRAME), 0);
	ASSERT_EQ(host.messages.write_message(int64_t(3), int64_t(4)), 0);
	// Each start value differs from the one expected below (8, 4, -1, 0), so a field that is not
	// filled in shows up.
	int64_t w = 0, h = 0, segment_id = 0, size = -5;
	ASSERT_EQ(host.messages.read_message(&w, &h, &segment_id, &size), 0);
	EXPECT_EQ(w, 8);
	EXPECT_EQ(h, 4);
	EXPECT_EQ(segment_id, -1);
	EXPECT_EQ(size, 0);
	EXPECT_EQ(host.answer(), 0);

	// IO_SET_CPUS and IO_CLOSE_FILE reply nothing: the next answer is that
	// of the code after them.
	ASSERT_EQ(host.messages.write_message(IO_SET_CPUS), 0);
	ASSERT_EQ(host.messages.write_message(3), 0);
	// The header check that follows therefore runs with no file open.
	ASSERT_EQ(host.messages.write_message(IO_CLOSE_FILE), 0);
	// A header the format does not take: COMPLETED, then 0.
	ASSERT_EQ(host.messages.write_message(IO_CHECK_HEADER), 0);
	ASSERT_EQ(host.messages.write_message("/nowhere/file"), 0);
	// Two replies to one request, and both must be read in this order.
	EXPECT_EQ(host.answer(), COMPLETED);
	EXPECT_EQ(host.answer(), 0);
	EXPECT_EQ(server.close_plugin(), 0);
}

} // namespace
