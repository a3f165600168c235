/*
 * Builds the audio and video option windows for an output format, with the controls chosen by the
 * asset's format. Each control's handler writes straight into the asset or the caller's dither
 * flag, so nothing is gathered when a window ends, and both must outlive it. The format is read
 * while a window is being built, so it has to be set before that.
 */
#include "gui/formatoptions.h"
#include "core/asset.h"
#include "gui/formattools.h"
#include "gui/question.h"
#include "gxkit/slider.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "media/file.h"

#include <cstring>

namespace {

class FormatBits : public BitsPopup
{
public:
	FormatBits(int x, int y, Asset *asset) : BitsPopup(x, y, asset) {}
	int handle_event() override
	{
		asset->bits = get_bits();
		return 1;
	}
};

class FormatCompress : public CompressPopup
{
public:
	FormatCompress(int x, int y, Asset *asset, int recording)
		: CompressPopup(x, y, recording, asset->compression), asset(asset)
	{
	}
	int handle_event() override
	{
		// A code longer than the asset's array is cut to fit and still ends in a null.
		snprintf(asset->compression, sizeof(asset->compression), "%s", get_compression());
		return 1;
	}
	Asset *asset;
};

class FormatQuality : public GX_ISlider
{
public:
	FormatQuality(int x, int y, Asset *asset)
		: GX_ISlider(x, y, 100, 30, 100, asset->quality, 0, 100), asset(asset)
	{
	}
	int handle_event() override
	{
		asset->quality = get_value();
		return 1;
	}
	Asset *asset;
};

} // namespace

// PCM needs the taller window, 185, for its byte order rows and an OK button at 135; WAV and MOV
// have OK at 80 and fit in 115.
FormatAWindow::FormatAWindow(Asset *asset, int *dither)
	: GX_Window("", 0, "Ostrel: File format", 410,
				asset->format == FILE_WAV || asset->format == FILE_MOV ? 115 : 185),
	  asset(asset),
	  dither(dither)
{
}

int FormatAWindow::create_objects()
{
	add_subwindow(new GX_Title(10, 10, "Set parameters for this audio format:"));
	add_subwindow(new GX_Title(10, 40, "Bits:"));
	add_subwindow(new FormatBits(55, 40, asset));
	add_subwindow(new FlagCheckBox(155, 40, dither, "Dither"));
	const int format = asset->format;
	if(format == FILE_PCM || format == FILE_MOV)
		add_subwindow(new FlagCheckBox(245, 40, &asset->signed_, "Signed"));
	if(format == FILE_PCM)
	{
		add_subwindow(new GX_Title(10, 80, "Byte order:"));
		add_subwindow(new GX_Title(10, 105, "HiLo:", SMALLFONT));
		// lohi is still null here, so the radial gets the address of that pointer and finds its
		// partner through it once the next radial is made.
		hilo = add_subwindow(new ByteOrderRadial(40, 105, asset, 0, &lohi));
		add_subwindow(new GX_Title(60, 105, "LoHi:", SMALLFONT));
		lohi = add_subwindow(new ByteOrderRadial(90, 105, asset, 1, &hilo));
		add_subwindow(new OKButton(this, 180, 135));
	}
	else
		add_subwindow(new OKButton(this, 180, 80));
	return 0;
}

int FormatAWindow::close_event()
{
	// Closing ends like OK: the changes are already in the asset, so there is nothing left to
	// cancel.
	set_done(0);
	return 1;
}

FormatVWindow::FormatVWindow(Asset *asset, int recording)
	: GX_Window("", 0, "Ostrel: File format", 510, 115), asset(asset), recording(recording)
{
}

int FormatVWindow::create_objects()
{
	switch(asset->format)
	{
		case FILE_MOV:
			add_subwindow(new GX_Title(10, 10, "Set parameters for this video format:"));
			add_subwindow(new GX_Title(10, 40, "Compression:"));
			add_subwindow(new FormatCompress(120, 40, asset, recording));
			add_subwindow(new GX_Title(310, 40, "Quality:"));
			add_subwindow(new FormatQuality(380, 40, asset));
			add_subwindow(new OKButton(this, 180, 80));
			break;
		case FILE_JPEG_LIST:
			add_subwindow(new GX_Title(10, 10, "Set parameters for this video format:"));
			add_subwindow(new GX_Title(10, 40, "Quality:"));
			add_subwindow(new FormatQuality(80, 40, asset));
			add_subwindow(new OKButton(this, 180, 80));
			break;
		default:
			add_subwindow(new GX_Title(10, 10, "Video is not supported in this format."));
			add_subwindow(new OKButton(this, 180, 50));
			break;
	}
	return 0;
}

int FormatVWindow::close_event()
{
	set_done(0);
	return 1;
}
