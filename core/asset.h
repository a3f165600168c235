#ifndef OSTREL_ASSET_H
#define OSTREL_ASSET_H

#include "core/linklist.h"

#include <cstdint>
#include <cstdio>

class FileHTAL;
class MainWindow;

#define INDEX_OK 0
#define INDEX_NOT_READ 1
#define INDEX_BUILDING 2
#define INDEX_NOT_NEEDED 3

// The description of one media file of the project, or of silence.
class Asset : public ListItem<Asset>
{
public:
	Asset();
	Asset(const char *path);
	virtual ~Asset();

	Asset &operator=(const Asset &that);
	int operator==(const Asset &that) const;
	int operator!=(const Asset &that) const;

	int read(MainWindow *mwindow, FileHTAL *file);
	int write(MainWindow *mwindow, FileHTAL *file, int include_index, int relative_path);
	int write(MainWindow *mwindow, FILE *file, int include_index, int relative_path);
	int update_path(const char *new_path);
	// True when path names this asset's file: full paths are compared.
	bool test_path(const char *path) const;
	// The path as the ASSET block writes it: the bare name for a file in the
	// project's directory when relative_path is set, else the full path.
	void get_save_path(MainWindow *mwindow, int relative_path, char *out, int size) const;

	char path[1024];
	int silence;
	int format;
	int audio_data;
	int channels;
	int sample_rate;
	int bits;
	int byte_order;
	int signed_;
	int header;
	int video_data;
	int layers;
	float frame_rate;
	int width;
	int height;
	char compression[16];
	int quality;
	int index_status;
	int index_zoom;
	int index_start;
	int64_t index_bytes;
	int index_end;
	int old_index_end;
	int *index_offsets;
	float *index_buffer;

private:
	void reset();
	void set_path(const char *new_path);
};

// The file-format names of the ASSET block.
const char *asset_format_to_name(MainWindow *mwindow, int format);
int asset_name_to_format(MainWindow *mwindow, const char *name);

#endif
