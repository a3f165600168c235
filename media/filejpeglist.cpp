/*
 * Handles a video stored as a text list of JPEG files, one picture a frame. read_header fills
 * paths from the list, and current_frame is the index into it that reads and writes share and
 * advance. Reading decodes the current file into RGB rows, then overlays them on the caller's
 * frame or on own_frame. Writing compresses frames in memory, stores each in a file of its own and
 * adds new names to paths; the list itself is written only at closing.
 */
#include "media/filejpeglist.h"
#include "core/asset.h"
#include "gxkit/vframe.h"
#include "media/file.h"
#include "media/filejpeg.h"
#include "media/filestill.h"
#include "media/mov/jpegmem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// One line without its newline; false at the end of the file.  Lines of any
// length are read whole, and a last line without a newline counts.
bool read_line(FILE *stream, std::string &line)
{
	line.clear();
	int c;
	while((c = fgetc(stream)) != EOF && c != '\n') line += (char)c;
	// A blank line ends at its newline, not at EOF, so it returns true and reading goes on.
	return c != EOF || !line.empty();
}

bool is_comment(const std::string &line)
{
	return line.empty() || line[0] == '#' || line[0] == ' ' || line[0] == '\t';
}

// The libjpeg part of one compression, apart so that nothing with a
// destructor lives in the frame that longjmp leaves.
int compress_rows(jpeg_compress_struct &cinfo, mjpeg_error_mgr &jerr, unsigned char **rows,
				  int width, int height, int quality, int use_float, std::vector<uint8_t> &out,
				  size_t &length)
{
	mjpeg_destination dest;
	// A libjpeg error raised below comes back here, so the jump target must be set before the
	// first of those calls.
	if(setjmp(jerr.jump)) return 1;
	mjpeg_mem_dest(&cinfo, &dest, &out);
	cinfo.image_width = width;
	cinfo.image_height = height;
	cinfo.input_components = 3;
	cinfo.in_color_space = JCS_RGB;
	// The defaults depend on in_color_space and overwrite the quality and DCT method, so those two
	// are set afterwards.
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), FALSE);
	if(use_float) cinfo.dct_method = JDCT_FLOAT;
	jpeg_start_compress(&cinfo, TRUE);
	while(cinfo.next_scanline < cinfo.image_height)
		jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, 1);
	jpeg_finish_compress(&cinfo);
	length = dest.length;
	return 0;
}

// One frame as a complete JPEG file in memory.
int compress_frame(unsigned char **rows, int width, int height, int quality, int use_float,
				   std::vector<uint8_t> &out)
{
	jpeg_compress_struct cinfo;
	mjpeg_error_mgr jerr;
	cinfo.err = mjpeg_error_init(&jerr, "FileJPEGList::write_frames");
	jpeg_create_compress(&cinfo);
	size_t length = 0;
	const int result =
		compress_rows(cinfo, jerr, rows, width, height, quality, use_float, out, length);
	jpeg_destroy_compress(&cinfo);
	out.resize(result ? 0 : length);
	return result;
}

bool write_file(const std::string &path, const unsigned char *data, size_t size)
{
	FILE *out = fopen(path.c_str(), "wb");
	if(!out) return false;
	const bool done = fwrite(data, 1, size, out) == size;
	// fclose comes first so that the stream is closed even after a short write; it can also report
	// buffered data that failed to go out.
	return fclose(out) == 0 && done;
}

} // namespace

FileJPEGList::FileJPEGList(Asset *asset, File *file) : FileBase(asset, file)
{
	// The base constructor's reset can't reach this class's hook, so it is repeated here.
	reset_parameters();
	asset->video_data = 1;
	asset->format = FILE_JPEG_LIST;
}

// Closing happens here, while the hooks still resolve to this class; a list still open for writing
// is written now. After an earlier close stdfile is null and no file is touched.
FileJPEGList::~FileJPEGList() { FileBase::close_file(); }

std::string FileJPEGList::frame_path(const std::string &list_path, long number)
{
	// Only a "." inside the file name counts, and not one that starts it.
	const size_t name = list_path.rfind('/') == std::string::npos ? 0 : list_path.rfind('/') + 1;
	// /a.b/clip.list with number 7 gives /a.b/clip000007.jpg, and so does /a.b/clip, whose last
	// dot lies in the directory.
	const size_t dot = list_path.rfind('.');
	std::string result = list_path;
	if(dot != std::string::npos && dot > name) result.erase(dot);
	char number_text[32];
	snprintf(number_text, sizeof(number_text), "%06ld.jpg", number);
	return result + number_text;
}

int FileJPEGList::open_file(int rd, int wr)
{
	this->rd = rd;
	this->wr = wr;
	char mode[8];
	get_mode(mode, rd, wr);
	stdfile = fopen(asset->path, mode);
	if(!stdfile)
	{
		fprintf(stderr, "FileJPEGList::open_file: %s: %s\n", asset->path, strerror(errno));
		return 1;
	}
	if(rd && !wr) return read_header();
	current_frame = 0;
	return 0;
}

int FileJPEGList::read_header()
{
	if(!stdfile) return 1;
	asset->width = 256;
	asset->height = 256;
	fseek(stdfile, 0, SEEK_SET);
	paths.clear();
	std::string line;

	// The frame rate is the first line that is no comment and no word.
	while(read_line(stdfile, line))
	{
		if(is_comment(line) || isalpha((unsigned char)line[0])) continue;
		// A rate already set in the asset wins, but the line is used up all the same, so that the
		// next number is the width.
		if(asset->frame_rate == 0) asset->frame_rate = strtod(line.c_str(), nullptr);
		break;
	}
	// Frame positions are converted through the rate: a rate that is not a
	// number, or so large or small that a position overflows, is damage.
	// 0 stays "none stated".
	if(!(asset->frame_rate == 0 || (asset->frame_rate >= 0.001f && asset->frame_rate <= 1000)))
	{
		fprintf(stderr, "FileJPEGList::read_header: %s: frame rate %g out of range\n", asset->path,
				asset->frame_rate);
		return 1;
	}
	for(int *size : { &asset->width, &asset->height })
		while(read_line(stdfile, line))
			if(!is_comment(line))
			{
				*size = (int)strtol(line.c_str(), nullptr, 10);
				break;
			}
	asset->layers = 1;
	asset->audio_data = 0;
	asset->video_data = 1;
	while(read_line(stdfile, line))
		if(!is_comment(line)) paths.push_back(line);
	if(!FileStill::size_allowed("FileJPEGList::read_header", asset->width, asset->height)) return 1;
	return 0;
}

int FileJPEGList::write_header()
{
	if(!stdfile) return 1;
	fseek(stdfile, 0, SEEK_SET);
	// Rate, width, height and paths keep the order read_header expects; it skips the captions by
	// their # or first letter.
	fprintf(stdfile,
			"JPEGLIST\n# First line is always JPEGLIST\n# Second line is frame rate\n"
			"%f\n# Width\n%d\n# Height\n%d\n# List of JPEG images follows\n",
			asset->frame_rate, asset->width, asset->height);
	for(const std::string &path : paths) fprintf(stdfile, "%s\n", path.c_str());
	// Flushing first lets ferror see the errors of buffered writes.
	fflush(stdfile);
	return ferror(stdfile) ? 1 : 0;
}

int FileJPEGList::close_file_derived()
{
	int result = 0;
	if(stdfile)
	{
		if(wr && write_header())
		{
			fprintf(stderr, "FileJPEGList::close_file: %s: the list could not be written\n",
					asset->path);
			result = 1;
		}
		if(fclose(stdfile)) result = 1;
		stdfile = nullptr;
	}
	paths.clear();
	own_frame.reset();
	raw.clear();
	return result;
}

int FileJPEGList::reset_parameters_derived()
{
	own_frame.reset();
	// Only forgets the handle, without closing it, so an open list must go through
	// close_file_derived first.
	stdfile = nullptr;
	return 0;
}

int FileJPEGList::set_video_position(long frame)
{
	current_frame = frame;
	return 0;
}

int FileJPEGList::seek_start()
{
	current_frame = 0;
	return 0;
}

int FileJPEGList::seek_end()
{
	// One past the last frame: reads fail there and create_path appends.
	current_frame = (long)paths.size();
	return 0;
}

int FileJPEGList::set_layer(int layer)
{
	current_layer = layer;
	return 0;
}

int FileJPEGList::read_raw(VFrame *frame, float in_x1, float in_y1, float in_x2, float in_y2,
						   float out_x1, float out_y1, float out_x2, float out_y2, int alpha,
						   int use_alpha, int use_float, int interpolate)
{
	if(!frame)
	{
		if(!own_frame)
			own_frame =
				std::make_unique<VFrame>(nullptr, asset->width, asset->height, VFRAME_VPIXEL, -1);
		frame = own_frame.get();
	}
	prev_layer = 0;
	prev_frame_position = current_frame;
	if(current_frame < 0 || current_frame >= (long)paths.size()) return 1;
	if(!FileStill::size_allowed("FileJPEGList::read_raw", asset->width, asset->height)) return 1;

	const std::string &path = paths[current_frame];
	JPEGPicture picture;
	// The asset's sides are the limits, so a decoded picture fits the rows copied below.
	if(jpeg_decode_file(path.c_str(), "FileJPEGList::read_raw", asset->width, asset->height,
						picture))
	{
		fprintf(stderr, "FileJPEGList::read_raw: frame %ld (%s) can't be read\n", current_frame,
				path.c_str());
		return 1;
	}
	// A smaller picture fills the top left; the rest keeps the last frame's.
	const size_t row_bytes = (size_t)asset->width * 3;
	// Bytes added by resize are zero, so a smaller first picture has black to its right and below.
	raw.resize(row_bytes * asset->height);
	for(int y = 0; y < picture.height; y++)
		memcpy(raw.data() + y * row_bytes, picture.rgb.data() + (size_t)y * picture.width * 3,
			   (size_t)picture.width * 3);
	raw_to_frame(raw.data(), frame, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2, out_y2,
				 alpha, use_alpha, use_float, 3, interpolate, asset->width, asset->height);
	return 0;
}

int FileJPEGList::read_frame(VFrame *frame, PluginBuffer *, long, float in_x1, float in_y1,
							 float in_x2, float in_y2, float out_x1, float out_y1, float out_x2,
							 float out_y2, int alpha, int use_alpha, int use_float, int interpolate)
{
	// A null frame would decode into own_frame and be lost to the caller.
	const int result = frame ? read_raw(frame, in_x1, in_y1, in_x2, in_y2, out_x1, out_y1, out_x2,
										out_y2, alpha, use_alpha, use_float, interpolate)
							 : 1;
	// Advances on failure too, so one unreadable picture doesn't hold up the frames after it.
	current_frame++;
	return result;
}

VFrame *FileJPEGList::read_frame(int, int use_float)
{
	read_raw(nullptr, 0, 0, asset->width, asset->height, 0, 0, asset->width, asset->height, 255, 0,
			 use_float, 0);
	current_frame++;
	// The frame stays owned by this object: the next such call draws into it again, and closing
	// deletes it.
	return own_frame.get();
}

// Leaves current_frame alone, so a frame can be measured and then read.
long FileJPEGList::compressed_frame_size()
{
	if(current_frame < 0 || current_frame >= (long)paths.size()) return 0;
	FILE *in = fopen(paths[current_frame].c_str(), "rb");
	if(!in)
	{
		fprintf(stderr, "FileJPEGList::compressed_frame_size %s\n", paths[current_frame].c_str());
		return 0;
	}
	fseek(in, 0, SEEK_END);
	const long size = ftell(in);
	fclose(in);
	return std::max(size, 0L);
}

int FileJPEGList::read_compressed_frame(VFrame *frame)
{
	if(!frame || current_frame < 0 || current_frame >= (long)paths.size()) return 1;
	const char *path = paths[current_frame].c_str();
	FILE *in = fopen(path, "rb");
	if(!in)
	{
		fprintf(stderr, "FileJPEGList::read_compressed_frame %s\n", path);
		return 1;
	}
	fseek(in, 0, SEEK_END);
	const long size = ftell(in);
	fseek(in, 0, SEEK_SET);
	if(size < 0 || size > frame->get_compressed_allocated())
	{
		fclose(in);
		return 1;
	}
	const size_t got = fread(frame->get_data(), 1, size, in);
	fclose(in);
	frame->set_compressed_size((long)got);
	current_frame++;
	return got == (size_t)size ? 0 : 1;
}

// A position already in the list keeps its name; otherwise a path is appended, numbered from
// 000000. The reference points into paths, so use it before the next call, which may move the
// strings.
const std::string &FileJPEGList::create_path()
{
	if(current_frame >= 0 && current_frame < (long)paths.size()) return paths[current_frame];
	paths.push_back(frame_path(asset->path, (long)paths.size()));
	return paths.back();
}

int FileJPEGList::write_frames(VFrame ***frames, PluginBuffer *, int len, int use_alpha,
							   int use_float)
{
	if(!frames || !frames[0] || len <= 0) return 0;
	const int width = asset->width, height = asset->height;
	if(!FileStill::size_allowed("FileJPEGList::write_frames", width, height)) return 1;

	// Every frame is compressed into memory first, by one worker per
	// processor; the files are then written in frame order, so the bytes do
	// not depend on the number of workers.
	std::vector<std::vector<uint8_t>> jpegs(len);
	// int rather than bool, because a vector of bool packs its entries and workers setting
	// neighbours would race.
	std::vector<int> failed(len, 0);
	auto compress = [&](int first, int step) {
		std::vector<uint8_t> rgb;
		std::vector<unsigned char *> rows(height);
		for(int i = first; i < len; i += step)
		{
			VFrame *frame = frames[0][i];
			// frame_to_raw packs rows at the frame's width if that is smaller, which would no
			// longer match the row pointers below.
			if(!frame || frame->get_w() < width || frame->get_h() < height || !frame->get_rows())
			{
				failed[i] = 1;
				continue;
			}
			if(frame->get_color_model() == VFRAME_VPIXEL)
			{
				rgb.resize((size_t)width * height * 3);
				frame_to_raw(rgb.data(), frame, width, height, use_alpha, use_float, 3);
				for(int y = 0; y < height; y++) rows[y] = rgb.data() + (size_t)y * width * 3;
			}
			else if(frame->get_color_model() == VFRAME_RAW)
			{
				// Rows of this model go to libjpeg as they are, so they must hold three-byte RGB.
				for(int y = 0; y < height; y++) rows[y] = frame->get_rows()[y];
			}
			else
			{
				failed[i] = 1;
				continue;
			}
			failed[i] =
				compress_frame(rows.data(), width, height, asset->quality, use_float, jpegs[i]);
		}
	};
	// Eight processors and three frames make three workers. len is at least 1 here, as clamp
	// needs.
	const int workers = std::clamp(file ? file->processors : 1, 1, len);
	if(workers == 1)
		compress(0, 1);
	else
	{
		std::vector<std::thread> threads;
		// Of five frames, two workers take 0, 2, 4 and 1, 3, so no two touch the same entry of
		// jpegs or failed.
		for(int i = 0; i < workers; i++) threads.emplace_back(compress, i, workers);
		// The workers hold references to these locals, and the loop below reads their results, so
		// all must end first.
		for(std::thread &thread : threads) thread.join();
	}

	int result = 0;
	for(int i = 0; i < len && !result; i++)
	{
		const std::string &path = create_path();
		if(failed[i] || !write_file(path, jpegs[i].data(), jpegs[i].size()))
		{
			fprintf(stderr, "FileJPEGList::write_frames: %s can't be written\n", path.c_str());
			result = 1;
		}
		current_frame++;
	}
	return result;
}

int FileJPEGList::write_compressed_frame(VFrame *frame)
{
	if(!frame) return 1;
	const std::string &path = create_path();
	const long size = frame->get_compressed_size();
	if(size < 0 || !write_file(path, frame->get_data(), (size_t)size))
	{
		fprintf(stderr, "FileJPEGList::write_compressed_frame: %s: %s\n", path.c_str(),
				strerror(errno));
		current_frame++;
		return 1;
	}
	current_frame++;
	return 0;
}

int FileJPEGList::can_copy_from(Asset *source)
{
	if(!source) return 0;
	// Both kinds hold JPEG frames, which write_compressed_frame stores without compressing them
	// again.
	return source->format == FILE_JPEG_LIST ||
		   (source->format == FILE_MOV && !strncmp(source->compression, "jpeg", 4));
}
