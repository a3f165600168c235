#ifndef OSTREL_INDEXFILE_H
#define OSTREL_INDEXFILE_H

#include "gxkit/mutex.h"
#include "gxkit/thread.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Asset;
class Assets;
class File;
class GX_Canvas;
class GX_Window;
class MainWindow;
class PluginBuffer;
class ProgressBox;

// The waveform index of one audio asset: the maximum and minimum of every
// group of index_zoom samples per channel, in a file of the index directory
// that also carries the asset's description.
class IndexFile
{
public:
	explicit IndexFile(MainWindow *mwindow);
	IndexFile(MainWindow *mwindow, Asset *asset);
	~IndexFile();
	IndexFile(const IndexFile &) = delete;
	IndexFile &operator=(const IndexFile &) = delete;

	// The index file of a source: the index directory, the source's file
	// name and a key of its full path, then ".idx".
	int get_index_filename(char *result, const char *source_path);
	// 0 when the index was read into the asset, is being built, or is not
	// needed; nonzero otherwise.
	int open_index(MainWindow *mwindow, Asset *asset);
	// 0 valid (open, at byte 0), 1 no index file, 2 outdated or damaged.
	int open_file();
	// Reads the description stored in the open index into asset (this
	// file's asset when null) while its status is INDEX_NOT_READ.  1 when
	// the file is damaged.
	int read_info(Asset *asset = nullptr);
	int open_source(File *file);
	// The zoom the source needs; 0 when it needs no index.
	long get_required_scale(File *file);
	// 1 when the source does not open or needs no index; 0 after a build,
	// complete or stopped.  Only a complete build leaves an index file.
	int create_index(MainWindow *mwindow, Asset *asset, ProgressBox *progress);
	int interrupt_index();
	int close_index();
	int remove_index();
	int redraw_edits(int flash);
	int draw_index(GX_Canvas *canvas, int x, int center, int track_h, int zoom_sample,
				   int half_height, long start, long end, int channel, int vertical);

	// The index settings of the preferences, or their defaults.
	static std::string index_directory(MainWindow *mwindow);
	static long index_size(MainWindow *mwindow);
	static int index_count(MainWindow *mwindow);
	// The zoom for a source of `length` samples per channel.
	static long required_scale(long length, int channels, long index_size);
	// 1 when path holds an index file of this program's form.
	static int is_index_file(const char *path);

	// Hands what a build learnt on its copy of an asset over to the listed
	// asset: the index fields only, since the project's description of the
	// file stays the project's.  The caller holds the main window's lock.
	static void publish(const Asset &built, Asset *listed);
	// The index status as a build stores it from its thread, and as a thread
	// that holds no main window's lock (a project without one) reads it.
	static void set_status(Asset *asset, int status);
	static int status_of(const Asset *asset);

	MainWindow *mwindow;
	char index_filename[1024] = {};
	char source_filename[1024] = {};
	Asset *asset = nullptr;
	// The listed asset that the tracks draw, when asset is a builder's copy
	// of it; a build shows its progress there.
	Asset *shown = nullptr;
	FILE *file = nullptr;
	long file_length = 0;
	std::atomic<int> interrupted{ 0 };
};

// The folding thread of one build: turns the blocks the reader hands over
// into (maximum, minimum) pairs.
class IndexThread : public Thread
{
public:
	IndexThread(MainWindow *mwindow, Asset *asset, const char *index_filename, long buffer_size,
				long length_source);
	~IndexThread() override;

	int start_build();
	int stop_build();
	int redraw_edits(int flash);

	MainWindow *mwindow;
	Asset *asset;
	const char *index_filename;
	long buffer_size;
	long length_source;
	int current_buffer = 0;
	std::atomic<int> interrupted{ 0 };
	int channels;
	// The listed asset to show the progress on, when asset is a copy, and
	// the interruption of the build that gives up waiting for the main
	// window's lock.
	Asset *shown = nullptr;
	const std::atomic<int> *build_interrupted = nullptr;

	std::vector<std::unique_ptr<PluginBuffer>> buffer_in[2];
	std::vector<float *> buffer_data[2];
	Mutex input_lock[2];
	Mutex output_lock[2];
	int last_buffer[2] = {};
	long input_len[2] = {};

protected:
	void run() override;

private:
	int write_index();
	// Copies the pairs folded since the last call into the shown asset.
	void publish_progress();
	// Floats of each channel's block in index_buffer.
	long block_floats;
	// Floats of each channel's block already copied to the shown asset.
	std::vector<long> published;
	std::vector<long> max_position;
	std::vector<long> min_position;
	std::vector<long> counter;
};

// The background builder that walks the asset list and builds the missing
// and outdated indexes, one pass at a time.
class ThreadIndexer : public Thread
{
public:
	ThreadIndexer(MainWindow *mwindow, Assets *assets);
	~ThreadIndexer() override;

	int start_build();
	// Stops a running pass and returns once it has ended.
	int interrupt_build();

	std::atomic<int> interrupted{ 0 };
	MainWindow *mwindow;
	Assets *assets;
	Mutex interrupt_lock;
	std::unique_ptr<IndexFile> index_file;

protected:
	void run() override;

private:
	// Asks where every missing file went; 1 when anything was asked.
	int locate_missing();
	// The main window's lock, unless the pass is interrupted first (0).
	int lock_main_window();
	// The next listed asset after `after` (the first when null or no longer
	// listed) that waits for its index, copied into work under the main
	// window's lock; null at the end or on an interruption.
	Asset *next_to_index(Asset *after, Asset &work);
	// Hands a build's results over to the listed asset; when the pass was
	// interrupted while the lock is held elsewhere, the interrupter does it.
	void publish(Asset *listed, const Asset &built);
	void publish_pending();
	std::unique_ptr<Asset> pending;
	Asset *pending_listed = nullptr;
	// The open "Where is" box, closed by an interruption.
	Mutex locate_lock;
	GX_Window *locate_window = nullptr;
};

// Deletes the surplus index files of the index directory, oldest first.
int delete_indexes(MainWindow *mwindow);

#endif
