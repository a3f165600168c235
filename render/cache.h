#ifndef OSTREL_CACHE_H
#define OSTREL_CACHE_H

#include "core/linklist.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class Asset;
class Cache;
class File;
class MainWindow;

// One open media file of the cache.
class CacheItem : public ListItem<CacheItem>
{
public:
	CacheItem(Cache *cache, Asset *asset);
	~CacheItem() override;

	// The open file; null when opening failed.
	std::unique_ptr<File> file;
	// Raised by each ageing of the item's kind, 0 at each check-out.
	long counter = 0;
	Asset *asset;
	// Set from check-out to check-in: the file serves one reader at a time.
	int in_use = 0;
	Cache *cache;
};

// The project's media files kept open between reads, one per asset; a file
// serves one reader at a time.  Every check_out that answers a file is
// followed by check_in of the same asset.  One lock guards the list and the
// items; a reader waiting for a busy file waits on `released` with that lock
// given up, so check-ins, deletions and ageing never wait behind it.
class Cache : public List<CacheItem>
{
public:
	explicit Cache(MainWindow *mwindow);
	~Cache() override;

	// The asset's open file, reserved for the caller; null for silence and
	// for a file that does not open.
	File *check_out(Asset *asset);
	// 1 when an item of the asset was released.
	int check_in(Asset *asset);
	int age_audio();
	int age_video();
	// Closes the idle files of the asset.
	int delete_entry(Asset *asset);
	int dump();

	MainWindow *mwindow;

private:
	CacheItem *item_of(Asset *asset);
	int age_type(int video);
	// Closes the idle file not used for longest; 1 when none could go.
	int delete_oldest();
	long cache_size();

	std::mutex lock;
	std::condition_variable released;
};

// Checks an asset's file out of the cache and in again when it goes out of
// scope, whatever way the read ends.  `file` is null when there is no cache or
// asset, or when the file does not open.
class CacheCheckout
{
public:
	CacheCheckout(Cache *cache, Asset *asset)
		: cache(cache), asset(asset), file(cache && asset ? cache->check_out(asset) : nullptr)
	{
	}
	~CacheCheckout()
	{
		if(file) cache->check_in(asset);
	}
	CacheCheckout(const CacheCheckout &) = delete;
	CacheCheckout &operator=(const CacheCheckout &) = delete;

	Cache *cache;
	Asset *asset;
	File *file;
};

#endif
