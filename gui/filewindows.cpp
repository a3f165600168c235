/*
 * Supplies the file layer with the editor's windows through one FileUI object, so that layer can
 * ask for a window without naming its class. The windows made here belong to the caller.
 */
#include "gui/filewindows.h"
#include "core/mainwindow.h"
#include "gui/formatoptions.h"
#include "gui/loadsave.h"
#include "gui/mainwindowgui.h"
#include "gxkit/progressbox.h"
#include "media/fileui.h"

namespace {

class FileWindows : public FileUI
{
public:
	GX_Window *main_window(MainWindow *mwindow) override { return mwindow->gui; }

	std::unique_ptr<GX_Window> audio_options(Asset *asset, int *dither) override
	{
		return std::make_unique<FormatAWindow>(asset, dither);
	}

	std::unique_ptr<GX_Window> video_options(Asset *asset, int recording) override
	{
		return std::make_unique<FormatVWindow>(asset, recording);
	}

	std::unique_ptr<GX_FileBox> locate_file(MainWindow *mwindow, const char *directory,
											const char *caption) override
	{
		return std::make_unique<LocateFileWindow>(mwindow, mwindow->display, directory, caption);
	}

	std::unique_ptr<ProgressBox> progress(MainWindow *mwindow, const char *text,
										  long length) override
	{
		// Without a main window gui there is no progress box, so callers must accept null.
		if(!mwindow->gui) return nullptr;
		return std::make_unique<ProgressBox>(mwindow->display, text, length, 1);
	}
};

} // namespace

void install_file_windows()
{
	// Static because set_file_ui() is given its address; repeated calls pass the same object.
	static FileWindows windows;
	set_file_ui(&windows);
}
