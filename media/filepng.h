#ifndef OSTREL_FILEPNG_H
#define OSTREL_FILEPNG_H

#include "media/filestill.h"

// A PNG file as a video asset of one picture.  Every colour type and depth
// is read: palette and grey pictures are expanded, transparency becomes
// alpha and 16-bit channels are rounded to 8 bits.
class FilePNG : public FileStill
{
public:
	FilePNG(Asset *asset, File *file);

protected:
	std::unique_ptr<VFrame> read_raw() override;
};

#endif
