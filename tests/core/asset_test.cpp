/*
 * Checks how assets are written as markup, read back and matched by path. Asset fields are set by
 * hand, so the media paths need not exist. The tests compare saved text exactly, then feed it or
 * handwritten markup to a list or a single asset and look at the resulting fields. A list's load
 * starts after its opening ASSETS tag, so a test whose text has that tag takes it with read_tag
 * first.
 */
#include "headless_project.h"

#include "core/asset.h"
#include "core/assets.h"
#include "testhome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using testing_support::HeadlessProject;
using testing_support::markup_text;
using testing_support::start_reading;

namespace {

// The asset belongs to the list, which update looks up or extends. Format 2 is the one written as
// TYPE=WAV, and 3 as Quicktime.
Asset *wav_asset(Assets *assets, const char *path)
{
	Asset *asset = assets->update(path);
	asset->format = 2;
	asset->audio_data = 1;
	asset->channels = 2;
	asset->sample_rate = 48000;
	asset->bits = 16;
	asset->byte_order = 1;
	asset->signed_ = 1;
	return asset;
}

TEST(Asset, BlockMarkupIsExact)
{
	HeadlessProject project;
	Asset *asset = wav_asset(project.mwindow.assets, "/media/take one.wav");
	asset->video_data = 1;
	asset->format = 3;
	asset->layers = 1;
	asset->width = 720;
	asset->height = 480;
	// Single precision holds 29.97 as slightly less, so six decimals print as 29.969999 in the
	// expected text.
	asset->frame_rate = 29.97;
	asset->index_status = INDEX_OK;
	asset->index_zoom = 256;
	// More than 32 bits can hold (4294967295), so a byte count narrowed on the way out or in fails
	// here.
	asset->index_bytes = 5000000000LL;
	asset->index_offsets = new int[2]{ 0, 1200 };

	FileHTAL file;
	asset->write(&project.mwindow, &file, 1, 0);
	// The path is quoted because it contains a space; the list test below expects one without
	// spaces to be written bare.
	EXPECT_EQ(
		markup_text(file),
		"<ASSET SRC=\"/media/take one.wav\">\n"
		"<FORMAT TYPE=Quicktime>\n"
		"<AUDIO CHANNELS=2 RATE=48000 BITS=16 BYTE_ORDER=1 SIGNED=1 HEADER=0>\n"
		"<VIDEO HEIGHT=480 WIDTH=720 LAYERS=1 FRAMERATE=29.969999 COMPRESSION=yuv2 QUALITY=100>\n"
		"<INDEX ZOOM=256 BYTES=5000000000>\n"
		"<OFFSET FLOAT=0><OFFSET FLOAT=1200>\n"
		"</INDEX>\n"
		"</ASSET>\n");

	// Read back through the asset list: the same block again.
	Assets other;
	other.create_objects(&project.mwindow);
	FileHTAL in;
	start_reading(in, "<ASSETS>\n" + markup_text(file) + "</ASSETS>\n");
	in.read_tag();
	other.load(&in);
	ASSERT_EQ(other.total(), 1);
	EXPECT_TRUE(*other.first == *asset);
	// The index values need their own checks, since equality between assets ignores index status
	// and zoom.
	EXPECT_EQ(other.first->index_zoom, 256);
	EXPECT_EQ(other.first->index_bytes, 5000000000LL);
	ASSERT_NE(other.first->index_offsets, nullptr);
	EXPECT_EQ(other.first->index_offsets[1], 1200);
}

TEST(Asset, ListWritesNoIndexAndSkipsBlocksItHas)
{
	HeadlessProject project;
	Assets *assets = project.mwindow.assets;
	wav_asset(assets, "/a/take1.wav");
	FileHTAL file;
	assets->save(&file, 0);
	EXPECT_EQ(markup_text(file),
			  "<ASSETS>\n<ASSET SRC=/a/take1.wav>\n<FORMAT TYPE=WAV>\n"
			  "<AUDIO CHANNELS=2 RATE=48000 BITS=16 BYTE_ORDER=1 SIGNED=1 HEADER=0>\n"
			  "</ASSET>\n</ASSETS>\n");
}

// Files of one name in two directories are two assets; the silence asset is
// known by its flag.
TEST(Asset, FullPathsTellAssetsApart)
{
	HeadlessProject project;
	Assets *assets = project.mwindow.assets;
	Asset *first = wav_asset(assets, "/a/take1.wav");
	Asset *second = assets->update("/b/take1.wav");
	EXPECT_NE(first, second);
	EXPECT_EQ(assets->total(), 2);
	EXPECT_EQ(assets->get_asset("/a/take1.wav"), first);

	Asset *named_silence = assets->update("/x/SILENCE");
	EXPECT_FALSE(named_silence->silence);
	Asset *silence = assets->update("SILENCE");
	EXPECT_TRUE(silence->silence);
	EXPECT_NE(silence, named_silence);
	EXPECT_EQ(assets->get_silence(), silence);

	// An ASSET tag without SRC is the silence asset.
	FileHTAL in;
	// The text begins inside the list, so no read_tag comes before load. Both blocks name assets
	// already present: the first resolves to silence, the second to /b/take1.wav. The total must
	// stay the same, and the listed asset must keep its rate of 0 instead of taking 22050.
	start_reading(in, "<ASSET>\n<FORMAT TYPE=WAV>\n</ASSET>\n<ASSET SRC=/b/take1.wav>"
					  "<AUDIO RATE=22050></ASSET></ASSETS>");
	int before = assets->total();
	assets->load(&in);
	EXPECT_EQ(assets->total(), before);
	EXPECT_EQ(second->sample_rate, 0);
}

TEST(Asset, BareEdgeReferencesResolveOnlyWhenUnique)
{
	HeadlessProject project;
	Assets *assets = project.mwindow.assets;
	Asset *a = assets->update("/a/take1.wav");
	Asset *c = assets->update("/c/other.wav");
	FileHTAL none;
	// Only /a/take1.wav ends in this name so far, so the bare reference has one possible owner.
	EXPECT_EQ(assets->update_reference("take1.wav", &none), a);
	EXPECT_EQ(assets->update_reference("/c/other.wav", &none), c);
	// A project moved with its files: the old directory names the one match.
	EXPECT_EQ(assets->update_reference("/old/place/other.wav", &none), c);
	// Now two listed paths end in take1.wav. Choosing either could attach an edit to the wrong
	// recording, so the reference becomes a third asset that keeps the bare name.
	assets->update("/b/take1.wav");
	int before = assets->total();
	Asset *ambiguous = assets->update_reference("take1.wav", &none);
	EXPECT_EQ(assets->total(), before + 1);
	EXPECT_STREQ(ambiguous->path, "take1.wav");
}

TEST(Asset, RelativePathsFollowTheProjectDirectory)
{
	HeadlessProject project;
	strcpy(project.mwindow.filename, "/p/show.htal");
	Assets *assets = project.mwindow.assets;
	wav_asset(assets, "/p/near.wav");
	wav_asset(assets, "/q/far.wav");
	FileHTAL file;
	// With the project in /p, near.wav lies beside it and loses its directory, while /q/far.wav
	// lies elsewhere and must stay complete.
	assets->save(&file, 1);
	std::string text = markup_text(file);
	EXPECT_NE(text.find("<ASSET SRC=near.wav>"), std::string::npos);
	EXPECT_NE(text.find("<ASSET SRC=/q/far.wav>"), std::string::npos);

	// Loaded from another directory, bare names complete with that one.
	std::string dir = testing_support::make_temp_dir("project");
	std::string path = dir + "/show.htal";
	ASSERT_TRUE(testing_support::write_file(path, text + std::string(1, '\0')));
	FileHTAL in;
	ASSERT_EQ(in.read_from_file(path.c_str()), 0);
	Assets loaded;
	loaded.create_objects(&project.mwindow);
	in.read_tag();
	loaded.load(&in);
	ASSERT_EQ(loaded.total(), 2);
	// The window's filename is still /p/show.htal here, so this result shows that the directory
	// comes from the file that was read, not from the window.
	EXPECT_EQ(std::string(loaded.first->path), dir + "/near.wav");
	EXPECT_STREQ(loaded.last->path, "/q/far.wav");
}

// A damaged ASSET block is dropped whole: the blocks around it load as they
// were written, the list reader stops at the end of its own block, and each
// message names the project file.
TEST(Asset, DamagedBlocksAreSkippedWhole)
{
	// Kept apart from the opening ASSET line so that a case can damage that line alone and leave
	// the tags after it intact.
	const std::string one_tags =
		"<FORMAT TYPE=WAV>\n"
		"<AUDIO CHANNELS=2 RATE=48000 BITS=16 BYTE_ORDER=1 SIGNED=1 HEADER=44>\n";
	const std::string one = "<ASSET SRC=/a/one.wav>\n" + one_tags;
	const std::string two =
		"<ASSET SRC=/b/two.mov>\n<FORMAT TYPE=Quicktime>\n"
		"<AUDIO CHANNELS=1 RATE=8000 BITS=16 BYTE_ORDER=1 SIGNED=1 HEADER=0>\n"
		"<VIDEO HEIGHT=48 WIDTH=64 LAYERS=1 FRAMERATE=25.000000 COMPRESSION=yuv2 QUALITY=100>\n"
		"</ASSET>\n";
	// The LABELS block shows whether the list reader ran past its own end tag.
	const std::string after = "</ASSETS>\n<LABELS>\n</LABELS>\n";
	// Takes text by value, so the shared blocks stay whole. The part must occur in it, because
	// erase throws when find returns npos. The search is case sensitive: "WAV>" in the first block
	// hits the FORMAT line, not the path ending in "wav>".
	auto without_first = [](std::string text, const std::string &part) {
		return text.erase(text.find(part), part.size());
	};
	// The loaded paths are in list order, and a null message means that nothing may be printed.
	struct Case
	{
		const char *name;
		std::string text;
		std::vector<std::string> loaded;
		const char *message;
	};
	// A block without its end tag is noticed at the next ASSET tag, which must still open the
	// second block rather than be lost with the first. In the last case, 60 characters of the
	// second block cover its ASSET and FORMAT lines (23 and 24 characters with newlines) and stop
	// 13 into the next, at "<AUDIO CHANNE".
	const Case cases[] = {
		{ "intact", one + "</ASSET>\n" + two + after, { "/a/one.wav", "/b/two.mov" }, nullptr },
		{ "ASSET tag cut at its line's end",
		  "<ASSET SRC=/a/one.wav\n" + one_tags + "</ASSET>\n" + two + after,
		  { "/b/two.mov" },
		  "an ASSET tag is cut short" },
		{ "ASSET tag running into the next tag",
		  "<ASSET SRC=/a/one.wav" + one_tags + "</ASSET>\n" + two + after,
		  { "/b/two.mov" },
		  "an ASSET tag is cut short" },
		{ "quoted ASSET path running into garbage",
		  "<ASSET SRC=\"/a/one.wav\" #~junk <<" + one_tags + "</ASSET>\n" + two + after,
		  { "/b/two.mov" },
		  "an ASSET tag is cut short" },
		{ "first block without /ASSET",
		  one + two + after,
		  { "/b/two.mov" },
		  "the ASSET block of /a/one.wav is damaged" },
		{ "last block without /ASSET",
		  one + "</ASSET>\n" + without_first(two, "</ASSET>\n") + after,
		  { "/a/one.wav" },
		  "the ASSET block of /b/two.mov is damaged" },
		{ "FORMAT tag cut short",
		  without_first(one, "WAV>") + "WAV\n</ASSET>\n" + two + after,
		  { "/b/two.mov" },
		  "the ASSET block of /a/one.wav is damaged" },
		{ "INDEX block without /INDEX",
		  one + "<INDEX ZOOM=4><OFFSET FLOAT=7>\n</ASSET>\n" + two + after,
		  { "/b/two.mov" },
		  "the ASSET block of /a/one.wav is damaged" },
		{ "text ending inside a block",
		  one + "</ASSET>\n" + two.substr(0, 60),
		  { "/a/one.wav" },
		  "the ASSET block of /b/two.mov is damaged" },
	};
	const std::string path = testing_support::make_temp_dir("project") + "/assets.htal";
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// A new project for each case starts with an empty list, so an asset from an earlier case
		// cannot hide a dropped one.
		HeadlessProject project;
		ASSERT_TRUE(testing_support::write_file(path, "<ASSETS>\n" + c.text));
		FileHTAL in;
		ASSERT_EQ(in.read_from_file(path.c_str()), 0);
		in.read_tag();
		testing::internal::CaptureStderr();
		project.mwindow.assets->load(&in);
		const std::string printed = testing::internal::GetCapturedStderr();

		std::vector<std::string> loaded;
		for(Asset *asset = project.mwindow.assets->first; asset; asset = asset->next)
			loaded.push_back(asset->path);
		EXPECT_EQ(loaded, c.loaded);
		// Null when the case drops this block, which the path comparison has already checked. For
		// a surviving block, these values show that no tag of its damaged neighbour leaked in;
		// video_data would be set by the other block's VIDEO tag, for example.
		if(Asset *asset = project.mwindow.assets->get_asset("/a/one.wav"))
		{
			EXPECT_EQ(asset->format, 2);
			EXPECT_EQ(asset->channels, 2);
			EXPECT_EQ(asset->video_data, 0);
		}
		if(Asset *asset = project.mwindow.assets->get_asset("/b/two.mov"))
		{
			EXPECT_EQ(asset->format, 3);
			EXPECT_EQ(asset->channels, 1);
			EXPECT_EQ(asset->width, 64);
		}
		// The ending depends on the wording: messages starting with "an ASSET tag" say that its
		// block is skipped, while those starting with "the ASSET block" just say skipped.
		if(!c.message)
			EXPECT_EQ(printed, "");
		else
			EXPECT_EQ(printed,
					  "Assets::load: " + path + ": " + c.message +
						  (c.message[0] == 'a' ? "; its block is skipped\n" : "; skipped\n"));
		// The reader after the list finds its own block.
		if(c.text.find(after) != std::string::npos)
		{
			EXPECT_EQ(in.read_tag(), 0);
			EXPECT_STREQ(in.tag.get_title(), "LABELS");
		}
	}
}

TEST(Asset, CopyEqualityAndPathRules)
{
	Asset source("/m/a.wav");
	source.audio_data = 0;
	source.channels = 2;
	source.index_offsets = new int[2]{ 1, 2 };
	Asset copy;
	copy = source;
	// Assignment leaves the offsets behind, so the two assets never share one array.
	EXPECT_EQ(copy.index_offsets, nullptr);
	EXPECT_TRUE(copy == source);

	// Index state describes a derived file, not the media, so changing it keeps the assets equal;
	// quality does count.
	copy.index_status = INDEX_OK;
	copy.index_zoom = 9;
	EXPECT_TRUE(copy == source);
	copy.quality = 50;
	EXPECT_TRUE(copy != source);

	// Set first so that the change to 0 is visible when the path becomes SILENCE.
	source.audio_data = 1;
	source.update_path("SILENCE");
	EXPECT_TRUE(source.silence);
	EXPECT_EQ(source.audio_data, 0);
}

TEST(Asset, IndexOffsetsBeyondChannelsAndBadRates)
{
	Asset asset("/m/a.wav");
	FileHTAL in;
	// One channel has room for one offset, so the 8 must be dropped without stopping the read. A
	// rate of zero and a negative frame rate both end up as 0.
	start_reading(in, "<AUDIO CHANNELS=1 RATE=0><VIDEO FRAMERATE=-5>"
					  "<INDEX ZOOM=4><OFFSET FLOAT=7><OFFSET FLOAT=8></INDEX></ASSET>");
	asset.read(nullptr, &in);
	EXPECT_EQ(asset.sample_rate, 0);
	EXPECT_EQ(asset.frame_rate, 0);
	ASSERT_NE(asset.index_offsets, nullptr);
	EXPECT_EQ(asset.index_offsets[0], 7);
	EXPECT_EQ(asset.index_zoom, 4);
}

} // namespace

namespace {

// The index file's header: the block without its last newline, then a NUL.
TEST(Asset, WriteToStreamEndsInNul)
{
	Asset asset("/m/a.wav");
	asset.audio_data = 1;
	asset.channels = 1;
	std::string path = testing_support::make_temp_dir("index") + "/header";
	FILE *stream = fopen(path.c_str(), "wb");
	ASSERT_NE(stream, nullptr);
	asset.write(nullptr, stream, 0, 0);
	// Closing flushes the buffered bytes, which must happen before the file is read back.
	fclose(stream);
	// The NUL is added as a separate string because a string built from a literal stops at the
	// first NUL.
	EXPECT_EQ(
		testing_support::read_file(path),
		std::string("<ASSET SRC=/m/a.wav>\n<FORMAT TYPE=WAV>\n"
					"<AUDIO CHANNELS=1 RATE=0 BITS=0 BYTE_ORDER=0 SIGNED=0 HEADER=0>\n</ASSET>") +
			std::string(1, '\0'));
}

} // namespace
