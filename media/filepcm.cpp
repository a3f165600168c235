/*
 * Reads and writes interleaved samples through stdio, either as a bare stream behind asset->header
 * bytes or inside a RIFF WAVE file. open_file settles asset->header, the offset of the first
 * sample, from which positions and lengths are counted. Reading goes from read_samples through
 * read_raw, which brings the bytes to one byte order and sign, to raw_to_samples for the current
 * channel. Writing puts converted blocks behind the space held for the header, and
 * close_file_derived has write_header fill in the sizes once the length is known.
 */
#include "media/filepcm.h"
#include "core/asset.h"
#include "media/file.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace {

// WAVE format tags.
constexpr int WAVE_FORMAT_PCM = 1;
constexpr int WAVE_FORMAT_MULAW = 7;
constexpr int WAVE_FORMAT_EXTENSIBLE = 0xfffe;

// The RIFF size fields hold 32 bits.
constexpr int64_t WAV_MAX_LENGTH = 0xffffffffLL;

uint32_t le32(const unsigned char *p)
{
	// The top byte is cast first, since shifting a value of 128 or more left by 24 would overflow
	// an int. The bytes 10 02 00 00 (hex) give 0x210, which is 528.
	return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
}

uint16_t le16(const unsigned char *p) { return p[0] | (p[1] << 8); }

void put32(unsigned char *p, uint32_t v)
{
	p[0] = v & 0xff;
	p[1] = (v >> 8) & 0xff;
	p[2] = (v >> 16) & 0xff;
	p[3] = (v >> 24) & 0xff;
}

void put16(unsigned char *p, uint16_t v)
{
	p[0] = v & 0xff;
	p[1] = v >> 8;
}

// Header bytes this program writes before the samples of a new WAV file.
int wav_header_size(int bits) { return bits == BITS_ULAW ? 58 : 44; }

} // namespace

uint32_t getfourswap(FILE *file)
{
	unsigned char bytes[4];
	// At the end of the file fgetc returns EOF, which becomes 0xff here, so a field that is wholly
	// missing reads as 0xffffffff and not as an error.
	for(unsigned char &b : bytes) b = (unsigned char)fgetc(file);
	return le32(bytes);
}

// Walks from chunk to chunk until it meets the samples and fills layout on the way. On failure
// layout may be partly set, so callers use it only after a 0.
int read_wav_layout(FILE *file, WavLayout &layout, const char *&error)
{
	const off_t start = ftello(file);
	struct stat status;
	if(fstat(fileno(file), &status))
	{
		error = strerror(errno);
		return 1;
	}
	const int64_t length = status.st_size;
	error = nullptr;

	unsigned char riff[12];
	fseeko(file, 0, SEEK_SET);
	if(fread(riff, 1, 12, file) != 12 || memcmp(riff, "RIFF", 4) || memcmp(riff + 8, "WAVE", 4))
		error = "not a RIFF WAVE file";

	bool have_format = false;
	int64_t position = 12;
	while(!error)
	{
		unsigned char chunk[8];
		// Seeking past the end of a file succeeds, so the end is tested against the length first.
		if(position + 8 > length || fseeko(file, position, SEEK_SET) ||
		   fread(chunk, 1, 8, file) != 8)
		{
			error = have_format ? "no data chunk" : "no format chunk";
			break;
		}
		const int64_t size = le32(chunk + 4);
		const int64_t body = position + 8;

		if(!memcmp(chunk, "fmt ", 4))
		{
			unsigned char fmt[40] = {};
			// At most 40 bytes are read, whatever size the chunk claims, which keeps the read
			// inside fmt.
			if(size < 16 || fread(fmt, 1, std::min<int64_t>(size, 40), file) <
								(size_t)std::min<int64_t>(size, 40))
			{
				error = "short format chunk";
				break;
			}
			int tag = le16(fmt);
			const int channels = le16(fmt + 2);
			const uint32_t rate = le32(fmt + 4);
			const int block_align = le16(fmt + 12);
			int bits = le16(fmt + 14);
			if(tag == WAVE_FORMAT_EXTENSIBLE)
			{
				if(size < 40)
				{
					error = "short extensible format chunk";
					break;
				}
				const int valid_bits = le16(fmt + 18);
				// In the extensible form the real format tag is the first two bytes of the
				// sub-format at offset 24.
				tag = le16(fmt + 24);
				if(valid_bits && valid_bits != bits)
				{
					error = "sample container wider than its samples";
					break;
				}
			}
			if(channels < 1 || rate < 1 || rate > 0x7fffffff)
			{
				error = "no channels or no sample rate";
				break;
			}
			if(tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24))
				layout.bits = bits;
			else if(tag == WAVE_FORMAT_MULAW && bits == 8)
				layout.bits = BITS_ULAW;
			else
			{
				error = "sample format not supported";
				break;
			}
			// 16-bit stereo must have blocks of 2 * 2 = 4 bytes. Padded blocks are refused because
			// frame_bytes, which seeks and reads rely on, leaves no room for padding.
			if(block_align != channels * File::bytes_per_sample(layout.bits))
			{
				error = "block alignment does not match the samples";
				break;
			}
			layout.channels = channels;
			layout.sample_rate = (int)rate;
			have_format = true;
		}
		else if(!memcmp(chunk, "data", 4))
		{
			if(!have_format)
			{
				error = "data before the format chunk";
				break;
			}
			// The loop has checked that body is at most length, so data_length can't be negative.
			// A size of 0xffffffff with body 44 and length 1044 gives 1000.
			layout.data_offset = body;
			// A size past the end (a file still being written, or a
			// streamed size) counts up to the end of the file.
			layout.data_length = std::min(size, length - body);
			break;
		}
		// Chunks start at even distances, so an odd size is followed by a pad byte: body 20 and
		// size 5 lead to position 26.
		position = body + size + (size & 1);
	}

	fseeko(file, start, SEEK_SET);
	return error ? 1 : 0;
}

FilePCM::FilePCM(Asset *asset, File *file) : FileBase(asset, file)
{
	if(asset->format == FILE_UNKNOWN) asset->format = FILE_PCM;
}

FilePCM::~FilePCM()
{
	if(stdfile) fclose(stdfile);
}

bool FilePCM::is_wav() const { return asset->format == FILE_WAV; }

long FilePCM::frame_bytes() const
{
	return (long)asset->channels * File::bytes_per_sample(asset->bits);
}

int64_t FilePCM::file_length()
{
	// fstat sees only what stdio has handed to the system, so samples still in its buffer would be
	// missing from the size.
	fflush(stdfile);
	struct stat status;
	if(fstat(fileno(stdfile), &status)) return 0;
	return status.st_size;
}

int FilePCM::open_file(int rd, int wr)
{
	this->rd = rd;
	this->wr = wr;
	if(wr)
	{
		const int bits = asset->bits;
		if(bits != 8 && bits != 16 && bits != 24 && bits != BITS_ULAW)
		{
			fprintf(stderr, "FilePCM::open_file: samples of format %d can't be written to %s\n",
					bits, asset->path);
			return 1;
		}
		// Multiplied in 64 bits so that a rate too large for the header's 32-bit field shows up
		// instead of wrapping. 48000 samples of 2 channels at 3 bytes give 288000.
		const uint64_t byte_rate = (uint64_t)std::max(asset->sample_rate, 0) * asset->channels *
								   File::bytes_per_sample(bits);
		if(asset->channels < 1 ||
		   (is_wav() &&
			(asset->channels > 65535 || asset->sample_rate <= 0 || byte_rate > 0xffffffffULL)))
		{
			fprintf(stderr,
					"FilePCM::open_file: %d channels at %d samples a second "
					"can't be written to %s\n",
					asset->channels, asset->sample_rate, asset->path);
			return 1;
		}
	}

	char mode[4] = "rb";
	get_mode(mode, rd, wr);
	if(!(stdfile = fopen(asset->path, mode)))
	{
		perror("FilePCM::open_file");
		return 1;
	}

	// WAV samples are unsigned at 8 bits and signed above.
	if(is_wav()) asset->signed_ = asset->bits == 8 ? 0 : 1;

	if(wr)
	{
		const int64_t length = file_length();
		if(is_wav() && open_wav_for_writing(length))
		{
			fclose(stdfile);
			stdfile = nullptr;
			return 1;
		}
		// A new 16-bit WAV has length 0 and header 44, so 44 zero bytes hold the place that
		// write_header fills at closing. A WAV being extended already has its header and skips
		// this.
		if(length < asset->header && asset->header > 0)
		{
			std::vector<char> zeros(asset->header, 0);
			fseeko(stdfile, 0, SEEK_SET);
			if(fwrite(zeros.data(), 1, zeros.size(), stdfile) != zeros.size())
			{
				perror("FilePCM::open_file");
				fclose(stdfile);
				stdfile = nullptr;
				return 1;
			}
		}
	}
	else
	{
		if(is_wav())
		{
			WavLayout layout;
			const char *error;
			if(read_wav_layout(stdfile, layout, error))
			{
				fprintf(stderr, "FilePCM::open_file: %s: %s\n", asset->path, error);
				fclose(stdfile);
				stdfile = nullptr;
				return 1;
			}
			asset->header = (int)layout.data_offset;
			data_end = layout.data_offset + layout.data_length;
		}
		fseeko(stdfile, asset->header, SEEK_SET);
	}

	// 1 stands for the low byte first, the order of WAV samples, so read_raw swaps only samples
	// whose asset says otherwise.
	internal_byte_order = 1;
	reset_parameters();
	return 0;
}

int FilePCM::open_wav_for_writing(int64_t length)
{
	if(length == 0)
	{
		asset->header = wav_header_size(asset->bits);
		keep_header = false;
		return 0;
	}

	// Appending to a file that exists: its samples must be ours to extend.
	WavLayout layout;
	const char *error;
	if(read_wav_layout(stdfile, layout, error))
	{
		fprintf(stderr, "FilePCM::open_file: can't append to %s: %s\n", asset->path, error);
		return 1;
	}
	// If another chunk followed the samples, new ones would land behind it and the data size would
	// take it in as sound.
	if(layout.data_offset + layout.data_length != length || layout.channels != asset->channels ||
	   layout.bits != asset->bits || layout.sample_rate != asset->sample_rate)
	{
		fprintf(stderr,
				"FilePCM::open_file: can't append to %s: "
				"its samples differ or don't end the file\n",
				asset->path);
		return 1;
	}
	asset->header = (int)layout.data_offset;
	// A 16-bit file with its samples at 44 gets its header written anew. One with them at 80,
	// because of extra chunks, keeps it and has just its two sizes updated.
	keep_header = layout.data_offset != wav_header_size(asset->bits);
	return 0;
}

int FilePCM::read_header()
{
	WavLayout layout;
	const char *error;
	if(read_wav_layout(stdfile, layout, error))
	{
		fprintf(stderr, "FilePCM::read_header: %s: %s\n", asset->path, error);
		return 1;
	}
	// What the file says replaces the asset's own parameters. stdfile must be open already.
	asset->channels = layout.channels;
	asset->sample_rate = layout.sample_rate;
	asset->bits = layout.bits;
	asset->format = FILE_WAV;
	asset->header = (int)layout.data_offset;
	asset->byte_order = 1;
	asset->signed_ = asset->bits == 8 ? 0 : 1;
	asset->audio_data = 1;
	data_end = layout.data_offset + layout.data_length;
	return 0;
}

long FilePCM::get_audio_length()
{
	// While writing, the samples grow with the file, so its end counts and not data_end. An end of
	// 1044 behind a 44-byte header leaves 1000 bytes, or 250 samples of 16-bit stereo.
	const int64_t end = data_end >= 0 && !wr ? data_end : file_length();
	const int64_t bytes = end - asset->header;
	if(asset->bits == BITS_IMA4)
		return ima4_bytes_to_samples(std::max<int64_t>(bytes, 0), asset->channels);
	if(bytes <= 0 || asset->channels <= 0 || asset->bits == 0) return 0;
	return bytes / asset->channels / File::bytes_per_sample(asset->bits);
}

int FilePCM::set_audio_position(long sample)
{
	// The seek below needs samples of a fixed byte size, which this format lacks, so the position
	// is left alone and success reported.
	if(asset->bits == BITS_IMA4) return 0;
	if(fseeko(stdfile, asset->header + (off_t)sample * frame_bytes(), SEEK_SET)) return 1;
	current_sample = sample;
	return 0;
}

long FilePCM::get_audio_position()
{
	// Taken from the file and not from current_sample, so it also follows reads, which don't
	// advance current_sample here.
	const long position = ftello(stdfile) - asset->header;
	if(asset->bits == BITS_IMA4) return ima4_bytes_to_samples(position, asset->channels);
	return frame_bytes() ? position / frame_bytes() : 0;
}

int FilePCM::seek_start()
{
	fseeko(stdfile, asset->header, SEEK_SET);
	current_sample = 0;
	return 0;
}

int FilePCM::seek_end()
{
	fseeko(stdfile, 0, SEEK_END);
	current_sample = get_audio_length();
	return 0;
}

int FilePCM::set_channel(int channel)
{
	current_channel = channel;
	return 0;
}

long FilePCM::read_raw(char *out, long len)
{
	const long position = ftello(stdfile);
	// Channels are fetched one per call, so a caller may seek back and ask for the same frames
	// again. Then out must still hold the earlier converted samples. 1024 frames read at byte 44
	// for channel 0 serve channel 1 without touching the file, and the file position does not
	// advance.
	if(prev_buffer_position != -1 && position == prev_buffer_position && len == prev_len)
		return len;
	// Cleared before the read, since a failed or short one leaves out overwritten and unfit for
	// reuse.
	prev_buffer_position = -1;

	const long frame = frame_bytes();
	long bytes = len * frame;
	// Keeps chunks behind the samples from being read as sound. With data_end 1044, position 844
	// and 4-byte frames, a request for 100 frames shrinks from 400 to 200 bytes and gives 50
	// frames.
	if(data_end >= 0 && !wr) bytes = std::max(0L, std::min(bytes, (long)data_end - position));
	const long got = (long)fread(out, 1, bytes, stdfile);
	const long frames = got / frame;
	if(ferror(stdfile))
	{
		clearerr(stdfile);
		return -1;
	}

	const long used = frames * frame;
	// 0 for mu-law, whose bytes are neither swapped nor sign-flipped.
	const int size = asset->bits == BITS_ULAW ? 0 : File::bytes_per_sample(asset->bits);
	// Must come before the sign flip, which expects the most significant byte of each sample last.
	// In three-byte samples the middle byte stays in place.
	if(asset->byte_order != internal_byte_order)
	{
		if(size == 2)
			for(long i = 0; i < used; i += 2) std::swap(out[i], out[i + 1]);
		else if(size == 3)
			for(long i = 0; i < used; i += 3) std::swap(out[i], out[i + 2]);
	}
	// Unsigned samples become signed: the top bit of each flips.
	if(!asset->signed_ && size)
		for(long i = size - 1; i < used; i += size) out[i] ^= 0x80;

	// Only a whole read may be answered from the buffer again.
	if(frames == len)
	{
		prev_buffer_position = position;
		prev_len = len;
	}
	else
		clearerr(stdfile);
	return frames;
}

int FilePCM::read_samples(PluginBuffer *buffer, long offset, long len, int feather,
						  long feather_len, float feather_start, float feather_slope)
{
	if(len <= 0) return 0;
	const int bits = asset->bits;
	if(bits != 8 && bits != 16 && bits != 24 && bits != BITS_ULAW)
	{
		fprintf(stderr, "FilePCM::read_samples: samples of format %d in %s aren't decoded\n", bits,
				asset->path);
		return 1;
	}
	// The buffer holds 4-byte floats, and offset and len count floats, not bytes.
	if(!buffer || offset < 0 || (offset + len) * 4 > buffer->get_units() * buffer->get_word_size())
	{
		fprintf(stderr, "FilePCM::read_samples: %ld samples at %ld don't fit the buffer\n", len,
				offset);
		return 1;
	}
	if(current_channel < 0 || current_channel >= asset->channels) return 1;

	get_audio_buffer(&audio_buffer_in, len, bits, asset->channels);
	const long frames = read_raw(audio_buffer_in, len);
	if(frames < 0)
	{
		perror("FilePCM::read_samples");
		return 1;
	}

	float *out = (float *)buffer->get_data() + offset;
	raw_to_samples(out, audio_buffer_in, frames, bits, asset->channels, current_channel, feather,
				   (float)feather_len, feather_start, feather_slope);
	if(frames < len)
	{
		// What the file lacks is silence: replaced samples are cleared,
		// mixed ones keep what the buffer holds.
		if(!feather) std::fill(out + frames, out + len, 0.0f);
		// A short read returns 1 although the frames that exist have been delivered.
		return 1;
	}
	return 0;
}

int FilePCM::write_samples(float **buffer, PluginBuffer *, long, long, long len)
{
	if(len <= 0) return 0;
	get_audio_buffer(&audio_buffer_out, len, asset->bits, asset->channels);
	const long bytes = samples_to_raw(audio_buffer_out, buffer, len, asset->bits, asset->channels,
									  asset->byte_order, asset->signed_);
	// Checked before the write, so a block that would pass the limit is refused whole and the file
	// stays as it was.
	if(is_wav() && ftello(stdfile) + bytes > WAV_MAX_LENGTH)
	{
		fprintf(stderr, "FilePCM::write_samples: %s would pass the 4 GiB a WAV file holds\n",
				asset->path);
		return 1;
	}
	if(fwrite(audio_buffer_out, 1, bytes, stdfile) != (size_t)bytes)
	{
		perror("FilePCM::write_samples");
		clearerr(stdfile);
		return 1;
	}
	// The file has changed, so read_raw must not answer from its earlier buffer.
	prev_buffer_position = -1;
	current_sample += len;
	return 0;
}

long FilePCM::get_memory_usage() { return prev_len * frame_bytes() + 256; }

int FilePCM::close_file_derived()
{
	int result = 0;
	if(!stdfile) return 0;
	// Has to come before fclose. The destructor closes the file without it, so a written WAV must
	// be closed through here to get its sizes.
	if(is_wav() && wr) result = write_header();
	if(fclose(stdfile))
	{
		perror("FilePCM::close_file");
		result = 1;
	}
	stdfile = nullptr;
	return result;
}

int FilePCM::reset_parameters_derived() { return 0; }

int FilePCM::write_header()
{
	const off_t position = ftello(stdfile);
	// Taken before the header is written, and flushed, so it covers every sample written so far.
	const int64_t length = file_length();
	int result = 0;

	if(keep_header)
	{
		// Only the sizes of a header this program did not lay out.
		unsigned char size[4];
		// The RIFF size leaves out the first 8 bytes of the file. The data size sits in the 4
		// bytes just before the first sample.
		put32(size, (uint32_t)(length - 8));
		fseeko(stdfile, 4, SEEK_SET);
		if(fwrite(size, 1, 4, stdfile) != 4) result = 1;
		put32(size, (uint32_t)(length - asset->header));
		fseeko(stdfile, asset->header - 4, SEEK_SET);
		if(fwrite(size, 1, 4, stdfile) != 4) result = 1;
	}
	else
	{
		const int bits = asset->bits;
		const int bytes = File::bytes_per_sample(bits);
		const int header = wav_header_size(bits);
		const int align = asset->channels * bytes;
		const int64_t data = length - header;
		unsigned char h[58] = {};
		unsigned char *p = h;
		memcpy(p, "RIFF", 4);
		// For 16-bit stereo at 48000 with 1000 bytes of samples, length is 1044: this field gets
		// 1036, the byte rate 192000, the alignment 4 and the data size 1000.
		put32(p + 4, (uint32_t)(length - 8));
		memcpy(p + 8, "WAVEfmt ", 8);
		put32(p + 16, bits == BITS_ULAW ? 18 : 16);
		put16(p + 20, bits == BITS_ULAW ? WAVE_FORMAT_MULAW : WAVE_FORMAT_PCM);
		put16(p + 22, (uint16_t)asset->channels);
		put32(p + 24, (uint32_t)asset->sample_rate);
		put32(p + 28, (uint32_t)asset->sample_rate * align);
		put16(p + 32, (uint16_t)align);
		put16(p + 34, (uint16_t)(bytes * 8));
		p += 36;
		if(bits == BITS_ULAW)
		{
			// Mu-law adds an empty extension size and a fact chunk with the number of frames, 14
			// bytes in all: 36 + 14 + 8 makes the 58 of wav_header_size.
			put16(p, 0);
			memcpy(p + 2, "fact", 4);
			put32(p + 6, 4);
			put32(p + 10, (uint32_t)(align ? data / align : 0));
			p += 14;
		}
		memcpy(p, "data", 4);
		put32(p + 4, (uint32_t)data);
		fseeko(stdfile, 0, SEEK_SET);
		if(fwrite(h, 1, header, stdfile) != (size_t)header) result = 1;
	}
	if(result) perror("FilePCM::write_header");
	fseeko(stdfile, position, SEEK_SET);
	return result;
}

FileWAV::FileWAV(Asset *asset, File *file) : FilePCM(asset, file)
{
	// Set after the base constructor, which may have chosen FILE_PCM. is_wav depends on it. The
	// sign and header size are starting values that open_file replaces: 16-bit samples become
	// signed, and a new mu-law file gets 58.
	asset->format = FILE_WAV;
	asset->audio_data = 1;
	asset->signed_ = 0;
	asset->header = 44;
	asset->byte_order = 1;
}

FileWAV::~FileWAV() = default;
