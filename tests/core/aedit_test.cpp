// Audio edits rendered and drawn through the open-file cache.

#include <gtest/gtest.h>

#include <algorithm>

#include "canvas_window.h"
#include "core/aedits.h"
#include "core/asset.h"
#include "core/atrack.h"
#include "headless_project.h"
#include "media/file.h"
#include "media/indexfile.h"
#include "media_support.h"
#include "render/patch.h"
#include "render/pluginhost/pluginbuffer.h"

#include <thread>
#include <unistd.h>

using namespace testing_support;
using namespace media_test;

namespace {

struct EditFixture : ::testing::Test
{
	void SetUp() override
	{
		dir = make_temp_dir("aedit");
		project.preferences().index_size = 10000;

		path = dir + "/source.wav";
		// 1000 samples of a tone, mono and stereo.
		ASSERT_EQ(run_command("sox -n -r 8000 -c 2 -b 16 '" + path +
							  "' synth 0.125 sine 300 sine 170 vol 0.8"),
				  0);
		source = sox_floats(path);
		ASSERT_EQ(source.size(), 2000u);
		asset = mwindow.assets->update(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);

		mwindow.tracks->add_audio_track(0);
		track = (ATrack *)mwindow.tracks->last;
	}

	AEdit *add_edit(long startproject, long length, long startsource, int channel)
	{
		AEdit *edit = (AEdit *)track->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = startproject;
		edit->length = length;
		edit->startsource = startsource;
		edit->channel = channel;
		return edit;
	}

	float sample(long index, int channel) { return source[index * 2 + channel]; }

	// No reader holds a file of the cache.
	bool all_checked_in()
	{
		for(CacheItem *item = mwindow.cache->first; item; item = item->next)
			if(item->in_use) return false;
		return true;
	}

	HeadlessProject project;
	MainWindow &mwindow = project.mwindow;
	std::string dir, path;
	std::vector<float> source;
	Asset *asset = nullptr;
	ATrack *track = nullptr;
};

} // namespace

TEST_F(EditFixture, RenderWithLeftAndRightFeathers)
{
	struct Case
	{
		const char *name;
		long startproject, length, startsource, feather_left, feather_right;
		long position, len;
	};
	const Case cases[] = {
		{ "whole edit, no feathers", 100, 300, 0, 0, 0, 0, 600 },
		{ "range from the edit's start", 100, 300, 50, 0, 0, 100, 200 },
		{ "left feather from its start", 100, 300, 0, 80, 0, 0, 500 },
		{ "range starting inside the left feather", 100, 300, 0, 80, 0, 140, 200 },
		{ "range starting after the left feather", 100, 300, 0, 80, 0, 200, 100 },
		{ "right feather under the next edit", 100, 300, 0, 0, 60, 0, 600 },
		{ "right feather past the range end", 100, 300, 0, 0, 60, 380, 50 },
		{ "right feather cut at the file's end", 100, 300, 650, 20, 200, 0, 800 },
		{ "edit past the file's end", 0, 500, 700, 0, 0, 0, 600 },
		{ "both feathers", 100, 300, 10, 100, 100, 50, 500 },
		// A feather stored negative, as typed, counts as none.
		{ "negative feathers", 100, 300, 0, -80, -60, 0, 600 },
	};
	for(const Case &c : cases)
		for(int channel : { 0, 1 })
		{
			SCOPED_TRACE(std::string(c.name) + ", channel " + std::to_string(channel));
			while(track->edits->last) delete track->edits->last;
			AEdit *edit = add_edit(c.startproject, c.length, c.startsource, channel);
			edit->feather_left = c.feather_left;
			edit->feather_right = c.feather_right;

			const long offset = 7;
			PluginBuffer buffer(offset + c.len, 4);
			float *data = (float *)buffer.get_data();
			// What the buffer held before: the tail of an earlier edit.
			std::fill(data, data + offset + c.len, 1.0f);
			ASSERT_EQ(edit->render(&buffer, offset, c.len, c.position), 0);
			EXPECT_TRUE(all_checked_in());

			for(long i = 0; i < c.len; i++)
			{
				const long p = c.position + i;
				const long s = c.startsource + p - c.startproject;
				const long left = std::max(c.feather_left, 0L),
						   right = std::max(c.feather_right, 0L);
				float expected = 1.0f;
				const bool plays = p >= c.startproject && p < c.startproject + c.length + right &&
								   s < (long)source.size() / 2;
				if(plays)
				{
					const float value = sample(s, channel);
					if(p < c.startproject + left)
					{
						const float k = (float)(p - c.startproject) / left;
						expected = (1 - k) * 1.0f + k * value;
					}
					else
						expected = 1.0f + value;
				}
				ASSERT_NEAR(data[offset + i], expected, 1e-4f) << "at project sample " << p;
			}
			EXPECT_EQ(data[0], 1.0f);
		}
}

TEST_F(EditFixture, EveryCheckOutHasItsCheckInOnErrorsToo)
{
	AEdit *edit = add_edit(0, 500, 0, 0);
	PluginBuffer buffer(500, 4);

	// A channel the file lacks.
	edit->channel = 5;
	EXPECT_EQ(edit->render(&buffer, 0, 500, 0), 1);
	EXPECT_TRUE(all_checked_in());

	// A read that fails: the file lost its samples after it was opened.
	edit->channel = 0;
	std::string long_path = dir + "/long.wav";
	ASSERT_EQ(run_command("sox -n -r 8000 -c 2 -b 16 '" + long_path + "' synth 2.5 sine 300"), 0);
	AEdit *long_edit = add_edit(1000, 20000, 0, 0);
	long_edit->asset = mwindow.assets->update(long_path.c_str());
	long_edit->asset->audio_data = 1;
	ASSERT_EQ(long_edit->render(&buffer, 0, 500, 1000), 0);
	ASSERT_EQ(truncate(long_path.c_str(), 100), 0);
	EXPECT_EQ(long_edit->render(&buffer, 0, 500, 15000), 1);
	EXPECT_TRUE(all_checked_in());
	mwindow.cache->delete_entry(long_edit->asset);

	// A buffer too short for the range.
	PluginBuffer small(10, 4);
	EXPECT_EQ(edit->render(&small, 0, 500, 0), 1);
	EXPECT_TRUE(all_checked_in());

	// A file that does not open leaves nothing checked out.
	mwindow.cache->delete_entry(asset);
	ASSERT_EQ(unlink(path.c_str()), 0);
	EXPECT_EQ(edit->render(&buffer, 0, 500, 0), 1);
	EXPECT_EQ(mwindow.cache->total(), 0);

	// The same file, read from another thread at the same time, is not
	// held by anyone afterwards.
	ASSERT_EQ(run_command("sox -n -r 8000 -c 2 -b 16 '" + path + "' synth 0.125 sine 300"), 0);
	std::thread other([&] {
		PluginBuffer mine(500, 4);
		for(int i = 0; i < 50; i++) EXPECT_EQ(edit->render(&mine, 0, 500, 0), 0);
	});
	for(int i = 0; i < 50; i++) EXPECT_EQ(edit->render(&buffer, 0, 500, 0), 0);
	other.join();
	EXPECT_TRUE(all_checked_in());

	// Silence renders nothing and opens nothing.
	edit->asset = mwindow.assets->get_silence();
	EXPECT_EQ(edit->render(&buffer, 0, 500, 0), 0);
}

TEST_F(EditFixture, WaveformFromTheSourceAndFromTheIndexAtEachZoom)
{
	// Four seconds of a square wave of 0.5 need an index at this index size.
	std::string square = dir + "/square.wav";
	ASSERT_EQ(run_command("sox -n -r 48000 -c 1 -b 16 '" + square +
						  "' synth 4 square 500 vol 0.5 2>/dev/null"),
			  0);
	Asset *square_asset = mwindow.assets->update(square.c_str());
	{
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, square_asset, 1, 0), TRY_OPEN_OK);
	}
	AEdit *edit = add_edit(0, 192000, 0, 0);
	edit->asset = square_asset;
	Patch *patch = track->get_patch_of();
	ASSERT_NE(patch, nullptr);
	patch->draw = 1;

	IndexFile index(&mwindow);
	ASSERT_EQ(index.create_index(&mwindow, square_asset, nullptr), 0);
	ASSERT_EQ(square_asset->index_zoom, 256);

	CanvasWindow view(300, 64);
	mwindow.tracks->canvas = view.canvas;
	mwindow.zoom_y = 64;
	mwindow.zoom_track = 64;
	mwindow.view_start = 0;

	struct Case
	{
		long zoom;
		bool spans; // every column runs from +0.5 to -0.5
	};
	// 1: a line through the samples; 16: columns from the file, inside one
	// half of the wave; 256 and 2048: columns from the index.
	const Case cases[] = { { 1, false }, { 16, false }, { 256, true }, { 2048, true } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE("zoom " + std::to_string(c.zoom));
		mwindow.zoom_sample = c.zoom;
		view.draw_fresh([&] { edit->draw(0, 32, 0, 300, 0, 64, 0); });
		EXPECT_EQ(view.lit(0, 0, 300, 14), 0);
		EXPECT_EQ(view.lit(0, 51, 300, 13), 0);
		EXPECT_GT(view.lit(0, 15, 300, 3), 20);
		EXPECT_GT(view.lit(0, 47, 300, 3), 20);
		if(c.spans)
		{
			const int columns = (int)std::min(290L, 192000 / c.zoom - 2);
			EXPECT_EQ(view.lit(2, 32, columns, 1), columns);
		}
		EXPECT_TRUE(all_checked_in());
	}

	// A channel the asset lacks, or a patch that does not draw, draws nothing.
	mwindow.zoom_sample = 256;
	edit->channel = 1;
	view.draw_fresh([&] { edit->draw(0, 32, 0, 300, 0, 64, 0); });
	EXPECT_EQ(view.lit(0, 0, 300, 64), 0);
	edit->channel = 0;
	patch->draw = 0;
	view.draw_fresh([&] { edit->draw(0, 32, 0, 300, 0, 64, 0); });
	EXPECT_EQ(view.lit(0, 0, 300, 64), 0);
	mwindow.tracks->canvas = nullptr;
}

TEST_F(EditFixture, TrackRendersTheEditsThatPlayOverAZeroedRange)
{
	// Edits at 0..100 and 200..300 (right feather 50), channel 0 from sample 0.
	add_edit(0, 100, 0, 0);
	AEdit *second = add_edit(200, 100, 0, 0);
	second->feather_right = 50;

	struct Case
	{
		long position, len;
	};
	const Case cases[] = { { 0, 400 },  { 50, 100 },  { 120, 60 },
						   { 290, 40 }, { 340, 100 }, { 500, 10 } };
	for(const Case &c : cases)
	{
		SCOPED_TRACE("range " + std::to_string(c.position) + "+" + std::to_string(c.len));
		const long offset = 3;
		PluginBuffer buffer(offset + c.len + 2, 4);
		float *data = (float *)buffer.get_data();
		std::fill(data, data + offset + c.len + 2, 9.0f);
		ASSERT_EQ(track->render(&buffer, offset, c.len, c.position), 0);
		EXPECT_TRUE(all_checked_in());
		EXPECT_EQ(data[offset - 1], 9.0f);
		EXPECT_EQ(data[offset + c.len], 9.0f);
		for(long i = 0; i < c.len; i++)
		{
			const long p = c.position + i;
			float expected = 0.0f;
			if(p < 100)
				expected = sample(p, 0);
			else if(p >= 200 && p < 350)
				expected = sample(p - 200, 0);
			ASSERT_NEAR(data[offset + i], expected, 1e-4f) << "at project sample " << p;
		}
	}

	// A range that does not fit the buffer is refused, not written past it.
	PluginBuffer small(10, 4);
	testing::internal::CaptureStderr();
	EXPECT_EQ(track->render(&small, 5, 10, 0), 1);
	testing::internal::GetCapturedStderr();
}
