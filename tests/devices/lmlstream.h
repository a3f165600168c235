#ifndef OSTREL_TESTS_DEVICES_LMLSTREAM_H
#define OSTREL_TESTS_DEVICES_LMLSTREAM_H

// The byte stream of the LML 33 board as a test makes it: small JPEG
// fields, the first of each frame with the board's APP3 block.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace lmlstream {

using Bytes = std::string;

// The size of one field.
constexpr int W = 32, H = 16;

// A small field whose pixels depend on `seed`.
inline Bytes encode_field(int seed)
{
	jpeg_compress_struct c{};
	jpeg_error_mgr err{};
	c.err = jpeg_std_error(&err);
	jpeg_create_compress(&c);
	unsigned char *out = nullptr;
	unsigned long size = 0;
	jpeg_mem_dest(&c, &out, &size);
	c.image_width = W;
	c.image_height = H;
	c.input_components = 3;
	c.in_color_space = JCS_RGB;
	jpeg_set_defaults(&c);
	jpeg_set_quality(&c, 90, TRUE);
	jpeg_start_compress(&c, TRUE);
	std::vector<unsigned char> row(W * 3);
	while(c.next_scanline < c.image_height)
	{
		for(int x = 0; x < W; x++)
		{
			row[3 * x] = static_cast<unsigned char>(x * 8 + seed * 40);
			row[3 * x + 1] = static_cast<unsigned char>(c.next_scanline * 16);
			row[3 * x + 2] = static_cast<unsigned char>(seed * 70);
		}
		JSAMPROW pointer = row.data();
		jpeg_write_scanlines(&c, &pointer, 1);
	}
	jpeg_finish_compress(&c);
	Bytes field(reinterpret_cast<char *>(out), size);
	jpeg_destroy_compress(&c);
	free(out);
	return field;
}

// RGB pixels of a JPEG, or empty when libjpeg refuses it.
inline std::vector<unsigned char> decode(const Bytes &jpeg)
{
	jpeg_decompress_struct d{};
	jpeg_error_mgr err{};
	d.err = jpeg_std_error(&err);
	err.error_exit = [](j_common_ptr) { throw 1; };
	std::vector<unsigned char> pixels;
	jpeg_create_decompress(&d);
	try
	{
		jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(jpeg.data()), jpeg.size());
		jpeg_read_header(&d, TRUE);
		d.out_color_space = JCS_RGB;
		jpeg_start_decompress(&d);
		pixels.resize(d.output_width * d.output_height * 3);
		while(d.output_scanline < d.output_height)
		{
			JSAMPROW pointer = pixels.data() + d.output_scanline * d.output_width * 3;
			jpeg_read_scanlines(&d, &pointer, 1);
		}
		jpeg_finish_decompress(&d);
	}
	catch(int)
	{
		pixels.clear();
	}
	jpeg_destroy_decompress(&d);
	return pixels;
}

inline Bytes le32(uint32_t v)
{
	Bytes out(4, '\0');
	for(int i = 0; i < 4; i++) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
	return out;
}

// The board's APP3 block: its frame sequence number 22 bytes from the FF.
inline Bytes board_block(uint32_t sequence)
{
	Bytes block("\xff\xe3\x00\x2c"
				"LML",
				7);
	block += '\0';
	block += Bytes(14, '\x11');
	block += le32(sequence);
	block += Bytes(46 - block.size(), '\x22');
	return block;
}

// A first field as the board sends it: the APP3 block after the start of
// image, then the field's own segments (its APP0 is dropped on capture).
inline Bytes board_field(const Bytes &jpeg, uint32_t sequence)
{
	return jpeg.substr(0, 2) + board_block(sequence) + jpeg.substr(2);
}

} // namespace lmlstream

#endif
