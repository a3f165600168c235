#ifndef OSTREL_FILETIFF_H
#define OSTREL_FILETIFF_H

#include "media/filestill.h"

// A TIFF file of either byte order as a video asset of one picture.
// Eight-bit RGB, RGBA and grey pictures keep their straight alpha; every
// other layout goes through libtiff's RGBA reader.
class FileTIFF : public FileStill
{
public:
	FileTIFF(Asset *asset, File *file);

protected:
	std::unique_ptr<VFrame> read_raw() override;
};

#endif
