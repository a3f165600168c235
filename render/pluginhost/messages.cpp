/*
 * Exchanges short text messages between two processes over one System V queue, where the message
 * type tells the two directions apart. Numbers travel as decimal text and each message carries its
 * closing NUL. The writers go through send and the readers through receive, and both use the same
 * record, so any call may overwrite the text of the one before. A watcher, when set, lets a wait
 * end because the peer is gone or time ran out, with the cause left in `lost`. An object built
 * from a list of messages replays them instead and discards what is sent.
 */
#include "render/pluginhost/messages.h"

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "gxkit/msgregistry.h"

using plugin_protocol::MESSAGE_MAX;

int64_t MessageWatch::now()
{
	using namespace std::chrono;
	// The steady clock does not jump when the system time is set, so differences between two calls
	// are true waiting times in milliseconds.
	return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An id of -1 creates a private queue that this object owns; any other id joins an existing queue
// as a client. The parameter hides the member, hence this->id.
Messages::Messages(long input_type, long output_type, int id)
	: input_type(input_type), output_type(output_type)
{
	record.type = 0;
	record.text[0] = 0;
	if(id == -1)
	{
		this->id = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
		client = 0;
		if(this->id < 0)
		{
			perror("Messages::Messages: msgget");
			return;
		}
	}
	else
	{
		struct msqid_ds info;
		// IPC_STAT changes nothing and fails when the queue does not exist or may not be read, so
		// a bad id is refused here rather than at the first message.
		if(id < 0 || msgctl(id, IPC_STAT, &info) < 0)
		{
			fprintf(stderr, "Messages::Messages: no queue %d: %s\n", id, strerror(errno));
			return;
		}
		this->id = id;
		client = 1;
	}
	gx_enter_msg_id(this->id);
}

Messages::Messages(std::vector<std::string> received)
	: replaying(true),
	  received(std::move(received)),
	  input_type(plugin_protocol::HOST_READS),
	  output_type(plugin_protocol::HOST_WRITES)
{
	record.type = 0;
	record.text[0] = 0;
}

Messages::~Messages()
{
	if(id < 0) return;
	// Taken off the registry before the queue goes. Only the creating end removes the queue; a
	// client leaves it to its owner.
	gx_remove_msg_id(id);
	// A queue that is already gone (the peer's registry removed it) is fine.
	if(!client) msgctl(id, IPC_RMID, nullptr);
}

// `length` counts the text with its NUL but not the type, as msgsnd expects. Returns 0 when sent,
// 1 on failure.
int Messages::send(long type, size_t length, const char *operation)
{
	if(replaying) return 0;
	if(id < 0)
	{
		fprintf(stderr, "%s: no queue\n", operation);
		return 1;
	}
	record.type = type;
	int64_t started = 0;
	while(true)
	{
		// With a watcher a full queue is not waited on blindly: the peer may
		// be gone.
		if(msgsnd(id, &record, length, watch ? IPC_NOWAIT : 0) == 0) return 0;
		if(errno == EINTR) continue;
		if(errno == EAGAIN && watch)
		{
			if(!started) started = MessageWatch::now();
			if(watch->peer_ended)
			{
				lost = 1;
				return 1;
			}
			if(timeout > 0 && MessageWatch::now() - started > timeout)
			{
				lost = 2;
				return 1;
			}
			usleep(1000);
			continue;
		}
		fprintf(stderr, "%s: send failed: %s\n", operation, strerror(errno));
		return 1;
	}
}

// The numbers are printed straight into the record. "12 34" goes out as 6 bytes, because receive
// rejects a message without its NUL.
int Messages::format_and_send(const char *operation, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	vsnprintf(record.text, MESSAGE_MAX, format, args);
	va_end(args);
	return send(output_type, strlen(record.text) + 1, operation);
}

int Messages::write_message(int value)
{
	return format_and_send("Messages::write_message", "%d", value);
}

// A single 64-bit value needs this method: given to write_message it would be narrowed to int.
int Messages::write_number(int64_t value)
{
	return format_and_send("Messages::write_number", "%ld", (long)value);
}

int Messages::write_message(int64_t a, int64_t b)
{
	return format_and_send("Messages::write_message", "%ld %ld", (long)a, (long)b);
}

int Messages::write_message(int64_t a, int64_t b, int64_t c)
{
	return format_and_send("Messages::write_message", "%ld %ld %ld", (long)a, (long)b, (long)c);
}

int Messages::write_message(int64_t a, int64_t b, int64_t c, int64_t d)
{
	return format_and_send("Messages::write_message", "%ld %ld %ld %ld", (long)a, (long)b, (long)c,
						   (long)d);
}

// %f keeps six decimals, so 0.0000001 arrives as 0. The overloads with more values share this
// limit.
int Messages::write_message_f(float a)
{
	return format_and_send("Messages::write_message", "%f", a);
}

int Messages::write_message_f(float a, float b)
{
	return format_and_send("Messages::write_message", "%f %f", a, b);
}

int Messages::write_message_f(float a, float b, float c)
{
	return format_and_send("Messages::write_message", "%f %f %f", a, b, c);
}

int Messages::write_message_f(float a, float b, float c, float d)
{
	return format_and_send("Messages::write_message", "%f %f %f %f", a, b, c, d);
}

// Value 3 with "abc" is sent as "3 abc", and a null text as "3 " with nothing after the blank. The
// text must not lie in the record, which is being written while it is read.
int Messages::write_message(int value, const char *text)
{
	int length = snprintf(record.text, MESSAGE_MAX, "%d %s", value, text ? text : "");
	if(length >= MESSAGE_MAX)
		fprintf(stderr, "Messages::write_message: text cut to %d characters\n", MESSAGE_MAX - 1);
	return send(output_type, strlen(record.text) + 1, "Messages::write_message");
}

int Messages::write_message(const char *text)
{
	size_t length = strlen(text);
	if(length >= (size_t)MESSAGE_MAX)
	{
		fprintf(stderr, "Messages::write_message: text of %zu characters cut to %d\n", length,
				MESSAGE_MAX - 1);
		length = MESSAGE_MAX - 1;
	}
	// memmove allows the text to be the record's own, as read_message_raw returns it.
	memmove(record.text, text, length);
	record.text[length] = 0;
	return send(output_type, length + 1, "Messages::write_message");
}

// Sends what the caller has already placed in the record. The search for a NUL keeps strlen inside
// the buffer.
int Messages::write_message_raw()
{
	if(!memchr(record.text, 0, MESSAGE_MAX))
	{
		fprintf(stderr, "Messages::write_message_raw: text cut to %d characters\n",
				MESSAGE_MAX - 1);
		record.text[MESSAGE_MAX - 1] = 0;
	}
	return send(output_type, strlen(record.text) + 1, "Messages::write_message_raw");
}

// Sends under the caller's type instead of output_type. The receiving end drops types it does not
// know, and reads the number in a wake-up as the serial of a wait.
int Messages::write_message_flagged(long type, int value)
{
	snprintf(record.text, MESSAGE_MAX, "%d", value);
	return send(type, strlen(record.text) + 1, "Messages::write_message_flagged");
}

// Returns 0 with a terminated text in the record, or -1 with an empty one. `lost` is then 1 for an
// ended peer, 2 for a timeout and 0 for other errors.
int Messages::receive(const char *operation)
{
	lost = 0;
	if(replaying) return receive_replayed(operation);
	if(id < 0)
	{
		fprintf(stderr, "%s: no queue\n", operation);
		return -1;
	}
	int64_t serial = 0;
	if(watch && timeout > 0)
	{
		// Each timed wait gets its own number, stored before the deadline so that the new deadline
		// is not paired with the previous number. A serial of 0 marks a wait without a timeout.
		serial = watch->wait_serial.load() + 1;
		watch->wait_serial = serial;
		watch->deadline = MessageWatch::now() + timeout;
	}
	int result = -1;
	while(true)
	{
		// Everything but this end's own messages: the peer's and wake-ups.
		ssize_t got = msgrcv(id, &record, MESSAGE_MAX, output_type, MSG_EXCEPT);
		if(got < 0)
		{
			if(errno == EINTR) continue;
			if(errno == E2BIG)
			{
				// msgrcv leaves an oversized message in the queue. Taking it off cut short keeps
				// the next receive from failing on it again.
				msgrcv(id, &record, MESSAGE_MAX, output_type, MSG_EXCEPT | MSG_NOERROR);
				fprintf(stderr, "%s: message longer than %d bytes\n", operation, MESSAGE_MAX);
				break;
			}
			fprintf(stderr, "%s: receive failed: %s\n", operation, strerror(errno));
			break;
		}
		if(record.type == MessageWatch::WAKE_TYPE)
		{
			if(!watch) continue;
			if(watch->peer_ended)
			{
				lost = 1;
				break;
			}
			// Ends the text before atoll reads it. A full message puts the NUL at index
			// MESSAGE_MAX, so the buffer needs one byte beyond that size.
			record.text[got < MESSAGE_MAX ? got : MESSAGE_MAX] = 0;
			// Both numbers must match this wait: during wait 7 a late wake-up "6" is passed over,
			// and "7" counts once the watcher has marked 7 as expired.
			if(serial && atoll(record.text) == serial && watch->expired_serial == serial)
			{
				lost = 2;
				break;
			}
			// A wake-up of an earlier wait.
			continue;
		}
		if(record.type != input_type) continue;
		// The NUL must lie within the bytes received; otherwise the text would run on into what an
		// earlier message left behind.
		if(got == 0 || !memchr(record.text, 0, got))
		{
			fprintf(stderr, "%s: message without an end\n", operation);
			break;
		}
		result = 0;
		break;
	}
	// Clears the deadline so that no timeout applies once the wait is over.
	if(serial) watch->deadline = 0;
	if(result) record.text[0] = 0;
	return result;
}

// Each call uses up one message, including one that fails the checks. `lost` stays 0, as receive
// has just cleared it.
int Messages::receive_replayed(const char *operation)
{
	// The checks of a received message, as msgrcv would have handed it over.
	int result = -1;
	if(next_received >= received.size())
		fprintf(stderr, "%s: receive failed: no more messages\n", operation);
	else
	{
		const std::string &message = received[next_received++];
		if(message.size() > (size_t)MESSAGE_MAX)
			fprintf(stderr, "%s: message longer than %d bytes\n", operation, MESSAGE_MAX);
		else if(message.empty() || !memchr(message.data(), 0, message.size()))
			fprintf(stderr, "%s: message without an end\n", operation);
		else
		{
			memcpy(record.text, message.data(), message.size());
			record.text[message.size()] = 0;
			result = 0;
		}
	}
	if(result) record.text[0] = 0;
	return result;
}

// Text such as 3000000000 fits a 64-bit long but not an int and is refused. A received -1 gives
// the same result as a failure.
int Messages::read_message()
{
	if(receive("Messages::read_message")) return -1;
	char *end;
	errno = 0;
	long value = strtol(record.text, &end, 10);
	if(end == record.text || errno || value < INT32_MIN || value > INT32_MAX)
	{
		fprintf(stderr, "Messages::read_message: not a number: \"%.40s\"\n", record.text);
		return -1;
	}
	return (int)value;
}

// Takes up to four numbers and stores them only once all have been read: "10 20" with a count of 3
// returns -1 and leaves the caller's variables untouched. Text after the last number is ignored.
int Messages::parse_ints(const char *operation, int count, int64_t **places)
{
	if(receive(operation)) return -1;
	int64_t values[4];
	const char *text = record.text;
	for(int i = 0; i < count; i++)
	{
		char *end;
		// strtoll sets errno on overflow but does not clear it, so an old error would look like a
		// new one.
		errno = 0;
		values[i] = strtoll(text, &end, 10);
		if(end == text || errno)
		{
			fprintf(stderr, "%s: expected %d numbers: \"%.40s\"\n", operation, count, record.text);
			return -1;
		}
		text = end;
	}
	for(int i = 0; i < count; i++) *places[i] = values[i];
	return 0;
}

int Messages::read_number(int64_t *value)
{
	int64_t *places[] = { value };
	return parse_ints("Messages::read_number", 1, places);
}

int Messages::read_message(int64_t *a, int64_t *b)
{
	int64_t *places[] = { a, b };
	return parse_ints("Messages::read_message", 2, places);
}

int Messages::read_message(int64_t *a, int64_t *b, int64_t *c)
{
	int64_t *places[] = { a, b, c };
	return parse_ints("Messages::read_message", 3, places);
}

int Messages::read_message(int64_t *a, int64_t *b, int64_t *c, int64_t *d)
{
	int64_t *places[] = { a, b, c, d };
	return parse_ints("Messages::read_message", 4, places);
}

// Like parse_ints, this stores all values or none, but a number too large for a float is accepted
// as infinity.
int Messages::parse_floats(const char *operation, int count, float **places)
{
	if(receive(operation)) return -1;
	float values[4];
	const char *text = record.text;
	for(int i = 0; i < count; i++)
	{
		char *end;
		values[i] = strtof(text, &end);
		if(end == text)
		{
			fprintf(stderr, "%s: expected %d numbers: \"%.40s\"\n", operation, count, record.text);
			return -1;
		}
		text = end;
	}
	for(int i = 0; i < count; i++) *places[i] = values[i];
	return 0;
}

// A failure gives 0, the same as a received 0; the overload with a pointer reports the difference.
float Messages::read_message_f()
{
	float value = 0;
	float *places[] = { &value };
	if(parse_floats("Messages::read_message_f", 1, places)) return 0.0;
	return value;
}

int Messages::read_message_f(float *a)
{
	float *places[] = { a };
	return parse_floats("Messages::read_message_f", 1, places);
}

int Messages::read_message_f(float *a, float *b)
{
	float *places[] = { a, b };
	return parse_floats("Messages::read_message_f", 2, places);
}

int Messages::read_message_f(float *a, float *b, float *c)
{
	float *places[] = { a, b, c };
	return parse_floats("Messages::read_message_f", 3, places);
}

int Messages::read_message_f(float *a, float *b, float *c, float *d)
{
	float *places[] = { a, b, c, d };
	return parse_floats("Messages::read_message_f", 4, places);
}

// Copies from into text, a buffer of size bytes, always ending it in a NUL
// when it has room for one; 1 when from had to be cut.
static int copy_cut(char *text, size_t size, const char *from, const char *operation)
{
	size_t length = strlen(from);
	// Strictly less, because the NUL needs a place: a size of 4 holds "abc", while "hello" becomes
	// "hel" and returns 1. With size 0 nothing is written.
	if(length < size)
	{
		memcpy(text, from, length + 1);
		return 0;
	}
	if(size)
	{
		memcpy(text, from, size - 1);
		text[size - 1] = 0;
	}
	fprintf(stderr, "%s: text of %zu characters cut to %zu\n", operation, length,
			size ? size - 1 : 0);
	return 1;
}

// Returns 0 for the whole text, 1 when it was cut and -1 when nothing was received, in which case
// the caller's buffer is unchanged.
int Messages::read_message(char *text, size_t size)
{
	if(receive("Messages::read_message")) return -1;
	return copy_cut(text, size, record.text, "Messages::read_message");
}

int Messages::read_message(int *value, char *text, size_t size)
{
	if(receive("Messages::read_message")) return -1;
	char *end;
	long number = strtol(record.text, &end, 10);
	if(end == record.text)
	{
		fprintf(stderr, "Messages::read_message: not a number: \"%.40s\"\n", record.text);
		return -1;
	}
	*value = (int)number;
	// Only the first blank separates, so "3 a b" gives 3 and "a b"; a number alone gives an empty
	// text. The value is stored even when the text is cut.
	const char *blank = strchr(record.text, ' ');
	return copy_cut(text, size, blank ? blank + 1 : "", "Messages::read_message");
}

// The pointer leads into the record and its text lasts only until the next read or write on this
// object. Null means the receive failed.
char *Messages::read_message_raw()
{
	if(receive("Messages::read_message_raw")) return nullptr;
	return record.text;
}
