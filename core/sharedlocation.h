#ifndef OSTREL_SHAREDLOCATION_H
#define OSTREL_SHAREDLOCATION_H

class FileHTAL;

// The effect in slot `plugin` (0 to 3) of console module `module`.
class SharedPluginLocation
{
public:
	SharedPluginLocation() = default;
	SharedPluginLocation(int module, int plugin);

	int save(FileHTAL *file);
	int load(FileHTAL *file, int track_offset);
	bool operator==(const SharedPluginLocation &that) const;

	int module = 0;
	int plugin = 0;
};

// The console module `module`, through which a track is routed.
class SharedModuleLocation
{
public:
	SharedModuleLocation() = default;
	SharedModuleLocation(int module);

	int save(FileHTAL *file);
	int load(FileHTAL *file, int track_offset);
	bool operator==(const SharedModuleLocation &that) const;

	int module = 0;
};

#endif
