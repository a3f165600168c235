/*
 * Holds a video track's strip settings: a starting fade of 100 and a transfer mode kept in a MODE
 * tag. The stored number is saved and loaded unchanged and is checked only when used, so an
 * unknown mode survives a save while transfer_mode and mode_to_text both treat it as Normal.
 */
#include "render/vmodule.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "render/consolestrip.h"
#include "render/plugin.h"

VModule::VModule(MainWindow *mwindow) : Module(mwindow)
{
	data_type = 1;
	strip_h = 91;
	strip_w = 106;
	fade = 100.0;
}

Plugin *VModule::new_plugin(int number) { return new VPlugin(mwindow, this, number); }

int VModule::load(FileHTAL *file, int offset)
{
	mode = TRANSFER_NORMAL;
	return Module::load(file, offset);
}

void VModule::save_settings(FileHTAL *file)
{
	file->tag.set_title("MODE");
	file->tag.set_property("VALUE", mode);
	file->append_tag();
	file->append_newline();
}

void VModule::load_setting(HTALTag &tag)
{
	if(tag.title_is("MODE")) mode = tag.get_property("VALUE", 0);
}

// A stored value outside the known modes composites Normal.
static int known_mode(int mode)
{
	return mode >= TRANSFER_NORMAL && mode <= TRANSFER_DIVIDE ? mode : TRANSFER_NORMAL;
}

int VModule::transfer_mode() { return known_mode(mode); }

const char *VModule::mode_to_text(int mode)
{
	// The order must follow the TRANSFER constants, which index it; a mode of 7 becomes "Normal".
	static const char *texts[] = { "Normal", "Addition", "Subtract", "Multiply", "Divide" };
	return texts[known_mode(mode)];
}

ConsoleStrip *VModule::get_gui() { return gui; }
void VModule::set_gui(ConsoleStrip *strip) { gui = static_cast<VModuleGUI *>(strip); }
