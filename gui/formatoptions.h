#ifndef OSTREL_FORMATOPTIONS_H
#define OSTREL_FORMATOPTIONS_H

#include "gxkit/window.h"

class Asset;
class GX_Radial;

// The audio options of an output format: sample format, dither and, where
// the format has them, signedness and byte order.  Every change goes into
// the asset at once; OK and the window manager's close both end it with 0.
class FormatAWindow : public GX_Window
{
public:
	FormatAWindow(Asset *asset, int *dither);
	int create_objects() override;
	int close_event() override;
	const char *gx_class() const override { return "FormatAWindow"; }

	Asset *asset;
	int *dither;
	GX_Radial *hilo = nullptr;
	GX_Radial *lohi = nullptr;
};

// The video options of an output format: compression and quality.
class FormatVWindow : public GX_Window
{
public:
	FormatVWindow(Asset *asset, int recording);
	int create_objects() override;
	int close_event() override;
	const char *gx_class() const override { return "FormatVWindow"; }

	Asset *asset;
	int recording;
};

#endif
