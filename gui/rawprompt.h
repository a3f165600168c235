#ifndef OSTREL_RAWPROMPT_H
#define OSTREL_RAWPROMPT_H

#include "gxkit/window.h"

class Asset;

// The prompt for the parameters of a file whose format the probe could not
// tell: its text and the asset's channels, rate, bits, byte order,
// signedness and header, edited in place.  run_window() gives 0 for OK and
// 1 for Cancel.
class FileFormat : public GX_Window
{
public:
	explicit FileFormat(const char *display);
	~FileFormat() override;

	using GX_Window::create_objects;
	int create_objects(Asset *asset, const char *text);
	const char *gx_class() const override { return "FileFormat"; }

	Asset *asset = nullptr;
};

#endif
