// Dropping assets from a project: purging one by its file name, dropping
// those no track uses, and a render pasted over an older file of its name.
#include "core/asset.h"
#include "core/assets.h"
#include "core/vedits.h"
#include "edit_project.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "testhome.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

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

// Purging a file whose index the background builder is filling in stops that
// build first; the builder then goes on with the project's other files.
TEST(AssetPurge, PurgingAFileWhileItsIndexIsBuiltStopsTheBuildFirst)
{
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.sample_rate = 48000;
	project.preferences().index_size = 10000;
	mw.tracks->add_audio_track(0);
	const std::string dir = make_temp_dir("purge-index");
	const std::string big = dir + "/big.wav", small = dir + "/small.wav";
	ASSERT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + big + "' synth 120 sine 300 vol 0.5"),
			  0);
	ASSERT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + small + "' synth 1 sine 500 vol 0.5"),
			  0);
	// The builder takes the files in the project's order: the small one
	// first, so that the purge finds it in the middle of the big one.
	for(const std::string *path : { &small, &big })
	{
		Asset take(path->c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, &take, 1, 0), TRY_OPEN_OK);
		mw.paste_output(0, 0, 0, file.get_audio_length(), 0, 0, &take);
	}
	ThreadIndexer *indexer = mw.assets->indexer;
	ASSERT_NE(indexer, nullptr);
	Asset *listed_big = mw.assets->get_asset(big.c_str());
	ASSERT_NE(listed_big, nullptr);
	// The builder writes the status from its thread while this one polls it.
	auto status = [listed_big] { return IndexFile::status_of(listed_big); };
	ASSERT_TRUE(testing_support::wait_until([&] { return status() == INDEX_BUILDING; }))
		<< "the big file's build was not seen running";

	EXPECT_EQ(mw.purge_asset(big.c_str()), 0);
	EXPECT_EQ(mw.assets->get_asset(big.c_str()), nullptr);
	// The lock is free again once the restarted pass has ended.
	indexer->interrupt_lock.lock();
	indexer->interrupt_lock.unlock();
	Asset *listed = mw.assets->get_asset(small.c_str());
	ASSERT_NE(listed, nullptr);
	IndexFile index(&mw);
	ASSERT_EQ(index.open_index(&mw, listed), 0);
	EXPECT_EQ(listed->index_status, INDEX_OK);
}

} // namespace
