#include "render/amodule.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/modules.h"
#include "render/plugin.h"

#include <algorithm>
#include <cstdio>

AModule::AModule(MainWindow *mwindow)
	: Module(mwindow)
{
	data_type = 0;
	strip_h = 91;
	strip_w = 106;
}

AModule::~AModule()
{
	delete [] peaks;
}

static int channel_count(MainWindow *mwindow)
{
	return std::clamp(mwindow->output_channels, 0, 10);
}

int AModule::create_objects(int pixel)
{
	inv = 0;
	fade = 0.0;
	mute = 0;
	take_patch_title();
	this->pixel = pixel;

	int channels = channel_count(mwindow);
	int k = modules ? modules->number_of_audio(this) : 0;
	k %= std::max(channels, 1);
	for(int i = 0; i < channels; i++) pan[i] = i == k ? 1.0 : 0.0;
	pan_x = pan_y = 0;

	for(int i = 0; i < 4; i++)
		if(!plugins[i]) plugins[i] = new APlugin(mwindow, this, i + 1);
	return 0;
}

int AModule::save(FileHTAL *file)
{
	file->tag.set_title("MODULE");
	file->append_tag();
	file->append_newline();
	save_title(file);
	if(inv)
	{
		file->tag.set_title("INV");
		file->append_tag();
		file->append_newline();
	}
	if(mute)
	{
		file->tag.set_title("MUTE");
		file->append_tag();
		file->append_newline();
	}
	save_plugins(file);

	file->tag.set_title("PAN");
	file->tag.set_property("X", (long)pan_x);
	file->tag.set_property("Y", (long)pan_y);
	for(int i = 0; i < channel_count(mwindow); i++)
	{
		char name[32];
		snprintf(name, sizeof(name), "PAN%d", i);
		file->tag.set_property(name, pan[i]);
	}
	file->append_tag();

	file->tag.set_title("FADE");
	file->tag.set_property("VALUE", fade);
	file->append_tag();
	file->append_newline();

	file->tag.set_title("/MODULE");
	file->append_tag();
	file->append_newline();
	return 0;
}

int AModule::load(FileHTAL *file, int offset)
{
	int slot = 0;
	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is("/MODULE")) break;
		if(tag.title_is("PLUGIN"))
			load_plugin(file, offset, slot);
		else if(tag.title_is("TITLE"))
			set_title(file->read_text());
		else if(tag.title_is("INV"))
			inv = 1;
		else if(tag.title_is("MUTE"))
			mute = 1;
		else if(tag.title_is("PAN"))
		{
			pan_x = tag.get_property("X", 0L);
			pan_y = tag.get_property("Y", 0L);
			for(int i = 0; i < channel_count(mwindow); i++)
			{
				char name[32];
				snprintf(name, sizeof(name), "PAN%d", i);
				pan[i] = tag.get_property(name, 0.0f);
			}
		}
		else if(tag.title_is("FADE"))
			fade = tag.get_property("VALUE", 0.0f);
	}
	return 0;
}

int AModule::set_pixel(int pixel)
{
	this->pixel = pixel;
	return 0;
}

int AModule::dump()
{
	printf("AModule::dump %p\n", (void*)this);
	printf("\tpan0 %f pan1 %f\n", pan[0], pan[1]);
	return 0;
}

int AModule::init_meters(int slots)
{
	delete [] peaks;
	total_peaks = std::max(slots, 0);
	peaks = new float[total_peaks]();
	return 0;
}

int AModule::update_peak(int slot, float peak)
{
	if(peaks && slot >= 0 && slot < total_peaks) peaks[slot] = peak;
	return 0;
}

int AModule::stop_meters()
{
	delete [] peaks;
	peaks = nullptr;
	total_peaks = 0;
	return 0;
}
