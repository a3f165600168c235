#include "render/patch.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/fixedtext.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patchbay.h"

Patch::Patch(MainWindow *mwindow, PatchBay *patches, int data_type)
	: patches(patches), mwindow(mwindow), data_type(data_type)
{
}

Patch::~Patch() = default;

int Patch::create_objects(const char *title, int pixel)
{
	set_title(title);
	this->pixel = pixel;
	return 0;
}

int Patch::save(FileHTAL *file)
{
	file->tag.set_title("PATCH");
	file->append_tag();
	const char *flags[] = { "PLAY", "RECORD", "AUTO", "DRAW" };
	int values[] = { play, record, automate, draw };
	for(int i = 0; i < 4; i++)
	{
		if(!values[i]) continue;
		file->tag.set_title(flags[i]);
		file->append_tag();
	}
	file->tag.set_title("TITLE");
	file->append_tag();
	file->append_text(title);
	file->tag.set_title("/TITLE");
	file->append_tag();
	file->tag.set_title("/PATCH");
	file->append_tag();
	file->append_newline();
	return 0;
}

int Patch::load(FileHTAL *file)
{
	play = record = automate = draw = 0;
	while(!file->read_tag())
	{
		if(file->tag.title_is("/PATCH")) break;
		if(file->tag.title_is("PLAY")) play = 1;
		else if(file->tag.title_is("RECORD")) record = 1;
		else if(file->tag.title_is("AUTO")) automate = 1;
		else if(file->tag.title_is("DRAW")) draw = 1;
		else if(file->tag.title_is("TITLE")) set_title(file->read_text());
	}
	return 0;
}

int Patch::set_pixel(int pixel)
{
	this->pixel = pixel;
	return 0;
}

int Patch::set_title(const char *text)
{
	copy_text(title, text, sizeof(title), "Patch::set_title");
	return 0;
}

Module *Patch::get_module()
{
	if(!mwindow || !mwindow->console || !mwindow->console->modules || !patches) return nullptr;
	int n = patches->number_of(this);
	Module *module = mwindow->console->modules->module_number(n);
	return mwindow->console->modules->number_of(module) == n ? module : nullptr;
}
