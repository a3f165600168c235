#ifndef OSTREL_RECORDWINDOW_H
#define OSTREL_RECORDWINDOW_H

#include "gui/question.h"
#include "gxkit/toggle.h"
#include "gxkit/window.h"

#include <memory>

class Asset;
class FormatTools;
class Record;

// Shows and sets whether the recording is pasted into the project.
class RecordToTracks : public GX_CheckBox
{
public:
	RecordToTracks(Record *record, int x, int y);
	int handle_event() override;

	Record *record;
};

// "Do it" (Return) ends the dialog with 0.
class RecordOK : public AnswerKeyButton
{
public:
	RecordOK(GX_Window *window, int x, int y);
};

// "Cancel" (Escape) ends the dialog with 1.
class RecordCancel : public AnswerKeyButton
{
public:
	RecordCancel(GX_Window *window, int x, int y);
};

// The record dialog: the file, its format and options, whether audio and
// video are recorded and whether the take is pasted into the project.
// The format tools edit the asset and the recorder's flags directly;
// run_window() gives 0 for "Do it" and 1 for Cancel.
class RecordWindow : public GX_Window
{
public:
	RecordWindow(Record *record, Asset *asset);
	// The option windows of the tools end before the widgets go.
	~RecordWindow() override;

	using GX_Window::create_objects;
	int create_objects() override;
	const char *gx_class() const override { return "RecordWindow"; }

	Record *record;
	Asset *asset;
	std::unique_ptr<FormatTools> tools;
	RecordToTracks *to_tracks = nullptr;
};

#endif
