// A plug-in that misbehaves on purpose, written straight over the message
// queue so that it is also a second reading of the wire format.  The
// environment variable OSTREL_FAULT names what it does wrong; until then it
// answers as an audio realtime plug-in titled "Fault".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "render/pluginhost/messages.h"
#include "render/pluginhost/plugin_protocol.h"
#include "tests/render/pluginhost/raw_message.h"

using namespace plugin_protocol;

// Reads command codes from the host's queue in a loop and answers them as a working plug-in would,
// except at the point named by OSTREL_FAULT. main sets fault once before the first message, and
// is() compares against it wherever something can go wrong. A case has to read the arguments that
// follow its command, since a number left in the queue would be taken for the next command.
static std::string fault;

static bool is(const char *name) { return fault == name; }

[[noreturn]] static void hang()
{
	while(true) pause();
}

int main(int argc, char *argv[])
{
	// With fewer than two arguments there is no conversation: the banner is printed and no fault
	// applies.
	if(argc < 3)
	{
		fputs(BANNER, stdout);
		return 0;
	}
	const char *mode = getenv("OSTREL_FAULT");
	fault = mode ? mode : "";
	if(is("exit_start")) _exit(3);
	if(is("hang_start")) hang();

	int32_t queue;
	if(parse_queue_id(argv[1], 0, &queue))
	{
		fprintf(stderr, "fault: not a command queue id: \"%.40s\"\n", argv[1]);
		return 1;
	}
	Messages messages(PLUGIN_READS, PLUGIN_WRITES, queue);
	int64_t value;
	// A failed read also ends the program, so it goes away once the host removes the queue.
	while(messages.read_number(&value) == 0)
	{
		int code = (int)value;
		switch(code)
		{
			case GET_REALTIME:
				if(is("exit_query")) _exit(4);
				if(is("hang_query")) hang();
				if(is("garbage_query"))
				{
					messages.write_message("realtime, of course");
					break;
				}
				messages.write_message(1);
				break;
			case GET_AUDIO:
			case GET_VIDEO:
			case GET_FILEIO:
			case GET_MULTICHANNEL: messages.write_message(code == GET_AUDIO); break;
			case GET_TITLE:
				// Both faults use send_raw_text because write_message would cut the text and
				// terminate it: one fills MESSAGE_MAX bytes without a NUL, the other is longer
				// than a message may be.
				if(is("unterminated_title"))
					send_raw_text(queue, PLUGIN_WRITES, MESSAGE_MAX, 'x', false);
				else if(is("oversized_title"))
					send_raw_text(queue, PLUGIN_WRITES, 6000, 'x', false);
				else
					messages.write_message("Fault");
				break;
			case INIT_REALTIME:
			{
				int64_t answer;
				// Each question waits for its answer before the next, so exit_init and crash_init
				// strike while the host is still inside init_realtime.
				messages.write_message(GET_GUI_STATUS);
				messages.read_number(&answer);
				if(is("exit_init")) _exit(5);
				if(is("crash_init"))
				{
					// Past the sanitizer's own handler, as a real crash would be.
					signal(SIGSEGV, SIG_DFL);
					raise(SIGSEGV);
				}
				messages.write_message(GET_SAMPLERATE);
				messages.read_number(&answer);
				messages.write_message(GET_CPUS);
				messages.read_number(&answer);
				messages.write_message(GET_BUFFER_INFO);
				BufferLayout layout;
				if(read_layout(messages, layout)) return 1;
				if(is("hang_init")) hang();
				messages.write_message(COMPLETED);
				break;
			}
			case PROCESS_REALTIME:
			{
				int64_t size, length, position, offset, slot;
				messages.read_message(&size, &length, &position);
				messages.read_message(&offset, &slot);
				messages.read_message(&offset, &slot);
				std::vector<AutomationPoint> points;
				read_points(messages, points);
				// The request has been read in full here, so what the host lacks is only the
				// answer.
				if(is("exit_process")) _exit(6);
				if(is("crash_process")) abort();
				if(is("hang_process")) hang();
				if(is("garbage_process"))
				{
					messages.write_message("done, more or less");
					break;
				}
				messages.write_message(COMPLETED);
				break;
			}
			case NEGOTIATE_BUFFERS:
			{
				int64_t tracks, size;
				messages.read_message(&tracks, &size);
				if(is("huge_buffers"))
				{
					messages.write_message((int64_t)1 << 50, (int64_t)1 << 50);
					break;
				}
				messages.write_message(size, size);
				// Two messages of two numbers per track, so one track means two reads; the numbers
				// are not used.
				for(int64_t i = 0; i < 2 * tracks; i++) messages.read_message(&value, &value);
				break;
			}
			case START_PLUGIN:
				if(is("exit_run")) _exit(7);
				messages.write_message(READ_SAMPLES);
				if(is("overread"))
				{
					// Far more samples than the buffers hold.
					messages.write_message((int64_t)1 << 40, 0);
					messages.read_number(&value);
					// A host that accepts the read has written past its buffers.
					if(value == 0) _exit(9);
					messages.write_message(COMPLETED);
					break;
				}
				messages.write_message((int64_t)16, (int64_t)0);
				messages.read_number(&value);
				// Leaves after the host has answered one read, whereas exit_run leaves before
				// asking for any samples.
				if(is("exit_read")) _exit(8);
				messages.write_message(COMPLETED);
				break;
			case EXIT_PLUGIN:
				// Goes back to reading without answering or leaving, so the host has to kill the
				// process.
				if(is("ignore_exit")) break;
				messages.write_message(COMPLETED);
				return 0;
			default: break;
		}
	}
	return 0;
}
