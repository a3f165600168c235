#ifndef OSTREL_FILEJPEG_H
#define OSTREL_FILEJPEG_H

#include "media/filestill.h"

#include <cstdint>
#include <vector>

// A JPEG picture decoded into rows of three-byte RGB pixels.
struct JPEGPicture
{
	int width = 0;
	int height = 0;
	std::vector<uint8_t> rgb;
};

// Decodes a whole JPEG file.  Grey and colour pictures come out as RGB;
// pictures of other colour spaces (CMYK, YCCK), damaged or truncated data
// and sides beyond max_width x max_height are refused with a message that
// starts with `context`.  0 when decoded.
int jpeg_decode_file(const char *path, const char *context, int max_width, int max_height,
					 JPEGPicture &picture);

// A JPEG file (JFIF or Exif) as a video asset of one picture.
class FileJPEG : public FileStill
{
public:
	FileJPEG(Asset *asset, File *file);

protected:
	std::unique_ptr<VFrame> read_raw() override;
};

#endif
