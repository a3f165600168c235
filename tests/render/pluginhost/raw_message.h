#ifndef OSTREL_TEST_RAW_MESSAGE_H
#define OSTREL_TEST_RAW_MESSAGE_H

#include <cstddef>
#include <cstring>
#include <sys/msg.h>

// Sends length bytes of fill straight to a queue, past the Messages class,
// so that malformed texts can be made: with terminated the last byte is a
// NUL, otherwise the text has no end.  msgsnd's result.
inline int send_raw_text(int queue, long type, size_t length, char fill, bool terminated)
{
	struct
	{
		long type;
		char text[8192];
	} message;
	if(length > sizeof(message.text)) return -1;
	message.type = type;
	memset(message.text, fill, sizeof(message.text));
	if(terminated && length) message.text[length - 1] = 0;
	return msgsnd(queue, &message, length, 0);
}

#endif
