#include "media/dv/dv.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <libdv/dv.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "media/colormodels/colormodels.h"

static_assert(std::endian::native == std::endian::little,
			  "DV sound is handed out in host order; the glue is built for little-endian hosts");

// libdv reads the frame header; the picture is decoded by libavcodec's DV
// decoder, which is hardened against damaged data: a tape with dropouts gives
// damaged blocks in the picture, never a read outside the frame.
struct dv_decoder
{
	dv_decoder_t *libdv = nullptr;
	AVCodecContext *video = nullptr;
	AVPacket *packet = nullptr;
	AVFrame *frame = nullptr;
	// One frame with the zeroed padding that libavcodec reads past its end.
	std::vector<uint8_t> input;
	std::vector<uint8_t> packed; // one decoded picture, pairs Y0 U Y1 V
	// Row pointers into packed and into the caller's block, for the converter.
	std::vector<const unsigned char *> packed_rows;
	std::vector<unsigned char *> out_rows;
	int audio_samples = 0; // pairs of the last dv_read_audio
	int left[2000] = {}, right[2000] = {};
	int table_mode = -1; // -1 none, 0 525 lines, 1 625 lines
	int table_entries = 0;
};

namespace {

constexpr int SEQUENCE_BYTES = 12000;

// libdv fills its own global tables in the first dv_decoder_new.
std::mutex libdv_lock;

void build_audio_tables(dv_decoder *d, bool pal)
{
	int entries = pal ? 1920 : 1620;
	int sequences = pal ? 6 : 5, group = pal ? 54 : 45, run = pal ? 18 : 15;
	int channel_offset = pal ? 72000 : 60000;
	for(int j = 0; j < entries; j++)
	{
		int s = (j / 3 + 2 * (j % 3)) % sequences;
		int b = 6 + 16 * (3 * (j % 3) + (j % group) / run);
		int byte = 8 + 2 * (j / group);
		d->left[j] = SEQUENCE_BYTES * s + 80 * b + byte;
		d->right[j] = d->left[j] + channel_offset;
	}
	d->table_entries = entries;
	d->table_mode = pal ? 1 : 0;
}

// The chroma row of a plane that serves luma row `row`, for chroma 1 / y_div
// as high as the luma.
inline const uint8_t *chroma_row(const AVFrame *frame, int plane, int row, int y_div)
{
	return frame->data[plane] + static_cast<ptrdiff_t>(row / y_div) * frame->linesize[plane];
}

// Decodes one frame with libavcodec into the packed Y0 U Y1 V picture: 4:1:1
// chroma (525 lines) is doubled across, 4:2:0 chroma (625 lines) down.
// 1 when the decoder gives no picture of the frame's size.
int decode_packed(dv_decoder *d, const unsigned char *data, int64_t bytes, int height)
{
	memcpy(d->input.data(), data, static_cast<size_t>(bytes));
	memset(d->input.data() + bytes, 0, AV_INPUT_BUFFER_PADDING_SIZE);
	d->packet->data = d->input.data();
	d->packet->size = static_cast<int>(bytes);
	int sent = avcodec_send_packet(d->video, d->packet);
	int got = sent < 0 ? sent : avcodec_receive_frame(d->video, d->frame);
	if(got < 0) return 1;
	const AVFrame *f = d->frame;
	int x_div, y_div;
	switch(f->format)
	{
		case AV_PIX_FMT_YUV411P: x_div = 4, y_div = 1; break;
		case AV_PIX_FMT_YUV420P: x_div = 2, y_div = 2; break;
		case AV_PIX_FMT_YUV422P: x_div = 2, y_div = 1; break;
		default: av_frame_unref(d->frame); return 1;
	}
	if(f->width != DV_WIDTH || f->height != height)
	{
		av_frame_unref(d->frame);
		return 1;
	}
	for(int r = 0; r < height; r++)
	{
		const uint8_t *y = f->data[0] + static_cast<ptrdiff_t>(r) * f->linesize[0];
		const uint8_t *u = chroma_row(f, 1, r, y_div), *v = chroma_row(f, 2, r, y_div);
		uint8_t *out = d->packed.data() + static_cast<size_t>(r) * DV_WIDTH * 2;
		for(int pair = 0; pair < DV_WIDTH / 2; pair++, out += 4)
		{
			int c = pair * 2 / x_div;
			out[0] = y[2 * pair];
			out[1] = u[c];
			out[2] = y[2 * pair + 1];
			out[3] = v[c];
		}
	}
	av_frame_unref(d->frame);
	return 0;
}

} // namespace

dv_decoder *dv_new()
{
	auto *d = new dv_decoder;
	{
		std::lock_guard<std::mutex> hold(libdv_lock);
		d->libdv = dv_decoder_new(0, 0, 0);
	}
	if(!d->libdv)
	{
		delete d;
		return nullptr;
	}
	const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
	if(codec) d->video = avcodec_alloc_context3(codec);
	if(d->video)
	{
		d->video->thread_count = 1;
		if(avcodec_open2(d->video, codec, nullptr) < 0) avcodec_free_context(&d->video);
	}
	d->packet = av_packet_alloc();
	d->frame = av_frame_alloc();
	if(!d->video || !d->packet || !d->frame)
	{
		fprintf(stderr, "dv_new: no DV video decoder\n");
		dv_delete(d);
		return nullptr;
	}
	d->input.assign(DV_PAL_SIZE + AV_INPUT_BUFFER_PADDING_SIZE, 0);
	d->packed.resize(static_cast<size_t>(DV_WIDTH) * 576 * 2);
	for(int r = 0; r < 576; r++)
		d->packed_rows.push_back(d->packed.data() + static_cast<size_t>(r) * DV_WIDTH * 2);
	d->out_rows.resize(576);
	return d;
}

int dv_delete(dv_decoder *decoder)
{
	if(decoder)
	{
		if(decoder->libdv) dv_decoder_free(decoder->libdv);
		avcodec_free_context(&decoder->video);
		av_packet_free(&decoder->packet);
		av_frame_free(&decoder->frame);
		delete decoder;
	}
	return 0;
}

int dv_frame_check(const unsigned char *data, int64_t bytes)
{
	if(!data || (bytes != DV_NTSC_SIZE && bytes != DV_PAL_SIZE) || data[0] != 0x1f) return 1;
	// The header's 625-line flag must agree with the size, so that decoding
	// never reads past the frame.
	bool pal = data[3] & 0x80;
	return (pal ? DV_PAL_SIZE : DV_NTSC_SIZE) == bytes ? 0 : 1;
}

int dv_read_video(dv_decoder *decoder, unsigned char **row_pointers, const unsigned char *data,
				  int64_t bytes, int color_model)
{
	if(!decoder || dv_frame_check(data, bytes)) return 1;
	if(dv_parse_header(decoder->libdv, data) < 0 ||
	   static_cast<int64_t>(decoder->libdv->frame_size) != bytes)
		return 1;
	int height = bytes == DV_PAL_SIZE ? 576 : 480;
	if(decode_packed(decoder, data, bytes, height)) return 1;

	// The picture goes out through the colour-model converter, whose rows for
	// these pairs are vectorised.
	const unsigned char *const *in_rows = decoder->packed_rows.data();
	switch(color_model)
	{
		case CMODEL_RGB888:
		case CMODEL_YUV888:
			for(int r = 0; r < height; r++)
				decoder->out_rows[r] = row_pointers[0] + static_cast<size_t>(r) * DV_WIDTH * 3;
			cmodel_transfer(decoder->out_rows.data(), in_rows, nullptr, nullptr, nullptr, nullptr,
							nullptr, nullptr, 0, 0, DV_WIDTH, height, 0, 0, DV_WIDTH, height,
							CMODEL_YUV422, color_model, 0, 0, 0);
			break;
		case CMODEL_YUV422P:
			cmodel_transfer(nullptr, in_rows, row_pointers[0], row_pointers[1], row_pointers[2],
							nullptr, nullptr, nullptr, 0, 0, DV_WIDTH, height, 0, 0, DV_WIDTH,
							height, CMODEL_YUV422, CMODEL_YUV422P, 0, 0, DV_WIDTH);
			break;
	}
	return 0;
}

int dv_read_audio(dv_decoder *decoder, int16_t *output, const unsigned char *data, int64_t bytes)
{
	if(!decoder || dv_frame_check(data, bytes)) return 0;
	bool pal = bytes == DV_PAL_SIZE;
	if(decoder->table_mode != (pal ? 1 : 0)) build_audio_tables(decoder, pal);
	int samples;
	switch(data[4324] & 0x3f)
	{
		case 20:
		case 21: samples = 1600; break;
		case 22:
		case 23: samples = 1602; break;
		case 24: samples = 1920; break;
		default: samples = 0; break;
	}
	// A 525-line frame announcing more samples than its tables hold gives
	// only what the tables cover.
	if(samples > decoder->table_entries) samples = decoder->table_entries;
	for(int i = 0; i < samples; i++)
	{
		const uint8_t *l = data + decoder->left[i], *r = data + decoder->right[i];
		output[2 * i] = static_cast<int16_t>(l[0] << 8 | l[1]);
		output[2 * i + 1] = static_cast<int16_t>(r[0] << 8 | r[1]);
	}
	decoder->audio_samples = samples;
	return samples;
}
