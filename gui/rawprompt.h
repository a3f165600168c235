#ifndef OSTREL_RAWPROMPT_H
#define OSTREL_RAWPROMPT_H

#include "gxkit/window.h"

class Asset;
class BitsPopup;
class GX_BigButton;
class GX_CheckBox;
class GX_Radial;
class GX_TextBox;

// The prompt for the parameters of headerless audio, for a file whose
// format the probe could not tell: channels, sample rate, sample format,
// header length, byte order and signedness, written into the asset as they
// are edited.  run_window() gives 0 for OK and 1 for Cancel; OK is refused
// with an error box while the channels, rate or header cannot be read.
class FileFormat : public GX_Window
{
public:
	explicit FileFormat(const char *display);
	~FileFormat() override;

	using GX_Window::create_objects;
	int create_objects(Asset *asset, const char *text);
	// 0 when the asset's values can be read; else shows why and gives 1.
	int check_values();
	const char *gx_class() const override { return "FileFormat"; }

	Asset *asset = nullptr;
	GX_Radial *lohi = nullptr;
	GX_Radial *hilo = nullptr;
	GX_CheckBox *signed_box = nullptr;
	GX_TextBox *header_box = nullptr;
	GX_TextBox *rate_box = nullptr;
	BitsPopup *bits_popup = nullptr;
	GX_TextBox *channels_box = nullptr;
	GX_BigButton *ok_button = nullptr;
	GX_BigButton *cancel_button = nullptr;
};

#endif
