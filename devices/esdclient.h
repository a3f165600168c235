#ifndef OSTREL_ESDCLIENT_H
#define OSTREL_ESDCLIENT_H

#include <cstdint>
#include <string>

// A client of the EsounD sound server's socket protocol: every connection
// begins with the CONNECT request, the 16-byte key of ~/.esd_auth and the
// endian word, which the server answers with 1; a stream request then
// turns the connection into a PCM stream.  All words are host-order
// 32-bit integers.
namespace esd {

constexpr int32_t PROTO_CONNECT = 0;
constexpr int32_t PROTO_STREAM_PLAY = 3;
constexpr int32_t PROTO_STREAM_REC = 4;
constexpr int32_t PROTO_LATENCY = 23;

constexpr int32_t BITS8 = 0x0000;
constexpr int32_t BITS16 = 0x0001;
constexpr int32_t MONO = 0x0010;
constexpr int32_t STEREO = 0x0020;
constexpr int32_t STREAM = 0x0000;
constexpr int32_t PLAY = 0x1000;
constexpr int32_t RECORD = 0x2000;

constexpr int KEY_LENGTH = 16;
constexpr int STREAM_NAME_LENGTH = 128;
constexpr int DEFAULT_PORT = 16001;
constexpr int32_t ENDIAN_KEY = ('E' << 24) | ('N' << 16) | ('D' << 8) | 'N';

// The unix socket an empty address reaches first (before TCP on
// localhost).  Tests point it at a socket of their own.
std::string &default_socket_path();

// The key of ~/.esd_auth; a missing file is made with a random key and
// mode 0600.  0, or 1 when no key could be read or made (the key is then
// zeros).
int read_auth_key(unsigned char key[KEY_LENGTH]);

// Connects to an address and completes the handshake: "" for the default
// server, "/path" for a unix socket, "host" or "host:port" for TCP.  The
// connected descriptor, or -1 (with errno) on failure.
int open_sound(const char *address);
// A new connection carrying one stream: play or record per `format`.
int play_stream(int32_t format, int32_t rate, const char *address, const char *name);
int record_stream(int32_t format, int32_t rate, const char *address, const char *name);
// The server's latency in sample frames, or -1.
int get_latency(int connection);
int close_connection(int connection);

// Moves all bytes over a connection: the count, or what was moved before
// the failure (-1 when nothing).  Writes never raise SIGPIPE.
int64_t write_all(int fd, const void *data, int64_t bytes);
int64_t read_all(int fd, void *data, int64_t bytes);

} // namespace esd

#endif
