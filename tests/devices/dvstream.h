#ifndef OSTREL_TESTS_DEVICES_DVSTREAM_H
#define OSTREL_TESTS_DEVICES_DVSTREAM_H

// DIF frames that ffmpeg made, fed to a DV grabber as a bus would deliver
// them.
#include <gtest/gtest.h>

#include "media/dv/dv.h"
#include "testhome.h"

#include <cstring>
#include <string>
#include <thread>

namespace dvstream {

// One second of 525-line DV.
inline const std::string &ntsc_stream()
{
	static std::string stream;
	if(stream.empty())
	{
		std::string dir = testing_support::make_temp_dir("dv");
		std::string path = dir + "/out.dv";
		EXPECT_EQ(
			testing_support::run_command(
				"ffmpeg -v error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -f lavfi "
				"-i sine -t 1 -target ntsc-dv -f dv " +
				path),
			0);
		stream = testing_support::read_file(path);
	}
	return stream;
}

inline const unsigned char *bytes(const std::string &s)
{
	return reinterpret_cast<const unsigned char *>(s.data());
}

// Starts the grabber's ring alone: the test feeds it.
inline int start_ring(dv_grabber_state *grabber, int, int, int slots)
{
	return dv_grabber_open_ring(grabber, slots);
}

inline int never_start(dv_grabber_state *, int, int, int) { return 1; }

// Feeds the stream's DIF blocks to the grabber: an 8-byte CIP header and
// six blocks a packet.
inline std::thread feed(dv_grabber_state *grabber, const std::string &stream, int repeats)
{
	return std::thread([grabber, &stream, repeats] {
		std::string packet(8 + 480, '\x01');
		for(int r = 0; r < repeats; r++)
			for(size_t at = 0; at + 480 <= stream.size(); at += 480)
			{
				memcpy(&packet[8], stream.data() + at, 480);
				dv_grabber_packet(grabber, bytes(packet), static_cast<unsigned int>(packet.size()));
			}
	});
}

} // namespace dvstream

#endif
