// Helpers of the MOV library tests: media made by ffmpeg, decoded by ffmpeg,
// and read back through the library.
#ifndef OSTREL_TESTS_MOV_HELPERS_H
#define OSTREL_TESTS_MOV_HELPERS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/mov/quicktime.h"
#include "testhome.h"

namespace mov_test {

inline std::string shell_path(const std::string &path) { return "'" + path + "'"; }

// Interleaved 16-bit samples of the first audio stream as ffmpeg decodes it.
inline std::vector<int16_t> ffmpeg_decode_s16(const std::string &path)
{
	std::string raw = path + ".s16";
	std::string command = "ffmpeg -nostdin -v error -y -i " + shell_path(path) +
						  " -map 0:a:0 -f s16le -c:a pcm_s16le " + shell_path(raw);
	if(testing_support::run_command(command) != 0) return {};
	std::string data = testing_support::read_file(raw);
	std::vector<int16_t> samples(data.size() / 2);
	memcpy(samples.data(), data.data(), samples.size() * 2);
	return samples;
}

// One channel of the file's audio through the library, 16-bit.
inline std::vector<int16_t> library_decode_s16(quicktime_handle *file, int channel, int64_t length)
{
	std::vector<int16_t> samples(length);
	int track, track_channel;
	quicktime_channel_location(file, &track, &track_channel, channel);
	quicktime_set_audio_position(file, 0, track);
	// Several calls, as the file layer makes them.
	const int64_t piece = 4000;
	for(int64_t done = 0; done < length; done += piece)
	{
		int64_t len = std::min(piece, length - done);
		if(quicktime_decode_audio(file, samples.data() + done, nullptr, len, channel)) return {};
	}
	return samples;
}

inline std::string ffprobe(const std::string &path, const std::string &entries)
{
	return testing_support::command_output("ffprobe -v error -show_entries " + entries +
										   " -of default=noprint_wrappers=1 " + shell_path(path) +
										   " 2>&1");
}

} // namespace mov_test

#endif
