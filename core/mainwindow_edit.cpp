// The application object's editing commands: each combines a track-list
// operation with the matching one on the labels, redraws and marks the
// project changed.

#include "core/asset.h"
#include "core/assets.h"
#include "core/clipboard.h"
#include "core/labels.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/transition.h"
#include "core/undo.h"
#include "gui/mainscrolls.h"
#include "gui/mainwindowgui.h"
#include "gui/statusbar.h"
#include "gui/timebar.h"
#include "gxkit/units.h"
#include "render/playbackengine.h"

#include <cmath>
#include <cstdio>
#include <cstring>

int MainWindow::create_aspect_ratio(float &w, float &h, int width, int height)
{
	if(width <= 0 || height <= 0) return 0;
	double x = (double)width / height;
	int m = 1;
	while(m < 100 && fabs(x * m - trunc(x * m)) > 0.001) m++;
	w = (float)((long)width * m / height);
	h = (float)m;
	return 0;
}

// The selection is part of the project, so it is set without a window too
// (editing commands run from a script keep theirs); only drawing needs one.
int MainWindow::set_selection(long start, long end)
{
	// The box is an XOR overlay: drawn again where it was, it goes.
	const int shown = gui && tracks && tracks->overlays_drawn;
	if(shown) tracks->draw_cursor(0);
	selectionstart = start;
	selectionend = end;
	if(shown)
	{
		tracks->draw_cursor(1);
		if(gui->statusbar) gui->statusbar->draw();
	}
	return 0;
}

int MainWindow::refuse_while_busy(const char *operation)
{
	if(!busy) return 0;
	printf("%s: A render is reading the project; try again when it is done.\n", operation);
	return 1;
}

int MainWindow::draw()
{
	if(!gui) return 0;
	if(timebar) timebar->draw();
	if(gui->statusbar) gui->statusbar->draw();
	if(gui->time_scroll) gui->time_scroll->set_position();
	if(gui->track_scroll) gui->track_scroll->update();
	return gui->draw_canvas();
}

int MainWindow::redraw_time_dependancies()
{
	if(!gui) return 0;
	if(timebar) timebar->draw();
	if(gui->statusbar) gui->statusbar->draw();
	return 0;
}

int MainWindow::to_clipboard(const char *text)
{
	GX_Window *window = clipboard_window ? clipboard_window : gui;
	if(window) return window->to_clipboard(text);
	local_clipboard = text ? text : "";
	return 0;
}

std::string MainWindow::clipboard_text()
{
	GX_Window *window = clipboard_window ? clipboard_window : gui;
	if(!window) return local_clipboard;
	long length = window->clipboard_len();
	if(length <= 0) return "";
	std::string text(length + 1, '\0');
	window->from_clipboard(text.data(), length + 1);
	text.resize(strlen(text.c_str()));
	return text;
}

int MainWindow::copy_automation()
{
	if(selectionstart == selectionend) return 1;
	FileHTAL file('<', '>');
	file.tag.set_title("HTAL");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("AUTOCLIPBOARD");
	file.tag.set_property("SAMPLES", selectionend - selectionstart);
	file.append_tag();
	file.append_newline();
	file.append_newline();
	tracks->copy_automation(selectionstart, selectionend, &file);
	file.tag.set_title("/AUTOCLIPBOARD");
	file.append_tag();
	file.append_newline();
	file.append_newline();
	file.tag.set_title("/HTAL");
	file.append_tag();
	file.append_newline();
	file.terminate_string();
	to_clipboard(file.string);
	changes_made = 1;
	return 0;
}

int MainWindow::paste_automation()
{
	const ClipboardContents clipboard = read_clipboard(clipboard_text().c_str(), true);
	if(!clipboard.damage.empty())
	{
		printf("MainWindow::paste_automation: the clipboard is refused: %s\n",
			   clipboard.damage.c_str());
		set_selection(selectionstart, selectionstart);
		return 0;
	}

	// Only what the check read: nothing after the clipboard block.
	FileHTAL file('<', '>');
	file.read_from_string(clipboard.text.c_str());
	long length = 0;
	while(!file.read_tag())
		if(file.tag.title_is("HTAL")) break;
	while(!file.read_tag())
		if(file.tag.title_is("AUTOCLIPBOARD"))
		{
			length = file.tag.get_property("SAMPLES", (int64_t)0);
			break;
		}

	auto next_armed = [](Track *track) {
		while(track && !track->is_armed()) track = track->next;
		return track;
	};
	Track *track = next_armed(tracks->first);
	while(track && !file.read_tag())
	{
		if(file.tag.title_equals("/AUTOCLIPBOARD")) break;
		if(!file.tag.title_equals("TRACK")) continue;
		track->paste_automation(selectionstart, selectionend, length, &file, 0);
		track = next_armed(track->next);
	}
	draw();
	set_selection(selectionstart, selectionstart + length);
	changes_made = 1;
	return 0;
}

int MainWindow::cut_automation()
{
	copy_automation();
	return clear_automation();
}

int MainWindow::clear_automation()
{
	if(refuse_while_busy("MainWindow::clear_automation")) return 1;
	if(selectionstart == selectionend) return 1;
	tracks->clear_automation(selectionstart, selectionend);
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::clear(long start, long end)
{
	if(refuse_while_busy("MainWindow::clear")) return 1;
	if(start == end)
		tracks->clear_handle(start, start);
	else
	{
		tracks->clear(start, end);
		if(timebar) timebar->clear(start, end);
	}
	selectionend = selectionstart;
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::cut(long start, long end)
{
	// Refused before the copy, so that the clipboard is not changed either.
	if(refuse_while_busy("MainWindow::cut")) return 1;
	tracks->copy(start, end);
	return clear(start, end);
}

int MainWindow::paste(long start, long end)
{
	if(refuse_while_busy("MainWindow::paste")) return 1;
	tracks->paste(start, end);
	return 0;
}

int MainWindow::paste_silence()
{
	if(refuse_while_busy("MainWindow::paste_silence")) return 1;
	if(selectionstart == selectionend) return 0;
	tracks->paste_silence(selectionstart, selectionend);
	if(timebar) timebar->paste_silence(selectionstart, selectionend);
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::mute_audio()
{
	if(refuse_while_busy("MainWindow::mute_audio")) return 1;
	if(selectionstart == selectionend) return 0;
	tracks->clear(selectionstart, selectionend);
	tracks->paste_silence(selectionstart, selectionend);
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::trim_selection()
{
	if(refuse_while_busy("MainWindow::trim_selection")) return 1;
	if(selectionstart == selectionend) return 0;
	const long length = selectionend - selectionstart;
	tracks->clear(0, selectionstart);
	if(timebar) timebar->clear(0, selectionstart);
	// Read before the tracks shrink, so that the labels past the selection
	// go too.
	const long total = tracks->total_samples();
	tracks->clear(length, total);
	if(timebar) timebar->clear(length, total);
	draw();
	set_selection(0, length);
	changes_made = 1;
	return 0;
}

int MainWindow::modify_handles(long old_position, long new_position, int handle, int mode)
{
	if(refuse_while_busy("MainWindow::modify_handles")) return 1;
	if(undo) undo->update_undo_edits("Drag Handle", 0);
	tracks->modify_handles(old_position, new_position, handle, mode);
	if(mode == 0 && timebar) timebar->modify_handles(old_position, new_position, handle);
	if(undo) undo->update_undo_edits("", 1);
	if(selectionstart < 0) set_selection(0, 0);
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::toggle_label()
{
	if(!timebar) return 0;
	changes_made = 1;
	if(undo) undo->update_undo_timebar("Label", 0);
	if(is_playing)
		timebar->toggle_label(playback_cursor_position);
	else
		timebar->toggle_label();
	if(undo) undo->update_undo_timebar("", 1);
	return 0;
}

// The transition takes the place of the range in each track: no time is
// inserted, so the labels stay where they are.
int MainWindow::paste_transition(long start, long end, Transition *transition)
{
	if(refuse_while_busy("MainWindow::paste_transition")) return 1;
	tracks->paste_transition(start, end, transition);
	draw();
	changes_made = 1;
	return 0;
}

int MainWindow::paste_output(long start, long end, long sample_start, long sample_end,
							 long frame_start, long frame_end, Asset *asset, RecordLabels *labels)
{
	if(frame_start < 0) frame_start = 0;
	// The index builder reads the asset list under the main window's lock.
	// Without a main window there is no such lock: the builder stops while
	// the list changes and starts again once the output is in.
	if(!gui) assets->interrupt_indexes();
	// An older asset of the same file goes first, with its edits.
	Asset *older = assets->get_asset(asset->path);
	if(older && older != asset) purge_asset(asset->path);
	Asset *listed = assets->update(asset);
	tracks->paste_output(start, end, sample_start, sample_end, frame_start, frame_end, listed);
	if(timebar && timebar->labels)
	{
		// Without sound the pictures give the pasted length.
		if(!listed->audio_data && listed->video_data)
		{
			sample_start = tosamples(frame_start, sample_rate, frame_rate);
			sample_end = tosamples(frame_end, sample_rate, frame_rate);
		}
		timebar->labels->paste_output(start, end, sample_start, sample_end, labels);
	}
	draw();
	if(listed->audio_data)
		selectionend = start + sample_end - sample_start;
	else if(listed->video_data)
		selectionend = start + tosamples(frame_end, sample_rate, frame_rate) -
					   tosamples(frame_start, sample_rate, frame_rate);
	if((listed->audio_data && sample_end > sample_start) || !gui) assets->build_indexes();
	changes_made = 1;
	return 0;
}

// The new track's band is drawn over the overlays' pixels: they go first.
static int add_track(MainWindow *m, int video)
{
	if(m->gui) m->tracks->hide_overlays(0);
	m->changes_made = 1;
	video ? m->tracks->add_video_track(0) : m->tracks->add_audio_track(0);
	if(m->gui)
	{
		if(m->gui->track_scroll) m->gui->track_scroll->update();
		m->tracks->show_overlays(1);
	}
	return 0;
}

int MainWindow::add_video_track() { return add_track(this, 1); }

int MainWindow::add_audio_track() { return add_track(this, 0); }

long MainWindow::get_feather(int audio, int video)
{
	return tracks->get_feather(selectionstart, selectionend, audio, video);
}

int MainWindow::feather_edits(long feather, int audio, int video)
{
	if(refuse_while_busy("MainWindow::feather_edits")) return 1;
	if(selectionstart == selectionend) return 0;
	if(playback_engine) playback_engine->stop_playback(0);
	tracks->feather_edits(selectionstart, selectionend, feather, audio, video);
	changes_made = 1;
	return 0;
}
