/*
 * Puts one handle in front of the different media formats. Opening takes the format object named
 * by the asset's format code, or finds one by probing the file's first bytes, and that object then
 * serves reads, seeks and writes. Writes go to it under a shared lock, either directly or from an
 * audio and a video thread whose failures are kept until the close. The static lookups between
 * names and codes work without an open file. Option windows run in the calling thread, and another
 * thread can end the built-in ones through a flag and pointers guarded by one mutex.
 */
#include "media/file.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "gxkit/window.h"
#include "media/filebase.h"
#include "media/fileplugin.h"
#include "media/filethread.h"
#include "media/fileui.h"
#include "media/formats.h"
#include "render/pluginhost/pluginioserver.h"
#include "render/pluginhost/pluginbuffer.h"
#include "render/pluginhost/pluginserver.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

struct BitsName
{
	int bits;
	const char *name;
};

// Tested in this order when reading a name.
constexpr BitsName bits_names[] = {
	{ 8, "8" },
	{ 16, "16" },
	{ 24, "24" },
	{ BITS_ULAW, "ULAW" },
	{ BITS_IMA4, "IMA4" },
	{ BITS_WMX2, "WMX2" },
};

struct Compression
{
	const char *code;
	const char *title;
};

// Titles are looked up in this order; "yuv4" has a title but no way back.
constexpr Compression compressions[] = {
	{ "dvc ", "Direct copy DV" },         { "png ", "PNG" },
	{ "PNG ALPHA", "PNG with Alpha" },    { "raw ", "Uncompressed RGB" },
	{ "RGB ALPHA", "Uncompressed RGBA" }, { "yv12", "YUV 4:2:0 Planar" },
	{ "yuv2", "YUV 4:2:2 Packed" },       { "jpeg", "JPEG Photo" },
	{ "mjpa", "Motion JPEG A" },
};

// The plug-in of a plug-in format code, or null.
PluginServer *format_plugin(ArrayList<PluginServer *> *plugindb, int code)
{
	// Without FILE_PLUGIN_FLAG the code names a built-in format. What remains of the code is an
	// index into the table: 0x8002 means entry 2. An entry that is not a file format gives null.
	if(!(code & FILE_PLUGIN_FLAG) || !plugindb) return nullptr;
	int index = code & ~FILE_PLUGIN_FLAG;
	if(index >= plugindb->total) return nullptr;
	PluginServer *server = plugindb->values[index];
	return server && server->fileio ? server : nullptr;
}

PluginServer *format_plugin(ArrayList<PluginServer *> *plugindb, const char *title, int &code)
{
	if(!plugindb) return nullptr;
	for(int i = 0; i < plugindb->total; i++)
	{
		PluginServer *server = plugindb->values[i];
		if(server && server->fileio && server->title && !strcmp(server->title, title))
		{
			code = FILE_PLUGIN_FLAG | i;
			return server;
		}
	}
	return nullptr;
}

} // namespace

File::File() : write_lock(-1, 1), read_lock(-1, 1) {}

File::~File()
{
	// An options dialog of another thread ends before the file closes.
	interrupt_options();
	if(getting_video_options)
	{
		// Locking and unlocking just waits: run_options holds this lock until its window or dialog
		// is over.
		video_options_lock.lock();
		video_options_lock.unlock();
	}
	if(getting_audio_options)
	{
		audio_options_lock.lock();
		audio_options_lock.unlock();
	}
	close_file();
}

int File::open_format(FileBase *new_format, int rd, int wr)
{
	// Takes ownership of new_format and deletes it if the open fails, leaving format null. An
	// object already in format would be lost, so callers close first.
	format = new_format;
	if(format->open_file(rd, wr))
	{
		delete format;
		format = nullptr;
		return TRY_OPEN_FAILED;
	}
	return TRY_OPEN_OK;
}

int File::try_to_open_file(ArrayList<PluginServer *> *plugindb, Asset *asset, int rd, int wr)
{
	// Closing the earlier file stops its threads and forgets its asset, which is why the new asset
	// is stored after this.
	if(format) close_file();
	this->asset = asset;
	format = nullptr;
	write_error = 0;
	open_error.clear();

	// A folder opens as a stream but holds no media.
	struct stat status;
	if(stat(asset->path, &status))
	{
		// A path that can't be found does not end the open, since a file to be written may not
		// exist yet. The reason is kept for pure reads.
		if(rd && !wr) open_error = strerror(errno);
	}
	else if(S_ISDIR(status.st_mode))
	{
		open_error = strerror(EISDIR);
		return TRY_OPEN_FAILED;
	}

	if(asset->format == FILE_UNKNOWN) return probe(plugindb, rd, wr);

	if(asset->format & FILE_PLUGIN_FLAG)
	{
		if(!format_plugin(plugindb, asset->format)) return TRY_OPEN_FAILED;
		return open_format(new FilePlugin(plugindb, asset, this), rd, wr);
	}

	const FileFormatEntry *entry = file_format_of(asset->format);
	if(!entry) return TRY_OPEN_FAILED;
	if(!entry->create)
	{
		fprintf(stderr, "File::try_to_open_file: %s files can't be opened yet: %s\n", entry->name,
				asset->path);
		return TRY_OPEN_FAILED;
	}
	return open_format(entry->create(asset, this), rd, wr);
}

int File::probe(ArrayList<PluginServer *> *plugindb, int rd, int wr)
{
	FILE *stream = fopen(asset->path, "rb");
	if(!stream) return TRY_OPEN_FAILED;
	unsigned char head[FORMAT_PROBE_BYTES];
	// The file may be shorter than head; length tells the probes how many bytes were really read.
	const size_t length = fread(head, 1, sizeof(head), stream);
	fclose(stream);

	const FormatProbe probe = { head, length, asset->path };
	if(probe.has(0, "<HTAL>", 6)) return TRY_OPEN_PROJECT;

	size_t count;
	const FileFormatEntry *formats = file_formats(count);
	// Returns the first entry in table order that accepts the bytes, so that order decides between
	// overlapping probes. Entries marked after_plugins wait for the second pass.
	auto try_entries = [&](bool late) -> const FileFormatEntry * {
		for(size_t i = 0; i < count; i++)
		{
			const FileFormatEntry &entry = formats[i];
			if(entry.after_plugins == late && entry.probe && entry.create && entry.probe(probe))
				return &entry;
		}
		return nullptr;
	};

	const FileFormatEntry *entry = try_entries(false);
	// File-format plug-ins are asked here, before the late probes.
	if(!entry && FilePlugin(plugindb, asset, this).check_header())
		return open_format(new FilePlugin(plugindb, asset, this), rd, wr);
	if(!entry) entry = try_entries(true);
	if(!entry) return TRY_OPEN_UNKNOWN;

	FileBase *object = entry->create(asset, this);
	if(open_format(object, rd, wr)) return TRY_OPEN_FAILED;
	// A built-in format found by probing must also read its header when opened for reading, and a
	// failure there closes it again. Plug-ins and formats opened by their code skip this step.
	if(rd && format->read_header())
	{
		// Closing forgets the asset; a failed probe still names it.
		Asset *probed = asset;
		close_file();
		asset = probed;
		return TRY_OPEN_FAILED;
	}
	return TRY_OPEN_OK;
}

int File::close_file()
{
	// write_error brings in failures of threads stopped before the close. The threads end before
	// the format is deleted because their writes go into it. asset is merely forgotten, not
	// deleted.
	int result = write_error;
	if(stop_audio_thread()) result = 1;
	if(stop_video_thread()) result = 1;
	if(format)
	{
		if(format->close_file()) result = 1;
		delete format;
		format = nullptr;
	}
	asset = nullptr;
	write_error = 0;
	return result;
}

int File::strtoformat(ArrayList<PluginServer *> *plugindb, const char *name)
{
	// Built-in names come first and hide a plug-in of the same title. The codes listed here need
	// an entry in the format table, since it is dereferenced directly. A name that matches nothing
	// gives 0, which is FILE_UNKNOWN.
	static const int order[] = { FILE_WAV,  FILE_PCM,       FILE_PNG, FILE_TIFF,
								 FILE_JPEG, FILE_JPEG_LIST, FILE_MOV };
	for(int code : order)
		if(!strcmp(file_format_of(code)->name, name)) return code;
	int code = 0;
	format_plugin(plugindb, name, code);
	return code;
}

const char *File::formattostr(ArrayList<PluginServer *> *plugindb, int format)
{
	if(PluginServer *server = format_plugin(plugindb, format))
		return server->title ? server->title : "";
	if(!(format & FILE_PLUGIN_FLAG))
		if(const FileFormatEntry *entry = file_format_of(format)) return entry->name;
	return "WAV";
}

int File::strtobits(const char *bits)
{
	for(const BitsName &entry : bits_names)
		if(!strcmp(entry.name, bits)) return entry.bits;
	return 0;
}

const char *File::bitstostr(int bits)
{
	for(const BitsName &entry : bits_names)
		if(entry.bits == bits) return entry.name;
	return "";
}

const char *File::strtocompression(const char *title)
{
	for(const Compression &entry : compressions)
		if(!strcmp(entry.title, title)) return entry.code;
	// An unknown title falls back to uncompressed RGB. Codes are compared whole, so the trailing
	// space in "raw " counts.
	return "raw ";
}

const char *File::compressiontostr(const char *code)
{
	if(!strcmp(code, "yuv4")) return "YUV 4:2:0 Packed";
	for(const Compression &entry : compressions)
		if(!strcmp(entry.code, code)) return entry.title;
	return "RGB";
}

int File::bytes_per_sample(int bits)
{
	switch(bits)
	{
		case 16: return 2;
		case 24: return 3;
		default: return 1;
	}
}

int File::supports_audio(ArrayList<PluginServer *> *plugindb, const char *name)
{
	for(int code : { FILE_WAV, FILE_PCM, FILE_MOV })
		if(!strcmp(file_format_of(code)->name, name)) return 1;
	int code;
	PluginServer *server = format_plugin(plugindb, name, code);
	return server && server->audio ? 1 : 0;
}

int File::supports_video(ArrayList<PluginServer *> *plugindb, const char *name)
{
	for(int code : { FILE_MOV, FILE_JPEG_LIST })
		if(!strcmp(file_format_of(code)->name, name)) return 1;
	int code;
	PluginServer *server = format_plugin(plugindb, name, code);
	return server && server->video ? 1 : 0;
}

int File::set_channel(int channel)
{
	if(!format || channel < 0 || channel >= asset->channels) return 1;
	return format->set_channel(channel);
}

int File::set_audio_position(long sample)
{
	if(format) format->set_audio_position(sample);
	return 0;
}

int File::set_position(long sample) { return set_audio_position(sample); }

int File::read_samples(PluginBuffer *buffer, long offset, long len)
{
	if(!format) return 1;
	return format->read_samples(buffer, offset, len, 0, 0, 0, 0);
}

int File::render_samples(PluginBuffer *buffer, long offset, long len, long feather_len,
						 float feather_start, float feather_slope)
{
	if(!format) return 1;
	return format->read_samples(buffer, offset, len, 1, feather_len, feather_start, feather_slope);
}

long File::get_audio_length() { return format ? format->get_audio_length() : 0; }

long File::get_length() { return get_audio_length(); }

long File::convert_frames(long frames, float from_rate, float to_rate)
{
	// The added 0.5 rounds to the nearest frame for counts of 0 and up: 10 frames at 25 become 9.6
	// + 0.5 = 10.1, so 10, at 24. A source rate of 0 or below leaves the count as it is, which
	// avoids the division.
	if(from_rate <= 0) return frames;
	return (long)((double)frames / from_rate * to_rate + 0.5);
}

int File::set_layer(int layer)
{
	if(format) format->set_layer(layer);
	return 0;
}

int File::set_video_position(long frame, float frame_rate)
{
	// Frames go from the caller's rate to the asset's, and get_video_position goes the other way.
	// Rounding can lose a step: with a caller at 60 and an asset at 24, frame 1 gives 0.4 + 0.5 =
	// 0.9, so 0, which converts back to 0.
	if(format) format->set_video_position(convert_frames(frame, frame_rate, asset->frame_rate));
	return 0;
}

long File::get_video_position(float frame_rate)
{
	if(!format) return 0;
	return convert_frames(format->get_video_position(), asset->frame_rate, frame_rate);
}

long File::get_video_length(float frame_rate)
{
	if(!format) return -1;
	const long length = format->get_video_length();
	// An empty video and a closed file both give -1, so a caller must test the sign before using
	// the length; get_audio_length gives 0 for a closed file.
	if(length <= 0) return -1;
	return convert_frames(length, asset->frame_rate, frame_rate);
}

int File::read_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset, float in_x1,
					 float in_y1, float in_x2, float in_y2, float out_x1, float out_y1,
					 float out_x2, float out_y2, int alpha, int use_alpha, int use_float,
					 int interpolate)
{
	if(!format) return 1;
	return format->read_frame(frame, buffer, frame_offset, in_x1, in_y1, in_x2, in_y2, out_x1,
							  out_y1, out_x2, out_y2, alpha, use_alpha, use_float, interpolate);
}

VFrame *File::read_frame(int use_alpha, int use_float)
{
	return format ? format->read_frame(use_alpha, use_float) : nullptr;
}

int File::read_raw_frame(VFrame *frame, PluginBuffer *buffer, long frame_offset)
{
	if(!format) return 1;
	if(format->read_raw_frame_possible())
		return format->read_raw_frame(frame, buffer, frame_offset);
	// Else the first w x h pixels of the format's own frame, without alpha.
	VFrame *own = format->read_frame(0, 0);
	if(!own || !frame || !own->get_rows() || !frame->get_rows() ||
	   own->get_color_model() != VFRAME_VPIXEL || frame->get_color_model() != VFRAME_RAW)
		return 1;
	const long w = frame->get_w(), h = frame->get_h();
	// The input pointer runs straight on from own's first row, whatever own's width, so w * h * 4
	// bytes must be there: 720 x 480 needs 1382400. Output starts from its own row pointer on each
	// line. buffer and frame_offset play no part in this path.
	if(own->get_data_size() < w * h * 4) return 1;
	const unsigned char *in = own->get_rows()[0];
	for(long y = 0; y < h; y++)
	{
		unsigned char *out = frame->get_rows()[y];
		for(long x = 0; x < w; x++, in += 4, out += 3)
		{
			out[0] = in[0];
			out[1] = in[1];
			out[2] = in[2];
		}
	}
	return 0;
}

long File::compressed_frame_size() { return format ? format->compressed_frame_size() : 0; }

int File::read_compressed_frame(VFrame *frame)
{
	return format ? format->read_compressed_frame(frame) : 1;
}

int File::get_render_strategy(ArrayList<int> *strategies)
{
	return format ? format->get_render_strategy(strategies) : STRATEGY_VIRTUAL_CONSOLE;
}

int File::can_copy_from(Asset *source, int w, int h)
{
	return format && format->can_copy_from(source) && source->width == w && source->height == h;
}

int File::seek_start()
{
	if(format) format->seek_start();
	return 0;
}

int File::seek_end()
{
	if(format) format->seek_end();
	return 0;
}

int File::start_audio_thread(long buffer_size, int ring_buffers)
{
	// A second start fails while a thread exists. If start_writing fails the thread is deleted
	// again, so a later start can be tried and get_audio_buffer returns null.
	if(!format || audio_thread) return 1;
	audio_thread = new FileThread(this, 1, 0);
	if(audio_thread->start_writing(buffer_size, 0, ring_buffers, 0))
	{
		delete audio_thread;
		audio_thread = nullptr;
		return 1;
	}
	return 0;
}

int File::start_video_thread(long buffer_size, int color_model, int ring_buffers, int compressed)
{
	if(!format || video_thread) return 1;
	video_thread = new FileThread(this, 0, 1);
	if(video_thread->start_writing(buffer_size, color_model, ring_buffers, compressed))
	{
		delete video_thread;
		video_thread = nullptr;
		return 1;
	}
	return 0;
}

float **File::get_audio_buffer()
{
	return audio_thread ? audio_thread->get_audio_buffer() : nullptr;
}

VFrame ***File::get_video_buffer()
{
	return video_thread ? video_thread->get_video_buffer() : nullptr;
}

int File::write_audio_buffer(long samples)
{
	return audio_thread ? audio_thread->write_buffer(samples, 0, 0, 0) : 1;
}

int File::write_video_buffer(long frames, int use_alpha, int use_float, int compressed)
{
	return video_thread ? video_thread->write_buffer(frames, use_alpha, use_float, compressed) : 1;
}

int File::stop_audio_thread()
{
	if(!audio_thread) return 0;
	int result = audio_thread->stop_writing();
	delete audio_thread;
	audio_thread = nullptr;
	// Kept so that close_file still reports the failure when the thread was stopped earlier.
	if(result) write_error = 1;
	return result;
}

int File::stop_video_thread()
{
	if(!video_thread) return 0;
	int result = video_thread->stop_writing();
	delete video_thread;
	video_thread = nullptr;
	if(result) write_error = 1;
	return result;
}

int File::write_samples(float **buffer, PluginBuffer *shared_buffer, long offset,
						long channel_stride, long len)
{
	if(!format) return 1;
	// The audio and video threads can both be writing, so this lock lets one call at a time into
	// the format; write_frames and write_compressed_frame take the same one.
	write_lock.lock();
	int result = format->write_samples(buffer, shared_buffer, offset, channel_stride, len);
	write_lock.unlock();
	return result;
}

int File::write_frames(VFrame ***frames, PluginBuffer *shared_buffer, int len, int use_alpha,
					   int use_float)
{
	if(!format) return 1;
	write_lock.lock();
	int result = format->write_frames(frames, shared_buffer, len, use_alpha, use_float);
	write_lock.unlock();
	return result;
}

int File::write_compressed_frame(VFrame *frame)
{
	if(!format) return 1;
	write_lock.lock();
	int result = format->write_compressed_frame(frame);
	write_lock.unlock();
	return result;
}

int File::set_dither()
{
	if(format) format->set_dither();
	return 0;
}

int File::set_processors(int processors)
{
	this->processors = processors;
	return 0;
}

int File::set_preload(long) { return 0; }

long File::get_memory_usage() { return format ? format->get_memory_usage() : 0; }

// The read methods of this class do not take this lock; it is up to callers to put lock_read and
// unlock_read around them.
int File::lock_read() { return read_lock.lock(0); }

int File::unlock_read() { return read_lock.unlock(0); }

namespace {

// Runs an option window of a built-in format, or the settings of a
// plug-in format, with the file's lock for that medium held.
template <class BuiltIn, class AskPlugin>
int run_options(ArrayList<PluginServer *> *plugindb, Asset *asset, Mutex &lock,
				PluginIOServer *&io_server, int &getting, const BuiltIn &built_in,
				const AskPlugin &ask)
{
	// Raised before the lock is taken, so the destructor knows to wait for the lock.
	getting = 1;
	// The low 16 bits hold the flag and the index, so 0x8003 gives index 3.
	const int code = asset->format & 0xffff;
	if(!(code & FILE_PLUGIN_FLAG))
	{
		lock.lock();
		built_in();
		getting = 0;
		lock.unlock();
		return 0;
	}
	const int index = code & ~FILE_PLUGIN_FLAG;
	if(!plugindb || index >= plugindb->total)
	{
		getting = 0;
		return 0;
	}
	lock.lock();
	// This run gets a PluginIOServer of its own, built from the table entry. io_server points to
	// it while the dialog is open and is cleared before the object goes.
	auto server = std::make_unique<PluginIOServer>(*plugindb->values[index]);
	io_server = server.get();
	if(!server->open_plugin()) ask(server.get());
	getting = 0;
	server->close_plugin();
	io_server = nullptr;
	server.reset();
	lock.unlock();
	return 0;
}

} // namespace

int File::get_audio_options(ArrayList<PluginServer *> *plugindb, Asset *asset, int *dither)
{
	return run_options(
		plugindb, asset, audio_options_lock, audio_io_server, getting_audio_options,
		[&] {
			FileUI *ui = file_ui();
			if(!ui) return;
			std::unique_ptr<GX_Window> window = ui->audio_options(asset, dither);
			window->create_objects();
			{
				// Registering the window and testing options_interrupted under one lock leaves no
				// gap: an interrupt that came earlier is seen in the flag, and a later one finds
				// the pointer.
				std::lock_guard<std::mutex> hold(options_windows_lock);
				format_awindow = window.get();
				if(options_interrupted) window->set_done(0);
			}
			window->run_window();
			// The pointer is cleared before the window is destroyed on the way out, so
			// interrupt_options can't reach a dead window.
			std::lock_guard<std::mutex> hold(options_windows_lock);
			format_awindow = nullptr;
		},
		[](PluginIOServer *server) { server->get_audio_parameters(); });
}

int File::get_video_options(ArrayList<PluginServer *> *plugindb, Asset *asset, int flag)
{
	return run_options(
		plugindb, asset, video_options_lock, video_io_server, getting_video_options,
		[&] {
			FileUI *ui = file_ui();
			if(!ui) return;
			std::unique_ptr<GX_Window> window = ui->video_options(asset, flag);
			window->create_objects();
			{
				std::lock_guard<std::mutex> hold(options_windows_lock);
				format_vwindow = window.get();
				if(options_interrupted) window->set_done(0);
			}
			window->run_window();
			std::lock_guard<std::mutex> hold(options_windows_lock);
			format_vwindow = nullptr;
		},
		[](PluginIOServer *server) { server->get_video_parameters(); });
}

void File::interrupt_options()
{
	std::lock_guard<std::mutex> hold(options_windows_lock);
	options_interrupted = true;
	// Both calls are made with the lock held, which keeps the window's thread from clearing the
	// pointer and destroying the window between the test and the call.
	if(format_vwindow) format_vwindow->set_done(0);
	if(format_awindow) format_awindow->set_done(0);
}
