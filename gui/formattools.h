#ifndef OSTREL_FORMATTOOLS_H
#define OSTREL_FORMATTOOLS_H

#include "core/arraylist.h"
#include "gxkit/button.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/thread.h"
#include "gxkit/toggle.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Asset;
class File;
class FormatTools;
class GX_FileBox;
class GX_WindowBase;
class PluginServer;

// The most channels the format tools and the asset info accept; the record
// window and the meters keep this many places.
constexpr int FORMAT_MAX_CHANNELS = 10;
// The most channels a headerless file is read with.
constexpr int RAW_MAX_CHANNELS = 256;

// Why the channels, rate and header length of an audio asset cannot be
// read or written; empty when they can.
std::string audio_parameters_error(int channels, int rate, int header, int max_channels);

// A check box that stores its value in an int of the caller's.
class FlagCheckBox : public GX_CheckBox
{
public:
	FlagCheckBox(int x, int y, int *flag, const char *caption = "");
	int handle_event() override;

	int *flag;
};

// One of the two byte-order buttons of an asset: byte_order is 1 exactly
// when the Lo-Hi one is set, and a click on either sets the other to the
// opposite.  other points at the partner's pointer, which may be filled in
// later.
class ByteOrderRadial : public GX_Radial
{
public:
	ByteOrderRadial(int x, int y, Asset *asset, int lohi, GX_Radial **other);
	int handle_event() override;

	Asset *asset;
	int lohi;
	GX_Radial **other;
};

// A "Browse..." button that runs a file box in a thread of its own and puts
// the chosen path into its text box, whose handle_event then takes it.
class BrowseButton : public GX_BigButton, public Thread
{
public:
	BrowseButton(int x, int y, GX_TextBox *textbox, const char *title, const char *caption,
				 int want_directory);
	~BrowseButton() override;

	int handle_event() override;
	// Closes an open file box and waits for its thread; the text box is
	// left alone from then on.  The owner calls it before the text box goes.
	void stop();

	int want_directory;
	std::string title;
	std::string caption;
	GX_TextBox *textbox;

protected:
	void run() override;

private:
	std::string initial;
	std::mutex box_lock;
	GX_FileBox *box = nullptr;
	std::atomic<int> closing{ 0 };
};

// The popup of the formats a render or a recording writes.
class FormatPopup : public GX_PopupMenu
{
public:
	FormatPopup(int x, int y, const char *text);
	int add_items() override;
	// The codes offered, in their order.
	static std::vector<int> item_formats();
};

// The popup of video compressions, shown by title, read back as codes.
class CompressPopup : public GX_PopupMenu
{
public:
	CompressPopup(int x, int y, int recording, const char *compression);
	int add_items() override;
	const char *get_compression();
	static const char *compression_to_text(const char *code);
	// The codes offered, in their order; the direct DV copy only to renders.
	static std::vector<const char *> item_codes(int recording);

	int recording;
};

// The popup of the sample formats that the asset's format can hold.
class BitsPopup : public GX_PopupMenu
{
public:
	BitsPopup(int x, int y, Asset *asset);
	int add_items() override;
	int get_bits();
	static std::vector<const char *> item_texts(int format);

	int bits;
	Asset *asset;
};

// The check after OK that the chosen format holds what was asked for.
class FormatCheck
{
public:
	// max_channels nonzero also asks for a channel count from 1 to it.
	explicit FormatCheck(Asset *asset, int max_channels = 0);

	// The message of the first test the asset fails, in one or two lines;
	// both empty when it passes.
	struct Failure
	{
		std::string text;
		std::string text2;
	};
	static Failure find_failure(const Asset *asset, int max_channels = 0);
	// 0 when the asset passes; 1 after an error box was shown and closed.
	int check_format();

	Asset *asset;
	int max_channels;
};

// The option window of one medium, in a thread of its own.
class FormatParamsThread : public Thread
{
public:
	FormatParamsThread(FormatTools *tools, int video);
	// Ends an open option window and waits for the thread.
	~FormatParamsThread() override;

	FormatTools *tools;
	std::atomic<int> running{ 0 };
	std::unique_ptr<File> file;
	int video;
	int recording = 0;

protected:
	void run() override;
};

// The output-file widgets of the render, record and effect windows, bound
// to an output asset and the caller's flags.
class FormatTools
{
public:
	FormatTools(GX_WindowBase *window, ArrayList<PluginServer *> *plugindb, Asset *asset,
				int *do_audio, int *do_video, int *dither);
	// The widgets stay with the window; open option windows are ended.
	~FormatTools();
	FormatTools(const FormatTools &) = delete;
	FormatTools &operator=(const FormatTools &) = delete;

	int create_objects(int x, int y, int show_audio, int show_video, int prompt_audio,
					   int prompt_video, int prompt_audio_channels, int prompt_video_options,
					   int recording);
	// Opens the option window of the medium unless it is open already.
	int open_options(int video);

	GX_WindowBase *window;
	Asset *asset;
	int *do_audio;
	int *do_video;
	int *dither;
	GX_BigButton *aparams_button = nullptr;
	GX_BigButton *vparams_button = nullptr;
	std::unique_ptr<FormatParamsThread> aparams_thread;
	std::unique_ptr<FormatParamsThread> vparams_thread;
	BrowseButton *path_button = nullptr;
	GX_TextBox *path_textbox = nullptr;
	FormatPopup *format_popup = nullptr;
	GX_TextBox *channels_textbox = nullptr;
	GX_CheckBox *audio_switch = nullptr;
	GX_CheckBox *video_switch = nullptr;
	ArrayList<PluginServer *> *plugindb;
	int recording = 0;
};

#endif
