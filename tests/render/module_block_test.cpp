// MODULE blocks of both strip kinds: the exact markup each state writes, and
// that a fresh strip reading it writes the same block again.
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "core/tracks.h"
#include "render/amodule.h"
#include "render/console.h"
#include "render/modules.h"
#include "render/patchbay.h"
#include "render/vmodule.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Each case builds a project with a single track, changes that track's module, saves it and
// compares the text with the table. The saved text is then parsed into a second, separately built
// project whose module first gets a different fade and title, so a value that load skips shows up
// when that module is saved in turn. The two projects share only the text and the constant table.
struct Strip
{
	explicit Strip(bool video)
	{
		mwindow.output_channels = 2;
		mwindow.assets = new Assets;
		mwindow.assets->create_objects(&mwindow);
		mwindow.patches = new PatchBay(&mwindow);
		mwindow.tracks = new Tracks(&mwindow);
		// The console exists before the track is added below, and module() then finds the strip as
		// the first entry in the console's list.
		mwindow.console = new Console(&mwindow);
		if(video)
			mwindow.tracks->add_video_track(0);
		else
			mwindow.tracks->add_audio_track(0);
	}
	Module *module() { return mwindow.console->modules->first; }
	MainWindow mwindow;
};

// The length comes from the write position, so the string holds just what save wrote.
std::string block_of(Module *module)
{
	FileHTAL file;
	module->save(&file);
	return std::string(file.string, file.position);
}

// This must stay above CASES: globals in one source file are initialised in order, and the table's
// blocks are built from this string.
const std::string SLOTS = [] {
	std::string slot = "<PLUGIN TYPE=0>\n<SHOW><ON>\n</PLUGIN>\n";
	return slot + slot + slot + slot;
}();

struct BlockCase
{
	// Becomes part of the test's name, so it must be unique in the table and hold only letters,
	// digits or underscores.
	const char *name;
	bool video;
	// Runs on the first strip only; the second must reach the same state from the block alone.
	std::function<void(Module *)> change;
	std::string block;
};

// The cast is unchecked, so a case may use audio() only with video false, and video() only with
// video true.
AModule *audio(Module *module) { return static_cast<AModule *>(module); }
VModule *video(Module *module) { return static_cast<VModule *>(module); }

const BlockCase CASES[] = {
	{ "AudioAsMade", false, [](Module *) {},
	  "<MODULE>\n<TITLE>Audio 1</TITLE>\n" + SLOTS +
		  "<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.000000>"
		  "<FADE VALUE=0.000000>\n</MODULE>\n" },
	{ "AudioInvertedMutedPannedFaded", false,
	  [](Module *m) {
		  audio(m)->inv = 1;
		  m->mute = 1;
		  audio(m)->pan_x = 3;
		  audio(m)->pan_y = -4;
		  audio(m)->pan[0] = 0.25;
		  audio(m)->pan[1] = 0.75;
		  m->fade = -6.5;
		  // The title holds all four characters that the expected block escapes: quote, less-than,
		  // greater-than and ampersand.
		  m->set_title("Bass \"DI\" <L&R>");
	  },
	  "<MODULE>\n<TITLE>Bass &quot;DI&quot; &lt;L&amp;R&gt;</TITLE>\n<INV>\n<MUTE>\n" + SLOTS +
		  "<PAN X=3 Y=-4 PAN0=0.250000 PAN1=0.750000><FADE VALUE=-6.500000>\n</MODULE>\n" },
	{ "AudioMutedOnly", false, [](Module *m) { m->mute = 1; },
	  "<MODULE>\n<TITLE>Audio 1</TITLE>\n<MUTE>\n" + SLOTS +
		  "<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.000000>"
		  "<FADE VALUE=0.000000>\n</MODULE>\n" },
	{ "AudioInvertedOnly", false, [](Module *m) { audio(m)->inv = 1; },
	  "<MODULE>\n<TITLE>Audio 1</TITLE>\n<INV>\n" + SLOTS +
		  "<PAN X=0 Y=0 PAN0=1.000000 PAN1=0.000000>"
		  "<FADE VALUE=0.000000>\n</MODULE>\n" },
	{ "VideoAsMade", true, [](Module *) {},
	  "<MODULE>\n<TITLE>Video 1</TITLE>\n" + SLOTS +
		  "<MODE VALUE=0>\n<FADE VALUE=100.000000>\n</MODULE>\n" },
	{ "VideoMutedMultipliedFaded", true,
	  [](Module *m) {
		  m->mute = 1;
		  // The mode is stored as its number, here 3.
		  video(m)->mode = TRANSFER_MULTIPLY;
		  m->fade = 55.5;
		  m->set_title("");
	  },
	  "<MODULE>\n<TITLE></TITLE>\n<MUTE>\n" + SLOTS +
		  "<MODE VALUE=3>\n<FADE VALUE=55.500000>\n</MODULE>\n" },
	// A stored mode outside the known ones is kept as it is.
	{ "VideoUnknownMode", true, [](Module *m) { video(m)->mode = 9; },
	  "<MODULE>\n<TITLE>Video 1</TITLE>\n" + SLOTS +
		  "<MODE VALUE=9>\n<FADE VALUE=100.000000>\n</MODULE>\n" },
};

class ModuleBlock : public testing::TestWithParam<BlockCase>
{};

} // namespace

TEST_P(ModuleBlock, WritesTheBlockAndReadsItBack)
{
	const BlockCase &c = GetParam();
	Strip made(c.video);
	c.change(made.module());
	std::string block = block_of(made.module());
	EXPECT_EQ(block, c.block);

	Strip fresh(c.video);
	Module *module = fresh.module();
	// Values the block must replace, or clear where it holds no switch.
	module->fade = 12;
	module->set_title("Other");
	FileHTAL in;
	in.read_from_string(block.c_str());
	// Takes the opening MODULE tag off the input, since load starts with the tags inside the
	// block.
	ASSERT_EQ(in.read_tag(), 0);
	ASSERT_TRUE(in.tag.title_is("MODULE"));
	module->load(&in, 0);
	EXPECT_EQ(block_of(module), c.block);
	EXPECT_STREQ(module->title, made.module()->title);
	EXPECT_EQ(module->mute, made.module()->mute);
	EXPECT_FLOAT_EQ(module->fade, made.module()->fade);
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleBlock, testing::ValuesIn(CASES),
						 [](const testing::TestParamInfo<BlockCase> &info) {
							 return std::string(info.param.name);
						 });

// A FADE tag without a value gives the kind's unity fade.
TEST(ModuleKinds, FadeWithoutValueTakesTheKindsDefault)
{
	for(bool kind : { false, true })
	{
		Strip strip(kind);
		Module *module = strip.module();
		// 12 is neither kind's default, so a load that left the fade alone would fail for both.
		module->fade = 12;
		FileHTAL in;
		in.read_from_string("<FADE></MODULE>");
		module->load(&in, 0);
		EXPECT_FLOAT_EQ(module->fade, kind ? 100 : 0) << (kind ? "video" : "audio");
	}
}
