/*
 * Connects an asset's description of sound and pictures to a MOV library handle that lives from a
 * successful open_file until close_file_derived. Opening for writing turns the asset into tracks
 * and codec codes, opening for reading fills the asset from the tracks found, and both settle
 * depth and raw_audio, which steer later calls. Samples and frames are taken at current_sample and
 * current_frame of the current channel or layer. PCM audio and frames needing conversion pass
 * through shared buffers, while JPEG frames can go to worker threads and are collected in order.
 * Without a handle, read, write and seek calls return 0, or null for a frame pointer, and touch
 * nothing.
 */
#include "media/filemov.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/colormodels/colormodels.h"
#include "media/file.h"
#include "media/filemov_thread.h"
#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The largest compressed frame read into a caller's frame.
constexpr int64_t MAX_COMPRESSED_FRAME = 64 << 20;

// Compares whole strings, because the asset's names with alpha are longer than a four-character
// code.
bool same_text(const char *a, const char *b) { return !strcmp(a, b); }

} // namespace

FileMOV::FileMOV(Asset *asset, File *file) : FileBase(asset, file)
{
	// A virtual call made while the base constructor runs cannot reach this class's overrides, so
	// the reset has to happen here.
	reset_parameters();
	asset->format = FILE_MOV;
	asset->byte_order = 0;
}

FileMOV::~FileMOV()
{
	// Closing belongs in this destructor, since the base destructor could no longer reach
	// close_file_derived.
	close_file();
	// The workers were given a pointer to this object, so they go before the jobs it owns are
	// deleted.
	stop_threads();
	for(int i = 0; i < thread_structs.total; i++) delete thread_structs.values[i];
	thread_structs.total = 0;
}

// Drops the handle without closing it, so an open movie has to pass through close_file_derived
// first.
int FileMOV::reset_parameters_derived()
{
	stop_threads();
	handle = nullptr;
	temp_frame.reset();
	raw_audio = 0;
	depth = 24;
	return 0;
}

// With no threads running this does nothing, so it can be called repeatedly. The next parallel
// write finds the vector empty and starts a new set.
void FileMOV::stop_threads()
{
	for(std::unique_ptr<FileMOVThread> &thread : threads) thread->stop_encoding();
	threads.clear();
}

// Returns 0 with an open handle, or 1 with handle null: a failure after the library has opened the
// movie closes it again before returning.
int FileMOV::open_file(int rd, int wr)
{
	this->rd = rd;
	this->wr = wr;
	handle = quicktime_open(asset->path, rd, wr);
	if(!handle)
	{
		perror("FileMOV::open_file");
		return 1;
	}
	// The count is kept at one or more, also when there is no File to ask.
	quicktime_set_cpus(handle, file ? std::max(file->processors, 1) : 1);

	if(wr)
	{
		quicktime_set_copyright(handle, "Made with Ostrel for Linux");
		quicktime_set_info(handle, "Lirabel");

		// Stays null for sample types without a code below. That becomes an error only if the
		// asset has audio, so a movie with video alone opens whatever its bits hold.
		const char *audio_code = nullptr;
		switch(asset->bits)
		{
			case 8:
				// Eight-bit samples are written signed as "twos" or unsigned as "raw ". Wider ones
				// are written signed only, so signed_ is forced for them below.
				audio_code = asset->signed_ ? "twos" : "raw ";
				raw_audio = 1;
				break;
			case 16:
			case 24:
				audio_code = "twos";
				asset->signed_ = 1;
				raw_audio = 1;
				break;
			// The two compressed kinds leave raw_audio at 0, which sends write_samples through the
			// library's encoder.
			case BITS_ULAW: audio_code = "ulaw"; break;
			case BITS_IMA4: audio_code = "ima4"; break;
		}

		int result = 0;
		if(asset->video_data)
		{
			const char *code = asset->compression;
			depth = 24;
			// The alpha names exist only in the asset. The track gets the plain codec code, and
			// its depth of 32 is what tells read_header to restore the longer name.
			if(same_text(asset->compression, "RGB ALPHA"))
			{
				code = "raw ";
				depth = 32;
			}
			else if(same_text(asset->compression, "PNG ALPHA"))
			{
				code = "png ";
				depth = 32;
			}
			result = quicktime_set_video(handle, std::max(asset->layers, 1), asset->width,
										 asset->height, asset->frame_rate, code);
			for(int layer = 0; !result && layer < asset->layers; layer++)
				quicktime_set_depth(handle, depth, layer);
			if(!result && !quicktime_supported_video(handle, 0))
			{
				fprintf(stderr, "FileMOV::open_file: no video codec for \"%s\"\n",
						asset->compression);
				result = 1;
			}
		}
		if(!result && asset->audio_data)
		{
			if(!audio_code)
			{
				fprintf(stderr, "FileMOV::open_file: no MOV audio code for samples of type %d\n",
						asset->bits);
				result = 1;
			}
			else
			{
				// The result counts the tracks made; the track list tells.
				quicktime_set_audio(handle, asset->channels, asset->sample_rate, asset->bits,
									audio_code);
				result = !quicktime_supported_audio(handle, 0);
				// A movie taking more media must already hold this kind of track.
				if(!result && handle->appending)
				{
					// Five zeroed bytes, so that the four copied characters end in a zero.
					char code[5] = {};
					memcpy(code, audio_code, 4);
					// A movie being appended to is expected to hold 24-bit samples under "in24",
					// although "twos" is the code asked for above.
					if(asset->bits == 24) memcpy(code, "in24", 4);
					result = quicktime_audio_tracks(handle) != 1 ||
							 quicktime_track_channels(handle, 0) != asset->channels ||
							 quicktime_sample_rate(handle, 0) != asset->sample_rate ||
							 !quicktime_match_32(quicktime_audio_compressor(handle, 0), code);
				}
			}
		}
		if(result)
		{
			fprintf(stderr, "FileMOV::open_file: %s: the tracks could not be set up\n",
					asset->path);
			quicktime_close(handle);
			handle = nullptr;
			return 1;
		}
	}
	else if(read_header())
	{
		// Has to come before the close, as the codec codes are read from the handle.
		report_unusable(true);
		quicktime_close(handle);
		handle = nullptr;
		return 1;
	}
	else
		report_unusable(false);

	quicktime_set_jpeg(handle, asset->quality, 0);
	return 0;
}

// Stops the workers before the handle goes away and returns the library's result of closing. A
// second call finds no handle and returns 0.
int FileMOV::close_file_derived()
{
	stop_threads();
	int result = 0;
	if(handle)
	{
		// Taken from the asset again at the end, so a rate changed since opening is the one passed
		// on. Zero or negative rates are skipped.
		if(wr && asset->video_data && asset->frame_rate > 0)
			quicktime_set_framerate(handle, asset->frame_rate);
		result = quicktime_close(handle);
	}
	handle = nullptr;
	temp_frame.reset();
	return result;
}

// Each dimension falls back on its own: a sample description of 1920 by 0 gives the width 1920 and
// takes the height from the track. Both are 0 when the layer does not exist, which read_raw
// rejects.
void FileMOV::coded_size(int layer, int &w, int &h)
{
	w = h = 0;
	if(!handle || layer < 0 || layer >= (int)handle->video_maps.size()) return;
	quicktime_trak_record *track = handle->video_maps[layer].track;
	const quicktime_stsd_entry *entry = quicktime_first_stsd(track);
	w = entry && entry->width > 0 ? entry->width : quicktime_video_width(handle, layer);
	h = entry && entry->height > 0 ? entry->height : quicktime_video_height(handle, layer);
}

// Succeeds when at least one kind of track is usable, so a movie with an unsupported video codec
// still opens for its audio. Support is judged by the first track of each kind.
int FileMOV::read_header()
{
	if(!handle) return 0;

	asset->audio_data = quicktime_has_audio(handle) && quicktime_supported_audio(handle, 0);
	if(asset->audio_data)
	{
		// Channels are counted over all audio tracks: tracks of 2 and 4 channels give 6. Rate,
		// bits and codec come from the first track alone.
		asset->channels = 0;
		for(int track = 0; track < quicktime_audio_tracks(handle); track++)
			asset->channels += quicktime_track_channels(handle, track);
		asset->sample_rate = quicktime_sample_rate(handle, 0);
		asset->bits = quicktime_audio_bits(handle, 0);
		asset->signed_ = 1;
		const char *code = quicktime_audio_compressor(handle, 0);
		// The code alone does not settle it: "raw " or "twos" at another width leaves raw_audio
		// unset, matching the widths raw_bits accepts.
		const bool pcm_bits = asset->bits == 8 || asset->bits == 16 || asset->bits == 24;
		if(quicktime_match_32(code, "raw ") && pcm_bits)
		{
			asset->signed_ = 0;
			raw_audio = 1;
		}
		else if(quicktime_match_32(code, "twos") && pcm_bits)
			raw_audio = 1;
		else if(quicktime_match_32(code, "ulaw"))
			asset->bits = BITS_ULAW;
		else if(quicktime_match_32(code, "ima4"))
			asset->bits = BITS_IMA4;
	}

	asset->video_data = quicktime_has_video(handle) && quicktime_supported_video(handle, 0);
	if(asset->video_data)
	{
		// Any depth other than 32 is handled as 24, so the pixel buffers hold either three or four
		// bytes a pixel.
		depth = quicktime_video_depth(handle, 0) == 32 ? 32 : 24;
		asset->layers = quicktime_video_tracks(handle);
		coded_size(0, asset->width, asset->height);
		// A rate already present in the asset wins over the one in the movie.
		if(asset->frame_rate == 0) asset->frame_rate = quicktime_frame_rate(handle, 0);
		const char *code = quicktime_video_compressor(handle, 0);
		// Either long name takes ten bytes of the compression array, counting the closing zero.
		if(depth == 32 && quicktime_match_32(code, "raw "))
			strcpy(asset->compression, "RGB ALPHA");
		else if(depth == 32 && quicktime_match_32(code, "png "))
			strcpy(asset->compression, "PNG ALPHA");
		else
		{
			// A 32-bit track of another codec also ends here: it keeps depth 32 but is known by
			// its plain code.
			memcpy(asset->compression, code, 4);
			asset->compression[4] = 0;
		}
	}
	return asset->audio_data || asset->video_data ? 0 : 1;
}

// Needs the handle still open and the asset already filled: a kind is listed when the movie has it
// but read_header left its flag at 0. If nothing is usable, the text also goes to the File's
// open_error.
void FileMOV::report_unusable(bool nothing_usable)
{
	std::string codes;
	auto add = [&](const char *kind, const char *code) {
		char text[32];
		// The longest piece, with separator, kind and quoted code, is 14 characters, well within
		// 32. The precision of four means the code needs no closing zero.
		snprintf(text, sizeof(text), "%s%s \"%.4s\"", codes.empty() ? "" : ", ", kind,
				 code ? code : "");
		codes += text;
	};
	if(quicktime_has_video(handle) && !asset->video_data)
		add("video", quicktime_video_compressor(handle, 0));
	if(quicktime_has_audio(handle) && !asset->audio_data)
		add("audio", quicktime_audio_compressor(handle, 0));
	if(nothing_usable)
	{
		fprintf(stderr, "FileMOV::open_file: %s: no track can be read%s%s\n", asset->path,
				codes.empty() ? "" : ": not supported ", codes.c_str());
		if(file)
			file->open_error = std::string("no track can be read") +
							   (codes.empty() ? "" : ": not supported ") + codes;
	}
	else if(!codes.empty())
		fprintf(stderr, "FileMOV::open_file: %s: not supported %s\n", asset->path, codes.c_str());
}

// The number runs across all audio tracks and is resolved to a track only when samples are read.
int FileMOV::set_channel(int channel)
{
	if(handle) current_channel = channel;
	return 0;
}

// An unknown layer returns 1 and leaves the current one selected.
int FileMOV::set_layer(int layer)
{
	if(!handle) return 0;
	if(layer < 0 || layer >= quicktime_video_tracks(handle)) return 1;
	current_layer = layer;
	return 0;
}

// Both lengths are those of the first track of their kind, whichever layer is current, while
// set_video_position clamps to the current layer's own length.
long FileMOV::get_audio_length() { return handle ? quicktime_audio_length(handle, 0) : 0; }

long FileMOV::get_video_length() { return handle ? quicktime_video_length(handle, 0) : 0; }

long FileMOV::get_audio_position() { return handle ? quicktime_audio_position(handle, 0) : 0; }

long FileMOV::get_video_position()
{
	return handle ? quicktime_video_position(handle, current_layer) : 0;
}

int FileMOV::set_audio_position(long sample)
{
	if(!handle) return 0;
	// Stored before the range check, so a refused position still changes current_sample while the
	// tracks stay where they were. With 48000 samples, 47999 is accepted and 48000 returns 1.
	current_sample = sample;
	if(sample < 0 || sample >= get_audio_length()) return 1;
	// Every track moves, so that channels of later tracks stay together.
	for(int track = 0; track < quicktime_audio_tracks(handle); track++)
		quicktime_set_audio_position(handle, sample, track);
	return 0;
}

int FileMOV::set_video_position(long frame)
{
	if(!handle) return 0;
	const long length = quicktime_video_length(handle, current_layer);
	// Out-of-range frames are clamped, not refused: with 100 frames, 150 becomes 99 and -5 becomes
	// 0. An empty track gives length - 1 = -1, which the outer max lifts to 0.
	frame = std::max(0L, std::min(frame, length - 1));
	current_frame = frame;
	quicktime_set_video_position(handle, frame, current_layer);
	return 0;
}

int FileMOV::seek_start()
{
	if(!handle) return 0;
	current_sample = current_frame = 0;
	quicktime_seek_start(handle);
	return 0;
}

int FileMOV::seek_end()
{
	if(!handle) return 0;
	current_sample = get_audio_length();
	// One past the last frame, a position set_video_position would not give.
	current_frame = get_video_length();
	quicktime_seek_end(handle);
	return 0;
}

// An estimate from the buffers that exist at the moment. At 640x480 and depth 24, each video
// buffer counts 640 * 480 * 24 / 8 = 921600 bytes.
long FileMOV::get_memory_usage()
{
	if(!handle) return 0;
	const long pixels = (long)asset->width * asset->height;
	long result = 4096;
	if(temp_frame) result += pixels * 4;
	if(video_buffer_in) result += pixels * depth / 8;
	if(video_buffer_out) result += pixels * depth / 8;
	if(audio_buffer_in) result += prev_bytes;
	if(audio_buffer_out) result += prev_bytes;
	return result;
}

// ---------------------------------------------------------------- audio

int FileMOV::write_samples(float **buffer, PluginBuffer *, long, long, long len)
{
	if(!handle) return 0;
	if(!buffer || len < 0) return 1;
	int result = 0;
	if(!quicktime_supported_audio(handle, 0) || raw_audio)
	{
		// Counts the channels already handed to earlier tracks. With two stereo tracks the second
		// one starts at buffer[2].
		int channels_done = 0;
		for(int track = 0;
			track < quicktime_audio_tracks(handle) && channels_done < asset->channels && !result;
			track++)
		{
			const int channels = quicktime_track_channels(handle, track);
			get_audio_buffer(&audio_buffer_out, len, asset->bits, channels);
			samples_to_raw(audio_buffer_out, buffer + channels_done, len, asset->bits, channels,
						   asset->byte_order, asset->signed_);
			result = quicktime_write_audio(handle, audio_buffer_out, len, track);
			channels_done += channels;
		}
	}
	else
	{
		// The codec gets about a second at a time; the lower bound of 1 keeps the loop moving when
		// the rate is 0.
		const long piece = std::max(asset->sample_rate, 1);
		std::vector<float *> pointers(std::max(asset->channels, 1));
		for(long start = 0; start < len && !result;)
		{
			// The last piece absorbs a short remainder, so no tiny tail is encoded by itself. At
			// rate 1000 and len 2500 the pieces are 1000 and 1500, since 1000 + 2000 exceeds 2500.
			long count = start + 2 * piece > len ? len - start : piece;
			// Points into the caller's channels at the start of the piece; no samples are copied
			// here.
			for(int channel = 0; channel < asset->channels; channel++)
				pointers[channel] = buffer[channel] + start;
			result |= quicktime_encode_audio(handle, nullptr, pointers.data(), count);
			start += count;
		}
	}
	// Moves on even when a write failed.
	current_sample += len;
	return result ? 1 : 0;
}

// Both the code and the width must fit: a "twos" track of 32 bits gives 0 and is decoded by the
// library.
int FileMOV::raw_bits(int track)
{
	const char *code = quicktime_audio_compressor(handle, track);
	const int bits = quicktime_audio_bits(handle, track);
	if(!code || (!quicktime_match_32(code, "raw ") && !quicktime_match_32(code, "twos"))) return 0;
	return bits == 8 || bits == 16 || bits == 24 ? bits : 0;
}

int FileMOV::read_raw(char *buffer, long len, int track)
{
	if(!handle) return 0;
	// Lets several channels of one track be read from the same stretch with a single read of the
	// movie. It relies on the caller passing the buffer the earlier read filled, still unchanged;
	// -1 means nothing is remembered.
	if(prev_buffer_position != -1 && prev_buffer_position == current_sample && prev_len == len &&
	   prev_track == track)
		return 0;
	// Forgotten before the buffer is touched, so a failure below cannot leave a match for contents
	// that are gone.
	prev_buffer_position = -1;

	const int bits = raw_bits(track);
	const int channels = quicktime_track_channels(handle, track);
	const long frame_bytes = (long)channels * File::bytes_per_sample(bits);
	if(!bits || frame_bytes <= 0) return 1;
	// The library reads what the sample description says; it must fit the
	// buffer sized from the track's channels.
	if(quicktime_samples_to_bytes(handle->audio_maps[track].track, len) >
	   (int64_t)len * frame_bytes)
	{
		fprintf(stderr, "FileMOV::read_raw: %s: audio track %d does not match its description\n",
				asset->path, track);
		return 1;
	}
	quicktime_set_audio_position(handle, current_sample, track);
	const int64_t bytes = quicktime_read_audio(handle, buffer, len, track);
	// Getting nothing at all is a failure, while a partial read succeeds.
	if(bytes <= 0) return 1;
	// A read that runs past the end keeps what came and is silent after it.
	const long got = std::min<long>(len, bytes / frame_bytes);
	// Only whole sample frames count. For 16-bit stereo a frame is 4 bytes, so 4098 bytes give
	// 1024 frames and the last 2 bytes are overwritten with silence.
	const long got_bytes = got * frame_bytes;

	// Turns unsigned samples into signed ones: 0x80 becomes 0 and 0xFF becomes 127. The zeros
	// filled in further down are therefore silence for this kind too.
	if(bits == 8 && quicktime_match_32(quicktime_audio_compressor(handle, track), "raw "))
		for(long i = 0; i < got_bytes; i++) buffer[i] ^= 0x80;
	// Swaps only when exactly one of the two orders is 0. In a 24-bit sample the outer bytes
	// change places and the middle one stays.
	if(internal_byte_order != asset->byte_order &&
	   (internal_byte_order == 0 || asset->byte_order == 0))
	{
		if(bits == 16)
			for(long i = 0; i + 1 < got_bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
		else if(bits == 24)
			for(long i = 0; i + 2 < got_bytes; i += 3) std::swap(buffer[i], buffer[i + 2]);
	}
	memset(buffer + got_bytes, 0, (len - got) * frame_bytes);

	// A block padded with silence is not remembered, so asking for it again reads the movie again.
	if(got == len)
	{
		prev_buffer_position = current_sample;
		prev_len = len;
		prev_track = track;
	}
	return 0;
}

int FileMOV::read_samples(PluginBuffer *buffer, long offset, long len, int feather,
						  long feather_len, float feather_start, float feather_slope)
{
	if(!handle) return 0;
	if(!buffer || !buffer->get_data() || len < 0) return 1;
	// The offset counts floats, not bytes.
	float *out = reinterpret_cast<float *>(buffer->get_data()) + offset;
	int track = 0, channel = 0;
	// The PCM branch needs the track and the channel within it; the codec branch passes the
	// movie-wide channel on as it is.
	quicktime_channel_location(handle, &track, &channel, current_channel);

	// Each track is read in its own sample format: tracks of one movie may differ.
	const int bits = raw_bits(track);
	if(bits)
	{
		const int channels = quicktime_track_channels(handle, track);
		get_audio_buffer(&audio_buffer_in, len, bits, channels);
		if(read_raw(audio_buffer_in, len, track))
		{
			printf("FileMOV::read_samples: read_raw failed\n");
			return 1;
		}
		raw_to_samples(out, audio_buffer_in, len, bits, channels, channel, feather, feather_len,
					   feather_start, feather_slope);
	}
	else
	{
		quicktime_set_audio_position(handle, current_sample, track);
		// A feathered read is decoded aside and then blended into what the output already holds.
		// Otherwise the codec writes straight into the output.
		if(feather)
		{
			get_float_buffer(&float_buffer, len);
			if(quicktime_decode_audio(handle, nullptr, float_buffer, len, current_channel))
			{
				printf("FileMOV::read_samples: quicktime_decode_audio failed\n");
				return 1;
			}
			overlay_float_buffer(out, float_buffer, len, feather_len, feather_start, feather_slope);
		}
		else if(quicktime_decode_audio(handle, nullptr, out, len, current_channel))
		{
			printf("FileMOV::read_samples: quicktime_decode_audio failed\n");
			return 1;
		}
	}
	// Reached only on success, so a failed read leaves the position where it was, unlike
	// write_samples. Reading another channel of the same stretch needs the position set back
	// first.
	current_sample += len;
	return 0;
}

// ---------------------------------------------------------------- video writes

int FileMOV::write_frames(VFrame ***frames, PluginBuffer *, int len, int use_alpha, int use_float)
{
	if(!handle) return 0;
	if(!frames || len < 0) return 1;
	if(len == 0) return 0;
	if(!frames[0] || !frames[0][0]) return 1;
	// The first frame of the first layer decides for the batch whether the conversion buffer is
	// prepared and whether threads may be used.
	const int model = frames[0][0]->get_color_model();
	if(model == VFRAME_VPIXEL)
	{
		get_video_buffer(&video_buffer_out, depth);
		get_row_pointers(video_buffer_out, &row_pointers_out, depth);
	}
	const bool jpeg = match4(asset->compression, "jpeg") || match4(asset->compression, "mjpa");
	int result = 0;
	for(int layer = 0; layer < asset->layers && !result; layer++)
	{
		if(!frames[layer])
		{
			result = 1;
			break;
		}
		// Threads are used only for the JPEG codecs, with at least two processors and a colour
		// model from this pair. Everything else is written one frame at a time.
		if(!jpeg || handle->cpu_count < 2 || (model != VFRAME_RAW && model != VFRAME_VPIXEL))
			result = write_frames_serial(frames[layer], len, layer, use_alpha, use_float);
		else
			result = write_frames_parallel(frames[layer], len, layer, use_alpha, use_float);
	}
	// Counts the whole batch even if writing stopped partway.
	current_frame += len;
	return result;
}

int FileMOV::write_frames_serial(VFrame **frames, int len, int layer, int use_alpha, int use_float)
{
	quicktime_set_cmodel(handle, depth == 32 ? CMODEL_RGBA8888 : CMODEL_RGB888);
	for(int i = 0; i < len; i++)
	{
		VFrame *frame = frames[i];
		// The conversion and the encoder work on the asset's size, so a frame of another size ends
		// the batch. Frames before it have already been written.
		if(!frame || frame->get_w() != asset->width || frame->get_h() != asset->height)
		{
			fprintf(stderr, "FileMOV::write_frames: frame %d is not %dx%d\n", i, asset->width,
					asset->height);
			return 1;
		}
		// Stays null for a combination that cannot be written, such as a VFRAME_RAW frame in a
		// movie of depth 32.
		unsigned char **rows = nullptr;
		if(frame->get_color_model() == VFRAME_VPIXEL && video_buffer_out)
		{
			frame_to_raw(video_buffer_out, frame, asset->width, asset->height, use_alpha, use_float,
						 depth == 24 ? 3 : 4);
			rows = row_pointers_out;
		}
		else if(frame->get_color_model() == VFRAME_RAW && depth == 24)
			rows = frame->get_rows();
		if(!rows)
		{
			fprintf(stderr,
					"FileMOV::write_frames: frames of colour model %d are not written here\n",
					frame->get_color_model());
			return 1;
		}
		if(quicktime_encode_video(handle, rows, layer)) return 1;
	}
	return 0;
}

// Compression runs on the workers, but the encoded frames are written from this thread in input
// order, whatever order they finish in. Threads and job slots are kept for the next batch.
int FileMOV::write_frames_parallel(VFrame **frames, int len, int layer, int use_alpha,
								   int use_float)
{
	if(threads.empty())
	{
		// An "mjpa" frame is compressed as two fields, a "jpeg" frame as one.
		const int fields = match4(asset->compression, "mjpa") ? 2 : 1;
		const int count = std::max(file ? file->processors : handle->cpu_count, 1);
		for(int i = 0; i < count; i++)
		{
			auto thread = std::make_unique<FileMOVThread>(this, fields);
			if(thread->start_encoding())
			{
				fprintf(stderr, "FileMOV::write_frames: a compressor thread could not start\n");
				// Threads already started are dropped too, so a later call does not mistake a
				// partial set for a complete one.
				stop_threads();
				return 1;
			}
			threads.push_back(std::move(thread));
		}
	}
	while(thread_structs.total < len) thread_structs.append(new ThreadStruct);

	// Held until the whole batch is described, so code taking the same lock cannot see a
	// half-filled one.
	threads_lock.lock();
	for(int i = 0; i < len; i++)
	{
		ThreadStruct *job = thread_structs.values[i];
		job->input = frames[i];
		job->failed = 0;
		job->output_size = 0;
		// Taken here and taken again in the wait below, which passes only after the job's worker
		// has released it. The lock is thus released by a different thread from the one that took
		// it.
		job->completion_lock.lock();
	}
	batch_use_alpha = use_alpha;
	batch_use_float = use_float;
	job_count = len;
	next_job = 0;
	threads_lock.unlock();
	// Called after threads_lock is released, so a woken worker can take it.
	for(std::unique_ptr<FileMOVThread> &thread : threads) thread->encode_buffer();

	// Every frame is waited for, so no thread still works on this batch
	// when the next one comes or the file closes.
	int result = 0;
	for(int i = 0; i < len; i++)
	{
		ThreadStruct *job = thread_structs.values[i];
		job->completion_lock.lock();
		job->completion_lock.unlock();
		// After the first error the remaining frames are still waited for but no longer written,
		// so the movie gets no frames beyond the gap.
		if(result) continue;
		if(job->failed)
		{
			fprintf(stderr, "FileMOV::write_frames: frame %d could not be compressed\n", i);
			result = 1;
		}
		else
			result = quicktime_write_frame(handle, job->output, job->output_size, layer);
	}
	// Leaves an empty batch behind, so a worker looking for work late finds none.
	threads_lock.lock();
	job_count = 0;
	next_job = 0;
	threads_lock.unlock();
	return result ? 1 : 0;
}

// Stores the data as it is in the current layer, without checking it against the track's codec.
// The frame counter moves on even if the write fails.
int FileMOV::write_compressed_frame(VFrame *frame)
{
	if(!handle) return 0;
	if(!frame || !frame->get_data()) return 1;
	int result = quicktime_write_frame(handle, frame->get_data(), frame->get_compressed_size(),
									   current_layer);
	current_frame++;
	return result;
}

// ---------------------------------------------------------------- video reads

int FileMOV::decode_cmodel() const { return depth == 32 ? CMODEL_RGBA8888 : CMODEL_RGB888; }

// Decodes into video_buffer_in, then converts the source rectangle into the destination rectangle
// of the frame. It leaves current_frame alone; both read_frame versions advance it afterwards,
// also on failure.
int FileMOV::read_raw(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2,
					  float out_x1, float out_y1, float out_x2, float out_y2, int alpha,
					  int use_alpha, int use_float, int interpolate)
{
	if(!handle) return 0;
	if(!frame)
	{
		// Made once at the asset's size and reused until the movie closes.
		if(!temp_frame)
			temp_frame =
				std::make_unique<VFrame>(nullptr, asset->width, asset->height, VFRAME_VPIXEL, -1);
		frame = temp_frame.get();
	}
	prev_layer = current_layer;
	prev_frame_position = current_frame;

	int w, h;
	coded_size(current_layer, w, h);
	// The decode buffer is set up for the asset's size, so a layer coded at any other size is
	// refused before decoding.
	if(w != asset->width || h != asset->height || w <= 0 || h <= 0)
	{
		fprintf(stderr, "FileMOV::read_frame: layer %d is %dx%d, not %dx%d\n", current_layer, w, h,
				asset->width, asset->height);
		return 1;
	}
	get_video_buffer(&video_buffer_in, depth);
	get_row_pointers(video_buffer_in, &row_pointers_in, depth);
	quicktime_set_video_position(handle, current_frame, current_layer);
	// Source and destination sizes are equal, so the scaled call does no scaling; it is the one
	// that takes the four-byte colour model as an argument.
	int failed = depth == 32 ? quicktime_decode_scaled(handle, 0, 0, w, h, w, h, decode_cmodel(),
													   row_pointers_in, current_layer)
							 : quicktime_decode_video(handle, row_pointers_in, current_layer);
	if(failed)
	{
		fprintf(stderr, "FileMOV::read_frame: frame %ld of layer %d could not be decoded\n",
				current_frame, current_layer);
		return 1;
	}
	return raw_to_frame(video_buffer_in, frame, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
						out_y2, alpha, use_alpha, use_float, depth == 24 ? 3 : 4, interpolate,
						asset->width, asset->height);
}

int FileMOV::read_frame(VFrame *frame, PluginBuffer *, long, float in_x1, float in_y1, float in_x2,
						float in_y2, float out_x1, float out_y1, float out_x2, float out_y2,
						int alpha, int use_alpha, int use_float, int interpolate)
{
	if(!handle) return 0;
	if(!frame) return 1;
	int result = read_raw(frame, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2, alpha,
						  use_alpha, use_float, interpolate);
	current_frame++;
	return result;
}

// The returned frame stays owned by this object: the next call overwrites it, and closing the
// movie destroys it.
VFrame *FileMOV::read_frame(int, int use_float)
{
	if(!handle) return nullptr;
	const float w = asset->width, h = asset->height;
	int result = read_raw(nullptr, 0, 0, w, h, 0, 0, w, h, 255, 0, use_float, 0);
	current_frame++;
	return result ? nullptr : temp_frame.get();
}

// Raw frames have three bytes a pixel, so a movie with alpha cannot supply them.
int FileMOV::read_raw_frame_possible() { return depth == 24; }

int FileMOV::read_raw_frame(VFrame *frame, PluginBuffer *, long)
{
	if(!handle) return 0;
	int w, h;
	coded_size(current_layer, w, h);
	if(!frame || frame->get_color_model() != VFRAME_RAW || !frame->get_rows() ||
	   frame->get_w() != w || frame->get_h() != h || depth != 24)
	{
		fprintf(stderr, "FileMOV::read_raw_frame: the frame is not a %dx%d RGB frame\n", w, h);
		return 1;
	}
	// Decodes straight into the caller's rows without conversion. Unlike read_frame, this does not
	// advance current_frame.
	quicktime_set_video_position(handle, current_frame, current_layer);
	return quicktime_decode_video(handle, frame->get_rows(), current_layer) ? 1 : 0;
}

int FileMOV::read_compressed_frame(VFrame *frame)
{
	if(!handle) return 0;
	if(!frame) return 1;
	const int64_t size = quicktime_frame_size(handle, current_frame, current_layer);
	// Checked before allocating, so a size of 0 or one above 64 MiB never reaches the frame's
	// buffer.
	if(size <= 0 || size > MAX_COMPRESSED_FRAME) return 1;
	// The frame's buffer is replaced only when it is too small.
	if(frame->get_compressed_allocated() < size && frame->allocate_compressed_data(size)) return 1;
	quicktime_set_video_position(handle, current_frame, current_layer);
	const int64_t bytes = quicktime_read_frame(handle, frame->get_data(), current_layer);
	frame->set_compressed_size(bytes);
	current_frame++;
	return bytes == 0;
}

long FileMOV::compressed_frame_size()
{
	return handle ? quicktime_frame_size(handle, current_frame, current_layer) : 0;
}

// Frames can be taken over unchanged from a JPEG list into "jpeg", or between MOV files with the
// same codec code. A JPEG list does not qualify for "mjpa".
int FileMOV::can_copy_from(Asset *source)
{
	if(!handle || !source) return 0;
	if(source->format == FILE_JPEG_LIST && match4(asset->compression, "jpeg")) return 1;
	if(source->format == FILE_MOV && match4(source->compression, asset->compression)) return 1;
	return 0;
}

// Picks the first match in order of preference: compressed frames for "mjpa" only, then raw
// frames. The last choice is returned even if it was not offered.
int FileMOV::get_render_strategy(ArrayList<int> *offered)
{
	if(search_render_strategies(offered, STRATEGY_COMPRESSED) && match4(asset->compression, "mjpa"))
		return STRATEGY_COMPRESSED;
	if(search_render_strategies(offered, STRATEGY_RAW_FRAME)) return STRATEGY_RAW_FRAME;
	return STRATEGY_VIRTUAL_CONSOLE;
}
