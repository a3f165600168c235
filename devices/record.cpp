#include "devices/record.h"
#include "core/arraylist.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "devices/channel.h"
#include "gxkit/defaults.h"

#include <cstdio>
#include <strings.h>

Record::Record(Defaults *defaults, MainWindow *mwindow, int x, int y)
	: Thread(1, 0), mwindow(mwindow), defaults(defaults), x(x), y(y)
{
}

Record::~Record()
{
	join();
}

int Record::set_script(FileHTAL *script)
{
	this->script = script;
	return 0;
}

int Record::load_defaults()
{
	if(!defaults) return 0;
	path[0] = 0;
	defaults->get("RECORDPATH", path);
	snprintf(format, sizeof(format), "WAV");
	defaults->get("RENDERFORMAT", format);
	snprintf(video_compression, sizeof(video_compression), "yuv2");
	defaults->get("RECORDCOMPRESSION", video_compression);
	to_tracks = defaults->get("RECORDTOTRACKS", 1);
	record_audio = defaults->get("RENDERAUDIO", 1);
	record_video = defaults->get("RENDERVIDEO", 1);
	quality = defaults->get("RENDERQUALITY", 80);
	dither = defaults->get("RENDERDITHER", 0);
	signed_samples = defaults->get("RENDERSIGNED", 1);
	channels = defaults->get("RECORDSESSIONCHANNELS", 2);
	current_channel = defaults->get("RECORDCHANNEL", 0);
	return 0;
}

int Record::save_defaults()
{
	if(!defaults) return 0;
	defaults->update("RECORDPATH", path);
	defaults->update("RENDERFORMAT", format);
	defaults->update("RECORDCOMPRESSION", video_compression);
	defaults->update("RECORDTOTRACKS", to_tracks);
	defaults->update("RENDERAUDIO", record_audio);
	defaults->update("RENDERVIDEO", record_video);
	defaults->update("RENDERQUALITY", quality);
	defaults->update("RENDERDITHER", dither);
	defaults->update("RENDERSIGNED", signed_samples);
	defaults->update("RECORDSESSIONCHANNELS", channels);
	return 0;
}

int Record::run_script()
{
	while(!script->read_tag())
	{
		HTALTag &tag = script->tag;
		if(tag.title_is("ok")) return 1;
		if(tag.title_is("set_path"))
			snprintf(path, sizeof(path), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_audio"))
			record_audio = tag.get_property_int(0);
		else if(tag.title_is("set_video"))
			record_video = tag.get_property_int(0);
		else if(tag.title_is("set_paste_output"))
			to_tracks = tag.get_property_int(0);
		else if(tag.title_is("set_format"))
			snprintf(format, sizeof(format), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_audio_compression"))
			snprintf(audio_compression, sizeof(audio_compression), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_audio_dither"))
			dither = tag.get_property_int(0);
		else if(tag.title_is("set_audio_signed"))
			signed_samples = tag.get_property_int(0);
		else if(tag.title_is("set_audio_channels"))
		{
			int count = tag.get_property_int(0);
			if(count < 1 || count > 10)
				printf("Invalid number of channels %d.\n", count);
			else
				channels = count;
		}
		else if(tag.title_is("set_channel"))
		{
			const char *title = tag.get_property_text(0);
			for(int i = 0; i < mwindow->channeldb.total; i++)
				if(!strcasecmp(mwindow->channeldb.values[i]->title, title))
				{
					current_channel = i;
					break;
				}
		}
		else if(tag.title_is("set_video_compression"))
			snprintf(video_compression, sizeof(video_compression), "%s", tag.get_property_text(0));
		else if(tag.title_is("set_video_quality"))
			quality = tag.get_property_int(0);
		else
			printf("Record::run_script: Unrecognized command: %s\n", tag.get_title());
	}
	return 0;
}

// The settings of one recording.  The recording engine and its windows take
// over from here once they exist; until then a recording ends after its
// settings are stored.
void Record::run()
{
	int idle = 0;
	if(!busy.compare_exchange_strong(idle, 1)) return;
	load_defaults();
	if(script) run_script();
	save_defaults();
	fflush(stdout);
	script = nullptr;
	busy = 0;
}
