#ifndef OSTREL_TESTS_RAWIO_FORMAT_H
#define OSTREL_TESTS_RAWIO_FORMAT_H

// The file format of the test file-format plug-in "rawio": a fixed header,
// then float samples channel after channel, then RGBA frames.  All numbers
// little-endian.
//   0  "OSTRAWIO"
//   8  int32 channels, int32 sample rate, int64 samples a channel
//  24  int32 width, int32 height, int32 frames, float32 frame rate
//  40  samples, then frames

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawio {

constexpr char MAGIC[] = "OSTRAWIO";
constexpr size_t HEADER_BYTES = 40;

struct Media
{
	int32_t channels = 0;
	int32_t sample_rate = 0;
	int64_t samples = 0;
	int32_t width = 0;
	int32_t height = 0;
	int32_t frames = 0;
	float frame_rate = 0;
	std::vector<float> audio;   // channels x samples
	std::vector<uint8_t> video; // frames x height x width x 4
};

inline std::string encode(const Media &m)
{
	std::string out(MAGIC, 8);
	auto put = [&](const void *data, size_t size) {
		if(size) out.append((const char *)data, size);
	};
	put(&m.channels, 4);
	put(&m.sample_rate, 4);
	put(&m.samples, 8);
	put(&m.width, 4);
	put(&m.height, 4);
	put(&m.frames, 4);
	put(&m.frame_rate, 4);
	put(m.audio.data(), m.audio.size() * 4);
	put(m.video.data(), m.video.size());
	return out;
}

// False when the data are no complete rawio file of sane size.
inline bool decode(const std::string &data, Media &m)
{
	if(data.size() < HEADER_BYTES || data.compare(0, 8, MAGIC)) return false;
	auto get = [&](size_t at, void *place, size_t size) {
		if(size) memcpy(place, data.data() + at, size);
	};
	get(8, &m.channels, 4);
	get(12, &m.sample_rate, 4);
	get(16, &m.samples, 8);
	get(24, &m.width, 4);
	get(28, &m.height, 4);
	get(32, &m.frames, 4);
	get(36, &m.frame_rate, 4);
	if(m.channels < 0 || m.channels > 64 || m.samples < 0 || m.samples > (1 << 24) || m.width < 0 ||
	   m.width > 4096 || m.height < 0 || m.height > 4096 || m.frames < 0 || m.frames > 4096)
		return false;
	const size_t audio = (size_t)m.channels * m.samples;
	const size_t video = (size_t)m.frames * m.width * m.height * 4;
	if(data.size() != HEADER_BYTES + audio * 4 + video) return false;
	m.audio.resize(audio);
	get(HEADER_BYTES, m.audio.data(), audio * 4);
	m.video.assign(data.begin() + HEADER_BYTES + audio * 4, data.end());
	return true;
}

} // namespace rawio

#endif
