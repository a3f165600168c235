// Dropping assets from the project, and resetting the translation of video
// edits.
#include "core/asset.h"
#include "core/assets.h"
#include "core/edits.h"
#include "core/mainwindow.h"
#include "core/track.h"
#include "core/tracks.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "render/cache.h"

int Track::asset_used(Asset *asset)
{
	int count = 0;
	if(!edits || !asset) return 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
		if(edit->asset == asset) count++;
	return count;
}

int Track::purge_asset(Asset *asset)
{
	int count = 0;
	if(!edits || !asset) return 0;
	Asset *silence = edits->silence_asset();
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		if(edit->asset != asset) continue;
		edit->asset = silence;
		count++;
	}
	return count;
}

int Track::reset_translation(long, long) { return 0; }

int VTrack::reset_translation(long start, long end)
{
	if(!edits) return 0;
	samples_to_units(start, end);
	int count = 0;
	for(Edit *edit = edits->first; edit; edit = edit->next)
	{
		if(edit->startproject >= end || edit->end() <= start) continue;
		count += static_cast<VEdit *>(edit)->reset_translation(start, end);
	}
	return count;
}

int Tracks::asset_used(Asset *asset)
{
	int count = 0;
	for(Track *track = first; track; track = track->next) count += track->asset_used(asset);
	return count;
}

int Tracks::purge_asset(Asset *asset)
{
	int count = 0;
	for(Track *track = first; track; track = track->next) count += track->purge_asset(asset);
	return count;
}

int Tracks::reset_translation(long start, long end)
{
	int count = 0;
	for(Track *track = first; track; track = track->next)
		if(track->is_armed()) count += track->reset_translation(start, end);
	if(count && mwindow)
	{
		mwindow->draw();
		mwindow->changes_made = 1;
	}
	return 0;
}

// Drops an asset that no longer belongs to the project: its open file, its
// edits (they become silence) and the asset itself.
static int drop_asset(MainWindow *mwindow, Asset *asset)
{
	// A background index build may be filling in this very asset: it stops
	// before the asset goes and goes on with the others afterwards.
	Assets *assets = mwindow->assets;
	const int was_building = assets && assets->building;
	if(was_building) assets->interrupt_indexes();
	if(mwindow->cache) mwindow->cache->delete_entry(asset);
	int edits = mwindow->tracks ? mwindow->tracks->purge_asset(asset) : 0;
	delete asset;
	if(was_building) assets->build_indexes();
	return edits;
}

int MainWindow::purge_asset(const char *path)
{
	if(refuse_while_busy("MainWindow::purge_asset")) return 1;
	if(!assets || !path) return 0;
	Asset *asset = assets->get_asset(path);
	if(!asset) return 0;
	if(drop_asset(this, asset)) draw();
	return 0;
}

int MainWindow::optimize_assets()
{
	if(refuse_while_busy("MainWindow::optimize_assets")) return 1;
	if(!assets || !tracks) return 0;
	for(Asset *asset = assets->first; asset;)
	{
		Asset *next = asset->next;
		if(!asset->silence && !tracks->asset_used(asset)) drop_asset(this, asset);
		asset = next;
	}
	return 0;
}
