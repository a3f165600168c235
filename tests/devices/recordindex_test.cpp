// The waveform index of a pasted take, built in the background while the
// undo step after the paste saves the project's asset list.
#include <gtest/gtest.h>

#include "core/undo.h"
#include "gxkit/filesystem.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "testhome.h"

#include <string>
#include <unistd.h>
#include <vector>

using testing_support::HeadlessProject;
using testing_support::make_temp_dir;
using testing_support::run_command;

namespace {

// The project's markup without what follows its asset list.
std::string asset_list(const std::string &text)
{
	const size_t end = text.find("</ASSETS>");
	return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

// The builder opens the take on a copy of the listed asset and hands only the
// index over: the asset list saved meanwhile, by the undo step and after it,
// is the project's own, and the index comes out whole.
TEST(RecordIndex, TakeIndexBuildsWhileTheUndoStepSavesTheAssetList)
{
	HeadlessProject project;
	MainWindow &mwindow = project.mwindow;
	mwindow.sample_rate = 48000;
	project.preferences().index_size = 10000;
	mwindow.tracks->add_audio_track(0);
	MainUndo undo(&mwindow);
	mwindow.undo = &undo;

	const std::string path = make_temp_dir("take") + "/take.wav";
	ASSERT_EQ(run_command("sox -n -r 48000 -c 2 -b 16 '" + path + "' synth 4 sine 300 vol 0.5"), 0);
	Asset take(path.c_str());
	long length;
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, &take, 1, 0), TRY_OPEN_OK);
		length = file.get_audio_length();
	}
	ASSERT_EQ(length, 4 * 48000);

	undo.update_undo_edits("Record", 0);
	mwindow.paste_output(0, 0, 0, length, 0, 0, &take);
	undo.update_undo_edits("", 1);
	Asset *listed = mwindow.assets->get_asset(path.c_str());
	ASSERT_NE(listed, nullptr);
	ThreadIndexer *indexer = mwindow.assets->indexer;
	std::vector<std::string> saved;
	do saved.push_back(asset_list(project.text()));
	while(indexer->interrupt_lock.is_locked() && saved.size() < 100000);
	// The lock is free again once the pass has ended.
	indexer->interrupt_lock.lock();
	indexer->interrupt_lock.unlock();
	mwindow.undo = nullptr;

	const std::string after = asset_list(undo.current->data_after.get());
	EXPECT_NE(after.find(path), std::string::npos);
	for(const std::string &text : saved) ASSERT_EQ(text, after);

	// The pass leaves the index to be read from its file.
	EXPECT_EQ(listed->index_status, INDEX_NOT_READ);
	EXPECT_EQ(listed->index_zoom, IndexFile::required_scale(length, 2, 10000));
	IndexFile index(&mwindow);
	ASSERT_EQ(index.open_index(&mwindow, listed), 0);
	EXPECT_EQ(listed->index_status, INDEX_OK);
	EXPECT_EQ(listed->index_bytes, FileSystem::get_size(path.c_str()));
	ASSERT_NE(listed->index_offsets, nullptr);
	// Each channel holds a pair for every group, the partial last one too.
	const long groups = (length + listed->index_zoom - 1) / listed->index_zoom;
	EXPECT_EQ(listed->index_offsets[1] - listed->index_offsets[0], 2 * groups + 1);
}
