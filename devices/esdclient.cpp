/*
 * Speaks the client side of the EsounD protocol over a Unix or TCP socket. open_sound connects and
 * performs the handshake, and the stream functions build on it, sending a request after which the
 * same descriptor carries audio. write_all and read_all carry the protocol words, the key file and
 * the sound data alike. They return a short count or -1 on failure, so callers compare the result
 * with the size they asked for.
 */
#include "devices/esdclient.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace esd {

namespace {

constexpr int CONNECT_TIMEOUT_MS = 3000;

// Connects a non-blocking socket with a bounded wait, then makes it
// blocking again, so that an address that does not answer fails instead
// of hanging the open.
int connect_bounded(int fd, const sockaddr *address, socklen_t length)
{
	int flags = fcntl(fd, F_GETFL, 0);
	fcntl(fd, F_SETFL, flags | O_NONBLOCK);
	// A non-blocking connect usually returns at once with EINPROGRESS, and poll then supplies the
	// bounded wait.
	int result = connect(fd, address, length);
	if(result < 0 && errno == EINPROGRESS)
	{
		pollfd entry = { fd, POLLOUT, 0 };
		result = poll(&entry, 1, CONNECT_TIMEOUT_MS);
		if(result == 0)
		{
			errno = ETIMEDOUT;
			return -1;
		}
		int error = 0;
		socklen_t size = sizeof(error);
		// Becoming writable only shows that the attempt has ended. SO_ERROR tells whether it
		// succeeded.
		getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
		if(result < 0 || error)
		{
			if(error) errno = error;
			return -1;
		}
		result = 0;
	}
	if(result < 0) return -1;
	// Must be undone before use: write_all and read_all treat EAGAIN as a failure, not as a reason
	// to wait.
	fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
	return 0;
}

int connect_unix(const std::string &path)
{
	sockaddr_un address = {};
	// Equal length is refused too, because the terminating zero needs a byte: a 108-byte field
	// holds 107 characters.
	if(path.size() >= sizeof(address.sun_path))
	{
		errno = ENAMETOOLONG;
		return -1;
	}
	address.sun_family = AF_UNIX;
	memcpy(address.sun_path, path.c_str(), path.size() + 1);
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if(fd < 0) return -1;
	if(connect_bounded(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) < 0)
	{
		// close may change errno, so the reason for the failed connect is kept across it.
		int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

int connect_tcp(const std::string &host, int port)
{
	addrinfo hints = {};
	hints.ai_family = AF_UNSPEC;
	hints.ai_socktype = SOCK_STREAM;
	addrinfo *found = nullptr;
	std::string service = std::to_string(port);
	if(getaddrinfo(host.empty() ? "localhost" : host.c_str(), service.c_str(), &hints, &found))
	{
		// getaddrinfo reports through its own codes, so errno is filled in for callers that look
		// there.
		errno = EHOSTUNREACH;
		return -1;
	}
	// A host may have several addresses, tried in order until one connects. The last connect error
	// is reported, or ECONNREFUSED if no attempt got that far.
	int fd = -1, error = ECONNREFUSED;
	for(addrinfo *a = found; a && fd < 0; a = a->ai_next)
	{
		fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
		if(fd < 0) continue;
		if(connect_bounded(fd, a->ai_addr, a->ai_addrlen) < 0)
		{
			error = errno;
			close(fd);
			fd = -1;
		}
	}
	freeaddrinfo(found);
	if(fd < 0)
	{
		errno = error;
		return -1;
	}
	int on = 1;
	// Sends the small protocol words at once instead of holding them back to fill a packet.
	setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
	return fd;
}

int connect_address(const char *text)
{
	std::string address = text ? text : "";
	if(address.empty())
	{
		// With no address given, the local socket is tried first and TCP on this machine second.
		int fd = connect_unix(default_socket_path());
		return fd >= 0 ? fd : connect_tcp("localhost", DEFAULT_PORT);
	}
	// A path may carry a port suffix, as server_address builds it, which means nothing here:
	// "/run/esd:5000" becomes "/run/esd".
	if(address[0] == '/') return connect_unix(address.substr(0, address.find(':')));
	size_t colon = address.rfind(':');
	if(colon == std::string::npos) return connect_tcp(address, DEFAULT_PORT);
	// "studio:5000" gives port 5000. Text that is no positive number falls back to the default
	// port.
	int port = atoi(address.c_str() + colon + 1);
	return connect_tcp(address.substr(0, colon), port > 0 ? port : DEFAULT_PORT);
}

int write_word(int fd, int32_t word) { return write_all(fd, &word, 4) == 4 ? 0 : 1; }

int stream(int32_t request, int32_t format, int32_t rate, const char *address, const char *name)
{
	int fd = open_sound(address);
	if(fd < 0) return -1;
	// The protocol field has a fixed size, so the name is cut to leave a final zero and the rest
	// is zero padding.
	char text[STREAM_NAME_LENGTH] = {};
	if(name) strncpy(text, name, STREAM_NAME_LENGTH - 1);
	if(write_word(fd, request) || write_word(fd, format) || write_word(fd, rate) ||
	   write_all(fd, text, STREAM_NAME_LENGTH) != STREAM_NAME_LENGTH)
	{
		int error = errno;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

} // namespace

// Returns a reference, so assigning to the result changes the path for later connections.
std::string &default_socket_path()
{
	static std::string path = "/tmp/.esd/socket";
	return path;
}

int read_auth_key(unsigned char key[KEY_LENGTH])
{
	memset(key, 0, KEY_LENGTH);
	const char *home = getenv("HOME");
	if(!home) return 1;
	std::string path = std::string(home) + "/.esd_auth";
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if(fd < 0 && errno == ENOENT)
	{
		unsigned char fresh[KEY_LENGTH];
		if(getrandom(fresh, KEY_LENGTH, 0) != KEY_LENGTH) return 1;
		// O_EXCL lets just one process create the file. Where another was quicker, this open fails
		// and the read below picks up that process's key.
		int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		if(out >= 0)
		{
			int written = write_all(out, fresh, KEY_LENGTH) == KEY_LENGTH;
			close(out);
			// A partly written file would make later reads come up short, so it is removed and can
			// be created afresh.
			if(!written) unlink(path.c_str());
		}
		fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	}
	if(fd < 0) return 1;
	int64_t got = read_all(fd, key, KEY_LENGTH);
	close(fd);
	if(got == KEY_LENGTH) return 0;
	memset(key, 0, KEY_LENGTH);
	return 1;
}

int open_sound(const char *address)
{
	int fd = connect_address(address);
	if(fd < 0) return -1;
	unsigned char key[KEY_LENGTH];
	read_auth_key(key);
	int32_t answer = 0;
	// The order is fixed by the protocol: command, key, then the word that shows the server this
	// machine's byte order. An answer of 1 means the server accepted.
	if(write_word(fd, PROTO_CONNECT) || write_all(fd, key, KEY_LENGTH) != KEY_LENGTH ||
	   write_word(fd, ENDIAN_KEY) || read_all(fd, &answer, 4) != 4 || answer != 1)
	{
		int error = errno ? errno : ECONNREFUSED;
		close(fd);
		errno = error;
		return -1;
	}
	return fd;
}

int play_stream(int32_t format, int32_t rate, const char *address, const char *name)
{
	return stream(PROTO_STREAM_PLAY, format, rate, address, name);
}

int record_stream(int32_t format, int32_t rate, const char *address, const char *name)
{
	return stream(PROTO_STREAM_REC, format, rate, address, name);
}

int get_latency(int connection)
{
	int32_t latency = -1;
	// The request and its reply share the control connection, so nothing else may read from it in
	// between.
	if(connection < 0 || write_word(connection, PROTO_LATENCY) ||
	   read_all(connection, &latency, 4) != 4)
		return -1;
	return latency;
}

int close_connection(int connection) { return connection >= 0 ? close(connection) : 0; }

int64_t write_all(int fd, const void *data, int64_t bytes)
{
	const char *p = static_cast<const char *>(data);
	int64_t done = 0;
	while(done < bytes)
	{
		// MSG_NOSIGNAL turns a vanished server into an EPIPE error, where SIGPIPE would by default
		// end the program.
		ssize_t result = send(fd, p + done, bytes - done, MSG_NOSIGNAL);
		// Not a socket (a key file): plain writes.
		if(result < 0 && errno == ENOTSOCK) result = write(fd, p + done, bytes - done);
		if(result < 0 && errno == EINTR) continue;
		// Earlier progress is returned as a short count, and -1 is kept for a failure before the
		// first byte.
		if(result <= 0) return done ? done : -1;
		done += result;
	}
	return done;
}

int64_t read_all(int fd, void *data, int64_t bytes)
{
	char *p = static_cast<char *>(data);
	int64_t done = 0;
	while(done < bytes)
	{
		ssize_t result = read(fd, p + done, bytes - done);
		if(result < 0 && errno == EINTR) continue;
		if(result < 0) return done ? done : -1;
		if(result == 0)
		{
			// read does not set errno at the end of a stream, so a reason is supplied here. The
			// result is the short count, 0 if nothing came.
			errno = ECONNRESET;
			break;
		}
		done += result;
	}
	return done;
}

} // namespace esd
