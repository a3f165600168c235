/*
 * Provides the output format controls for a window that sets up a render or a recording, and the
 * check of the chosen settings. FormatTools places the controls in the window it is given, and
 * their handlers write each change into the asset at once. The file box behind BrowseButton and
 * the options windows behind FormatParamsThread run on threads of their own. Either may still be
 * open when its owner goes away, so each owner first ends the open window and then joins. Popups
 * hold display text, which File translates to and from the stored codes.
 */
#include "gui/formattools.h"
#include "gui/filewindows.h"
#include "core/asset.h"
#include "gxkit/errorbox.h"
#include "gxkit/filebox.h"
#include "gxkit/title.h"
#include "gxkit/window.h"
#include "gxkit/windowlock.h"
#include "media/file.h"

#include <cstdlib>

// Returns the first failure as a message, or an empty string when all values pass. With a maximum
// of 8, both 0 and 9 channels fail, while 1 and 8 pass.
std::string audio_parameters_error(int channels, int rate, int header, int max_channels)
{
	if(channels < 1 || channels > max_channels)
		return "The number of channels must be from 1 to " + std::to_string(max_channels) + ".";
	if(rate <= 0) return "The sample rate must be above 0.";
	if(header < 0) return "The header length can't be negative.";
	return "";
}

FlagCheckBox::FlagCheckBox(int x, int y, int *flag, const char *caption)
	: GX_CheckBox(x, y, *flag, caption), flag(flag)
{
}

int FlagCheckBox::handle_event()
{
	*flag = get_value();
	return 1;
}

ByteOrderRadial::ByteOrderRadial(int x, int y, Asset *asset, int lohi, GX_Radial **other)
	: GX_Radial(x, y, asset->byte_order == lohi), asset(asset), lohi(lohi), other(other)
{
}

int ByteOrderRadial::handle_event()
{
	// Each radial stores the order in its own sense: HiLo switched on gives byte_order 0, LoHi
	// switched on gives 1. The partner is then set to the opposite, so one of the two is on.
	asset->byte_order = lohi ? get_value() : !get_value();
	if(*other) (*other)->update(!get_value());
	return 1;
}

// ----------------------------------------------------------------------------
// BrowseButton

BrowseButton::BrowseButton(int x, int y, GX_TextBox *textbox, const char *title,
						   const char *caption, int want_directory)
	: GX_BigButton(x, y, "Browse..."),
	  Thread(1),
	  want_directory(want_directory),
	  title(title ? title : ""),
	  caption(caption ? caption : ""),
	  textbox(textbox)
{
}

BrowseButton::~BrowseButton() { stop(); }

void BrowseButton::stop()
{
	// Set before the lock is taken, so run() can't slip past: either the box is already published
	// and is ended here, or run() sees closing and doesn't show it.
	closing = 1;
	{
		std::lock_guard<std::mutex> hold(box_lock);
		if(box) box->set_done(1);
	}
	join();
}

int BrowseButton::handle_event()
{
	if(Thread::running() || closing) return 0;
	// The window's thread holds its lock here: the text is read and the
	// button greys before the file box opens.
	initial = textbox->get_text();
	disable();
	// Collects the previous, finished run before the thread is started again. If the start fails,
	// run() won't be there to enable the button, so it is done here.
	join();
	if(start()) enable();
	return 0;
}

void BrowseButton::run()
{
	auto file_box = std::make_unique<GX_FileBox>("", initial.c_str(), title.c_str(),
												 caption.c_str(), want_directory);
	file_box->create_objects();
	{
		std::lock_guard<std::mutex> hold(box_lock);
		box = closing ? nullptr : file_box.get();
	}
	const int result = closing ? 1 : file_box->run_window();
	{
		std::lock_guard<std::mutex> hold(box_lock);
		// Withdrawn under the lock before file_box is destroyed, so stop() can't reach a box that
		// is gone.
		box = nullptr;
	}
	if(closing) return;
	// This is the file box's thread, so the window is locked before its widgets change. The text
	// box's handler is called by hand to pass the new text on, as FormatPathText does into the
	// asset's path.
	GX_WindowLock hold(textbox->get_top_level());
	if(!result)
	{
		textbox->update(want_directory ? file_box->get_directory() : file_box->get_filename());
		textbox->handle_event();
	}
	enable();
}

// ----------------------------------------------------------------------------
// Popups

FormatPopup::FormatPopup(int x, int y, const char *text) : GX_PopupMenu(x, y, 175, text) {}

std::vector<int> FormatPopup::item_formats()
{
	return { FILE_WAV, FILE_PCM, FILE_MOV, FILE_JPEG_LIST };
}

int FormatPopup::add_items()
{
	for(int code : item_formats()) add_item(new GX_PopupItem(File::formattostr(nullptr, code)));
	return 0;
}

CompressPopup::CompressPopup(int x, int y, int recording, const char *compression)
	: GX_PopupMenu(x, y, 180, compression_to_text(compression)), recording(recording)
{
}

// The blanks ending "dvc ", "png " and "raw " are part of the codes and must stay. "dvc " is
// offered only when not recording.
std::vector<const char *> CompressPopup::item_codes(int recording)
{
	std::vector<const char *> codes;
	if(!recording) codes.push_back("dvc ");
	for(const char *code :
		{ "jpeg", "mjpa", "png ", "PNG ALPHA", "raw ", "RGB ALPHA", "yv12", "yuv2" })
		codes.push_back(code);
	return codes;
}

int CompressPopup::add_items()
{
	for(const char *code : item_codes(recording))
		add_item(new GX_PopupItem(compression_to_text(code)));
	return 0;
}

const char *CompressPopup::get_compression() { return File::strtocompression(get_text()); }

const char *CompressPopup::compression_to_text(const char *code)
{
	return File::compressiontostr(code ? code : "");
}

BitsPopup::BitsPopup(int x, int y, Asset *asset)
	: GX_PopupMenu(x, y, 70, ""), bits(asset->bits), asset(asset)
{
}

// The list grows with the format: WAV gets three entries, PCM four with ULAW, and MOV all six.
std::vector<const char *> BitsPopup::item_texts(int format)
{
	std::vector<const char *> texts = { "8", "16", "24" };
	if(format == FILE_PCM || format == FILE_MOV) texts.push_back("ULAW");
	if(format == FILE_MOV)
	{
		texts.push_back("IMA4");
		texts.push_back("WMX2");
	}
	return texts;
}

int BitsPopup::add_items()
{
	for(const char *text : item_texts(asset->format)) add_item(new GX_PopupItem(text));
	update(File::bitstostr(bits));
	return 0;
}

int BitsPopup::get_bits() { return File::strtobits(get_text()); }

// ----------------------------------------------------------------------------
// FormatCheck

FormatCheck::FormatCheck(Asset *asset, int max_channels) : asset(asset), max_channels(max_channels)
{
}

// The first failure wins and an empty text means none. Video is tested before audio, and without
// audio the bits and channels are not looked at, so a leftover IMA4 setting does no harm there. A
// max_channels of 0 skips the channel test; otherwise rate 1 and header 0 are passed as values
// that can't fail.
FormatCheck::Failure FormatCheck::find_failure(const Asset *asset, int max_channels)
{
	const int format = asset->format;
	if(asset->video_data && format != FILE_MOV && format != FILE_JPEG_LIST)
		return { "The format you selected doesn't support video.", "" };
	if(!asset->audio_data) return {};
	if(format == FILE_JPEG_LIST) return { "The format you selected doesn't support audio.", "" };
	if(asset->bits == BITS_IMA4 && format != FILE_MOV)
		return { "IMA4 compression is only available in Quicktime movies.", "" };
	if(asset->bits == BITS_ULAW && format != FILE_MOV && format != FILE_PCM)
		return { "ULAW compression is only available in", "Quicktime Movies and PCM files." };
	// A recording asks for its channel count here; a render takes the project's.
	if(max_channels) return { audio_parameters_error(asset->channels, 1, 0, max_channels), "" };
	return {};
}

int FormatCheck::check_format()
{
	// The error box holds the caller until it is dismissed; the 1 returned then tells it not to go
	// on.
	const Failure failure = find_failure(asset, max_channels);
	if(failure.text.empty()) return 0;
	ErrorBox box("");
	box.create_objects(failure.text.c_str(),
					   failure.text2.empty() ? nullptr : failure.text2.c_str());
	box.run_window();
	return 1;
}

// ----------------------------------------------------------------------------
// FormatTools

namespace {

class FormatPathText : public GX_TextBox
{
public:
	FormatPathText(int x, int y, Asset *asset) : GX_TextBox(x, y, 300, asset->path), asset(asset) {}
	int handle_event() override
	{
		// The path field holds 1023 characters; longer text is cut.
		asset->update_path(get_text());
		return 1;
	}
	Asset *asset;
};

class FormatFormat : public FormatPopup
{
public:
	FormatFormat(int x, int y, FormatTools *tools)
		: FormatPopup(x, y, File::formattostr(tools->plugindb, tools->asset->format)), tools(tools)
	{
	}
	int handle_event() override
	{
		tools->asset->format = File::strtoformat(tools->plugindb, get_text());
		return 1;
	}
	FormatTools *tools;
};

class FormatParams : public GX_BigButton
{
public:
	FormatParams(int x, int y, FormatTools *tools, int video)
		: GX_BigButton(x, y, "Options..."), tools(tools), video(video)
	{
	}
	int handle_event() override
	{
		tools->open_options(video);
		return 1;
	}
	FormatTools *tools;
	int video;
};

class FormatChannels : public GX_TextBox
{
public:
	FormatChannels(int x, int y, Asset *asset)
		: GX_TextBox(x, y, 100, asset->channels), asset(asset)
	{
	}
	int handle_event() override
	{
		// Text that is no number becomes 0, which check_format() turns down when it has a channel
		// limit and audio is on.
		asset->channels = atoi(get_text());
		return 1;
	}
	Asset *asset;
};

} // namespace

FormatParamsThread::FormatParamsThread(FormatTools *tools, int video)
	: Thread(1), tools(tools), file(std::make_unique<File>()), video(video)
{
}

FormatParamsThread::~FormatParamsThread()
{
	// Ends an open options window first; otherwise the join would wait for the user.
	file->interrupt_options();
	join();
}

void FormatParamsThread::run()
{
	if(video)
		file->get_video_options(tools->plugindb, tools->asset, recording);
	else
		file->get_audio_options(tools->plugindb, tools->asset, tools->dither);
	// Cleared last, which lets open_options() accept a new request. The thread may still be
	// winding down then, so open_options() joins it before starting it again.
	running = 0;
}

FormatTools::FormatTools(GX_WindowBase *window, ArrayList<PluginServer *> *plugindb, Asset *asset,
						 int *do_audio, int *do_video, int *dither)
	: window(window),
	  asset(asset),
	  do_audio(do_audio),
	  do_video(do_video),
	  dither(dither),
	  plugindb(plugindb)
{
	// The options windows are reached through the file layer, which needs its FileUI before the
	// first of them is opened.
	install_file_windows();
}

FormatTools::~FormatTools()
{
	// The file box's thread writes into the path box: it ends first.
	if(path_button) path_button->stop();
	// Destroying these threads interrupts and joins them while the asset pointer and the other
	// members they read through this object are still there.
	aparams_thread.reset();
	vparams_thread.reset();
}

int FormatTools::create_objects(int x, int y, int show_audio, int show_video, int prompt_audio,
								int prompt_video, int prompt_audio_channels,
								int prompt_video_options, int recording)
{
	this->recording = recording;
	path_textbox = window->add_subwindow(new FormatPathText(x, y, asset));
	path_button = window->add_subwindow(new BrowseButton(x + 305, y, path_textbox, "Output to file",
														 "Select a file to write to:", 0));
	window->add_subwindow(new GX_Title(x, y + 35, "File Format:", MEDIUMFONT, 0));
	format_popup = window->add_subwindow(new FormatFormat(x + 90, y + 35, this));

	const int ya = y + 70;
	// yv moves down past whatever audio takes up. With y at 10, video starts at 80 without audio,
	// at 145 with it, and at 175 when the channel count is asked too.
	int yv = y + 70;
	if(show_audio)
	{
		window->add_subwindow(new GX_Title(x, ya, "Audio:", LARGEFONT, 0xFF0000));
		if(prompt_audio)
			audio_switch = window->add_subwindow(
				new FlagCheckBox(x + 100, ya + 5, do_audio,
								 recording ? "Record audio tracks" : "Render audio tracks"));
		aparams_button = window->add_subwindow(new FormatParams(x, ya + 35, this, 0));
		aparams_thread = std::make_unique<FormatParamsThread>(this, 0);
		yv = ya + 65;
		if(prompt_audio_channels)
		{
			window->add_subwindow(
				new GX_Title(x, ya + 65, "Number of audio channels to record:", MEDIUMFONT, 0));
			channels_textbox = window->add_subwindow(new FormatChannels(x + 260, ya + 65, asset));
			yv = ya + 95;
		}
	}
	if(show_video)
	{
		window->add_subwindow(new GX_Title(x, yv, "Video:", LARGEFONT, 0xFF0000));
		if(prompt_video)
			video_switch = window->add_subwindow(
				new FlagCheckBox(x + 100, yv + 5, do_video,
								 recording ? "Record video tracks" : "Render video tracks"));
		if(prompt_video_options)
			vparams_button = window->add_subwindow(new FormatParams(x, yv + 35, this, 1));
		// Made even when there is no options button, so open_options(1) works whenever video is
		// shown. Only this thread is told about recording, as the audio options don't take it.
		vparams_thread = std::make_unique<FormatParamsThread>(this, 1);
		vparams_thread->recording = recording;
	}
	return 0;
}

int FormatTools::open_options(int video)
{
	FormatParamsThread *thread = video ? vparams_thread.get() : aparams_thread.get();
	// The exchange tests and claims the flag in one step, so of two quick requests only one goes
	// on. The result is 1 when that kind has no thread, is already open or can't start; a failed
	// start gives the claim back, or the button would stay dead.
	if(!thread || thread->running.exchange(1)) return 1;
	thread->join();
	if(thread->start())
	{
		thread->running = 0;
		return 1;
	}
	return 0;
}
