/*
 * Keeps one opened file per asset in a list and lends it to one reader at a time. check_out finds
 * or opens the item and waits while another reader has it; check_in frees it and wakes the
 * waiters. age_audio and age_video raise the counters of their kind and then close files until the
 * list fits the cache size or delete_oldest gives up.
 */
#include "render/cache.h"
#include "core/asset.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "media/file.h"

#include <cstdio>

CacheItem::CacheItem(Cache *cache, Asset *asset)
	: file(std::make_unique<File>()), asset(asset), cache(cache)
{
	MainWindow *mwindow = cache->mwindow;
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	file->set_processors(preferences && preferences->smp > 0 ? 2 : 1);
	file->set_preload(preferences ? preferences->playback_preload : 0);
	// A null file tells check_out that opening failed.
	if(file->try_to_open_file(mwindow ? mwindow->plugindb : nullptr, asset, 1, 0)) file.reset();
}

CacheItem::~CacheItem() = default;

Cache::Cache(MainWindow *mwindow) : mwindow(mwindow) {}

Cache::~Cache()
{
	while(last) delete last;
}

long Cache::cache_size()
{
	Preferences *preferences = mwindow ? mwindow->preferences : nullptr;
	return preferences ? preferences->cache_size : 5;
}

CacheItem *Cache::item_of(Asset *asset)
{
	CacheItem *item = first;
	while(item && item->asset != asset) item = item->next;
	return item;
}

File *Cache::check_out(Asset *asset)
{
	if(!asset || asset->silence) return nullptr;

	std::unique_lock<std::mutex> guard(lock);
	for(;;)
	{
		CacheItem *item = item_of(asset);
		if(!item)
		{
			// The file opens with the lock held, so a second reader of the asset cannot add
			// another item meanwhile.
			item = append(new CacheItem(this, asset));
			if(!item->file)
			{
				delete item;
				return nullptr;
			}
		}
		item->counter = 0;
		if(!item->in_use)
		{
			item->in_use = 1;
			return item->file.get();
		}
		// The item may be closed while we wait, so it is looked up again.
		released.wait(guard);
	}
}

int Cache::check_in(Asset *asset)
{
	std::lock_guard<std::mutex> guard(lock);
	CacheItem *item = item_of(asset);
	if(!item || !item->in_use) return 0;
	item->in_use = 0;
	// Readers of all assets wait on one condition; waking a single one could pick a reader of
	// another file.
	released.notify_all();
	return 1;
}

int Cache::age_audio() { return age_type(0); }

int Cache::age_video() { return age_type(1); }

int Cache::age_type(int video)
{
	std::lock_guard<std::mutex> guard(lock);
	for(CacheItem *item = first; item; item = item->next)
		if(video ? item->asset->video_data : item->asset->audio_data) item->counter++;
	while(total() > cache_size() && !delete_oldest())
		;
	return 0;
}

int Cache::delete_oldest()
{
	// A file goes only after two ageings since its last check-out. Equal counters go to the item
	// nearer the front, because the walk runs from the end and takes ties.
	long highest = 1;
	CacheItem *oldest = nullptr;
	for(CacheItem *item = last; item; item = item->previous)
	{
		if(item->counter >= highest)
		{
			highest = item->counter;
			oldest = item;
		}
	}
	if(!oldest || highest < 2 || oldest->in_use) return 1;
	delete oldest;
	return 0;
}

int Cache::delete_entry(Asset *asset)
{
	std::lock_guard<std::mutex> guard(lock);
	for(CacheItem *item = first; item;)
	{
		// The successor is read before the item may be deleted.
		CacheItem *next = item->next;
		if(item->asset == asset && !item->in_use) delete item;
		item = next;
	}
	return 0;
}

int Cache::dump()
{
	std::lock_guard<std::mutex> guard(lock);
	int count = 0;
	for(CacheItem *item = first; item; item = item->next, count++)
	{
		printf("cache item %p\n", (void *)item);
		printf("\tasset %p\n", (void *)item->asset);
		printf("\t%s\n", item->asset->path);
		printf("\tsize %ld\n", item->file ? item->file->get_memory_usage() : 0L);
		printf("\tcounter %ld\n", item->counter);
	}
	printf("total size %d\n", count);
	return 0;
}
