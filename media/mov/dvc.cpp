// The "dvc " video codec: DV frames decoded through the DV glue; there is
// no encoder.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/dv/dv.h"
#include "media/mov/codecs.h"
#include "media/mov/quicktime.h"
#include "media/mov/rawvideo.h"

namespace {

// Init attaches a private record, holding the decoder, one stored frame and a temporary picture,
// to the track's codec state and fills the slots. The decode slot reads the frame at the track's
// current position into that record and decodes it straight into the caller's rows when the
// layouts match. Otherwise it decodes into the temporary picture and copies or scales from there.
// The buffers are reused from frame to frame until the delete slot frees the record.
constexpr int MAX_LINES = 576;

// One record per track, owned by codec->state. temp_rows points into temp, so temp must keep its
// size and storage once init has filled the row pointers.
struct quicktime_dv_codec
{
	dv_decoder *decoder = nullptr;
	std::vector<unsigned char> frame; // one stored frame
	std::vector<unsigned char> temp;  // 720 x 576 pixels of 3 bytes
	std::vector<unsigned char *> temp_rows;
	int width = 0, height = 0; // the track's coded size
	quicktime_scaletable *table = nullptr;

	~quicktime_dv_codec()
	{
		dv_delete(decoder);
		quicktime_delete_scaletable(table);
	}
};

quicktime_dv_codec *codec_of(quicktime_handle *file, int track)
{
	return static_cast<quicktime_dv_codec *>(file->video_maps[track].codec->state);
}

// True when each row starts row_bytes after the one before, so the picture is one unbroken block;
// for a 720-pixel row of 3 bytes that is 2160. Heights of 0 and 1 pass without a comparison.
bool rows_consecutive(unsigned char **rows, int height, int row_bytes)
{
	for(int i = 1; i < height; i++)
		if(rows[i] != rows[i - 1] + row_bytes) return false;
	return true;
}

int quicktime_decode_dv(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &map = file->video_maps[track];
	quicktime_dv_codec *codec = codec_of(file, track);
	if(quicktime_set_video_position(file, map.current_frame, track)) return 1;
	int64_t size = quicktime_frame_size(file, map.current_frame, track);
	// Only whole 525- or 625-line frames are read.
	if(size != DV_NTSC_SIZE && size != DV_PAL_SIZE) return 1;
	// The buffer was sized for DV_PAL_SIZE, the larger of the two accepted sizes, so either frame
	// fits without a resize.
	if(!quicktime_read_data(file, reinterpret_cast<char *>(codec->frame.data()), size)) return 1;
	if(!codec->decoder) return 1;
	int cmodel = file->output_cmodel;
	int lines = size == DV_PAL_SIZE ? 576 : 480;
	if(!quicktime_whole_request(file, codec->width, codec->height))
	{
		// A cropped or scaled request fills only the caller's rows.
		if(cmodel != CMODEL_RGB888 && cmodel != CMODEL_BGR8888 && cmodel != CMODEL_RGBA8888)
			return 1;
		if(dv_read_video(codec->decoder, codec->temp_rows.data(), codec->frame.data(), size,
						 CMODEL_RGB888))
			return 1;
		// The scale table is passed by address and stays in the record between frames; the
		// destructor releases it.
		return quicktime_copy_scaled(file, codec->temp_rows.data(), quicktime_pixels::rgb, DV_WIDTH,
									 lines, row_pointers, &codec->table);
	}
	// Whole pictures come out in 3-byte pixels only, as the row size and the copy below both count
	// 3 bytes a pixel.
	bool packed = cmodel == CMODEL_RGB888 || cmodel == CMODEL_YUV888;
	if(!packed) return 1;
	if(codec->width == DV_WIDTH && codec->height == lines &&
	   rows_consecutive(row_pointers, lines, DV_WIDTH * 3))
		return dv_read_video(codec->decoder, row_pointers, codec->frame.data(), size, cmodel);

	// Other track sizes: through the temporary frame, cut to what both hold.
	if(dv_read_video(codec->decoder, codec->temp_rows.data(), codec->frame.data(), size, cmodel))
		return 1;
	// Example: a 704 x 480 track holding a 576-line frame copies 480 rows of 704 * 3 = 2112 bytes.
	int copy_lines = std::min(codec->height, lines);
	size_t copy_bytes = static_cast<size_t>(std::min(codec->width, DV_WIDTH)) * 3;
	for(int i = 0; i < copy_lines; i++)
		std::memcpy(row_pointers[i], codec->temp_rows[i], copy_bytes);
	return 0;
}

int quicktime_encode_dv(quicktime_handle *, unsigned char **, int)
{
	std::fprintf(stderr, "quicktime_encode_dv: DV encoder not available\n");
	return 1;
}

int quicktime_delete_codec_dv(quicktime_video_map *vtrack)
{
	delete static_cast<quicktime_dv_codec *>(vtrack->codec->state);
	vtrack->codec->state = nullptr;
	return 0;
}

// Covers whole pictures. For cropped or scaled requests the decode slot has its own list, which
// has the two 4-byte models but not YUV888.
int quicktime_reads_colormodel_dv(quicktime_handle *, int colormodel, int)
{
	return colormodel == CMODEL_RGB888 || colormodel == CMODEL_YUV888;
}

} // namespace

int quicktime_init_codec_dv(quicktime_video_map *vtrack)
{
	quicktime_trak_record *trak = vtrack->track;
	// Tested before the record is allocated, so this failure leaves nothing to free.
	if(!trak) return 1;
	auto *codec = new quicktime_dv_codec;
	const auto &table = trak->mdia.minf.stbl.stsd.table;
	// The coded size is the sample description's; the track header may hold
	// a display size.
	codec->width = !table.empty() && table[0].width > 0 ? table[0].width
														: static_cast<int>(trak->tkhd.track_width);
	codec->height = !table.empty() && table[0].height > 0
						? table[0].height
						: static_cast<int>(trak->tkhd.track_height);
	codec->decoder = dv_new();
	codec->frame.assign(DV_PAL_SIZE, 0);
	// Room for the taller 576-line picture; a 480-line one uses just the first 480 rows.
	codec->temp.assign(static_cast<size_t>(DV_WIDTH) * MAX_LINES * 3, 0);
	codec->temp_rows.resize(MAX_LINES);
	for(int i = 0; i < MAX_LINES; i++)
		codec->temp_rows[i] = codec->temp.data() + static_cast<size_t>(i) * DV_WIDTH * 3;
	quicktime_track_codec *slots = vtrack->codec.get();
	slots->state = codec;
	slots->delete_vcodec = quicktime_delete_codec_dv;
	slots->decode_video = quicktime_decode_dv;
	slots->encode_video = quicktime_encode_dv;
	slots->decode_audio = nullptr;
	slots->encode_audio = nullptr;
	slots->reads_colormodel = quicktime_reads_colormodel_dv;
	return 0;
}
