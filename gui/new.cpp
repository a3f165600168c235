#include "gui/new.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "devices/videowindow.h"
#include "gui/levelwindow.h"
#include "gui/mainmenu.h"
#include "gui/mainwindowgui.h"
#include "gxkit/defaults.h"

#include <algorithm>
#include <cstdio>

namespace {

// 0 takes the replacement; then the size is made even toward 0.
int even_size(int value, int if_zero)
{
	if(value == 0) value = if_zero;
	return value / 2 * 2;
}

} // namespace

New::New(MainWindow *mwindow) : Thread(1, 0), mwindow(mwindow) {}

New::~New() { join(); }

int New::handle_event() { return start(); }

int New::set_script(FileHTAL *script)
{
	this->script = script;
	return 0;
}

int New::load_defaults()
{
	Defaults *defaults = mwindow->defaults;
	if(!defaults) return 0;
	atracks = defaults->get("ATRACKS", 2);
	sample_rate = defaults->get("SAMPLERATE", 44100);
	out_channels = defaults->get("OUTCHANNELS", 2);
	vtracks = defaults->get("VTRACKS", 0);
	frame_rate = defaults->get("FRAMERATE", 15.0f);
	track_w = defaults->get("TRACKW", 640);
	track_h = defaults->get("TRACKH", 480);
	output_w = defaults->get("OUTPUTW", 640);
	output_h = defaults->get("OUTPUTH", 480);
	aspect_w = defaults->get("ASPECTW", 4.0f);
	aspect_h = defaults->get("ASPECTH", 3.0f);
	auto_aspect = defaults->get("AUTOASPECT", 0);
	return 0;
}

int New::save_defaults()
{
	Defaults *defaults = mwindow->defaults;
	if(!defaults) return 0;
	defaults->update("ATRACKS", atracks);
	defaults->update("SAMPLERATE", sample_rate);
	defaults->update("OUTCHANNELS", out_channels);
	defaults->update("VTRACKS", vtracks);
	defaults->update("FRAMERATE", frame_rate);
	defaults->update("TRACKW", track_w);
	defaults->update("TRACKH", track_h);
	defaults->update("OUTPUTW", output_w);
	defaults->update("OUTPUTH", output_h);
	defaults->update("ASPECTW", aspect_w);
	defaults->update("ASPECTH", aspect_h);
	defaults->update("AUTOASPECT", auto_aspect);
	return 0;
}

int New::run_script(FileHTAL *script)
{
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		if(tag.title_is("ok")) break;
		if(tag.title_is("set_atracks"))
			atracks = tag.get_property_int(0);
		else if(tag.title_is("set_vtracks"))
			vtracks = tag.get_property_int(0);
		else if(tag.title_is("set_channels"))
			out_channels = tag.get_property_int(0);
		else if(tag.title_is("set_samplerate"))
			sample_rate = tag.get_property_int(0);
		else if(tag.title_is("set_framerate"))
			frame_rate = tag.get_property_float(0);
		else if(tag.title_is("set_trackw"))
			track_w = tag.get_property_int(0);
		else if(tag.title_is("set_trackh"))
			track_h = tag.get_property_int(0);
		else if(tag.title_is("set_outputw"))
			output_w = tag.get_property_int(0);
		else if(tag.title_is("set_outputh"))
			output_h = tag.get_property_int(0);
		else if(tag.title_is("set_aspectw"))
			aspect_w = tag.get_property_float(0);
		else if(tag.title_is("set_aspecth"))
			aspect_h = tag.get_property_float(0);
		else
			printf("New::run_script: Unrecognized command: %s\n", tag.get_title());
	}
	return 0;
}

void New::run()
{
	if(running) return;
	running = 1;
	load_defaults();
	// The window that asks for the values comes with the dialogs; until then
	// only a script completes a pass.
	int result = 1;
	if(script) result = run_script(script);
	if(result == 0) apply();
	script = nullptr;
	running = 0;
}

void New::apply()
{
	MainWindowGUI *gui = mwindow->gui;
	if(gui) gui->lock_window();

	mwindow->delete_project(1);

	// The output arrays hold 10 channels.
	int channels = out_channels ? std::clamp(out_channels, 1, 10) : 2;
	if(gui && channels != mwindow->output_channels)
	{
		if(mwindow->level_window) mwindow->level_window->change_channels(channels);
		if(gui->mainmenu) gui->mainmenu->change_channels(mwindow->output_channels, channels);
	}
	mwindow->sample_rate = sample_rate ? sample_rate : 44100;
	mwindow->output_channels = channels;
	mwindow->frame_rate = frame_rate != 0 ? frame_rate : 15.0f;
	mwindow->track_w = even_size(track_w, 240);
	mwindow->track_h = even_size(track_h, 120);
	mwindow->output_w = even_size(output_w, 240);
	mwindow->output_h = even_size(output_h, 120);
	mwindow->aspect_w = aspect_w;
	mwindow->aspect_h = aspect_h;

	if(mwindow->tracks)
	{
		for(int i = 0; i < vtracks; i++) mwindow->tracks->add_video_track(0);
		for(int i = 0; i < atracks; i++) mwindow->tracks->add_audio_track(0);
	}
	mwindow->set_filename("");
	mwindow->changes_made = 0;
	save_defaults();
	if(mwindow->video_window) mwindow->video_window->resize_window();

	if(gui) gui->unlock_window();
}
