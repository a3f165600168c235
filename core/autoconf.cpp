/*
 * Sets, loads and saves the flags of the automation kinds. Loading and saving build the same
 * numbered keys, so a key changed in one must change in the other.
 */
#include "core/autoconf.h"
#include "gxkit/defaults.h"

#include <cstdio>

int AutoConf::set_all()
{
	fade = play = mute = camera = projector = 1;
	for(int &flag : pan) flag = 1;
	for(int &flag : plugin) flag = 1;
	return 0;
}

// A flag with no stored value loads as 0, so this also resets flags that set_all had turned on.
int AutoConf::load_defaults(Defaults *defaults)
{
	char key[32];
	fade = defaults->get("AUTOFADE", 0);
	play = defaults->get("AUTOPLAY", 0);
	mute = defaults->get("AUTOMUTE", 0);
	camera = defaults->get("CAMERA", 0);
	projector = defaults->get("PROJECTOR", 0);
	// One key per array element, AUTOPAN0 to AUTOPAN9; the bound must match the size of pan.
	for(int i = 0; i < 10; i++)
	{
		snprintf(key, sizeof(key), "AUTOPAN%d", i);
		pan[i] = defaults->get(key, 0);
	}
	for(int i = 0; i < 4; i++)
	{
		snprintf(key, sizeof(key), "AUTOPLUGIN%d", i);
		plugin[i] = defaults->get(key, 0);
	}
	return 0;
}

int AutoConf::save_defaults(Defaults *defaults)
{
	char key[32];
	defaults->update("AUTOFADE", fade);
	defaults->update("AUTOPLAY", play);
	defaults->update("AUTOMUTE", mute);
	defaults->update("CAMERA", camera);
	defaults->update("PROJECTOR", projector);
	for(int i = 0; i < 10; i++)
	{
		snprintf(key, sizeof(key), "AUTOPAN%d", i);
		defaults->update(key, pan[i]);
	}
	for(int i = 0; i < 4; i++)
	{
		snprintf(key, sizeof(key), "AUTOPLUGIN%d", i);
		defaults->update(key, plugin[i]);
	}
	return 0;
}
