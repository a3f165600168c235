/*
 * Builds the dialog that picks the file, format and options of a recording. The constructor only
 * sets up the window; create_objects() fills it and reads record->mwindow, so that must be set by
 * then. The format tools get pointers to the recorder's own flags, and the checkbox writes
 * to_tracks on every change, so edits are in the recorder before a button ends the dialog.
 */
#include "devices/recordwindow.h"

#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "devices/record.h"
#include "devices/videodevice.h"
#include "gui/formattools.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"

RecordToTracks::RecordToTracks(Record *record, int x, int y)
	: GX_CheckBox(x, y, record->to_tracks), record(record)
{
}

int RecordToTracks::handle_event()
{
	record->to_tracks = get_value();
	return 1;
}

RecordOK::RecordOK(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "Do it", 0, GX_RETURN)
{
}

RecordCancel::RecordCancel(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "Cancel", 1, GX_ESCAPE)
{
}

RecordWindow::RecordWindow(Record *record, Asset *asset)
	: GX_Window(record->mwindow ? record->mwindow->display : nullptr, 0xAFAFAF, "Ostrel: Record",
				410, 335, 410, 335),
	  record(record),
	  asset(asset)
{
}

RecordWindow::~RecordWindow() { tools.reset(); }

int RecordWindow::create_objects()
{
	add_subwindow(new GX_Title(5, 5, "Select a file to record to:"));
	const Preferences *preferences = record->mwindow->preferences;
	// With no preferences or video configuration the driver counts as VIDEO4LINUX, so the video
	// options stay available.
	const int driver =
		preferences && preferences->vconfig ? preferences->vconfig->video_in_driver : VIDEO4LINUX;
	// These drivers fix the compression themselves.
	const int video_options = driver != CAPTURE_LML && driver != CAPTURE_FIREWIRE;
	tools =
		std::make_unique<FormatTools>(this, record->mwindow->plugindb, asset, &record->record_audio,
									  &record->record_video, &record->dither);
	tools->create_objects(5, 25, 1, 1, 1, 1, 1, video_options, 1);
	add_subwindow(new GX_Title(5, 270, "Paste output into project:"));
	to_tracks = add_subwindow(new RecordToTracks(record, 200, 270));
	add_subwindow(new RecordOK(this, 5, 300));
	add_subwindow(new RecordCancel(this, 300, 300));
	return 0;
}
