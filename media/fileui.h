#ifndef OSTREL_FILEUI_H
#define OSTREL_FILEUI_H

#include <memory>

class Asset;
class GX_FileBox;
class GX_Window;
class MainWindow;
class ProgressBox;

// What the file layer asks of the editor's windows: the settings windows of
// a built-in format, the question where a missing file went, the progress
// of an index build and the main window to lock and redraw through.  The
// editor installs its answers at start-up (gui/fileuiwindows.cpp); without
// them, as in a program with no display, the file layer asks nothing and
// shows nothing.
class FileUI
{
public:
	virtual ~FileUI() = default;

	// The main window of the project, null when there is none.
	virtual GX_Window *main_window(MainWindow *mwindow) = 0;
	// The settings window of the asset's audio or video format, not yet run.
	virtual std::unique_ptr<GX_Window> audio_options(Asset *asset, int *dither) = 0;
	virtual std::unique_ptr<GX_Window> video_options(Asset *asset, int recording) = 0;
	// A file box that asks where a missing file went; caption names it.
	virtual std::unique_ptr<GX_FileBox> locate_file(MainWindow *mwindow, const char *directory,
													const char *caption) = 0;
	// A progress window with Cancel, not yet started; null when there is no
	// main window to show it beside.
	virtual std::unique_ptr<ProgressBox> progress(MainWindow *mwindow, const char *text,
												  long length) = 0;
};

// The installed answers, null until the editor installs them.
FileUI *file_ui();
// Installs the answers for the rest of the program; null removes them.
void set_file_ui(FileUI *ui);

#endif
