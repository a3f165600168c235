#include "render/vmodule.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/plugin.h"

VModule::VModule(MainWindow *mwindow)
	: Module(mwindow)
{
	data_type = 1;
	strip_h = 91;
	strip_w = 106;
	fade = 100.0;
}

int VModule::create_objects(int pixel)
{
	fade = 100.0;
	mute = 0;
	take_patch_title();
	this->pixel = pixel;
	for(int i = 0; i < 4; i++)
		if(!plugins[i]) plugins[i] = new VPlugin(mwindow, this, i + 1);
	return 0;
}

int VModule::save(FileHTAL *file)
{
	file->tag.set_title("MODULE");
	file->append_tag();
	file->append_newline();
	save_title(file);
	if(mute)
	{
		file->tag.set_title("MUTE");
		file->append_tag();
		file->append_newline();
	}
	save_plugins(file);

	file->tag.set_title("MODE");
	file->tag.set_property("VALUE", mode);
	file->append_tag();
	file->append_newline();

	file->tag.set_title("FADE");
	file->tag.set_property("VALUE", fade);
	file->append_tag();
	file->append_newline();

	file->tag.set_title("/MODULE");
	file->append_tag();
	file->append_newline();
	return 0;
}

int VModule::load(FileHTAL *file, int offset)
{
	mode = TRANSFER_NORMAL;
	int slot = 0;
	while(!file->read_tag())
	{
		HTALTag &tag = file->tag;
		if(tag.title_is("/MODULE")) break;
		if(tag.title_is("PLUGIN"))
			load_plugin(file, offset, slot);
		else if(tag.title_is("MUTE"))
			mute = 1;
		else if(tag.title_is("TITLE"))
			set_title(file->read_text());
		else if(tag.title_is("FADE"))
			fade = tag.get_property("VALUE", 100.0f);
		else if(tag.title_is("MODE"))
			mode = tag.get_property("VALUE", 0);
	}
	return 0;
}

int VModule::set_pixel(int pixel)
{
	this->pixel = pixel;
	return 0;
}

int VModule::transfer_mode()
{
	return mode >= TRANSFER_NORMAL && mode <= TRANSFER_DIVIDE ? mode : TRANSFER_NORMAL;
}

const char *VModule::mode_to_text(int mode)
{
	static const char *texts[] = { "Normal", "Addition", "Subtract", "Multiply", "Divide" };
	return mode >= 0 && mode <= 4 ? texts[mode] : "Normal";
}
