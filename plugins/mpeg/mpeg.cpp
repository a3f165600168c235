/*
 * Reads MPEG files for the host through the stream library. open_file fills in the asset from the
 * library's handle; the position setters only raise a flag, and the next read moves the decoder
 * before it takes samples or a picture. Pictures go one of three ways: straight into the caller's
 * rows, into a buffer shared with the host, or through an RGB copy that is scaled onto the target.
 * The compression settings live in two rc files and are edited by dialogs that run in threads of
 * their own.
 */
#include "plugins/mpeg/mpeg.h"

#include "gxkit/defaults.h"
#include "gxkit/vframe.h"
#include "plugins/mpeg/mpegwindow.h"
#include "plugins/mpeg/stream/dorv.h"
#include "render/overlayframe.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

MpegMain::MpegMain(int argc, char *argv[]) : PluginIOClient(argc, argv) { reset_parameters(); }

MpegMain::~MpegMain()
{
	close_file();
	// The dialogs' threads end before the object they edit goes.
	if(audio_thread) audio_thread->join();
	if(video_thread) video_thread->join();
	audio_thread.reset();
	video_thread.reset();
}

// Puts the state back to that of a client with no file open. It only forgets the file handle, so
// close_file has to close the handle first. The two dialog threads are left alone.
void MpegMain::reset_parameters()
{
	overlayer.reset();
	// The frame is a view of the shared buffer's memory, so it goes before the buffer does.
	shared_frame.reset();
	shared_buffer.reset();
	audio_scratch.clear();
	rgb_buffer.clear();
	rgb_rows.clear();
	current_channel = current_layer = 0;
	audio_position = video_position = 0;
	audio_seek = video_seek = 0;
	smp = 1;
	file = nullptr;
	// With these gone, the next load_defaults reads the rc files again instead of returning early.
	audio_defaults.reset();
	video_defaults.reset();
	audio_paths.clear();
	video_paths.clear();
	abitrate = 384;
	vbitrate = 5000;
	video_layer = 1;
	interlaced = 0;
}

void MpegMain::create_threads()
{
	if(!audio_thread) audio_thread = std::make_unique<MpegAudioThread>(this);
	if(!video_thread) video_thread = std::make_unique<MpegVideoThread>(this);
}

std::string MpegMain::rc_path(const char *name) { return std::string(get_defaultdir()) + name; }

int MpegMain::load_defaults()
{
	// Both objects are made together, so the audio one stands for the pair. A second call leaves
	// the settings in memory as they are.
	if(audio_defaults) return 0;
	audio_defaults = std::make_unique<Defaults>(rc_path("mpegaudio.rc").c_str());
	video_defaults = std::make_unique<Defaults>(rc_path("mpegvideo.rc").c_str());
	audio_defaults->load();
	video_defaults->load();
	abitrate = audio_defaults->get("ABITRATE", abitrate);
	vbitrate = video_defaults->get("VBITRATE", vbitrate);
	interlaced = video_defaults->get("INTERLACED", interlaced);
	video_layer = video_defaults->get("VIDEO_LAYER", video_layer);
	return 0;
}

// The rc folder may not be there yet when the editor has never run.
static void make_rc_folder(const char *dir)
{
	std::string folder = dir;
	const char *home = getenv("HOME");
	// The shell's tilde means nothing to mkdir, so it is replaced by hand: "~/x/" with a HOME of
	// "/home/u" becomes "/home/u/x/". Without HOME the name stays as it is.
	if(folder.rfind("~", 0) == 0 && home) folder = home + folder.substr(1);
	mkdir(folder.c_str(), 0755);
}

int MpegMain::save_audio_defaults()
{
	// Makes sure that the Defaults object exists before it is used below; when it does, this call
	// changes nothing.
	load_defaults();
	make_rc_folder(get_defaultdir());
	audio_defaults->update("ABITRATE", abitrate);
	return audio_defaults->save();
}

int MpegMain::save_video_defaults()
{
	load_defaults();
	make_rc_folder(get_defaultdir());
	video_defaults->update("VBITRATE", vbitrate);
	video_defaults->update("INTERLACED", interlaced);
	video_defaults->update("VIDEO_LAYER", video_layer);
	return video_defaults->save();
}

// The host waits for COMPLETED, which the client sends when this returns:
// the dialog runs to its end in its own thread first.
int MpegMain::get_audio_parameters()
{
	// The settings are loaded before the thread starts, because the window's widgets take their
	// first values from them.
	load_defaults();
	create_threads();
	if(!audio_thread->start()) audio_thread->join();
	return 0;
}

int MpegMain::get_video_parameters()
{
	load_defaults();
	create_threads();
	if(!video_thread->start()) video_thread->join();
	return 0;
}

int MpegMain::interrupt_audio_parameters()
{
	if(audio_thread) audio_thread->interrupt();
	return 0;
}

int MpegMain::interrupt_video_parameters()
{
	if(video_thread) video_thread->interrupt();
	return 0;
}

int MpegMain::check_header(char *path) { return dorv_check_sig(path); }

// Reading opens the library's handle and fills in the asset. Writing only makes one name per
// channel and per layer, so two channels of "a.mpg" give "a.mpg.a0" and "a.mpg.a1". With both
// flags set, or neither, nothing is opened and the result is still 0.
int MpegMain::open_file(char *path, int rd, int wr)
{
	// At most 1023 characters are kept, which leaves room in the 1100 bytes of text for the
	// suffix.
	this->path.assign(path, 0, 1023);
	if(rd && !wr)
	{
		file = dorv_open(path);
		if(!file) return 1;
		dorv_set_cpus(file, smp);
		return read_header();
	}
	if(wr && !rd)
	{
		load_defaults();
		char text[1100];
		if(asset.audio_data)
			for(int i = 0; i < asset.channels; i++)
			{
				snprintf(text, sizeof(text), "%s.a%d", this->path.c_str(), i);
				audio_paths.emplace_back(text);
			}
		if(asset.video_data)
			for(int i = 0; i < asset.layers; i++)
			{
				snprintf(text, sizeof(text), "%s.v%d", this->path.c_str(), i);
				video_paths.emplace_back(text);
			}
	}
	return 0;
}

int MpegMain::read_header()
{
	asset.audio_data = dorv_has_audio(file);
	if(asset.audio_data)
	{
		asset.sample_rate = dorv_sample_rate(file, 0);
		int channels = 0;
		// The channels of all audio streams are counted as one row: streams of 2 and 6 channels
		// give 8. read_samples maps a channel number back the same way. The rate comes from stream
		// 0 alone.
		for(int s = 0; s < dorv_audio_streams(file); s++) channels += dorv_audio_channels(file, s);
		asset.channels = channels;
	}
	asset.video_data = dorv_has_video(file);
	if(asset.video_data)
	{
		asset.layers = dorv_video_streams(file);
		asset.frame_rate = dorv_frame_rate(file, 0);
		asset.width = dorv_video_width(file, 0);
		asset.height = dorv_video_height(file, 0);
	}
	return 0;
}

int MpegMain::close_file()
{
	overlayer.reset();
	// The handle is closed here, since reset_parameters would only drop the pointer.
	if(file) dorv_close(file);
	file = nullptr;
	reset_parameters();
	return 0;
}

// A stream whose length the library could not find has none.
int64_t MpegMain::get_audio_length()
{
	return file ? std::max<int64_t>(0, dorv_audio_length(file, 0)) : 0;
}

int64_t MpegMain::get_video_length()
{
	return file ? std::max<int64_t>(0, dorv_video_length(file, 0)) : 0;
}

int MpegMain::seek_end()
{
	audio_position = get_audio_length();
	video_position = get_video_length();
	return 0;
}

int MpegMain::seek_start()
{
	audio_position = video_position = 0;
	return 0;
}

// Only notes the new position; the decoder moves at the next read. A call with the current
// position raises no flag, so reading on in sequence costs no seek.
int MpegMain::set_audio_position(int64_t sample)
{
	if(sample != audio_position)
	{
		audio_position = sample;
		audio_seek = 1;
	}
	return 0;
}

int MpegMain::set_video_position(int64_t frame)
{
	if(frame != video_position)
	{
		video_position = frame;
		video_seek = 1;
	}
	return 0;
}

int MpegMain::read_samples(float *out, int64_t length, int feather, int64_t feather_len,
						   float feather_start, float feather_slope)
{
	if(!file) return 1;
	int stream = 0, channel = current_channel;
	// Walks the streams until the channel falls inside one. With streams of 2 and 6 channels,
	// channel 3 becomes channel 1 of stream 1.
	while(stream < dorv_audio_streams(file) && channel >= dorv_audio_channels(file, stream))
	{
		channel -= dorv_audio_channels(file, stream);
		stream++;
	}
	// A channel past the last stream's names no track.
	if(stream >= dorv_audio_streams(file)) return 1;
	if(audio_seek) dorv_set_audio_position(file, audio_position, stream);
	audio_seek = 0;
	int result;
	if(!feather)
		result = dorv_read_audio(file, out, channel, length, stream);
	else
	{
		// The scratch buffer only grows, so later reads of the same or a smaller length allocate
		// nothing.
		if((int64_t)audio_scratch.size() < length) audio_scratch.assign(length, 0);
		result = dorv_read_audio(file, audio_scratch.data(), channel, length, stream);
		int64_t k = 0;
		for(; k < feather_len && k < length; k++)
		{
			// The weight of the new samples rises along a line while that of the old ones falls:
			// with a start of 0 and a slope of 0.01, sample 25 is a quarter new and three quarters
			// old.
			const float g = k * feather_slope + feather_start;
			out[k] = g * audio_scratch[k] + (1 - g) * out[k];
		}
		for(; k < length; k++) out[k] += audio_scratch[k];
	}
	audio_position += length;
	return result;
}

void MpegMain::seek_video()
{
	if(video_seek) dorv_set_video_position(file, video_position, current_layer);
	video_seek = 0;
}

int MpegMain::read_raw_frame(VFrame *frame)
{
	// Rows of the file's size take the picture, three or four bytes a pixel.
	if(!file || frame->get_w() != asset.width || frame->get_h() != asset.height) return 1;
	int library_model;
	switch(frame->get_color_model())
	{
		case VFRAME_RAW: library_model = 3; break;
		case VFRAME_VPIXEL: library_model = 4; break;
		default: return 1;
	}
	seek_video();
	// The library decodes straight into the caller's rows, without scaling or a copy.
	const int r = dorv_read_frame(file, frame->get_rows(), 0, 0, asset.width, asset.height,
								  asset.width, asset.height, library_model, current_layer);
	video_position++;
	return r;
}

int MpegMain::get_frame(int, int, int *segment_id, int64_t *size)
{
	const int w = asset.width, h = asset.height;
	if(!file || w <= 0 || h <= 0) return 1;
	if(!shared_buffer)
	{
		// Made once per open file and kept for the later frames. The width is widened to 64 bits
		// before the product, so a large picture cannot overflow an int.
		shared_buffer = std::make_unique<PluginBuffer>((int64_t)w * h + 1, 4);
		if(!shared_buffer->is_valid())
		{
			// Dropping the failed buffer lets the next call try again.
			shared_buffer.reset();
			return 1;
		}
		shared_frame = std::make_unique<VFrame>(shared_buffer->get_data(), w, h, VFRAME_VPIXEL, -1);
	}
	seek_video();
	const int r =
		dorv_read_frame(file, shared_frame->get_rows(), 0, 0, w, h, w, h, 4, current_layer);
	*segment_id = shared_buffer->get_id();
	// In bytes, as the host attaches it.
	*size = shared_buffer->get_size();
	video_position++;
	return r;
}

int MpegMain::read_frame(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2,
						 float out_x1, float out_y1, float out_x2, float out_y2, int64_t alpha,
						 int64_t use_alpha, int64_t use_float, int64_t interpolate)
{
	if(!file) return 1;
	const int w = asset.width, h = asset.height;
	if(w <= 0 || h <= 0) return 1;
	// Allocated at the first frame; close_file empties it, so a file of another size gets a buffer
	// of its own size. The row pointers point into it, and it must not be resized without them.
	if(rgb_buffer.empty())
	{
		rgb_buffer.assign((size_t)w * h * 3 + 4, 0);
		rgb_rows.resize(h);
		for(int i = 0; i < h; i++) rgb_rows[i] = rgb_buffer.data() + (size_t)i * w * 3;
	}
	seek_video();
	const int r = dorv_read_frame(file, rgb_rows.data(), 0, 0, w, h, w, h, 3, current_layer);
	video_position++;
	// A picture that failed to decode is not drawn, but the position has already moved past it.
	if(r) return r;
	// The overlayer is kept from frame to frame and rebuilt only when the requested mode differs.
	if(overlayer && !overlayer->compare_with(use_float, use_alpha, interpolate, TRANSFER_NORMAL))
		overlayer.reset();
	if(!overlayer)
		overlayer = std::make_unique<OverlayFrame>(use_alpha, use_float, interpolate,
												   TRANSFER_NORMAL, OVERLAY_KIND_RGB);
	overlayer->overlay(frame, rgb_buffer.data(), in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
					   out_y2, (int)alpha, w, h);
	return 0;
}

int main(int argc, char *argv[])
{
	MpegMain *plugin = new MpegMain(argc, argv);
	plugin->create_threads();
	plugin->plugin_run();
	delete plugin;
	return 0;
}
