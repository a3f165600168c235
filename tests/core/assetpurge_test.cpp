// Dropping assets from a project: purging one by its file name, dropping
// those no track uses, and a render pasted over an older file of its name.
#include "core/asset.h"
#include "core/assets.h"
#include "core/vedits.h"
#include "edit_project.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

int silent_edits(Track *track)
{
	int count = 0;
	for(Edit *edit = track->edits->first; edit; edit = edit->next) count += edit->asset->silence;
	return count;
}

TEST(AssetPurge, PurgingAFileSilencesItsEditsAndDropsTheAsset)
{
	EditProject p;
	MainWindow &mw = p.mwindow;
	Asset *wav = mw.assets->get_asset(EditProject::media().wav.c_str());
	ASSERT_NE(wav, nullptr);
	const int used = mw.tracks->asset_used(wav);
	EXPECT_EQ(used, 4); // two stretches on each audio track
	const int silent_before = silent_edits(p.track(0));

	mw.purge_asset(EditProject::media().wav.c_str());
	EXPECT_EQ(mw.assets->get_asset(EditProject::media().wav.c_str()), nullptr);
	EXPECT_EQ(silent_edits(p.track(0)), silent_before + 2);
	// The movie keeps its edits, and an unknown name changes nothing.
	Asset *movie = mw.assets->get_asset(EditProject::media().movie.c_str());
	ASSERT_NE(movie, nullptr);
	const std::string before = p.text();
	mw.purge_asset("/no/such/file.wav");
	EXPECT_EQ(p.text(), before);
}

TEST(AssetPurge, OptimizeDropsOnlyAssetsNoTrackUses)
{
	EditProject p;
	MainWindow &mw = p.mwindow;
	Asset *unused = mw.assets->update("/nowhere/unused.wav");
	ASSERT_NE(unused, nullptr);
	mw.optimize_assets();
	EXPECT_EQ(mw.assets->get_asset("/nowhere/unused.wav"), nullptr);
	EXPECT_NE(mw.assets->get_asset(EditProject::media().wav.c_str()), nullptr);
	EXPECT_NE(mw.assets->get_asset(EditProject::media().movie.c_str()), nullptr);
	EXPECT_NE(mw.assets->get_silence(), nullptr);
}

TEST(AssetPurge, ResetTranslationCentresTheArmedVideoEditsInTheRange)
{
	EditProject p;
	MainWindow &mw = p.mwindow;
	VEdit *edit = static_cast<VEdit *>(p.track(2)->edits->first);
	edit->center_x = 12;
	edit->center_y = -3;
	edit->center_z = 2;
	mw.changes_made = 0;
	mw.tracks->reset_translation(0, EditProject::second);
	EXPECT_EQ(edit->center_x, 0);
	EXPECT_EQ(edit->center_y, 0);
	EXPECT_EQ(edit->center_z, 1.0f);
	EXPECT_EQ(mw.changes_made, 1);
}

} // namespace
