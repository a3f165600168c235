#ifndef OSTREL_PLUGIN_PROTOCOL_H
#define OSTREL_PLUGIN_PROTOCOL_H

// The conversation between the editor (host) and a plug-in program, shared
// by both sides so that a code cannot drift between them.
//
// Wire rules:
// - Every message is NUL-terminated decimal text of at most MESSAGE_MAX bytes
//   including the NUL.  The host writes type HOST_WRITES and reads
//   HOST_READS; the plug-in the reverse.
// - Codes and small integers travel as "%d"; counts, sizes, offsets and
//   positions as 64-bit "%ld" text; floats as "%f".
// - Codes 12, 17, 33 and 34 mean different things by direction and queue:
//   always switch on (queue, direction).
// - Every reader bounds what it is told (ring counts, ring lengths, units)
//   and a failed read or parse ends the conversation.

#include <cstdint>
#include <vector>

class Messages;

namespace plugin_protocol {

constexpr long HOST_READS = 2;
constexpr long HOST_WRITES = 1;
constexpr long PLUGIN_READS = HOST_WRITES;
constexpr long PLUGIN_WRITES = HOST_READS;
// Bytes of one message text, NUL included.
constexpr int MESSAGE_MAX = 4096;
// Argument 2 of a plug-in started without a settings window.
constexpr const char *NO_GUI_QUEUE = "-1";
constexpr const char *BANNER = "This is a plugin for Ostrel.  Grow a mane.\n";
// Window titles travel as at most this many characters.
constexpr int TITLE_MAX = 1023;

// Bounds on what a peer may describe.
constexpr int MAX_TRACKS = 256;
constexpr int MAX_RINGS = 256;
constexpr int64_t MAX_RING_LENGTH = 1024;

enum Command : int
{
	CANCEL = 1,           // both directions; no reply
	GET_AUDIO = 2,        // host -> plug-in; "%d"
	GET_MULTICHANNEL = 3, // host -> plug-in; "%d"
	GET_REALTIME = 4,     // host -> plug-in; "%d"
	GET_TITLE = 5,        // host -> plug-in; text
	GET_VIDEO = 6,        // host -> plug-in; "%d"
	INIT_REALTIME = 7,    // host -> plug-in; requests 50, params, 53, 36, then COMPLETED
	LOAD_DEFAULTS = 8,
	SAVE_DEFAULTS = 9,
	GET_PARAMETERS = 11, // requests of the dialog, COMPLETED, then "%d" result
	GET_SAMPLERATE = 12, // host -> plug-in: output rate (-1 project); plug-in -> host: project rate
	SET_INTERACTIVE = 13,
	SET_RANGE = 14, // + "start end"
	NEGOTIATE_BUFFERS =
		15,            // + "tracks size"; reply "out in"; then "id bytes" per input, per output
	START_PLUGIN = 16, // requests of the run, then COMPLETED
	COMPLETED = 17,    // plug-in -> host; on the GUI queue: window closed
	EXIT_PLUGIN = 18,
	READ_SAMPLES = 19,  // plug-in -> host + "length start"; reply "%d" 0 done
	WRITE_SAMPLES = 20, // plug-in -> host + "%d" count; reply 0 go on, 1 stop
	HIDE_WINDOW = 23,
	HIDE_GUI = 25,
	SET_STRING = 26, // + title text
	SAVE_DATA = 27,  // reply: settings text
	LOAD_DATA = 28,  // + settings text
	REALTIME_STOP = 31,
	PROCESS_REALTIME = 32, // + "size length position", per ring "offset slot", points, end point
	CONFIGURE_CHANGE =
		33, // + settings text (command queue: host -> plug-in; GUI queue: plug-in -> host)
	GET_FRAMERATE = 34,   // rate x 1000, fraction dropped
	GET_TRACK_SIZE = 35,  // reply "w h"
	GET_BUFFER_INFO = 36, // reply: the buffer layout
	READ_FRAMES = 37,     // + "length start"; reply "%d"
	WRITE_FRAMES = 38,    // + "%d" count; reply 0 go on, 1 stop
	GET_USE_FLOAT = 39,
	GET_FILEIO = 40,
	IO_GET_AUDIO_PARAMETERS = 41,
	IO_GET_VIDEO_PARAMETERS = 42,
	IO_CHECK_HEADER = 43,
	IO_OPEN_FILE = 44,
	IO_CLOSE_FILE = 45,
	GET_USE_ALPHA = 46,
	GET_USE_INTERPOLATION = 47,
	GUI_ON = 48,
	GUI_OFF = 49,
	GET_GUI_STATUS = 50,   // reply GUI_ON or GUI_OFF
	GET_ASPECT = 51,       // reply "w h", whole numbers
	RESTART_REALTIME = 52, // + the buffer layout
	GET_CPUS = 53,
	IO_GET_AUDIO_LENGTH = 68,
	IO_GET_VIDEO_LENGTH = 69,
	IO_SEEK_END = 70,
	IO_SEEK_START = 71,
	IO_GET_VIDEO_POSITION = 72,
	IO_GET_AUDIO_POSITION = 73,
	IO_SET_VIDEO_POSITION = 74,
	IO_SET_AUDIO_POSITION = 75,
	IO_SET_CHANNEL = 76,
	IO_SET_LAYER = 77,
	IO_READ_SAMPLES = 78,
	IO_READ_FRAME = 79,
	IO_GET_FRAME = 80,
	IO_READ_RAW_FRAME_POSSIBLE = 81,
	IO_READ_RAW_FRAME = 82,
	IO_SET_CPUS = 83,
	GET_GUI_TITLE = 84, // GUI queue; reply: the window title
	IO_TEST_RENDER_STRATEGY = 85,
	IO_WRITE_SAMPLES = 88,
	IO_WRITE_FRAME = 89
};

// One automation point of a realtime fragment; the list ends with
// {-1, 0, 0}.
struct AutomationPoint
{
	float position;
	float intercept;
	float slope;
};

// One ring of shared buffers: how many units each holds and their segments.
struct RingLayout
{
	int64_t units = 0;
	std::vector<int> segment_ids;
};

// The realtime buffer layout of GET_BUFFER_INFO and RESTART_REALTIME.
struct BufferLayout
{
	int semaphore_id = -1;
	int64_t buffer_units = 0;
	std::vector<RingLayout> in;
	std::vector<RingLayout> out;
};

// Encoders and decoders of the compound messages, used by both sides.
// Writers and readers return 0 when done, nonzero on failure.  A reader
// refuses counts outside the bounds above.
int write_layout(Messages &messages, const BufferLayout &layout);
int read_layout(Messages &messages, BufferLayout &layout);
int write_points(Messages &messages, const std::vector<AutomationPoint> &points);
int read_points(Messages &messages, std::vector<AutomationPoint> &points);

// The asset fields that cross in IO_OPEN_FILE, in the order they travel.
struct IOAssetHeader
{
	int32_t audio_data = 0;
	int32_t sample_rate = 0;
	int32_t bits = 0;
	int32_t byte_order = 0;
	int32_t signed_ = 0;
	int32_t header = 0;
	int32_t channels = 0;
	int32_t video_data = 0;
	int32_t layers = 0;
	float frame_rate = 0;
	int32_t width = 0;
	int32_t height = 0;
	int32_t quality = 0;
	char compression[16] = {};
};

// Bounds of what a file-format header may state; the sides and counts of
// the media the editor can hold.
constexpr int32_t IO_MAX_CHANNELS = 256;
constexpr int32_t IO_MAX_LAYERS = 256;
constexpr int32_t IO_MAX_SIDE = 16384;
constexpr int32_t IO_MAX_SAMPLE_RATE = 1000000;

int write_asset_header(Messages &messages, const IOAssetHeader &header);
// Nonzero when the messages do not parse; the bounds are asset_header_fault's.
int read_asset_header(Messages &messages, IOAssetHeader &header);
// Null when every field lies within the bounds; else the name of the first
// field that does not.
const char *asset_header_fault(const IOAssetHeader &header);

// A queue id of a plug-in's command line: the whole text one decimal number
// from min_id (-1 where the queue may be absent, as NO_GUI_QUEUE) to
// INT32_MAX.  0 with *id set, or 1 for anything else, *id untouched.
int parse_queue_id(const char *text, int32_t min_id, int32_t *id);

} // namespace plugin_protocol

#endif
