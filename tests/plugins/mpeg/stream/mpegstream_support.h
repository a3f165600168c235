#ifndef OSTREL_TESTS_MPEGSTREAM_SUPPORT_H
#define OSTREL_TESTS_MPEGSTREAM_SUPPORT_H

#include "dorv.h"
#include "testhome.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace mpeg_test {

inline const std::string &dir()
{
	// One folder for the whole program: the test homes come and go per test.
	static std::string d = [] {
		char name[] = "/tmp/ostrel-mpegstream-XXXXXX";
		std::string made = mkdtemp(name) ? name : "/tmp";
		static std::string removed = made;
		std::atexit([] { testing_support::remove_tree(removed); });
		return made;
	}();
	return d;
}

#define MPEG_FFMPEG "ffmpeg -y -loglevel error -threads 1 -fflags +bitexact -flags +bitexact "
#define MPEG_PAL "-f lavfi -i testsrc2=size=352x288:rate=25:duration=3 "

// The fixtures, each made once per test program by the command given (which
// writes OUT).
inline std::string fixture(const std::string &name)
{
	static const std::map<std::string, std::string> recipes = {
		{ "ps1.mpg",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=44100:d=3 -c:v mpeg1video -c:a mp2 "
							   "-b:a 224k -f mpeg OUT" },
		{ "mp3.mpg",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=44100:d=3 -ac 2 -c:v mpeg1video "
							   "-c:a libmp3lame -b:a 128k -cutoff 15000 -f mpeg OUT" },
		{ "ps2.vob",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=48000:d=3 -c:v mpeg2video -c:a mp2 "
							   "-f vob OUT" },
		{ "ac3.vob",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=48000:d=3 -c:v mpeg2video -c:a ac3 "
							   "-ac 2 -f dvd OUT" },
		{ "ac3_vob.vob",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=48000:d=3 -c:v mpeg2video -c:a ac3 "
							   "-ac 2 -f vob OUT" },
		{ "lpcm.vob", MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=48000:d=3 -c:v mpeg2video "
										   "-c:a pcm_dvd -ac 2 -ar 48000 -f dvd OUT" },
		// A click and a white flash at each whole second from 1 s on, the
		// sound in LPCM, so that both can be found to the sample and frame.
		{ "clicks.vob",
		  MPEG_FFMPEG "-f lavfi -i \"color=c=black:s=352x288:r=25:d=6,drawbox=c=white:t=fill:"
					  "enable='lt(mod(t\\,1)\\,0.02)*gte(t\\,1)'\" -f lavfi -i "
					  "\"aevalsrc='0.8*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.01)*gte(t\\,1)':s=48000:"
					  "d=6\" -ac 2 -sample_fmt s16 -c:v mpeg2video -c:a pcm_dvd -f dvd OUT" },
		{ "two_audio.vob",
		  MPEG_FFMPEG MPEG_PAL "-f lavfi -i sine=f=1000:r=48000:d=3 -f lavfi -i "
							   "sine=f=500:r=48000:d=3 -map 0:v -map 1:a -map 2:a -c:v "
							   "mpeg2video -c:a mp2 -f vob OUT" },
		{ "ts.ts",
		  MPEG_FFMPEG "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=4 -f lavfi "
					  "-i sine=r=48000:d=4 -c:v mpeg2video -c:a mp2 -f mpegts OUT" },
		{ "tshigh.ts", MPEG_FFMPEG "-i " + std::string("IN:ts.ts") +
						   " -c copy -output_ts_offset 50000 -f mpegts OUT" },
		{ "v.m2v",
		  MPEG_FFMPEG "-f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -c:v mpeg2video "
					  "-g 12 -bf 2 -f mpeg2video OUT" },
		{ "v.m1v",
		  MPEG_FFMPEG "-f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -c:v mpeg1video "
					  "-f mpeg1video OUT" },
		{ "a.mp2", MPEG_FFMPEG "-f lavfi -i sine=f=440:r=44100:d=5 -ac 2 -c:a mp2 -b:a 256k OUT" },
		{ "a.ac3", MPEG_FFMPEG "-f lavfi -i sine=f=440:r=48000:d=5 -ac 2 -c:a ac3 -b:a 192k OUT" },
		{ "dvdsrc.mpg",
		  MPEG_FFMPEG "-f lavfi -i testsrc2=size=720x576:rate=25:duration=6 -f lavfi -i "
					  "sine=r=48000:d=6 -ac 2 -target pal-dvd -b:v 4M OUT" },
		{ "dvd/VIDEO_TS/VTS_01_0.IFO", "VIDEO_FORMAT=PAL dvdauthor -o " + dir() +
										   "/dvd -t IN:dvdsrc.mpg >/dev/null 2>&1 && "
										   "VIDEO_FORMAT=PAL dvdauthor -o " +
										   dir() + "/dvd -T >/dev/null 2>&1" },
	};
	std::string path = dir() + "/" + name;
	struct stat st;
	if(!stat(path.c_str(), &st)) return path;
	auto recipe = recipes.find(name);
	if(recipe == recipes.end()) return path;
	std::string command = recipe->second;
	size_t at;
	while((at = command.find("IN:")) != std::string::npos)
	{
		size_t end = command.find(' ', at);
		std::string input = command.substr(at + 3, end - at - 3);
		command.replace(at, end - at, fixture(input));
	}
	if((at = command.find("OUT")) != std::string::npos) command.replace(at, 3, "'" + path + "'");
	EXPECT_EQ(testing_support::run_command(command), 0) << command;
	return path;
}

// ffmpeg's stream copy of one stream of a file.
inline std::string ffmpeg_copy(const std::string &path, const std::string &map,
							   const std::string &format)
{
	return testing_support::command_output("ffmpeg -loglevel error -i '" + path + "' -map " + map +
										   " -c copy -f " + format + " - 2>/dev/null");
}

inline std::string ffprobe(const std::string &path, const std::string &options)
{
	std::string out = testing_support::command_output("ffprobe -v error " + options +
													  " -of default=noprint_wrappers=1:nokey=1 '" +
													  path + "' 2>/dev/null");
	// A transport stream repeats its streams under their program.
	return out.substr(0, out.find_first_of("\r\n"));
}

// Every payload byte of a demultiplexer from the start.
inline std::string payload(dorv_demuxer_t *demuxer)
{
	std::string data;
	dorvdemux_seek_start(demuxer);
	while(!dorvdemux_read_next_packet(demuxer))
		data.append((const char *)demuxer->data_buffer, demuxer->data_size);
	return data;
}

// An MPEG-2 pack header with the clock scr (90 kHz ticks).
inline void put_pack_header(std::string &out, uint64_t scr)
{
	const uint8_t b[14] = { 0x00,
							0x00,
							0x01,
							0xba,
							(uint8_t)(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)),
							(uint8_t)(scr >> 20),
							(uint8_t)((((scr >> 15) & 0x1f) << 3) | 0x04 | ((scr >> 13) & 0x03)),
							(uint8_t)(scr >> 5),
							(uint8_t)(((scr & 0x1f) << 3) | 0x04),
							0x01,
							0x01,
							0x89,
							0xc3,
							0xf8 };
	out.append((const char *)b, sizeof(b));
}

// One pack holding one private stream 1 packet of LPCM sub-stream 0xA0 with
// the presentation time pts, its clock 0.1 s before that time; format is
// the LPCM header's sample size, rate and channel byte.
inline void put_lpcm_pack(std::string &out, uint64_t pts, uint8_t format,
						  const std::string &samples)
{
	put_pack_header(out, pts > 9000 ? pts - 9000 : 0);
	const int payload = 7 + (int)samples.size();
	const int length = 3 + 5 + payload;
	const uint8_t pes[14] = { 0x00,
							  0x00,
							  0x01,
							  0xbd,
							  (uint8_t)(length >> 8),
							  (uint8_t)length,
							  0x81,
							  0x80,
							  0x05,
							  (uint8_t)(0x21 | ((pts >> 29) & 0x0e)),
							  (uint8_t)(pts >> 22),
							  (uint8_t)(((pts >> 14) & 0xfe) | 1),
							  (uint8_t)(pts >> 7),
							  (uint8_t)(((pts << 1) & 0xfe) | 1) };
	out.append((const char *)pes, sizeof(pes));
	const uint8_t head[7] = { 0xa0, 0x01, 0x00, 0x04, 0x00, format, 0x80 };
	out.append((const char *)head, sizeof(head));
	out += samples;
}

} // namespace mpeg_test

#endif
