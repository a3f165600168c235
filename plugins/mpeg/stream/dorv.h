// The MPEG stream library: one handle per open file, one track per audio or
// video stream, each track reading through a demultiplexer of its own.
// Functions return 0 on success and 1 on failure; per-stream queries of a
// kind the file lacks return -1.
#ifndef OSTREL_DORV_H
#define OSTREL_DORV_H

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#define DORV_MAX_STREAMS 256
#define DORV_MAX_TITLES 256
#define DORV_MAX_PIDS 20
#define DORV_BUFFER_SIZE 262144
#define DORV_SYNC_BYTE 0x47
#define DORV_PACK_START 0x000001ba
#define DORV_SYSTEM_HEADER 0x000001bb
#define DORV_SEQUENCE_START 0x000001b3
#define DORV_GOP_START 0x000001b8
#define DORV_PICTURE_START 0x00000100
#define DORV_PRIVATE_STREAM_1 0xbd
#define DORV_PADDING_STREAM 0xbe
#define DORV_PRIVATE_STREAM_2 0xbf

// Audio format codes of the stream tables.
#define AUDIO_UNKNOWN 0
#define AUDIO_MPEG 1
#define AUDIO_AC3 2
#define AUDIO_PCM 3

struct dorv_t;
struct dorv_demuxer_t;
struct dorvvideo_t;
struct dorvaudio_t;

struct dorv_fs_t
{
	FILE *file;
	char path[1024];
	int64_t current_byte;
	int64_t total_bytes;
	// Where the stdio stream really is, so that a seek to there costs
	// nothing.
	int64_t stdio_byte;
};

struct dorv_region_t
{
	int64_t start_byte;
	double start_time;
	double absolute_start_time;
	double absolute_end_time;
	int64_t end_byte;
	double end_time;
	int program;
};

struct dorv_title_t
{
	dorv_t *file;
	dorv_fs_t *fs;
	int64_t total_bytes;
	dorv_region_t *regions;
	int total_regions;
	int regions_allocated;
};

struct dorv_demuxer_t
{
	dorv_t *file;
	uint8_t *packet;
	int packet_pos;
	int packet_len;
	int packet_size;
	int do_audio;
	int do_video;
	uint8_t *data_buffer;
	int data_size;
	int data_position;
	int data_allocated;
	int reverse;
	int error_flag;
	uint8_t next_char;
	double time_offset;
	int read_all;
	dorv_title_t *titles[DORV_MAX_TITLES];
	int total_titles;
	int current_title;
	int astream_table[DORV_MAX_STREAMS];
	int vstream_table[DORV_MAX_STREAMS];
	int current_program;
	int current_region;
	int pid;
	int payload_unit_start_indicator;
	int adaptation_field_control;
	int continuity_counter;
	int transport_error_indicator;
	int is_null_packet;
	int pid_table[DORV_MAX_PIDS];
	int continuity_counters[DORV_MAX_PIDS];
	int total_pids;
	double time;
	// Counts the clocks parsed, so that a reader can tell whether a packet
	// carried one.
	int64_t time_count;
	// Presentation time of the last PES packet of the selected stream, and
	// a count of those met.
	double pts;
	int64_t pts_count;
	// The lowest of those presentation times since a reader set it high.
	double pts_lowest;
	// How far the selected stream's presentation times run ahead of the
	// pack clock at its start, found by the first time seek.
	double pts_lead;
	int have_pts_lead;
	// Time of the first payload after the last time seek, on the regions'
	// time axis: the decoders label what they decode from there with it.
	double seek_landing;
	int audio_pid;
	int video_pid;
	int astream;
	int vstream;
	// File position where the packet last read began (program streams).
	int64_t last_packet_start;
	// File position after the packet last read.
	int64_t last_packet_end;
	// Transport streams: where the next packet in sequence begins and the
	// title it is in, so that continuity counters compare only along
	// packets read one after another.
	int64_t transport_next;
	int transport_title;
};

struct dorv_bits_t
{
	uint32_t bfr;
	int bit_number;
	int bfr_size;
	dorv_t *file;
	dorv_demuxer_t *demuxer;
	const uint8_t *input_ptr;
};

struct dorv_atrack_t
{
	int channels;
	int sample_rate;
	int format;
	dorv_demuxer_t *demuxer;
	dorvaudio_t *audio;
	int64_t current_position;
	int64_t total_samples;
};

struct dorv_vtrack_t
{
	int width;
	int height;
	float frame_rate;
	dorv_demuxer_t *demuxer;
	dorvvideo_t *video;
	int64_t current_position;
	int64_t total_frames;
};

struct dorv_t
{
	dorv_fs_t *fs;
	dorv_demuxer_t *demuxer;
	int has_audio;
	int has_video;
	int total_astreams;
	int total_vstreams;
	dorv_atrack_t *atrack[DORV_MAX_STREAMS];
	dorv_vtrack_t *vtrack[DORV_MAX_STREAMS];
	int is_transport;
	int is_program;
	int is_ifo;
	int is_audio_stream;
	int is_video_stream;
	int packet_size;
	int cpus;
};

// A binary semaphore: post raises it (idempotently), wait lowers it, either
// from any thread.  The decoders' workers signal each other with it.
struct dorv_sema_t
{
	std::mutex lock;
	std::condition_variable cond;
	bool raised = false;
};
void dorv_sema_post(dorv_sema_t *sema);
void dorv_sema_wait(dorv_sema_t *sema);
int dorv_sema_trywait(dorv_sema_t *sema);

// Handle.
int dorv_check_sig(const char *path);
dorv_t *dorv_open(const char *path);
int dorv_close(dorv_t *file);
int dorv_set_cpus(dorv_t *file, int cpus);
int dorv_has_audio(dorv_t *file);
int dorv_has_video(dorv_t *file);
int dorv_audio_streams(dorv_t *file);
int dorv_video_streams(dorv_t *file);
int dorv_audio_channels(dorv_t *file, int stream);
int dorv_sample_rate(dorv_t *file, int stream);
int64_t dorv_audio_length(dorv_t *file, int stream);
int dorv_set_audio_position(dorv_t *file, int64_t sample, int stream);
int dorv_read_audio(dorv_t *file, float *output, int channel, int64_t samples, int stream);
int dorv_video_width(dorv_t *file, int stream);
int dorv_video_height(dorv_t *file, int stream);
int64_t dorv_video_length(dorv_t *file, int stream);
float dorv_frame_rate(dorv_t *file, int stream);
int dorv_set_video_position(dorv_t *file, int64_t frame, int stream);
int dorv_read_frame(dorv_t *file, uint8_t **output_rows, int in_x, int in_y, int in_w, int in_h,
					int out_w, int out_h, int color_model, int stream);
dorv_atrack_t *dorv_new_atrack(dorv_t *file, int stream_id, int format, dorv_demuxer_t *demuxer);
dorv_vtrack_t *dorv_new_vtrack(dorv_t *file, int stream_id, dorv_demuxer_t *demuxer);
int dorv_delete_atrack(dorv_t *file, dorv_atrack_t *atrack);
int dorv_delete_vtrack(dorv_t *file, dorv_vtrack_t *vtrack);

// Decoder entry points.  They belong to the decoders; until those exist the
// constructors make nothing and reads fail.
dorvaudio_t *dorvaudio_new(dorv_t *file, dorv_atrack_t *track, int format);
int dorvaudio_delete(dorvaudio_t *audio);
dorvvideo_t *dorvvideo_new(dorv_t *file, dorv_vtrack_t *track);
int dorvvideo_delete(dorvvideo_t *video);

// Stream facts a track learns from its first payload bytes.
int dorv_probe_vtrack(dorv_t *file, dorv_vtrack_t *track);
int dorv_probe_atrack(dorv_t *file, dorv_atrack_t *track);

// File layer.
dorv_fs_t *dorvio_new(const char *path);
int dorvio_delete(dorv_fs_t *fs);
int dorvio_copy_path(dorv_fs_t *dst, dorv_fs_t *src);
int dorvio_open_file(dorv_fs_t *fs);
int dorvio_close_file(dorv_fs_t *fs);
int dorvio_read_data(uint8_t *buffer, int64_t bytes, dorv_fs_t *fs);
// Bytes actually read (0 at the end); advances current_byte by that count.
int64_t dorvio_read_some(uint8_t *buffer, int64_t bytes, dorv_fs_t *fs);
int dorvio_read_char(dorv_fs_t *fs);
int dorvio_seek(dorv_fs_t *fs, int64_t byte);
int dorvio_seek_relative(dorv_fs_t *fs, int64_t bytes);
int dorvio_complete_path(char *out, const char *path);
int dorvio_get_directory(char *out, const char *path);
int dorvio_get_filename(char *out, const char *path);
int dorvio_join_path(char *out, const char *dir, const char *name);
int64_t dorvio_file_size(const char *path);
inline int64_t dorvio_tell(dorv_fs_t *fs) { return fs->current_byte; }
inline int dorvio_eof(dorv_fs_t *fs) { return fs->current_byte >= fs->total_bytes; }
inline int dorvio_bof(dorv_fs_t *fs) { return fs->current_byte < 0; }

// Bit reader.
dorv_bits_t *dorv_bits_new(dorv_t *file, dorv_demuxer_t *demuxer);
int dorv_bits_delete(dorv_bits_t *bits);
int dorv_bits_refill(dorv_bits_t *bits);
int dorv_bits_use_ptr(dorv_bits_t *bits, const uint8_t *ptr);
int dorv_bits_use_demuxer(dorv_bits_t *bits);
int dorv_bits_byte_align(dorv_bits_t *bits);
int dorv_bits_bit_offset(dorv_bits_t *bits);
int dorv_bits_read_buffer(dorv_bits_t *bits, uint8_t *dst, int len);
int dorv_bits_start_reverse(dorv_bits_t *bits);
int dorv_bits_start_forward(dorv_bits_t *bits);
int dorv_bits_seek_start(dorv_bits_t *bits);
int dorv_bits_seek_end(dorv_bits_t *bits);
int dorv_bits_seek_byte(dorv_bits_t *bits, int64_t byte);
int dorv_bits_seek_time(dorv_bits_t *bits, double seconds);
uint32_t dorv_bits_getbits(dorv_bits_t *bits, int n);
uint32_t dorv_bits_showbits(dorv_bits_t *bits, int n);

// Demultiplexer.
dorv_demuxer_t *dorvdemux_new(dorv_t *file, int do_audio, int do_video, int stream_id);
int dorvdemux_delete(dorv_demuxer_t *demuxer);
int dorvdemux_copy_titles(dorv_demuxer_t *dst, dorv_demuxer_t *src);
int dorv_read_transport(dorv_demuxer_t *demuxer);
int dorv_read_program(dorv_demuxer_t *demuxer);
int dorvdemux_open_title(dorv_demuxer_t *demuxer, int title_number);
int dorvdemux_read_next_packet(dorv_demuxer_t *demuxer);
int dorvdemux_read_prev_packet(dorv_demuxer_t *demuxer);
int dorvdemux_read_char_packet(dorv_demuxer_t *demuxer);
int dorvdemux_read_prev_char_packet(dorv_demuxer_t *demuxer);
int dorvdemux_read_data(dorv_demuxer_t *demuxer, uint8_t *dst, int len);
int dorvdemux_seek_start(dorv_demuxer_t *demuxer);
int dorvdemux_seek_end(dorv_demuxer_t *demuxer);
int dorvdemux_seek_byte(dorv_demuxer_t *demuxer, int64_t byte);
// Puts the demultiplexer at a packet start that an earlier read found
// (last_packet_start) in a title, not rounded to the seek unit.
int dorvdemux_seek_packet(dorv_demuxer_t *demuxer, int title, int64_t byte);
int dorvdemux_seek_time(dorv_demuxer_t *demuxer, double seconds);
int64_t dorvdemux_tell(dorv_demuxer_t *demuxer);
double dorvdemux_tell_percentage(dorv_demuxer_t *demuxer);
double dorvdemux_length(dorv_demuxer_t *demuxer);
int dorvdemux_eof(dorv_demuxer_t *demuxer);
int dorvdemux_bof(dorv_demuxer_t *demuxer);
int64_t dorvdemux_movie_size(dorv_demuxer_t *demuxer);

inline uint8_t dorvdemux_read_char(dorv_demuxer_t *demuxer)
{
	if(demuxer->data_position < demuxer->data_size)
		return demuxer->next_char = demuxer->data_buffer[demuxer->data_position++];
	return demuxer->next_char = (uint8_t)dorvdemux_read_char_packet(demuxer);
}

inline uint8_t dorvdemux_read_prev_char(dorv_demuxer_t *demuxer)
{
	if(demuxer->data_position > 0)
		return demuxer->next_char = demuxer->data_buffer[demuxer->data_position--];
	return demuxer->next_char = (uint8_t)dorvdemux_read_prev_char_packet(demuxer);
}

// Titles, regions, tables of contents and title sets.
dorv_title_t *dorv_new_title(dorv_t *file, const char *path);
int dorv_delete_title(dorv_title_t *title);
int dorv_copy_title(dorv_title_t *dst, dorv_title_t *src);
int dorv_append_region(dorv_title_t *title, int64_t start_byte, double start_time, int64_t end_byte,
					   double end_time, int program);
int dorv_create_title(dorv_demuxer_t *demuxer);
int dorvdemux_program_times(dorv_demuxer_t *demuxer);
int dorv_read_toc(dorv_t *file);
int dorv_read_ifo_file(dorv_t *file);

// An IFO file of a DVD title set: its first sector and the tables it points
// to, read through a descriptor from a base offset.
enum
{
	DORV_IFO_CELL_ADDRESSES,
	DORV_IFO_TABLES
};
struct dorv_ifo_t
{
	int fd;
	int64_t offset;
	int64_t file_size;
	uint8_t header[2048];
	std::vector<uint8_t> tables[DORV_IFO_TABLES];
};
// Null, after a message, when the header cannot be read.
dorv_ifo_t *dorv_ifo_open(int fd, int64_t offset);
int dorv_ifo_close(dorv_ifo_t *ifo);
// Reads table index from sector; -1 for sector 0 or a failed read.
int dorv_ifo_table(dorv_ifo_t *ifo, uint32_t sector, int index);
int dorvdemux_read_ifo(dorv_t *file, dorv_demuxer_t *demuxer);

#endif
