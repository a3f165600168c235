/*
 * Keeps the project's list of assets and turns paths into entries of it. load, update and
 * update_reference look an asset up first and append one when the lookup fails, which avoids
 * duplicates; silence is a single entry found by its flag. The index builder works on the same
 * assets in the background, so delete_all stops it before it deletes them.
 */
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/fixedtext.h"
#include "media/indexfile.h"
#include "render/cache.h"
#include "gxkit/filesystem.h"

#include <cstdio>
#include <cstring>

int tag_cut_short(const FileHTAL *file, int64_t from)
{
	const char *text = file->string;
	const char left = file->left_delimiter;
	// With [ as the delimiter, the text [A SRC=x [B] gives 1, as the scan meets the second [
	// before the position. The text [ [A] gives 0, as both count as the opening.
	int64_t p = from;
	// The tag reader takes the delimiters and spaces that open a tag as one.
	while(p < file->position && text[p] != left) p++;
	while(p < file->position && (text[p] == left || text[p] == ' ')) p++;
	for(; p < file->position; p++)
		if(text[p] == left) return 1;
	return 0;
}

Assets::Assets() = default;

Assets::~Assets()
{
	// delete_all still uses the indexer to stop a running pass, so the indexer goes last.
	delete_all();
	delete indexer;
}

int Assets::create_objects(MainWindow *mwindow)
{
	this->mwindow = mwindow;
	if(!indexer) indexer = new ThreadIndexer(mwindow, this);
	return 0;
}

int Assets::load(FileHTAL *file)
{
	const char *source = file->filename && file->filename[0] ? file->filename : "the markup";
	int64_t start = file->position;
	while(!file->read_tag())
	{
		const bool cut = tag_cut_short(file, start);
		start = file->position;
		if(file->tag.title_is("/ASSETS")) break;
		if(!file->tag.title_is("ASSET")) continue;

		// A cut tag's path ran into what follows it, so it names no file.
		const char *src = cut ? nullptr : file->tag.get_property("SRC");
		Asset temp(src ? src : "SILENCE");
		// Even a block that will be skipped is read, so that its tags are consumed and the loop
		// goes on behind it.
		const int damaged = temp.read(mwindow, file);
		start = file->position;
		if(cut || damaged)
		{
			if(cut)
				fprintf(stderr,
						"Assets::load: %s: an ASSET tag is cut short; its block is skipped\n",
						source);
			else
				fprintf(stderr, "Assets::load: %s: the ASSET block of %s is damaged; skipped\n",
						source, temp.path);
			continue;
		}
		// The first asset of a path wins and a later block with the same path is dropped. The
		// description is copied, as temp ends with this turn of the loop.
		if(temp.silence)
			get_silence();
		else if(!get_asset(temp.path))
			*append(new Asset(temp.path)) = temp;
	}
	return 0;
}

int Assets::save(FileHTAL *file, int relative_path)
{
	file->tag.set_title("ASSETS");
	file->append_tag();
	file->append_newline();
	for(Asset *asset = first; asset; asset = asset->next)
		asset->write(mwindow, file, 0, relative_path);
	file->tag.set_title("/ASSETS");
	file->append_tag();
	file->append_newline();
	return 0;
}

// Returns the project's own asset for this path, with the description copied in when it is new.
// The argument itself is not put in the list.
Asset *Assets::update(Asset *asset)
{
	if(!asset) return nullptr;
	if(asset->silence) return get_silence();
	Asset *result = get_asset(asset->path);
	if(result) return result;
	result = append(new Asset(asset->path));
	*result = *asset;
	return result;
}

Asset *Assets::update(const char *path)
{
	if(!strcmp(path, "SILENCE")) return get_silence();
	Asset *result = get_asset(path);
	if(result) return result;
	return append(new Asset(path));
}

Asset *Assets::get_asset(const char *path)
{
	for(Asset *asset = first; asset; asset = asset->next)
		if(!asset->silence && asset->test_path(path)) return asset;
	return nullptr;
}

Asset *Assets::update_reference(const char *path, FileHTAL *file)
{
	if(!path || !strcmp(path, "SILENCE")) return get_silence();

	// A bare name is looked for beside the file that names it first.
	char full[GX_PATH_LENGTH];
	// For the bare name x.wav in a file of /a/b, full becomes /a/b/x.wav, which is tried before
	// x.wav itself.
	copy_text(full, path, sizeof(full), "Assets::update_reference");
	char dir[GX_PATH_LENGTH];
	FileSystem::extract_dir(dir, path);
	if(!dir[0] && file)
	{
		FileSystem::extract_dir(dir, file->filename);
		if(dir[0]) FileSystem::join_names(full, dir, path);
	}
	if(Asset *asset = get_asset(full)) return asset;
	if(Asset *asset = get_asset(path)) return asset;

	// A bare name from an older file, or a path whose directory moved with
	// the project, names an asset only when exactly one has that file name.
	char name[GX_PATH_LENGTH];
	FileSystem::extract_name(name, path);
	Asset *match = nullptr;
	int matches = 0;
	for(Asset *asset = first; asset; asset = asset->next)
	{
		char asset_name[GX_PATH_LENGTH];
		FileSystem::extract_name(asset_name, asset->path);
		if(!asset->silence && !strcmp(asset_name, name))
		{
			match = asset;
			matches++;
		}
	}
	// With two or more matches the choice would be a guess, so the completed path gets an asset of
	// its own instead.
	if(matches == 1) return match;
	if(matches > 1)
		fprintf(stderr, "Assets::update_reference: %s names %d assets\n", path, matches);
	return update(full);
}

Asset *Assets::get_silence()
{
	for(Asset *asset = first; asset; asset = asset->next)
		if(asset->silence) return asset;
	return append(new Asset("SILENCE"));
}

// Edits point at the asset itself, so a rename here reaches them without touching them.
int Assets::update_old_filename(const char *old_filename, const char *new_filename)
{
	for(Asset *asset = first; asset; asset = asset->next)
		if(!strcmp(asset->path, old_filename)) asset->update_path(new_filename);
	return 0;
}

int Assets::delete_all()
{
	interrupt_indexes();
	// Relies on a deleted asset taking itself out of the list, which moves last back.
	while(last)
	{
		// The open files of the asset go first.
		if(mwindow && mwindow->cache) mwindow->cache->delete_entry(last);
		delete last;
	}
	return 0;
}

int Assets::build_indexes()
{
	if(building || !indexer) return 0;
	// Set before the start: the builder clears the flag as it ends, and a short pass could
	// otherwise end first and leave building at 1 with nothing running, so that later calls are
	// refused.
	building = 1;
	indexer->start_build();
	return 0;
}

int Assets::interrupt_indexes()
{
	// Returns once a running pass has stopped.
	if(indexer) indexer->interrupt_build();
	building = 0;
	return 0;
}

Asset *Assets::asset_number(int number)
{
	int i = 0;
	for(Asset *asset = first; asset; asset = asset->next, i++)
		if(i == number) return asset;
	return nullptr;
}

// An asset that is not in the list gives the length of the list, for example 3 for 3 assets;
// asset_number turns that into null.
int Assets::number_of(Asset *asset)
{
	int i = 0;
	for(Asset *current = first; current; current = current->next, i++)
		if(current == asset) return i;
	return i;
}

int Assets::dump()
{
	printf("Asset dump\n");
	for(Asset *asset = first; asset; asset = asset->next)
	{
		printf("\t%p %s\n", (void *)asset, asset->path);
		printf("\tindex_status %d\n", asset->index_status);
		printf("\tformat %d\n", asset->format);
	}
	return 0;
}
