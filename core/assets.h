#ifndef OSTREL_ASSETS_H
#define OSTREL_ASSETS_H

#include "core/asset.h"
#include "core/linklist.h"

#include <atomic>
#include <cstdint>

class FileHTAL;
class MainWindow;
class ThreadIndexer;

// 1 when the tag that the file's last read_tag took, reading from the
// position from, holds a bare left delimiter.  The writer escapes every one
// inside a tag, so a bare one means the tag lost its end and ran on into the
// next.
int tag_cut_short(const FileHTAL *file, int64_t from);

// The project's assets.  Assets are told apart by their full paths; the
// silence asset by its flag.
class Assets : public List<Asset>
{
public:
	Assets();
	virtual ~Assets();

	int create_objects(MainWindow *mwindow);
	int load(FileHTAL *file);
	int save(FileHTAL *file, int relative_path);
	Asset *update(Asset *asset);
	Asset *update(const char *path);
	Asset *get_asset(const char *path);
	// The asset an edit's FILE SRC names: completed like an ASSET path, then
	// matched exactly, else by file name when exactly one asset has that
	// name, else a new asset.
	Asset *update_reference(const char *path, FileHTAL *file);
	// The one silence asset, made when missing.
	Asset *get_silence();
	int update_old_filename(const char *old_filename, const char *new_filename);
	int delete_all();
	int build_indexes();
	int interrupt_indexes();
	Asset *asset_number(int number);
	int number_of(Asset *asset);
	int dump();

	MainWindow *mwindow = nullptr;
	// Set while the background builder runs; it clears it as it ends.
	std::atomic<int> building{ 0 };
	// The background index builder, made by create_objects.
	ThreadIndexer *indexer = nullptr;
};

#endif
