/*
 * Plugs the motion-JPEG engine into the MOV library as a track's video codec.
 * quicktime_init_codec_jpeg builds an engine of the coded size, keeps it with its buffers in the
 * track codec's state and fills the callback slots. Decoding reads one frame into the codec's
 * buffer and lets the engine write either straight into the caller's rows or into a picture kept
 * aside, from which the requested part is copied. Encoding compresses into the engine's own output
 * buffer, adds field markers for "mjpa" and writes the result as one chunk.
 */
#include "media/mov/jpeg.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/codecs.h"
#include "media/mov/mjpeg.h"
#include "media/mov/quicktime.h"
#include "media/mov/rawvideo.h"

namespace {

// Frames larger than this are taken as damaged tables.
constexpr int64_t MAX_FRAME_BYTES = 64 << 20;

struct quicktime_jpeg_codec
{
	// Compressed bytes of the frame being decoded. It grows and does not shrink, so its size can
	// exceed the frame's.
	std::vector<unsigned char> buffer;
	mjpeg_t *engine = nullptr;
	int jpeg_type = 0; // 0 "jpeg", 1 "mjpa"
	// The whole picture of a cropped or scaled decode, before the copy into
	// the caller's rows.
	std::vector<unsigned char> frame;
	std::vector<unsigned char *> frame_rows;
	quicktime_scaletable *table = nullptr;

	~quicktime_jpeg_codec()
	{
		mjpeg_delete(engine);
		quicktime_delete_scaletable(table);
	}

	// Packed RGB picture of the engine's unpadded size, three bytes a pixel: at a width of 720 a
	// row takes 2160 bytes. The row pointers are set anew on each call, as resizing frame may move
	// its storage.
	unsigned char **whole_frame()
	{
		size_t row_bytes = static_cast<size_t>(engine->width) * 3;
		frame.resize(row_bytes * engine->height);
		frame_rows.resize(engine->height);
		for(int i = 0; i < engine->height; i++) frame_rows[i] = frame.data() + row_bytes * i;
		return frame_rows.data();
	}
};

quicktime_jpeg_codec *codec_of(quicktime_handle *file, int track)
{
	return static_cast<quicktime_jpeg_codec *>(file->video_maps[track].codec->state);
}

// Planar models pass their three planes in the first three row pointers; for packed ones the
// engine gets null planes and uses the rows.
unsigned char *plane(unsigned char **rows, int index, int cmodel)
{
	return cmodel_is_planar(cmodel) ? rows[index] : nullptr;
}

int decode(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	quicktime_jpeg_codec *codec = codec_of(file, track);
	mjpeg_set_cpus(codec->engine, file->cpu_count);
	if(quicktime_set_video_position(file, map.current_frame, track)) return 1;
	int64_t size = quicktime_frame_size(file, map.current_frame, track);
	if(size <= 0 || size > MAX_FRAME_BYTES) return 1;
	if(codec->buffer.size() < static_cast<size_t>(size)) codec->buffer.resize(size);
	if(!quicktime_read_data(file, reinterpret_cast<char *>(codec->buffer.data()), size)) return 1;
	// A result of 0 means no usable marker; mjpeg_decompress then searches the data for the second
	// image itself.
	int second = mjpeg_get_fields(codec->engine) == 2
					 ? mjpeg_get_quicktime_field2(codec->buffer.data(), static_cast<int>(size))
					 : 0;
	int cmodel = file->output_cmodel;
	mjpeg_t *engine = codec->engine;
	if(quicktime_whole_request(file, engine->width, engine->height))
		return mjpeg_decompress(engine, codec->buffer.data(), static_cast<int>(size), second,
								row_pointers, plane(row_pointers, 0, cmodel),
								plane(row_pointers, 1, cmodel), plane(row_pointers, 2, cmodel),
								cmodel, file->cpu_count);

	// The engine always writes the whole picture: decode it aside and copy
	// the requested part into the caller's smaller or larger rows.
	if(cmodel != CMODEL_RGB888 && cmodel != CMODEL_BGR8888 && cmodel != CMODEL_RGBA8888) return 1;
	unsigned char **rows;
	try
	{
		rows = codec->whole_frame();
	}
	catch(const std::bad_alloc &)
	{
		return 1;
	}
	if(mjpeg_decompress(engine, codec->buffer.data(), static_cast<int>(size), second, rows, nullptr,
						nullptr, nullptr, CMODEL_RGB888, file->cpu_count))
		return 1;
	return quicktime_copy_scaled(file, rows, quicktime_pixels::rgb, engine->width, engine->height,
								 row_pointers, &codec->table);
}

int encode(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	quicktime_jpeg_codec *codec = codec_of(file, track);
	mjpeg_t *engine = codec->engine;
	// The frame starts at the present file position, which must be taken before the write moves
	// it, since the tables record it.
	int64_t offset = quicktime_position(file);
	int cmodel = file->output_cmodel;
	mjpeg_set_cpus(engine, file->cpu_count);
	if(mjpeg_compress(engine, row_pointers, plane(row_pointers, 0, cmodel),
					  plane(row_pointers, 1, cmodel), plane(row_pointers, 2, cmodel), cmodel,
					  file->cpu_count))
		return 1;
	// Markers lengthen the output by 44 bytes a field and may move the buffer, so they go in
	// before the write and the table update use its address and length.
	if(codec->jpeg_type == 1)
		mjpeg_insert_quicktime_markers(&engine->output_buffer, &engine->output_length,
									   &engine->output_capacity, 2, &engine->output_second_field);
	int ok = quicktime_write_data(file, reinterpret_cast<const char *>(engine->output_buffer),
								  engine->output_length);
	quicktime_update_tables(file, map.track, offset, map.current_chunk, map.current_frame, 1,
							engine->output_length);
	map.current_chunk++;
	return !ok;
}

int delete_codec(quicktime_video_map *vtrack)
{
	delete static_cast<quicktime_jpeg_codec *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

int reads_colormodel(quicktime_handle *file, int colormodel, int track)
{
	if(codec_of(file, track)->jpeg_type == 1)
		return colormodel == CMODEL_RGB888 || colormodel == CMODEL_YUV888 ||
			   colormodel == CMODEL_YUV422P;
	return colormodel == CMODEL_YUV420P || colormodel == CMODEL_RGB888 ||
		   colormodel == CMODEL_YUV888 || colormodel == CMODEL_YUV422P;
}

int writes_colormodel(quicktime_handle *file, int colormodel, int track)
{
	// Two fields are coded as 4:2:2, so 4:2:0 is not offered for "mjpa".
	if(codec_of(file, track)->jpeg_type == 1)
		return colormodel == CMODEL_RGB888 || colormodel == CMODEL_YUV888 ||
			   colormodel == CMODEL_YUV422P;
	return colormodel == CMODEL_YUV420P || colormodel == CMODEL_RGB888 ||
		   colormodel == CMODEL_YUV888;
}

} // namespace

int quicktime_init_codec_jpeg(quicktime_video_map *vtrack)
{
	quicktime_trak_record *trak = vtrack->track;
	if(!trak || trak->mdia.minf.stbl.stsd.table.empty()) return 1;
	quicktime_stsd_entry &desc = trak->mdia.minf.stbl.stsd.table[0];
	int type = quicktime_match_32(desc.format, "mjpa") ? 1 : 0;
	// The coded size is the sample description's; the track header holds the
	// display size.
	int width = desc.width > 0 ? desc.width : static_cast<int>(trak->tkhd.track_width);
	int height = desc.height > 0 ? desc.height : static_cast<int>(trak->tkhd.track_height);
	// Two fields for "mjpa", one for "jpeg". A null engine means a size the engine rejects, and
	// the track's codec is left untouched.
	mjpeg_t *engine = mjpeg_new(width, height, type ? 2 : 1);
	if(!engine)
	{
		std::fprintf(stderr, "quicktime_init_codec_jpeg: unusable frame size %dx%d\n", width,
					 height);
		return 1;
	}
	auto *codec = new quicktime_jpeg_codec;
	codec->engine = engine;
	codec->jpeg_type = type;
	// A description with no field count gets two fields; a count already there is kept.
	if(type && desc.fields == 0)
	{
		desc.fields = 2;
		desc.field_dominance = 1;
	}
	quicktime_track_codec *slots = vtrack->codec.get();
	slots->state = codec;
	slots->delete_vcodec = delete_codec;
	slots->decode_video = decode;
	slots->encode_video = encode;
	slots->decode_audio = nullptr;
	slots->encode_audio = nullptr;
	slots->reads_colormodel = reads_colormodel;
	slots->writes_colormodel = writes_colormodel;
	return 0;
}

// Finds this codec's tracks by their decode callback, which shows that state has the type cast to
// below. Quality and DCT choice are read when the engine first makes its compressors, so the call
// belongs before the first encoded frame.
void quicktime_set_jpeg(quicktime_handle *file, int quality, int use_float)
{
	for(quicktime_video_map &map : file->video_maps)
	{
		if(!map.codec || map.codec->decode_video != decode || !map.codec->state) continue;
		auto *codec = static_cast<quicktime_jpeg_codec *>(map.codec->state);
		mjpeg_set_quality(codec->engine, quality);
		mjpeg_set_float(codec->engine, use_float);
	}
}
