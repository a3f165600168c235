/*
 * Builds, checks, stores and draws waveform indexes, which hold a maximum and a minimum for each
 * group of index_zoom samples in a channel. A background pass walks the asset list, tests each
 * index file against its source and rebuilds where that fails. During a build one thread reads
 * source blocks and a second folds them into pairs; they trade two buffers through crossed locks.
 * The pass works on a copy of the asset and hands results to the listed one under the main
 * window's lock, or leaves them to whoever interrupted it. An index file holds a four-byte offset,
 * the markup description, then the channels' floats one block after another.
 */
#include "media/indexfile.h"
#include "core/asset.h"
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/tracks.h"
#include "gxkit/progressbox.h"
#include "gxkit/defaults.h"
#include "gxkit/canvas.h"
#include "gxkit/filebox.h"
#include "gxkit/filesystem.h"
#include "gxkit/window.h"
#include "media/file.h"
#include "media/fileui.h"
#include "render/pluginhost/pluginbuffer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Samples a block of the build.
constexpr long INDEX_BLOCK = 65536;
// Longest description an index file may carry.
constexpr long MAX_INDEX_MARKUP = 1 << 20;

// A 32-bit FNV-1a hash of the whole path. The result is part of the index file's name, so any
// change here leaves existing index files unfound.
uint32_t path_key(const char *path)
{
	uint32_t hash = 2166136261u;
	for(const unsigned char *p = (const unsigned char *)path; *p; p++)
	{
		hash ^= *p;
		hash *= 16777619u;
	}
	return hash;
}

// Modification time in nanoseconds; 0 when the file is not there.
int64_t modified(const char *path)
{
	struct stat status;
	if(stat(path, &status)) return 0;
	return (int64_t)status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
}

// Groups of `zoom` samples in a channel, the last one perhaps partial.
long index_groups(long length, long zoom) { return zoom > 0 ? (length + zoom - 1) / zoom : 0; }

// Reads the offset word and the description of an index file into target
// and the stored source path into source.  1 when the file is damaged.
int read_description(MainWindow *mwindow, FILE *file, long file_length, Asset *target,
					 std::string *source)
{
	int32_t start;
	fseek(file, 0, SEEK_SET);
	// The offset word counts itself, so a start of 300 means 296 bytes of markup. All bounds are
	// tested before the string is allocated, which keeps a damaged word from asking for a huge or
	// negative size.
	if(fread(&start, 4, 1, file) != 1 || start <= 4 || start > file_length ||
	   start - 4 > MAX_INDEX_MARKUP)
		return 1;
	std::string text(start - 4, '\0');
	if(fread(text.data(), 1, text.size(), file) != text.size()) return 1;
	text.resize(strnlen(text.data(), text.size()));

	FileHTAL markup('<', '>');
	markup.read_from_string(text.c_str());
	while(!markup.read_tag())
	{
		if(!markup.tag.title_is("ASSET")) continue;
		if(source)
		{
			const char *src = markup.tag.get_property("SRC");
			*source = src ? src : "";
		}
		target->read(mwindow, &markup);
		// Set after the description is read, so the file's own offset word wins over whatever the
		// markup put there.
		target->index_start = start;
		return 0;
	}
	return 1;
}

// The main window, when the editor shows one.
GX_Window *main_window_of(MainWindow *mwindow)
{
	FileUI *ui = file_ui();
	return mwindow && ui ? ui->main_window(mwindow) : nullptr;
}

// The main window's lock for a builder's thread; none to take without a main
// window.  An interrupted build gives up waiting, since its interrupter may
// hold the lock while it waits for the build to end.
class BuilderLock
{
public:
	BuilderLock(MainWindow *mwindow, const std::atomic<int> &interrupted)
		: gui(main_window_of(mwindow))
	{
		if(!gui) return;
		// A nonzero result means that the lock was not obtained within this wait, so the
		// interruption is looked at between tries.
		while(gui->timed_lock_window(20))
		{
			if(interrupted)
			{
				// Clearing gui keeps the destructor from releasing a lock that was not obtained.
				gui = nullptr;
				held = false;
				return;
			}
		}
	}
	~BuilderLock()
	{
		if(gui) gui->unlock_window();
	}
	BuilderLock(const BuilderLock &) = delete;
	BuilderLock &operator=(const BuilderLock &) = delete;

	// Means "go ahead", not "locked": it also stays true when there is no main window to lock.
	bool held = true;

private:
	GX_Window *gui;
};

// Compares addresses without reading through asset, so it can be asked about an asset that may
// have been deleted meanwhile.
bool is_listed(const Assets *assets, const Asset *asset)
{
	for(const Asset *item = assets->first; item; item = item->next)
		if(item == asset) return true;
	return false;
}

} // namespace

IndexFile::IndexFile(MainWindow *mwindow) : mwindow(mwindow) {}

IndexFile::IndexFile(MainWindow *mwindow, Asset *asset) : mwindow(mwindow), asset(asset) {}

IndexFile::~IndexFile() { close_index(); }

std::string IndexFile::index_directory(MainWindow *mwindow)
{
	std::string dir;
	if(mwindow && mwindow->preferences && mwindow->preferences->index_directory[0])
		dir = mwindow->preferences->index_directory;
	else
		dir = FileSystem::complete_path(std::string("~/.ostrel/"));
	if(dir.empty() || dir.back() != '/') dir += '/';
	return dir;
}

long IndexFile::index_size(MainWindow *mwindow)
{
	return mwindow && mwindow->preferences ? mwindow->preferences->index_size : 1000000;
}

int IndexFile::index_count(MainWindow *mwindow)
{
	return mwindow && mwindow->preferences ? mwindow->preferences->index_count : 20;
}

// Here p is the number of samples per stored float, doubled until all channels fit into index_size
// bytes of four-byte floats; a group yields two floats, hence the zoom of 2 * p. With 10,000,000
// samples, 2 channels and an index_size of 1,000,000 the limit is 250,000 floats: p = 64 gives
// 312,501, p = 128 gives 156,251, so the zoom is 256. The cap on p ends the loop when the limit is
// 0.
long IndexFile::required_scale(long length, int channels, long index_size)
{
	if(length <= index_size || channels <= 0) return 0;
	const unsigned long limit = (unsigned long)index_size >> 2;
	const unsigned long all_samples = (unsigned long)length * channels;
	unsigned long p = 1;
	while(all_samples / p + 1 > limit && p < (1UL << 40)) p *= 2;
	return (long)(2 * p);
}

// The result buffer must hold as many bytes as index_filename, since that size bounds the write.
// The hash of the full path keeps sources with the same name in different directories apart.
int IndexFile::get_index_filename(char *result, const char *source_path)
{
	FileSystem::extract_name(source_filename, source_path);
	char key[16];
	snprintf(key, sizeof(key), "-%08x", path_key(source_path));
	std::string name = index_directory(mwindow) + source_filename + key + ".idx";
	snprintf(result, sizeof(index_filename), "%s", name.c_str());
	return 0;
}

int IndexFile::open_file()
{
	close_index();
	get_index_filename(index_filename, asset->path);
	if(!(file = fopen(index_filename, "rb"))) return 1;

	struct stat status;
	fstat(fileno(file), &status);
	const long length = status.st_size;

	// The description is read into a scratch copy, so an outdated or damaged index changes nothing
	// in the asset.
	Asset stored;
	stored = *asset;
	stored.index_status = INDEX_NOT_READ;
	std::string source;
	// The description must be read first, as the later tests use what it fills in. Comparing the
	// stored path catches two sources whose hashes collide, and the date and byte count catch a
	// source that was changed or replaced.
	bool valid = !read_description(mwindow, file, length, &stored, &source) &&
				 source == asset->path && modified(index_filename) >= modified(asset->path) &&
				 FileSystem::get_size(asset->path) == stored.index_bytes && stored.index_zoom > 0 &&
				 stored.channels > 0 && stored.index_offsets;
	// Tests where each channel's block begins, not its full length; draw_index copes with a block
	// that ends early.
	for(int c = 0; valid && c < stored.channels; c++)
		valid = stored.index_offsets[c] >= 0 &&
				stored.index_start + 4L * stored.index_offsets[c] <= length;
	if(!valid)
	{
		close_index();
		return 2;
	}
	file_length = length;
	fseek(file, 0, SEEK_SET);
	return 0;
}

int IndexFile::read_info(Asset *target)
{
	if(!target) target = asset;
	// Depends on open_file having set file and file_length. A target with any other status keeps
	// its fields and counts as success.
	if(!file || !target || target->index_status != INDEX_NOT_READ) return 0;
	return read_description(mwindow, file, file_length, target, nullptr);
}

int IndexFile::open_index(MainWindow *mwindow, Asset *asset)
{
	this->mwindow = mwindow;
	this->asset = asset;
	if(asset->index_status == INDEX_BUILDING) return 0;
	if(asset->index_status == INDEX_NOT_NEEDED) return 1;

	switch(open_file())
	{
		case 0:
			if(read_info(asset)) return 2;
			asset->index_status = INDEX_OK;
			return 0;
		case 1:
		{
			// Without an index file the source's length decides whether one is needed. The zoom is
			// returned merely as a nonzero "build it"; create_index works it out again.
			File source;
			if(open_source(&source)) return 1;
			const long zoom = get_required_scale(&source);
			source.close_file();
			if(!zoom)
			{
				asset->index_status = INDEX_NOT_NEEDED;
				return 0;
			}
			// Clamped before the cast, so a large zoom can't turn into zero or a negative number.
			return (int)std::min(zoom, 0x7fffffffL);
		}
		default: return 2;
	}
}

int IndexFile::open_source(File *source)
{
	if(source->try_to_open_file(mwindow ? mwindow->plugindb : nullptr, asset, 1, 0)) return 1;
	// This size goes into the index description, and open_file later compares it with the source's
	// size on disk.
	asset->index_bytes = FileSystem::get_size(asset->path);
	return 0;
}

long IndexFile::get_required_scale(File *source)
{
	return required_scale(source->get_length(), asset->channels, index_size(mwindow));
}

// The reading half of a build. For each block it takes input_lock of a slot, fills the slot and
// releases output_lock; IndexThread::run does the reverse. The locks act as "empty" and "full"
// signals, so each is taken in one thread and released in the other.
int IndexFile::create_index(MainWindow *mwindow, Asset *asset, ProgressBox *progress)
{
	this->mwindow = mwindow;
	this->asset = asset;
	interrupted = 0;

	File source;
	if(open_source(&source)) return 1;
	const long length = source.get_length();
	asset->index_zoom = (int)std::min(get_required_scale(&source), 0x7fffffffL);
	if(!asset->index_zoom)
	{
		source.close_file();
		asset->index_status = INDEX_NOT_NEEDED;
		redraw_edits(1);
		return 1;
	}
	get_index_filename(index_filename, asset->path);
	if(progress)
	{
		const std::string title = std::string("Creating ") + index_filename + ".";
		progress->update_title(title.c_str());
		progress->update_length(length);
	}

	// The constructor sizes the index from index_zoom, so the zoom has to be settled by now. The
	// two fields set next must be in place before start_build, because the thread uses them from
	// its first redraw.
	IndexThread thread(mwindow, asset, index_filename, INDEX_BLOCK, length);
	thread.shown = shown;
	thread.build_interrupted = &interrupted;
	thread.start_build();

	long position = 0;
	int slot = 0;
	while(position < length)
	{
		// A source of 150,000 samples is read as 65,536, 65,536 and 18,928.
		const long block = std::min(INDEX_BLOCK, length - position);
		// Waits until the folding thread has finished with this slot; the first use of each slot
		// passes at once.
		thread.input_lock[slot].lock();
		thread.input_len[slot] = block;
		bool stop = (progress && progress->update(position)) || interrupted || thread.interrupted;
		for(int c = 0; !stop && c < asset->channels; c++)
		{
			source.set_position(position);
			source.set_channel(c);
			if(source.read_samples(thread.buffer_in[slot][c].get(), 0, block))
			{
				fprintf(stderr, "IndexFile::create_index: can't read %s\n", asset->path);
				stop = true;
			}
		}
		if(stop)
		{
			// What was folded so far is not an index: the thread writes none.
			thread.interrupted = 1;
			// The slot is not switched on this path, so without this release the lock taken again
			// after the loop would wait forever.
			thread.input_lock[slot].unlock();
			break;
		}
		thread.output_lock[slot].unlock();
		slot ^= 1;
		position += block;
	}

	// The slot the folding thread will wait on next carries the end mark instead of samples.
	// Without it that thread would stay blocked and stop_build would not return.
	thread.input_lock[slot].lock();
	thread.last_buffer[slot] = 1;
	thread.output_lock[slot].unlock();
	thread.stop_build();
	source.close_file();
	return 0;
}

int IndexFile::interrupt_index()
{
	interrupted = 1;
	return 0;
}

int IndexFile::close_index()
{
	if(file) fclose(file);
	file = nullptr;
	return 0;
}

int IndexFile::remove_index()
{
	if(asset->index_status == INDEX_BUILDING || asset->index_status == INDEX_NOT_NEEDED) return 0;
	close_index();
	get_index_filename(index_filename, asset->path);
	remove(index_filename);
	return 0;
}

int IndexFile::redraw_edits(int flash)
{
	// The builder runs in its own thread: the canvas is the main window's.
	BuilderLock hold(mwindow, interrupted);
	if(!hold.held) return 0;
	Asset *target = shown ? shown : asset;
	if(target != asset) publish(*asset, target);
	// Only a main window shows the tracks.
	if(!main_window_of(mwindow) || !mwindow->tracks) return 0;
	return mwindow->tracks->set_index_file(flash, target);
}

void IndexFile::set_status(Asset *asset, int status)
{
	// The release store pairs with the acquire load in status_of: a thread that sees the new
	// status also sees what was written before it.
	std::atomic_ref<int>(asset->index_status).store(status, std::memory_order_release);
}

int IndexFile::status_of(const Asset *asset)
{
	return std::atomic_ref<int>(const_cast<int &>(asset->index_status))
		.load(std::memory_order_acquire);
}

void IndexFile::publish(const Asset &built, Asset *listed)
{
	if(&built == listed) return;
	if(built.channels != listed->channels)
	{
		// The file no longer holds what the project says: the tracks draw
		// it from the source.
		if(listed->index_status != INDEX_NOT_NEEDED)
			fprintf(stderr, "IndexFile::publish: %s has %d channels, not %d: no index is shown\n",
					listed->path, built.channels, listed->channels);
		set_status(listed, INDEX_NOT_NEEDED);
		return;
	}
	set_status(listed, built.index_status);
	listed->index_zoom = built.index_zoom;
	listed->index_start = built.index_start;
	listed->index_bytes = built.index_bytes;
	listed->index_end = built.index_end;
	listed->old_index_end = built.old_index_end;
	if(!built.index_offsets || built.channels <= 0)
	{
		delete[] listed->index_offsets;
		listed->index_offsets = nullptr;
		return;
	}
	// An existing array is reused, which relies on the equal channel counts established above.
	if(!listed->index_offsets) listed->index_offsets = new int[built.channels];
	memcpy(listed->index_offsets, built.index_offsets, sizeof(int) * built.channels);
}

// Draws samples start to end of a channel as one line per pixel, from the memory buffer during a
// build and from the open file otherwise. With an index_zoom of 256, a zoom_sample of 1024, start
// 2560 and end 12800 there are 40 pairs, 4 to a pixel, so 10 columns, read from float 20 of the
// channel's block. When zoom_sample is below index_zoom, each pair gets a pixel of its own.
int IndexFile::draw_index(GX_Canvas *canvas, int x, int center, int, int zoom_sample,
						  int half_height, long start, long end, int channel, int vertical)
{
	const long zoom = asset->index_zoom;
	if(zoom <= 0)
	{
		printf("IndexFile::draw_index index has 0 zoom\n");
		return 0;
	}
	if(channel < 0 || channel >= asset->channels || !asset->index_offsets) return 1;
	const bool building = asset->index_status == INDEX_BUILDING;
	// Groups beyond index_end are not folded yet.
	if(building) end = std::min(end, (long)asset->index_end);
	if(start < 0) start = 0;
	const long pairs = (end - start) / zoom;
	if(pairs <= 0) return 0;
	const long groups_per_pixel = std::max(zoom_sample / zoom, 1L);
	const long first = asset->index_offsets[channel] + 2 * (start / zoom);

	std::vector<float> data;
	const float *pair;
	if(building)
	{
		if(!asset->index_buffer) return 0;
		pair = asset->index_buffer + first;
	}
	else
	{
		if(!file) return 1;
		// Starts as zeros, so pairs beyond the end of the file draw as a line at the center. Its
		// size in bytes matches the most that is read below.
		data.assign(2 * pairs + 1, 0.0f);
		const long at = asset->index_start + 4 * first;
		if(at < file_length)
		{
			const long bytes = std::min(8 * pairs + 4, file_length - at);
			fseek(file, at, SEEK_SET);
			size_t got = fread(data.data(), 1, bytes, file);
			(void)got;
		}
		pair = data.data();
	}

	canvas->set_color(0x00ff00);
	auto column = [&](long px, float high, float low) {
		if(vertical)
			canvas->draw_line((int)(center + half_height * high), (int)px,
							  (int)(center + half_height * low), (int)px);
		else
			canvas->draw_line((int)px, (int)(center - half_height * high), (int)px,
							  (int)(center - half_height * low));
	};

	float high = pair[0], low = pair[1];
	long count = 1;
	long px = x;
	for(long i = 2; i < 2 * pairs; i += 2)
	{
		const float pair_high = pair[i], pair_low = pair[i + 1];
		// A full column is drawn when the next pair arrives, which leaves the last one, full or
		// partial, for the call after the loop. Five pairs at two per pixel give columns of 2, 2
		// and 1.
		if(count == groups_per_pixel)
		{
			column(px, high, low);
			px++;
			count = 0;
		}
		// If the last column spanned -0.1 to 0.2 and the new pair spans 0.5 to 0.7, the new column
		// is drawn from 0.2 to 0.7, leaving no gap in the waveform.
		if(count == 0)
		{
			// A new column joins the one before it.
			if(pair_high < low)
			{
				high = low;
				low = pair_low;
			}
			else if(pair_low > high)
			{
				low = high;
				high = pair_high;
			}
			else
			{
				high = pair_high;
				low = pair_low;
			}
		}
		else
		{
			high = std::max(high, pair_high);
			low = std::min(low, pair_low);
		}
		count++;
	}
	column(px, high, low);
	return 0;
}

// The offset must exceed 10, the four bytes of the word plus the six of the tag's start.
// delete_indexes relies on this test to spare other files that happen to end in .idx.
int IndexFile::is_index_file(const char *path)
{
	FILE *stream = fopen(path, "rb");
	if(!stream) return 0;
	int32_t start = 0;
	char head[6] = {};
	const bool ok = fread(&start, 4, 1, stream) == 1 && fread(head, 1, 6, stream) == 6 &&
					start > 10 && !memcmp(head, "<ASSET", 6);
	fclose(stream);
	return ok ? 1 : 0;
}

IndexThread::IndexThread(MainWindow *mwindow, Asset *asset, const char *index_filename,
						 long buffer_size, long length_source)
	: Thread(1, 0),
	  mwindow(mwindow),
	  asset(asset),
	  index_filename(index_filename),
	  buffer_size(buffer_size),
	  length_source(length_source),
	  channels(asset->channels)
{
	// For 1000 samples at a zoom of 256 there are 4 groups, so a block has 9 floats and the second
	// channel starts at float 9.
	const long groups = index_groups(length_source, asset->index_zoom);
	// Every channel's block holds all its pairs, the partial last one too.
	block_floats = 2 * groups + 1;
	delete[] asset->index_buffer;
	delete[] asset->index_offsets;
	// The zeros matter: the first group of each channel is folded against them, while later groups
	// start from their own first sample.
	asset->index_buffer = new float[std::max(block_floats * channels, 1L)]();
	asset->index_offsets = new int[std::max(channels, 1)]();
	for(int slot = 0; slot < 2; slot++)
	{
		for(int c = 0; c < channels; c++)
		{
			buffer_in[slot].push_back(std::make_unique<PluginBuffer>(buffer_size, 4));
			buffer_data[slot].push_back((float *)buffer_in[slot].back()->get_data());
		}
		// Both slots start out empty, so the folding thread blocks until the reader releases one.
		output_lock[slot].lock();
	}
}

IndexThread::~IndexThread() { join(); }

int IndexThread::start_build()
{
	set_synchronous(1);
	interrupted = 0;
	current_buffer = 0;
	last_buffer[0] = last_buffer[1] = 0;
	return start();
}

int IndexThread::stop_build() { return join(); }

int IndexThread::redraw_edits(int flash)
{
	{
		BuilderLock hold(mwindow, build_interrupted ? *build_interrupted : interrupted);
		if(hold.held)
		{
			Asset *target = shown ? shown : asset;
			if(target != asset) publish_progress();
			if(main_window_of(mwindow) && mwindow->tracks)
				mwindow->tracks->set_index_file(flash, target);
		}
	}
	// The next redraw is measured from here, whether or not the lock was obtained.
	asset->old_index_end = asset->index_end;
	return 0;
}

void IndexThread::publish_progress()
{
	IndexFile::publish(*asset, shown);
	// The status differs when the channel counts disagree; the buffer sized for this build must
	// then not be put on the listed asset.
	if(shown->index_status != INDEX_BUILDING) return;
	if(published.empty())
	{
		delete[] shown->index_buffer;
		shown->index_buffer = new float[std::max(block_floats * channels, 1L)]();
		published.assign(channels, 0);
	}
	// The pair being folded may still change: it is copied again next time.
	for(int c = 0; c < channels; c++)
	{
		const long base = c * block_floats;
		// One past the last float in use, counted from the block's start. With four pairs begun it
		// is 8, and published becomes 6, so the fourth pair is copied again next time.
		const long end = min_position[c] + 1 - base;
		if(end <= published[c]) continue;
		memcpy(shown->index_buffer + base + published[c], asset->index_buffer + base + published[c],
			   sizeof(float) * (end - published[c]));
		published[c] = std::max(end - 2, 0L);
	}
}

// The folding half of a build: takes the slots in the reader's order, widens the current pair of
// each channel and writes the file once all samples are in.
void IndexThread::run()
{
	const long zoom = asset->index_zoom;
	max_position.assign(channels, 0);
	min_position.assign(channels, 0);
	counter.assign(channels, 0);
	for(int c = 0; c < channels; c++)
	{
		// Positions are absolute in index_buffer: a pair's maximum comes first and its minimum
		// right after it.
		asset->index_offsets[c] = (int)(c * block_floats);
		max_position[c] = c * block_floats;
		min_position[c] = max_position[c] + 1;
	}
	// Reset before the status changes, since drawing during a build trusts index_end to say how
	// far the pairs are valid.
	asset->index_end = 0;
	asset->old_index_end = 0;
	IndexFile::set_status(asset, INDEX_BUILDING);
	redraw_edits(1);

	float *index = asset->index_buffer;
	const long redraw_step = 10 * (mwindow ? std::max(mwindow->zoom_sample, 1L) : 1);
	while(true)
	{
		const int slot = current_buffer;
		output_lock[slot].lock();
		// Looked at after the lock is obtained, because the reader sets the mark before releasing
		// that lock.
		if(last_buffer[slot]) break;

		const long len = input_len[slot];
		for(int c = 0; c < channels; c++)
		{
			const float *in = buffer_data[slot][c];
			long max_at = max_position[c], min_at = min_position[c], count = counter[c];
			for(long i = 0; i < len; i++)
			{
				const float sample = in[i];
				// A new pair is opened by the sample that needs it, not when the old one fills up.
				// Eight samples at a zoom of 4 thus use exactly two pairs and stay within the
				// block.
				if(count == zoom)
				{
					max_at += 2;
					min_at += 2;
					count = 0;
					index[max_at] = index[min_at] = sample;
				}
				else if(sample > index[max_at])
					index[max_at] = sample;
				else if(sample < index[min_at])
					index[min_at] = sample;
				count++;
			}
			// Kept between blocks, as a group may begin in one block and end in the next.
			max_position[c] = max_at;
			min_position[c] = min_at;
			counter[c] = count;
		}

		asset->index_end += (int)len;
		if(asset->index_end - asset->old_index_end > redraw_step ||
		   asset->index_end >= length_source)
			redraw_edits(1);
		// Hands the slot back to the reader, which may overwrite it at once, so nothing below may
		// touch its samples.
		input_lock[slot].unlock();
		current_buffer ^= 1;
	}

	// The file is written before the status leaves INDEX_BUILDING, so after a complete build the
	// status INDEX_NOT_READ leads to a file that can be opened. A stopped build ends with the same
	// status and no new file.
	if(!interrupted && asset->index_end >= length_source) write_index();
	IndexFile::set_status(asset, INDEX_NOT_READ);
	asset->index_end = (int)length_source;
	asset->old_index_end = 0;
	asset->index_start = 0;
}

int IndexThread::write_index()
{
	// Written under another name and renamed once whole, so an index file
	// that is there is always complete.
	std::string temporary = std::string(index_filename) + ".part";
	FILE *stream = fopen(temporary.c_str(), "wb");
	if(!stream)
	{
		printf("IndexThread::run() Couldn't write index file %s to disk.\n", index_filename);
		return 1;
	}

	// The stored description says INDEX_OK while the asset itself is still being built, hence the
	// copy.
	Asset description;
	description = *asset;
	description.index_status = INDEX_OK;
	// The offset is known only once the description has been written, so zero holds its place and
	// is overwritten afterwards.
	int32_t start = 0;
	bool ok = fwrite(&start, 4, 1, stream) == 1;
	description.write(mwindow, stream, 1, 0);
	start = (int32_t)ftell(stream);
	ok = ok && fseek(stream, 0, SEEK_SET) == 0 && fwrite(&start, 4, 1, stream) == 1 &&
		 fseek(stream, start, SEEK_SET) == 0;
	// Ends with the last pair of the last channel. Two channels of 9 floats with 4 pairs each give
	// 17 of the 18 floats.
	const size_t floats = channels ? min_position[channels - 1] + 1 : 0;
	ok = ok && fwrite(asset->index_buffer, 4, floats, stream) == floats;
	// Buffered data may fail to reach the disk as late as the close, so its result is checked
	// before the rename.
	if(fclose(stream)) ok = false;
	if(!ok || rename(temporary.c_str(), index_filename))
	{
		printf("IndexThread::run() Couldn't write index file %s to disk.\n", index_filename);
		remove(temporary.c_str());
		return 1;
	}
	return 0;
}

ThreadIndexer::ThreadIndexer(MainWindow *mwindow, Assets *assets)
	: Thread(1, 0),
	  mwindow(mwindow),
	  assets(assets),
	  index_file(std::make_unique<IndexFile>(mwindow))
{
}

ThreadIndexer::~ThreadIndexer()
{
	interrupt_build();
	join();
}

// Takes interrupt_lock for the whole pass; run releases it as its last step, from the other
// thread. A second call therefore waits for the running pass, and the earlier pass's leftover
// result is handed over before the new walk reads any status.
int ThreadIndexer::start_build()
{
	interrupt_lock.lock();
	join();
	publish_pending();
	// Cleared after the lock is obtained, so an earlier pass that was told to stop still sees it.
	interrupted = 0;
	set_synchronous(1);
	if(start())
	{
		assets->building = 0;
		interrupt_lock.unlock();
		return 1;
	}
	return 0;
}

// The order counts: the flags and the closing of the box let the pass end, and then
// interrupt_lock, which the pass holds until its end, is waited for. After that nothing else is
// using the pending result.
int ThreadIndexer::interrupt_build()
{
	interrupted = 1;
	index_file->interrupt_index();
	locate_lock.lock();
	if(locate_window) locate_window->set_done(1);
	locate_lock.unlock();
	interrupt_lock.lock();
	publish_pending();
	interrupt_lock.unlock();
	return 0;
}

Asset *ThreadIndexer::next_to_index(Asset *after, Asset &work)
{
	BuilderLock hold(mwindow, interrupted);
	if(!hold.held || interrupted) return nullptr;
	// The previous asset may have been removed during its build; the walk then starts again from
	// the head of the list.
	Asset *asset = after && is_listed(assets, after) ? after->next : assets->first;
	for(; asset; asset = asset->next)
	{
		if(asset->silence || asset->index_status != INDEX_NOT_READ || !asset->audio_data) continue;
		// The build opens the file on a copy: opening fills in its
		// description while the listed asset may be saved meanwhile.
		work = *asset;
		return asset;
	}
	return nullptr;
}

void ThreadIndexer::publish(Asset *listed, const Asset &built)
{
	BuilderLock hold(mwindow, interrupted);
	if(!hold.held)
	{
		// One slot is enough: the lock is given up on interruption alone, and next_to_index then
		// ends the pass.
		pending = std::make_unique<Asset>();
		*pending = built;
		pending_listed = listed;
		return;
	}
	// The build took place without the lock, so the asset may have left the list meanwhile.
	if(is_listed(assets, listed)) IndexFile::publish(built, listed);
}

void ThreadIndexer::publish_pending()
{
	// The pass has ended; its interrupter, which may hold the main window's
	// lock that the pass gave up waiting for, hands the result over.
	if(pending && is_listed(assets, pending_listed)) IndexFile::publish(*pending, pending_listed);
	pending.reset();
	pending_listed = nullptr;
}

// Returns 0 without a main window too. The caller must unlock after a 1 and must not after a 0.
int ThreadIndexer::lock_main_window()
{
	// An interruption may come from the main window's own thread, which then
	// holds its lock while it waits for this pass to end.
	GX_Window *gui = main_window_of(mwindow);
	while(gui && !interrupted)
		if(!gui->timed_lock_window(20)) return 1;
	return 0;
}

int ThreadIndexer::locate_missing()
{
	GX_Window *gui = main_window_of(mwindow);
	if(!gui || !mwindow->defaults) return 0;
	int asked = 0;
	for(Asset *asset = assets->first; asset && !interrupted; asset = asset->next)
	{
		if(asset->silence || !access(asset->path, R_OK)) continue;
		const std::string old_path = asset->path;
		char name[1024];
		FileSystem::extract_name(name, asset->path);
		const std::string caption = std::string("Where is ") + name + "?";
		// Held just long enough to read the default, so the main window is not blocked while the
		// box is open.
		if(!lock_main_window()) break;
		const std::string directory = mwindow->defaults->get("DIRECTORY", std::string("~"));
		gui->unlock_window();

		std::unique_ptr<GX_FileBox> box =
			file_ui()->locate_file(mwindow, directory.c_str(), caption.c_str());
		GX_FileBox &window = *box;
		window.create_objects();
		locate_lock.lock();
		// An interruption before the window opened closes it at once.
		locate_window = &window;
		if(interrupted) window.set_done(1);
		locate_lock.unlock();
		const int result = window.run_window();
		// Cleared under the lock before the box is destroyed, so interrupt_build can't reach a box
		// that is gone.
		locate_lock.lock();
		locate_window = nullptr;
		locate_lock.unlock();

		// On an interruption the answer is dropped and the asset keeps its path.
		if(!lock_main_window()) break;
		asked = 1;
		mwindow->defaults->update("DIRECTORY", window.get_directory());
		if(!result && window.get_filename()[0])
		{
			assets->update_old_filename(old_path.c_str(), window.get_filename());
			mwindow->changes_made = 1;
		}
		else
			// The asset keeps its path, so that saving loses nothing; it
			// plays and draws as nothing until the file is back.
			fprintf(stderr, "ThreadIndexer::run: %s stays missing.\n", old_path.c_str());
		gui->unlock_window();
	}
	if(asked && lock_main_window())
	{
		mwindow->draw();
		gui->unlock_window();
	}
	return asked;
}

void ThreadIndexer::run()
{
	// Comes before the walk, since it may change the paths that the walk then opens.
	locate_missing();
	std::unique_ptr<ProgressBox> progress;
	Asset work;
	for(Asset *asset = nullptr; (asset = next_to_index(asset, work));)
	{
		if(access(work.path, R_OK))
		{
			fprintf(stderr, "ThreadIndexer::run: can't read %s\n", work.path);
			continue;
		}
		// A separate object does the testing; index_file is the one interrupt_build can reach, so
		// the build goes through that.
		IndexFile index(mwindow);
		if(!index.open_index(mwindow, &work))
		{
			if(work.index_status == INDEX_NOT_READ) work.index_status = INDEX_OK;
			index.close_index();
			publish(asset, work);
			continue;
		}
		index.close_index();
		// The box shows only with a main window, from the first build on.
		if(!progress && main_window_of(mwindow))
		{
			progress = file_ui()->progress(mwindow, "Building Indexes...", 1);
			if(progress) progress->start();
		}
		if(!interrupted)
		{
			// Lets the build show its progress on the listed asset; cleared afterwards, as that
			// asset may be deleted later.
			index_file->shown = asset;
			index_file->create_index(mwindow, &work, progress.get());
			index_file->shown = nullptr;
			publish(asset, work);
		}
		// Cancelling the box ends the whole pass, not just the current build.
		if(progress && progress->cancelled()) interrupted = 1;
	}
	if(progress) progress->stop_progress();
	progress.reset();
	// Cleared before the lock is released, so a caller returning from interrupt_build finds the
	// pass marked as ended.
	assets->building = 0;
	interrupt_lock.unlock();
}

int delete_indexes(MainWindow *mwindow)
{
	namespace fs = std::filesystem;
	struct Entry
	{
		std::string path;
		int64_t date;
	};
	std::vector<Entry> entries;
	std::error_code error;
	// With the error code given, a directory that can't be opened yields no entries instead of an
	// exception.
	for(const fs::directory_entry &entry :
		fs::directory_iterator(IndexFile::index_directory(mwindow), error))
	{
		const std::string path = entry.path().string();
		if(entry.is_regular_file(error) && entry.path().extension() == ".idx" &&
		   IndexFile::is_index_file(path.c_str()))
			entries.push_back({ path, modified(path.c_str()) });
	}
	// Gives files of equal date a fixed order; the search below takes the last of them. Keeping 2
	// of a, b, c and d with dates 5, 3, 3 and 9 removes c, then b.
	std::sort(entries.begin(), entries.end(),
			  [](const Entry &a, const Entry &b) { return a.path < b.path; });

	const size_t keep = std::max(IndexFile::index_count(mwindow), 0);
	while(entries.size() > keep)
	{
		size_t oldest = 0;
		for(size_t i = 1; i < entries.size(); i++)
			if(entries[i].date <= entries[oldest].date) oldest = i;
		if(remove(entries[oldest].path.c_str())) perror("delete_indexes");
		// Dropped from the list even when the removal failed, so the loop comes to an end.
		entries.erase(entries.begin() + oldest);
	}
	return 0;
}
