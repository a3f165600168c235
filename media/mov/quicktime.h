// The MOV container library: QuickTime atom files with a "moov" atom that
// describes the tracks and an "mdat" atom that holds the media.
//
// Procedural interface: every operation has the prefix quicktime_ and takes the
// open-file record, quicktime_handle, first.  Positions and sizes are signed
// 64-bit, all file values big-endian.  The byte-level primitives return 1 when
// the transfer succeeded and 0 when it failed; atom, table and codec
// operations return 0 when done and 1 on failure.  A handle has one user at a
// time; the codec registry (media/mov/codecs.h) is safe to use from any thread.
//
// Colour models are the MOV library's numbering 0..19 (9 = RGB-8 Bit, three
// bytes R, G, B a pixel), passed as plain ints.
#ifndef OSTREL_MEDIA_MOV_QUICKTIME_H
#define OSTREL_MEDIA_MOV_QUICKTIME_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct quicktime_handle;
struct quicktime_audio_map;
struct quicktime_video_map;

// ---------------------------------------------------------------- atoms

struct quicktime_atom_record
{
	int64_t start = 0;       // offset of the header's first byte
	int64_t end = 0;         // offset one past the atom's last byte
	int64_t size = 0;        // bytes of the whole atom, header included
	int uses_64bit_size = 0; // written with the 16-byte header
	char type[4] = { 0, 0, 0, 0 };
};

struct quicktime_matrix_record
{
	float values[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 16384 };
};

struct quicktime_mvhd_record
{
	int version = 0;
	int flags = 0;
	int64_t creation_time = 0;
	int64_t modification_time = 0;
	int64_t time_scale = 600;
	int64_t duration = 0;
	float preferred_rate = 1.0f;
	float preferred_volume = 0.996094f;
	char reserved[10] = {};
	quicktime_matrix_record matrix;
	int64_t preview_time = 0;
	int64_t preview_duration = 0;
	int64_t poster_time = 0;
	int64_t selection_time = 0;
	int64_t selection_duration = 0;
	int64_t current_time = 0;
	int64_t next_track_id = 1;
};

struct quicktime_tkhd_record
{
	int version = 0;
	int flags = 15;
	int64_t creation_time = 0;
	int64_t modification_time = 0;
	int64_t track_id = 0;
	int64_t reserved1 = 0;
	int64_t duration = 0;
	char reserved2[8] = {};
	int layer = 0;
	int alternate_group = 0;
	float volume = 0.996094f;
	int reserved3 = 0;
	quicktime_matrix_record matrix;
	float track_width = 0; // display size of a video track
	float track_height = 0;
};

struct quicktime_elst_entry
{
	int64_t duration = 0;
	int64_t time = 0;
	float rate = 1.0f;
};

struct quicktime_elst_record
{
	int version = 0;
	int flags = 0;
	std::vector<quicktime_elst_entry> table;
};

struct quicktime_edts_record
{
	quicktime_elst_record elst;
};

struct quicktime_mdhd_record
{
	int version = 0;
	int flags = 0;
	int64_t creation_time = 0;
	int64_t modification_time = 0;
	int64_t time_scale = 0;
	int64_t duration = 0;
	int language = 0;
	int quality = 100;
};

struct quicktime_hdlr_record
{
	int version = 0;
	int flags = 0;
	char component_type[4] = { 'm', 'h', 'l', 'r' };
	char component_subtype[4] = { 'v', 'i', 'd', 'e' };
	int64_t component_manufacturer = 0;
	int64_t component_flags = 0;
	int64_t component_flag_mask = 0;
	char component_name[256] = "Linux Media Handler";
};

struct quicktime_vmhd_record
{
	int version = 0;
	int flags = 1;
	int graphics_mode = 64;
	int opcolor[3] = { 32768, 32768, 32768 };
};

struct quicktime_smhd_record
{
	int version = 0;
	int flags = 0;
	int balance = 0;
	int reserved = 0;
};

struct quicktime_dref_entry
{
	char type[4] = { 'a', 'l', 'i', 's' };
	int version = 0;
	int flags = 1;
	std::string data;
};

struct quicktime_dref_record
{
	int version = 0;
	int flags = 0;
	std::vector<quicktime_dref_entry> table;
};

struct quicktime_dinf_record
{
	quicktime_dref_record dref;
};

// Colour table of a "ctab" atom (read only).
struct quicktime_ctab_record
{
	int64_t seed = 0;
	int flags = 0;
	std::vector<int16_t> alpha, red, green, blue;
};

// One sample description.  Audio tracks use the sound fields, video tracks
// the picture fields.
struct quicktime_stsd_entry
{
	char format[4] = { 'y', 'u', 'v', '2' }; // the codec's four-character code
	char reserved[6] = {};
	int data_reference = 1;
	int version = 0;
	int revision = 0;
	char vendor[4] = { 'l', 'n', 'u', 'x' };

	// picture
	int64_t temporal_quality = 100;
	int64_t spatial_quality = 258;
	int width = 0; // coded size of the frames
	int height = 0;
	float dpi_horizontal = 72;
	float dpi_vertical = 72;
	int64_t data_size = 0;
	int frames_per_sample = 1;
	char compressor_name[32] = "Lirabel";
	int depth = 24;
	int ctab_id = 65535;
	quicktime_ctab_record ctab;
	float gamma = 0;
	int fields = 0; // 1 or 2 from a "fiel" atom, 0 when absent
	int field_dominance = 1;

	// sound
	int channels = 0;
	int sample_size = 0; // bits a sample
	int compression_id = 0;
	int packet_size = 0;
	double sample_rate = 0;
	// version 1 and 2 sound descriptions
	int64_t samples_per_packet = 0;
	int64_t bytes_per_packet = 0;
	int64_t bytes_per_frame = 0;
	int64_t bytes_per_sample = 0;
	int64_t lpcm_flags = 0; // version 2
	int little_endian = 0;  // an "enda" atom asked for little-endian samples
};

struct quicktime_stsd_record
{
	int version = 0;
	int flags = 0;
	std::vector<quicktime_stsd_entry> table; // never empty once the track exists
};

struct quicktime_stts_entry
{
	int64_t count = 0;
	int64_t duration = 0;
};

struct quicktime_stts_record
{
	int version = 0;
	int flags = 0;
	std::vector<quicktime_stts_entry> table;
};

struct quicktime_stss_record
{
	int version = 0;
	int flags = 0;
	std::vector<int64_t> table;
};

struct quicktime_stsc_entry
{
	int64_t chunk = 0;   // from this chunk on (counted from 1)
	int64_t samples = 0; // each chunk holds this many samples
	int64_t id = 1;
};

struct quicktime_stsc_record
{
	int version = 0;
	int flags = 0;
	std::vector<quicktime_stsc_entry> table;
	// Lookup cache of the sample tables: samples before each entry's first
	// chunk.  Rebuilt when the table's size or unit changes; a change in
	// place clears it.
	std::vector<int64_t> first_sample;
	int64_t first_sample_unit = 0;
	bool sorted = false;
};

struct quicktime_stsz_record
{
	int version = 0;
	int flags = 0;
	int64_t sample_size = 0; // not 0: every sample has this size and table is empty
	int64_t total_entries = 0;
	std::vector<int64_t> table;
};

struct quicktime_stco_record
{
	int version = 0;
	int flags = 0;
	std::vector<int64_t> table; // entry c - 1 is the file offset of chunk c
};

struct quicktime_stbl_record
{
	int version = 0;
	int flags = 0;
	quicktime_stsd_record stsd;
	quicktime_stts_record stts;
	quicktime_stss_record stss;
	quicktime_stsc_record stsc;
	quicktime_stsz_record stsz;
	quicktime_stco_record stco;
};

struct quicktime_minf_record
{
	int is_video = 0;
	int is_audio = 0;
	quicktime_vmhd_record vmhd;
	quicktime_smhd_record smhd;
	quicktime_hdlr_record hdlr; // the data handler
	quicktime_dinf_record dinf;
	quicktime_stbl_record stbl;
};

struct quicktime_mdia_record
{
	quicktime_mdhd_record mdhd;
	quicktime_hdlr_record hdlr; // the media handler
	quicktime_minf_record minf;
};

struct quicktime_trak_record
{
	quicktime_tkhd_record tkhd;
	quicktime_edts_record edts;
	quicktime_mdia_record mdia;
};

struct quicktime_udta_record
{
	// An empty text is absent.
	std::string copyright;
	std::string name;
	std::string info = "Made with Lirabel";
};

constexpr int QUICKTIME_MAX_TRACKS = 1024;
// Audio codecs refuse tracks with more channels.
constexpr int QUICKTIME_MAX_CHANNELS = 256;

struct quicktime_moov_record
{
	quicktime_mvhd_record mvhd;
	std::vector<std::unique_ptr<quicktime_trak_record>> trak; // at most QUICKTIME_MAX_TRACKS
	quicktime_udta_record udta;
	quicktime_ctab_record ctab;
};

// ---------------------------------------------------------------- the handle

// The codec instance of one track: its operations and its own state.  A new
// table holds the stubs; a codec's init (media/mov/codecs.h) sets the slots it
// serves and its state, and its delete slot frees that state.
struct quicktime_track_codec
{
	int (*delete_vcodec)(quicktime_video_map *vtrack) = nullptr;
	int (*delete_acodec)(quicktime_audio_map *atrack) = nullptr;
	// 0 done, nonzero failed.  The caller advances current_frame.
	int (*decode_video)(quicktime_handle *file, unsigned char **row_pointers, int track) = nullptr;
	int (*encode_video)(quicktime_handle *file, unsigned char **row_pointers, int track) = nullptr;
	// Fills samples values of one channel from the map's current_sample on;
	// output_i or output_f may be null.
	int (*decode_audio)(quicktime_handle *file, int16_t *output_i, float *output_f, int64_t samples,
						int track, int channel) = nullptr;
	// One input array per channel of the track; input_i or input_f may be null.
	int (*encode_audio)(quicktime_handle *file, int16_t **input_i, float **input_f, int track,
						int64_t samples) = nullptr;
	int (*reads_colormodel)(quicktime_handle *file, int colormodel, int track) = nullptr;
	int (*writes_colormodel)(quicktime_handle *file, int colormodel, int track) = nullptr;
	void *state = nullptr;
};

struct quicktime_audio_map
{
	quicktime_trak_record *track = nullptr;
	int channels = 0;
	int64_t current_sample = 0; // next sample to read or write
	int64_t current_chunk = 1;  // chunk of that sample, counted from 1
	std::unique_ptr<quicktime_track_codec> codec;
};

struct quicktime_video_map
{
	quicktime_trak_record *track = nullptr;
	int64_t current_frame = 0;
	int64_t current_chunk = 1;
	std::unique_ptr<quicktime_track_codec> codec;
};

struct quicktime_handle
{
	FILE *file = nullptr;
	int64_t file_length = 0;
	quicktime_atom_record mdat;
	quicktime_moov_record moov;
	int reading = 0;
	int writing = 0;
	int appending = 0; // an existing movie opened for reading and writing
	int avi_input = 0;
	int64_t position = 0;        // logical offset of the next read or write
	int64_t stream_position = 0; // where the stream was last placed; -1 unknown
	int stream_direction = 0;    // 1 after a read, 2 after a write: a change needs a seek

	// read-ahead ring; capacity 0 = none
	int64_t preload_capacity = 0;
	std::vector<unsigned char> preload_ring;
	int64_t preload_first = 0;
	int64_t preload_limit = 0;
	int64_t preload_ring_offset = 0;

	// one map per audio or video track, in movie order
	std::vector<quicktime_audio_map> audio_maps;
	std::vector<quicktime_video_map> video_maps;

	int cpu_count = 1;

	// decode parameters of the next decoded frame
	int scaled = 0;
	int crop_x = 0, crop_y = 0, crop_w = 0, crop_h = 0;
	int scale_w = 0, scale_h = 0;
	int output_cmodel = 9;

	quicktime_handle() = default;
	quicktime_handle(const quicktime_handle &) = delete;
	quicktime_handle &operator=(const quicktime_handle &) = delete;
};

// ---------------------------------------------------------------- opening and closing

quicktime_handle *quicktime_open(const char *path, int rd, int wr);
int quicktime_close(quicktime_handle *file);
int quicktime_check_sig(const char *path);
int quicktime_read_info(quicktime_handle *file);
int quicktime_init(quicktime_handle *file);
int quicktime_delete(quicktime_handle *file);
int quicktime_dump(quicktime_handle *file);

// ---------------------------------------------------------------- setting up a file for writing

int quicktime_set_audio(quicktime_handle *file, int channels, long sample_rate, int bits,
						const char *compressor);
int quicktime_set_video(quicktime_handle *file, int tracks, int frame_w, int frame_h,
						float frame_rate, const char *compressor);
int quicktime_set_framerate(quicktime_handle *file, float frame_rate);
int quicktime_set_depth(quicktime_handle *file, int depth, int track);
int quicktime_set_copyright(quicktime_handle *file, const char *string);
int quicktime_set_name(quicktime_handle *file, const char *string);
int quicktime_set_info(quicktime_handle *file, const char *string);
char *quicktime_get_copyright(quicktime_handle *file);
char *quicktime_get_name(quicktime_handle *file);
char *quicktime_get_info(quicktime_handle *file);
int quicktime_set_cpus(quicktime_handle *file, int cpus);
void quicktime_set_preload(quicktime_handle *file, int64_t preload);
void quicktime_set_cmodel(quicktime_handle *file, int colormodel);
// Defined by the JPEG and PNG codec units.
void quicktime_set_jpeg(quicktime_handle *file, int quality, int use_float);
void quicktime_set_png(quicktime_handle *file, int compression_level);
int64_t quicktime_get_timescale(float frame_rate);

// ---------------------------------------------------------------- queries

int quicktime_audio_tracks(quicktime_handle *file);
int quicktime_video_tracks(quicktime_handle *file);
int quicktime_has_audio(quicktime_handle *file);
int quicktime_has_video(quicktime_handle *file);
int64_t quicktime_audio_length(quicktime_handle *file, int track);
int64_t quicktime_video_length(quicktime_handle *file, int track);
int64_t quicktime_audio_position(quicktime_handle *file, int track);
int64_t quicktime_video_position(quicktime_handle *file, int track);
long quicktime_sample_rate(quicktime_handle *file, int track);
int quicktime_audio_bits(quicktime_handle *file, int track);
int quicktime_track_channels(quicktime_handle *file, int track);
char *quicktime_audio_compressor(quicktime_handle *file, int track);
char *quicktime_video_compressor(quicktime_handle *file, int track);
int quicktime_video_width(quicktime_handle *file, int track);
int quicktime_video_height(quicktime_handle *file, int track);
int quicktime_video_depth(quicktime_handle *file, int track);
float quicktime_frame_rate(quicktime_handle *file, int track);
int64_t quicktime_frame_size(quicktime_handle *file, int64_t frame, int track);
int quicktime_channel_location(quicktime_handle *file, int *quicktime_track, int *quicktime_channel,
							   int channel);
int quicktime_supported_audio(quicktime_handle *file, int track);
int quicktime_supported_video(quicktime_handle *file, int track);

// ---------------------------------------------------------------- positioning

int quicktime_set_audio_position(quicktime_handle *file, int64_t sample, int track);
int quicktime_set_video_position(quicktime_handle *file, int64_t frame, int track);
int quicktime_seek_start(quicktime_handle *file);
int quicktime_seek_end(quicktime_handle *file);
int quicktime_update_positions(quicktime_handle *file);

// ---------------------------------------------------------------- undecoded media

// Bytes read, 0 on a failed read.
int64_t quicktime_read_audio(quicktime_handle *file, char *audio_buffer, int64_t samples,
							 int track);
int quicktime_write_audio(quicktime_handle *file, char *audio_buffer, int64_t samples, int track);
// The frame's size, 0 on a failed read.  The buffer must hold
// quicktime_frame_size() bytes.
int64_t quicktime_read_frame(quicktime_handle *file, unsigned char *video_buffer, int track);
int quicktime_write_frame(quicktime_handle *file, unsigned char *video_buffer, int64_t bytes,
						  int track);
int quicktime_read_chunk(quicktime_handle *file, char *output, int track, int64_t chunk,
						 int64_t byte_start, int64_t byte_len);
int quicktime_read_frame_init(quicktime_handle *file, int track);
int quicktime_read_frame_end(quicktime_handle *file, int track);

// ---------------------------------------------------------------- codecs (media/mov/codecs.h)

int quicktime_decode_video(quicktime_handle *file, unsigned char **row_pointers, int track);
int quicktime_decode_scaled(quicktime_handle *file, int in_x, int in_y, int in_w, int in_h,
							int out_w, int out_h, int color_model, unsigned char **row_pointers,
							int track);
int quicktime_encode_video(quicktime_handle *file, unsigned char **row_pointers, int track);
// One channel, counted over all audio tracks.
int quicktime_decode_audio(quicktime_handle *file, int16_t *output_i, float *output_f,
						   int64_t samples, int channel);
// All channels of audio track 0.
int quicktime_encode_audio(quicktime_handle *file, int16_t **input_i, float **input_f,
						   int64_t samples);
int quicktime_reads_cmodel(quicktime_handle *file, int colormodel, int track);
int quicktime_writes_cmodel(quicktime_handle *file, int colormodel, int track);
int quicktime_codecs_flush(quicktime_handle *file);

// A copy of source whose "moov" atom comes first.
int quicktime_make_streamable(const char *in_path, const char *out_path);

// ---------------------------------------------------------------- file I/O for codecs

int64_t quicktime_position(quicktime_handle *file);
int64_t quicktime_byte_position(quicktime_handle *file);
int quicktime_set_position(quicktime_handle *file, int64_t position);
int64_t quicktime_ftell(quicktime_handle *file);
int quicktime_fseek(quicktime_handle *file, int64_t offset);
// 1 when all bytes were transferred, 0 when not.  A read outside the file fails.
int quicktime_read_data(quicktime_handle *file, char *data, int64_t size);
int quicktime_write_data(quicktime_handle *file, const char *data, int64_t size);
int quicktime_read_preload(quicktime_handle *file, char *data, int64_t size);

int quicktime_read_char(quicktime_handle *file);
int quicktime_read_int16(quicktime_handle *file);
int64_t quicktime_read_int24(quicktime_handle *file);
int64_t quicktime_read_int32(quicktime_handle *file);
int64_t quicktime_read_uint32(quicktime_handle *file);
int64_t quicktime_read_int64(quicktime_handle *file);
float quicktime_read_fixed16(quicktime_handle *file);
float quicktime_read_fixed32(quicktime_handle *file);
double quicktime_read_double64(quicktime_handle *file);
int quicktime_read_char32(quicktime_handle *file, char *string);
int quicktime_read_pascal(quicktime_handle *file, char *data);

int quicktime_write_char(quicktime_handle *file, char x);
int quicktime_write_int16(quicktime_handle *file, int number);
int quicktime_write_int24(quicktime_handle *file, int64_t number);
int quicktime_write_int32(quicktime_handle *file, int64_t value);
int quicktime_write_int64(quicktime_handle *file, int64_t value);
int quicktime_write_fixed16(quicktime_handle *file, float number);
int quicktime_write_fixed32(quicktime_handle *file, float number);
int quicktime_write_double64(quicktime_handle *file, double number);
int quicktime_write_char32(quicktime_handle *file, const char *string);
int quicktime_write_pascal(quicktime_handle *file, const char *data);

int quicktime_match_32(const char *input, const char *output);
void quicktime_copy_char32(char *output, const char *input);
int64_t quicktime_current_time();
void quicktime_print_chars(const char *desc, const char *input, int len);

// ---------------------------------------------------------------- sample tables

int quicktime_chunk_of_sample(int64_t *chunk_sample, int64_t *chunk, quicktime_trak_record *trak,
							  int64_t sample);
int64_t quicktime_sample_of_chunk(quicktime_trak_record *trak, int64_t chunk);
int64_t quicktime_chunk_samples(quicktime_trak_record *trak, int64_t chunk);
int64_t quicktime_chunk_to_offset(quicktime_trak_record *trak, int64_t chunk);
int64_t quicktime_offset_to_chunk(int64_t *chunk_offset, quicktime_trak_record *trak,
								  int64_t offset);
int64_t quicktime_sample_range_size(quicktime_trak_record *trak, int64_t chunk_sample,
									int64_t sample);
int64_t quicktime_sample_to_offset(quicktime_trak_record *trak, int64_t sample);
int64_t quicktime_offset_to_sample(quicktime_trak_record *trak, int64_t offset);
int64_t quicktime_track_samples(quicktime_handle *file, quicktime_trak_record *trak);
int64_t quicktime_track_end(quicktime_trak_record *trak);
int quicktime_trak_duration(quicktime_trak_record *trak, int64_t *duration, int64_t *timescale);
// Bytes of that many samples of an audio track.
int64_t quicktime_samples_to_bytes(quicktime_trak_record *track, int64_t samples);
// Records one written chunk: video writers pass (offset, current_chunk,
// current_frame, 1, frame bytes), audio writers (offset, current_chunk,
// current_sample, samples in the chunk, 0).  The caller then adds 1 to
// current_chunk.
int quicktime_update_tables(quicktime_handle *file, quicktime_trak_record *trak, int64_t offset,
							int64_t chunk, int64_t sample, int64_t samples, int64_t sample_size);

#endif
