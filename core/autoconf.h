#ifndef OSTREL_AUTOCONF_H
#define OSTREL_AUTOCONF_H

class Defaults;

// The automation kinds that are shown and edited.
class AutoConf
{
public:
	int set_all();
	int load_defaults(Defaults *defaults);
	int save_defaults(Defaults *defaults);

	int fade = 0;
	int pan[10] = {};
	int plugin[4] = {};
	int play = 0;
	int mute = 0;
	int camera = 0;
	int projector = 0;
};

#endif
