#ifndef OSTREL_RENDER_H
#define OSTREL_RENDER_H

#include "core/asset.h"
#include "gxkit/jobthread.h"
#include "gxkit/menu.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class Defaults;
class DialogSlot;
class Edit;
class File;
class MainWindow;
class PlaybackVideoOutput;
class ProgressBox;
class RenderItem;
class VFrame;

// Render to file: the project's affected range (the selection, or from the
// position to the end) rendered through the consoles, not in real time,
// into media files one second at a time, and pasted back into the armed
// tracks in place of the range.  In list mode each stretch between labels
// goes to a file of its own, numbered from the number in the path.
//
// While a file renders, the main window's busy flag makes the editing
// commands that would delete what the render reads refuse to run; the
// paste-back happens with playback stopped and the main window locked.
//
// The menu item "Render..." or, in list mode, "Render list...": choosing
// it starts the thread of the dialog and the render.
class Render : public GX_MenuItem
{
public:
	// The menu's render: the rc keys are read from defaults each time the
	// dialog opens and written back after it.
	Render(Defaults *defaults, MainWindow *mwindow, int list_mode);
	// A render driven from outside the menu, with the main window's rc file.
	Render(MainWindow *mwindow, int list_mode);
	// Waits for a render still running.
	~Render() override;

	Render(const Render &) = delete;
	Render &operator=(const Render &) = delete;

	// The rc keys into the asset and the flags, and back; 1 without an rc
	// file.
	int load_defaults(Asset *asset);
	int save_defaults(Asset *asset);
	// List mode: finds the number of the asset's path, the last run of
	// digits, into number_start, number_digits and current_number; 1 after
	// an error box when there is none.  0 at once outside list mode.
	int check_numbering(Asset &asset);
	// List mode: the digits found by check_numbering replaced by number, at
	// least number_digits wide.
	int inject_number(Asset &asset, int number);

	// Starts the thread: start().
	int handle_event() override;
	// The menu item's action, in a thread of its own: the dialog, when
	// there is a main window, then run(); 1 when a render is running.
	int start();
	// The range to render, then the rc keys and the dialog until its
	// choices pass or it is cancelled; 1 for Cancel or an empty range.  The
	// rc keys take the choices.  Nothing to ask without a main window.
	int ask(long &start, long &end);
	void join();
	// Ends an open dialog and a running render, then waits for the thread:
	// for a program that shuts down.
	void end_pass();
	// Renders the affected range into every file; 0 when each was written
	// (and pasted when asked).  A second call while one runs returns 1 at
	// once.  It locks the main
	// window to paste: never called from the window's own event loop.
	int run();
	// The same over the range start .. end.
	int render_range(long start, long end);
	MainWindow *mwindow_of() const { return mwindow; }

	// The format, its options and the (first) path of the output.
	Asset settings;
	int render_to_tracks = 1;
	int render_audio = 1;
	int render_video = 1;
	int dither = 0;
	int list_mode;
	// Where the number of a list's path lies, and the number of its next
	// file.
	int number_start = 0, number_digits = 0;
	int current_number = 0;
	Defaults *defaults;
	std::atomic<int> running{ 0 };
	// Told the samples done of the current file after each second; true
	// cancels, as the progress window's Cancel does.
	std::function<bool(long)> progress;
	// Shows the frames as they are rendered; null for none.  One that does
	// not start is left out and the render goes on.
	PlaybackVideoOutput *preview = nullptr;
	// The last message the render gave, empty when none.
	std::string message;
	// Frames a second of the last file's video, measured as it rendered.
	double achieved_frame_rate = 0;
	// Frames of the last file copied as they were compressed, and rendered.
	long frames_copied = 0, frames_rendered = 0;

private:
	struct FilePass;

	// The format rules: which kinds the output holds; 1 when neither.
	int apply_format_rules(Asset &asset);
	// Asks before an existing file is written over, then lets the existing
	// file and its asset make room for the new one; 1 for Cancel.
	int make_room(RenderItem &item);
	void replace_existing(const char *path);
	// Renders the range start .. end of the asset, one file or in list mode
	// one for each stretch between labels; 0 when each was written and
	// pasted.
	int render_items(const Asset &asset, long start, long end);
	// Writes one file; 0 when every write went through.  Cancelled is set
	// when the progress answer stopped it.
	int render_item(RenderItem &item, long &audio_length, long &video_length, bool &cancelled);
	int open_output(RenderItem &item, File &file);
	// The consoles, the write-behind threads and the preview of a file.
	int start_pass(FilePass &pass);
	int start_preview(FilePass &pass);
	// One chunk of a second: its audio, then its frames; 0 when written.
	int render_chunk(FilePass &pass, long chunk);
	int render_audio_chunk(FilePass &pass, long chunk);
	// The frames up to target; the last chunk's frame before target carries
	// the last mark.
	int render_frames(FilePass &pass, long target, bool last_chunk);
	int render_frame(FilePass &pass, int last);
	// Hands the frames gathered to the file; 0 when written.
	int hand_over(FilePass &pass);
	// Whether the user or a program shutting down stopped the render; with
	// update the progress moves to the position first (after a chunk).
	bool cancel_asked(FilePass &pass, bool update);
	// An effect program of the consoles stopped: the render fails.
	int effect_failed(FilePass &pass);
	int finish_pass(FilePass &pass);
	int paste(RenderItem &item, long audio_length, long video_length);
	// The edit whose compressed frame goes into the output as it is at
	// frame: the one video track plays it unchanged at the output's size,
	// and the output takes its compression; null when the frame must be
	// rendered.
	Edit *direct_copy_possible(long frame, File &file);
	// Copies the frame; 0 when it went into the file, 1 when it must be
	// rendered instead (no data, or the write failed).
	int direct_frame_copy(long frame, Edit *edit, File &file, VFrame &compressed);
	void report(const char *operation, const char *text, const char *text2 = nullptr);
	int processors() const;

	MainWindow *mwindow;
	std::unique_ptr<DialogSlot> dialog;
	std::atomic<bool> ending{ false };
	// "Rendering...": the progress of a render from the menu, with Cancel.
	std::unique_ptr<ProgressBox> progress_box;
	JobThread job;
};

#endif
