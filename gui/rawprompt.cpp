/*
 * Asks for the layout of raw audio: channels, sample rate, bits, header length, byte order and
 * sign. The controls are bound to the caller's Asset, and the number and bits boxes write to it on
 * each edit, before OK or Cancel is chosen. OK first passes through check_values, which shows an
 * error and keeps the prompt open when the values are refused.
 */
#include "gui/rawprompt.h"
#include "core/asset.h"
#include "gui/formattools.h"
#include "gui/question.h"
#include "gxkit/errorbox.h"
#include "gxkit/keys.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"
#include "gxkit/toggle.h"
#include "media/file.h"

#include <cstdlib>

namespace {

// A number of the asset that its text box edits in place.
class FieldBox : public GX_TextBox
{
public:
	// field points into the asset, which therefore has to outlive the box.
	FieldBox(int x, int y, int w, int *field) : GX_TextBox(x, y, w, *field), field(field) {}
	int handle_event() override
	{
		*field = atoi(get_text());
		return 1;
	}
	int *field;
};

class FileFormatBits : public BitsPopup
{
public:
	FileFormatBits(int x, int y, Asset *asset) : BitsPopup(x, y, asset) {}
	int handle_event() override
	{
		asset->bits = File::strtobits(get_text());
		return 1;
	}
};

// OK ends the prompt only with values that can be read.
class FileFormatOkButton : public AnswerKeyButton
{
public:
	FileFormatOkButton(FileFormat *prompt, int x, int y)
		: AnswerKeyButton(prompt, x, y, "OK", 0, GX_RETURN), prompt(prompt)
	{
	}
	int handle_event() override
	{
		// Returning without set_done keeps the prompt open, so the values can be corrected.
		if(prompt->check_values()) return 1;
		return AnswerKeyButton::handle_event();
	}
	int keypress_event() override
	{
		// The base class would call set_done directly on Return and skip the check, so the key is
		// sent through handle_event.
		if(get_keypress() != GX_RETURN) return 0;
		return handle_event();
	}
	FileFormat *prompt;
};

} // namespace

FileFormat::FileFormat(const char *display)
	: GX_Window(display, 0xAFAFAF, "Ostrel: File Format", 375, 260, 415, 260)
{
}

FileFormat::~FileFormat() = default;

int FileFormat::check_values()
{
	const std::string error = audio_parameters_error(asset->channels, asset->sample_rate,
													 asset->header, RAW_MAX_CHANNELS);
	// An empty message means the values are accepted; otherwise the error box runs to its end
	// before 1 is returned.
	if(error.empty()) return 0;
	ErrorBox box(get_display() ? DisplayString(get_display()) : "");
	box.create_objects(error.c_str());
	box.run_window();
	return 1;
}

int FileFormat::create_objects(Asset *asset, const char *text)
{
	// Set first because check_values reads the asset through this member.
	this->asset = asset;
	add_subwindow(new GX_Title(5, 10, text));
	add_subwindow(new GX_Title(5, 30, "Make sure the following values are correct:"));
	ok_button = add_subwindow(new FileFormatOkButton(this, 30, 215));
	cancel_button = add_subwindow(new CancelButton(this, 250, 215));

	add_subwindow(new GX_Title(10, 62, "Channels:"));
	channels_box = add_subwindow(new FieldBox(90, 60, 50, &asset->channels));
	add_subwindow(new GX_Title(180, 62, "Sample rate:"));
	rate_box = add_subwindow(new FieldBox(290, 60, 100, &asset->sample_rate));
	add_subwindow(new GX_Title(10, 102, "Bits:"));
	bits_popup = add_subwindow(new FileFormatBits(90, 100, asset));
	add_subwindow(new GX_Title(180, 102, "Header length:"));
	header_box = add_subwindow(new FieldBox(290, 100, 100, &asset->header));

	add_subwindow(new GX_Title(10, 145, "Byte order:"));
	add_subwindow(new GX_Title(10, 170, "Lo-Hi:", SMALLFONT));
	// hilo does not exist yet, so each radial gets the address of the other's pointer, which is
	// filled in by the time either is clicked.
	lohi = add_subwindow(new ByteOrderRadial(50, 170, asset, 1, &hilo));
	add_subwindow(new GX_Title(80, 170, "Hi-Lo:", SMALLFONT));
	hilo = add_subwindow(new ByteOrderRadial(120, 170, asset, 0, &lohi));
	add_subwindow(new GX_Title(180, 145, "Values are signed:"));
	signed_box = add_subwindow(new FlagCheckBox(230, 170, &asset->signed_));
	return 0;
}
