// What a track learns from the first bytes of its stream: picture size and
// rate, sample rate and channels, and the length from the demultiplexer.
#include "dorv.h"

#include <vector>

// Fills in track fields by reading the stream itself through the demultiplexer. Both probes take
// up to 64 KiB from the start and scan it byte by byte for a header; the values found there then
// turn the demultiplexer's length into a count of frames or samples. Elementary streams are read
// through to the end instead, counting pictures or adding up audio frames. The demultiplexer's
// position is shared state, so each reading pass first seeks to the start.
static std::vector<uint8_t> first_bytes(dorv_demuxer_t *demuxer, int bytes)
{
	std::vector<uint8_t> data(bytes);
	dorvdemux_seek_start(demuxer);
	int have = 0;
	while(have < bytes)
	{
		if(dorvdemux_read_next_packet(demuxer)) break;
		int n = demuxer->data_size < bytes - have ? demuxer->data_size : bytes - have;
		for(int i = 0; i < n; i++) data[have + i] = demuxer->data_buffer[i];
		have += n;
	}
	// A stream that ends early gives a shorter vector, so callers must bound their scans by its
	// size.
	data.resize(have);
	dorvdemux_seek_start(demuxer);
	return data;
}

int dorv_probe_vtrack(dorv_t *file, dorv_vtrack_t *track)
{
	static const float rates[16] = { 0,
									 24000.0f / 1001,
									 24,
									 25,
									 30000.0f / 1001,
									 30,
									 50,
									 60000.0f / 1001,
									 60,
									 1,
									 5,
									 10,
									 12,
									 15,
									 0,
									 0 };
	std::vector<uint8_t> d = first_bytes(track->demuxer, 65536);
	// The bound keeps d[i + 7], the last byte read, inside the data. The first sequence header
	// wins; without one the track's fields stay as they were.
	for(size_t i = 0; i + 8 <= d.size(); i++)
		if(!d[i] && !d[i + 1] && d[i + 2] == 1 && d[i + 3] == 0xb3)
		{
			// Width and height are 12 bits each, packed in three bytes: 2d 01 e0 gives 0x2d0 = 720
			// and 0x1e0 = 480.
			track->width = (d[i + 4] << 4) | (d[i + 5] >> 4);
			track->height = ((d[i + 5] & 0xf) << 8) | d[i + 6];
			track->frame_rate = rates[d[i + 7] & 0xf];
			break;
		}
	if(file->is_video_stream)
	{
		// An elementary stream has no clock: its length is its picture count.
		dorv_demuxer_t *demuxer = track->demuxer;
		dorvdemux_seek_start(demuxer);
		// All ones, so that no start code is completed by bytes never read. The word lives outside
		// the packet loop, so a code split between two packets still counts.
		uint32_t word = 0xffffffff;
		int64_t pictures = 0;
		while(!dorvdemux_read_next_packet(demuxer))
			for(int i = 0; i < demuxer->data_size; i++)
			{
				word = (word << 8) | demuxer->data_buffer[i];
				if(word == DORV_PICTURE_START) pictures++;
			}
		track->total_frames = pictures;
	}
	else
		track->total_frames = (int64_t)(dorvdemux_length(track->demuxer) * track->frame_rate + 0.5);
	return 0;
}

static int probe_header(dorv_atrack_t *track, const uint8_t *d);

// Bytes of the MPEG audio frame whose header is at h, with its samples; 0
// when the header is not one.
static int mpeg_frame(const uint8_t *h, int *samples)
{
	static const int bitrates[2][3][15] = {
		{ { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
		  { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
		  { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
		{ { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
		  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
		  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
	};
	static const int rates[3] = { 44100, 48000, 32000 };
	if(h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return 0;
	// The layer bits run backwards: 3 is layer I, 1 is layer III, and the reserved 0 becomes 4,
	// refused below. Version 3 is MPEG-1, 2 is MPEG-2 and 0 is MPEG-2.5.
	int version = (h[1] >> 3) & 3, layer = 4 - ((h[1] >> 1) & 3);
	int bitrate_index = h[2] >> 4, rate_index = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
	if(version == 1 || layer == 4 || !bitrate_index || bitrate_index == 15 || rate_index == 3)
		return 0;
	int lsf = version != 3;
	int rate = rates[rate_index] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
	int bitrate = bitrates[lsf][layer - 1][bitrate_index] * 1000;
	if(layer == 1)
	{
		*samples = 384;
		return (12 * bitrate / rate + padding) * 4;
	}
	*samples = layer == 3 && lsf ? 576 : 1152;
	// Layer III at 128 kbit/s and 44100 Hz: 144 * 128000 / 44100 = 417 bytes, or 418 with padding.
	return (layer == 3 && lsf ? 72 : 144) * bitrate / rate + padding;
}

static int ac3_frame(const uint8_t *h, int *samples)
{
	static const int bitrates[19] = { 32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
									  192, 224, 256, 320, 384, 448, 512, 576, 640 };
	if(h[0] != 0x0b || h[1] != 0x77) return 0;
	int fscod = h[4] >> 6, frmsizecod = h[4] & 0x3f;
	// Codes up to 37 halve to at most 18, the last entry of the bitrate table.
	if(fscod == 3 || frmsizecod > 37 || (h[5] >> 3) > 10) return 0;
	int bitrate = bitrates[frmsizecod >> 1];
	// Length in 16-bit words for 1536 samples. At 44100 Hz it is not whole, so the odd code of
	// each pair adds a word: 448 kbit/s gives 975 or 976.
	int words = fscod == 0   ? bitrate * 2
				: fscod == 2 ? bitrate * 3
							 : bitrate * 320 / 147 + (frmsizecod & 1);
	*samples = 1536;
	return words * 2;
}

// The samples of an elementary audio file, counted frame by frame; an ID3v2
// tag of any size is passed over by its own length.
static int64_t count_samples(dorv_atrack_t *track)
{
	dorv_demuxer_t *demuxer = track->demuxer;
	std::vector<uint8_t> data;
	dorvdemux_seek_start(demuxer);
	// The whole stream is gathered first, because frames may cross packet bounds.
	while(!dorvdemux_read_next_packet(demuxer))
		data.insert(data.end(), demuxer->data_buffer, demuxer->data_buffer + demuxer->data_size);
	dorvdemux_seek_start(demuxer);
	size_t pos = 0;
	if(data.size() >= 10 && data[0] == 'I' && data[1] == 'D' && data[2] == '3')
	{
		// Seven bits to a byte: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out the ten-byte
		// header and the optional ten-byte footer, added next.
		size_t size = ((data[6] & 0x7f) << 21) | ((data[7] & 0x7f) << 14) |
					  ((data[8] & 0x7f) << 7) | (data[9] & 0x7f);
		pos = 10 + size + ((data[5] & 0x10) ? 10 : 0);
	}
	int64_t total = 0;
	while(pos + 6 <= data.size())
	{
		int samples = 0;
		int bytes = mpeg_frame(&data[pos], &samples);
		if(!bytes) bytes = ac3_frame(&data[pos], &samples);
		// No frame here, or one cut off by the end of the data: move on a single byte to find the
		// next header.
		if(bytes <= 0 || pos + bytes > data.size())
		{
			pos++;
			continue;
		}
		if(!total)
		{
			// The first frame past any tag tells the rate and channels.
			track->sample_rate = 0;
			// The shortest frame accepted above is 24 bytes, so seven can be copied without
			// passing the end.
			std::vector<uint8_t> keep(data.begin() + pos, data.begin() + pos + 7);
			probe_header(track, keep.data());
		}
		total += samples;
		pos += bytes;
	}
	return total;
}

// Rate and channels from one AC3 or MPEG audio header at d (7 bytes).
static int probe_header(dorv_atrack_t *track, const uint8_t *d)
{
	static const int mpeg_rates[4] = { 44100, 48000, 32000, 0 };
	static const int ac3_rates[4] = { 48000, 44100, 32000, 0 };
	static const int ac3_channels[8] = { 2, 1, 2, 3, 3, 4, 4, 5 };
	int format = track->format;
	// A known format accepts only its own sync word; an unknown one takes whichever matches first
	// and is fixed by it.
	if((format == AUDIO_AC3 || format == AUDIO_UNKNOWN) && d[0] == 0x0b && d[1] == 0x77)
	{
		int rate = ac3_rates[d[4] >> 6];
		if(!rate) return 0;
		track->sample_rate = rate;
		track->channels = ac3_channels[d[6] >> 5];
		track->format = AUDIO_AC3;
		return 1;
	}
	if((format == AUDIO_MPEG || format == AUDIO_UNKNOWN) && d[0] == 0xff && (d[1] & 0xe0) == 0xe0)
	{
		int version = (d[1] >> 3) & 3;
		int layer = (d[1] >> 1) & 3;
		int rate = mpeg_rates[(d[2] >> 2) & 3];
		// Here the layer bits are raw, so 0 is the reserved value. Bitrate index 0 passes, unlike
		// in mpeg_frame, since no frame length is needed.
		if(version == 1 || !layer || !rate || (d[2] >> 4) == 0xf) return 0;
		track->sample_rate = version == 3 ? rate : version == 2 ? rate / 2 : rate / 4;
		track->channels = (d[3] >> 6) == 3 ? 1 : 2;
		track->format = AUDIO_MPEG;
		return 1;
	}
	return 0;
}

int dorv_probe_atrack(dorv_t *file, dorv_atrack_t *track)
{
	std::vector<uint8_t> d = first_bytes(track->demuxer, 65536);
	if(track->format == AUDIO_PCM)
	{
		// The LPCM frame header: frame count, then the quantisation, rate
		// and channel byte.
		if(d.size() >= 3)
		{
			track->sample_rate = (d[1] & 0x30) == 0x10 ? 96000 : 48000;
			track->channels = (d[1] & 7) + 1;
		}
	}
	else
		for(size_t i = 0; i + 7 <= d.size() && !probe_header(track, &d[i]); i++)
		{
		}
	// This follows the header search because the length in seconds is multiplied by the sample
	// rate found there.
	if(file->is_audio_stream)
		track->total_samples = count_samples(track);
	else
		track->total_samples =
			(int64_t)(dorvdemux_length(track->demuxer) * track->sample_rate + 0.5);
	return 0;
}
