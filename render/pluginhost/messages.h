#ifndef OSTREL_MESSAGES_H
#define OSTREL_MESSAGES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/pluginhost/plugin_protocol.h"

// Lets the reader of a queue notice, while it waits, that its peer process
// has ended or has not answered in time.  A watcher (the host's fork thread)
// sets a flag and then posts a message of WAKE_TYPE, which ends the wait.
struct MessageWatch
{
	// Message type of the wake-up; neither end sends it in the protocol.
	static constexpr long WAKE_TYPE = 3;

	// The peer process has ended.
	std::atomic<int> peer_ended{ 0 };
	// Milliseconds on the steady clock by which the current wait must end;
	// 0 while no timed wait runs.
	std::atomic<int64_t> deadline{ 0 };
	// Serial number of the current timed wait, and of the last one that ran
	// out; a wake-up names the serial it was posted for.
	std::atomic<int64_t> wait_serial{ 0 };
	std::atomic<int64_t> expired_serial{ 0 };

	static int64_t now();
};

// One end of a System V message queue that carries NUL-terminated text of at
// most 4096 bytes.  The end that creates the queue owns it and removes it.
// One object must not be used by two threads at once.
class Messages
{
public:
	// id -1 creates a new private queue (mode 0600) and owns it; another id
	// attaches that queue.  is_valid() tells whether it worked.
	Messages(long input_type, long output_type, int id);
	// An end without a queue that receives the given messages in order, each
	// as the bytes the peer sent (its NUL included), and drops what it
	// writes: the readers' parsing without IPC.
	explicit Messages(std::vector<std::string> received);
	~Messages();

	Messages(const Messages &) = delete;
	Messages &operator=(const Messages &) = delete;

	int get_id() const { return id; }
	// 1 when the queue exists for this object.
	int is_valid() const { return id >= 0; }
	// The text of the message record: build a raw message in place, or read
	// the last one received.
	char *get_message_buffer() { return record.text; }

	// Watch a peer process while waiting (null: wait without a watcher).
	void set_watch(MessageWatch *watch) { this->watch = watch; }
	// Milliseconds that each following read may wait with a watcher before
	// it fails (0: no limit).
	void set_timeout(int64_t milliseconds) { timeout = milliseconds; }
	// Set after a read failed because the peer ended or did not answer.
	int peer_lost() const { return lost; }

	// Writers: 0 when sent, 1 on failure (reported).
	int write_message(int value);
	// One 64-bit count, size or position ("%ld").
	int write_number(int64_t value);
	int write_message(int64_t a, int64_t b);
	int write_message(int64_t a, int64_t b, int64_t c);
	int write_message(int64_t a, int64_t b, int64_t c, int64_t d);
	int write_message_f(float a);
	int write_message_f(float a, float b);
	int write_message_f(float a, float b, float c);
	int write_message_f(float a, float b, float c, float d);
	int write_message(int value, const char *text);
	// The text unchanged; longer texts are cut to 4095 characters with a
	// message.
	int write_message(const char *text);
	int write_message_raw();
	int write_message_flagged(long type, int value);

	// Readers.  Each waits for the next message of the input type.
	// The leading decimal integer of the text; -1 on failure (also when the
	// text holds no number).
	int read_message();
	// One integer into *value: 0 when done, -1 on failure.
	int read_number(int64_t *value);
	// Two to four integers: 0 when all were read, -1 on failure (the places
	// keep their values).
	int read_message(int64_t *a, int64_t *b);
	int read_message(int64_t *a, int64_t *b, int64_t *c);
	int read_message(int64_t *a, int64_t *b, int64_t *c, int64_t *d);
	// One float; 0.0 on failure.
	float read_message_f();
	int read_message_f(float *a);
	int read_message_f(float *a, float *b);
	int read_message_f(float *a, float *b, float *c);
	int read_message_f(float *a, float *b, float *c, float *d);
	// The whole text into text, a buffer of size bytes: 0; 1 when it was cut
	// to size - 1 characters (reported); -1 on failure, leaving text as it
	// was.
	int read_message(char *text, size_t size);
	template <size_t N>
	int read_message(char (&text)[N])
	{
		return read_message(text, N);
	}
	// "%d" into *value and everything after the first blank into text, of
	// size bytes (empty without a blank): 0; 1 when the text was cut
	// (reported); -1 on failure.
	int read_message(int *value, char *text, size_t size);
	template <size_t N>
	int read_message(int *value, char (&text)[N])
	{
		return read_message(value, text, N);
	}
	// The received text inside this object (valid until the next read or
	// write on it); null on failure.
	char *read_message_raw();

private:
	int send(long type, size_t length, const char *operation);
	int format_and_send(const char *operation, const char *format, ...)
		__attribute__((format(printf, 3, 4)));
	int receive(const char *operation);
	int receive_replayed(const char *operation);
	int parse_ints(const char *operation, int count, int64_t **places);
	int parse_floats(const char *operation, int count, float **places);

	int id = -1;
	int client = 0;
	// The messages of a queue-less end, and how many were read.
	bool replaying = false;
	std::vector<std::string> received;
	size_t next_received = 0;
	long input_type;
	long output_type;
	MessageWatch *watch = nullptr;
	int64_t timeout = 0;
	int lost = 0;
	struct Record
	{
		long type;
		// One byte more than a message, so that a text always ends in a NUL.
		char text[plugin_protocol::MESSAGE_MAX + 1];
	} record;
};

#endif
