// Helpers of the video codec tests: pictures made and judged by ffmpeg, movies
// written and read through the library.
#ifndef OSTREL_TESTS_MOV_VIDEO_HELPERS_H
#define OSTREL_TESTS_MOV_VIDEO_HELPERS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media/colormodels/colormodels.h"
#include "media/mov/quicktime.h"
#include "testhome.h"

namespace video_test {

using Bytes = std::vector<unsigned char>;

inline std::string shell_quote(const std::string &path) { return "'" + path + "'"; }

inline Bytes read_bytes(const std::string &path)
{
	std::string data = testing_support::read_file(path);
	return Bytes(data.begin(), data.end());
}

inline bool run(const std::string &command)
{
	return testing_support::run_command(command + " </dev/null") == 0;
}

// A moving test picture drawn larger and scaled down by area averaging: fine
// detail without the aliasing of a picture drawn at the small size, with its
// colours muted so that chroma subsampling alone stays near 32 dB PSNR while
// a picture one pixel out of place falls below 20 dB.
inline std::string lavfi_source(int width, int height)
{
	int factor = width * height <= 100000 ? 4 : 2;
	return "-f lavfi -i 'testsrc2=size=" + std::to_string(width * factor) + "x" +
		   std::to_string(height * factor) +
		   ":rate=25,format=rgb24,scale=" + std::to_string(width) + ":" + std::to_string(height) +
		   ":flags=area,hue=s=0.2,format=rgb24'";
}

// frames pictures as packed pixels of pix_fmt (rgb24, rgba, yuv420p ...).
inline Bytes ffmpeg_picture(const std::string &dir, int width, int height, int frames,
							const std::string &pix_fmt)
{
	std::string path = dir + "/source." + pix_fmt;
	std::string command = "ffmpeg -v error -y " + lavfi_source(width, height) + " -frames:v " +
						  std::to_string(frames) + " -pix_fmt " + pix_fmt + " -f rawvideo " +
						  shell_quote(path);
	if(!run(command)) return {};
	return read_bytes(path);
}

// The file's first video stream decoded by ffmpeg into pix_fmt.  YUV is
// taken as full range, as the library stores it.
inline Bytes ffmpeg_decode(const std::string &path, const std::string &pix_fmt,
						   const std::string &input_options = "")
{
	std::string out = path + ".decoded." + pix_fmt;
	std::string command = "ffmpeg -v error -y " + input_options + " -i " + shell_quote(path) +
						  " -map 0:v:0 -vf scale=in_range=full:out_range=full -pix_fmt " + pix_fmt +
						  " -f rawvideo " + shell_quote(out);
	if(!run(command)) return {};
	return read_bytes(out);
}

// The stored video samples, one after another, as ffmpeg's demuxer finds them.
inline Bytes ffmpeg_packets(const std::string &path)
{
	std::string out = path + ".packets";
	if(!run("ffmpeg -v error -y -i " + shell_quote(path) + " -map 0:v:0 -c copy -f data " +
			shell_quote(out)))
		return {};
	return read_bytes(out);
}

// What ffmpeg says about the first video stream: "tag WxH fps frames".
inline std::string ffmpeg_stream_summary(const std::string &path)
{
	std::string probe =
		testing_support::command_output("ffprobe -v error -select_streams v:0 -show_entries "
										"stream=codec_tag_string,width,height,r_frame_rate,nb_"
										"frames -of default=noprint_wrappers=1 " +
										shell_quote(path) + " 2>/dev/null");
	if(probe.empty()) return {};
	auto value = [&](const std::string &key) {
		size_t at = probe.find(key + "=");
		if(at == std::string::npos) return std::string();
		at += key.size() + 1;
		return probe.substr(at, probe.find('\n', at) - at);
	};
	return value("codec_tag_string") + " " + value("width") + "x" + value("height") + " " +
		   value("r_frame_rate") + " " + value("nb_frames");
}

// Packets counted by ffmpeg's demuxer (for codes ffprobe cannot open).
inline int ffmpeg_packet_count(const std::string &path)
{
	std::string lines =
		testing_support::command_output("ffmpeg -v error -i " + shell_quote(path) +
										" -map 0:v:0 -c copy -f framecrc - 2>/dev/null </dev/null");
	int count = 0;
	std::istringstream in(lines);
	for(std::string line; std::getline(in, line);)
		if(!line.empty() && line[0] != '#') count++;
	return count;
}

// The stream line of "ffmpeg -i", which names the code, size and rate.
inline std::string ffmpeg_stream_line(const std::string &path)
{
	std::string text = testing_support::command_output("ffmpeg -hide_banner -i " +
													   shell_quote(path) + " 2>&1 </dev/null");
	size_t at = text.find("Video:");
	if(at == std::string::npos) return {};
	return text.substr(at, text.find('\n', at) - at);
}

inline double psnr(const Bytes &a, const Bytes &b)
{
	if(a.size() != b.size() || a.empty()) return -1;
	double sum = 0;
	for(size_t k = 0; k < a.size(); k++)
	{
		double d = static_cast<double>(a[k]) - b[k];
		sum += d * d;
	}
	if(sum == 0) return 99;
	return 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// Row pointers into a packed frame of frame bytes at index f.
inline std::vector<unsigned char *> rows_of(Bytes &frames, int f, int width, int height, int bytes)
{
	std::vector<unsigned char *> rows(height);
	size_t row_bytes = static_cast<size_t>(width) * bytes;
	for(int i = 0; i < height; i++)
		rows[i] = frames.data() + (static_cast<size_t>(f) * height + i) * row_bytes;
	return rows;
}

// Writes packed frames (bytes a pixel each) through the codec.
inline bool write_movie(const std::string &path, const char *codec, int width, int height,
						int frames, Bytes pixels, int bytes, int depth = 24,
						int cmodel = CMODEL_RGB888)
{
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	if(!file) return false;
	bool ok = quicktime_set_video(file, 1, width, height, 25, codec) == 0;
	if(depth != 24) quicktime_set_depth(file, depth, 0);
	quicktime_set_cmodel(file, cmodel);
	for(int f = 0; ok && f < frames; f++)
	{
		std::vector<unsigned char *> rows = rows_of(pixels, f, width, height, bytes);
		ok = quicktime_encode_video(file, rows.data(), 0) == 0;
	}
	return quicktime_close(file) == 0 && ok;
}

// Writes stored samples as they are, one a frame.
inline bool write_samples(const std::string &path, const char *codec, int width, int height,
						  const std::vector<Bytes> &samples, int depth = 24)
{
	quicktime_handle *file = quicktime_open(path.c_str(), 0, 1);
	if(!file) return false;
	bool ok = quicktime_set_video(file, 1, width, height, 25, codec) == 0;
	if(depth != 24) quicktime_set_depth(file, depth, 0);
	for(const Bytes &sample : samples)
		ok = ok && quicktime_write_frame(file, const_cast<unsigned char *>(sample.data()),
										 sample.size(), 0) == 0;
	return quicktime_close(file) == 0 && ok;
}

// Every frame decoded through the library into packed rows of cmodel.
inline Bytes library_decode(const std::string &path, int cmodel, int bytes,
							int *frames_out = nullptr)
{
	quicktime_handle *file = quicktime_open(path.c_str(), 1, 0);
	if(!file) return {};
	int width = quicktime_video_width(file, 0), height = quicktime_video_height(file, 0);
	int frames = static_cast<int>(quicktime_video_length(file, 0));
	Bytes out(static_cast<size_t>(width) * height * bytes * frames);
	bool ok = frames > 0;
	for(int f = 0; ok && f < frames; f++)
	{
		std::vector<unsigned char *> rows = rows_of(out, f, width, height, bytes);
		quicktime_set_video_position(file, f, 0);
		if(cmodel == CMODEL_RGB888)
			ok = quicktime_decode_video(file, rows.data(), 0) == 0;
		else
			ok = quicktime_decode_scaled(file, 0, 0, width, height, width, height, cmodel,
										 rows.data(), 0) == 0;
	}
	quicktime_close(file);
	if(frames_out) *frames_out = frames;
	return ok ? out : Bytes();
}

} // namespace video_test

#endif
