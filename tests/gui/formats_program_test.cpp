// The raw-format prompt and the asset manager of the real `ostrel` on an X
// server of the test's own, driven with XTest: the prompt's defaults, its
// refusal of impossible values and the rc keys it leaves; the asset list,
// the info window of a WAV and of a raw PCM asset, the rebuild of an index,
// and the two deletes, the one from disk taking the file and its index and
// nothing else.
#include <gtest/gtest.h>

#include "program_driver.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>

using testing_support::make_temp_dir;
using testing_support::read_file;

namespace {

using program_driver::click_in;
using program_driver::click_object;
using program_driver::count_lines;
using program_driver::dump;
using program_driver::find_object;
using program_driver::Geometry;
using program_driver::run;
using program_driver::Screen;
using program_driver::Session;
using program_driver::wait_until;

// Bytes that no probe takes for a format: a fixed pseudo-random sequence.
void write_noise(const std::string &path, int bytes)
{
	std::ofstream out(path, std::ios::binary);
	uint32_t state = 12345;
	for(int i = 0; i < bytes; i++)
	{
		state = state * 1103515245u + 12345u;
		out.put(static_cast<char>(state >> 24));
	}
}

// Every file below the folders, by full path.
std::set<std::string> files_in(std::initializer_list<std::string> dirs)
{
	std::set<std::string> found;
	for(const std::string &dir : dirs)
		for(const auto &entry : std::filesystem::recursive_directory_iterator(dir))
			if(entry.is_regular_file()) found.insert(entry.path().string());
	return found;
}

std::string index_of(const std::string &name)
{
	for(const auto &entry :
		std::filesystem::directory_iterator(testing_support::test_home() + "/.ostrel"))
	{
		const std::string file = entry.path().filename().string();
		if(file.rfind(name + "-", 0) == 0 && entry.path().extension() == ".idx")
			return entry.path().string();
	}
	return "";
}

// Replaces the text of a text box: a click into it, then the keys.
void retype(Screen &screen, Window window, const std::string &tree, const std::string &old_text,
			const std::string &text)
{
	ASSERT_TRUE(click_object(screen, window, tree, { "GX_TextBox", "text=\"" + old_text + "\"" }))
		<< tree;
	screen.key(XK_End);
	for(size_t i = 0; i < old_text.size(); i++) screen.key(XK_BackSpace);
	screen.type(text);
}

class ProgramScreen : public testing::Test
{
protected:
	void SetUp() override
	{
		ASSERT_TRUE(session.connect());
		x = session.x;
		screen = std::make_unique<Screen>(x);
	}
	Window await(const char *title)
	{
		Window found = 0;
		EXPECT_TRUE(wait_until([&] { return (found = screen->named(title)) != 0; })) << title;
		return found;
	}
	// The window's tree once its loop has taken every earlier event.
	std::string tree_of(Window window) { return dump(x, window, dump_path); }
	// File > Assets..., the eighth row of the File menu.
	Window open_assets(Window main)
	{
		tree_of(main);
		screen->focus(main);
		click_in(*screen, main, 10, 12);
		int px = 0, py = 0;
		if(!wait_until([&] { return screen->pane(px, py) != 0; })) return 0;
		screen->click(px + 20, py + 2 + 7 * 20 + 10);
		return await("Ostrel: Assets");
	}

	Session session;
	Display *x = nullptr;
	std::unique_ptr<Screen> screen;
	std::string dump_path;
};

TEST_F(ProgramScreen, RawPromptRefusesImpossibleValuesAndStoresTheTypedOnes)
{
	const std::string dir = make_temp_dir("rawprompt");
	dump_path = dir + "/dump";
	write_noise(dir + "/random.bin", 4000);
	ASSERT_TRUE(session.launch(dir, { dir + "/random.bin" }));

	Window prompt = await("Ostrel: File Format");
	ASSERT_TRUE(prompt) << read_file(dir + "/.stdout");
	std::string tree = tree_of(prompt);
	// With no rc keys: 2 channels, 44100, 16 bits, no header, Lo-Hi, signed.
	Geometry where;
	EXPECT_TRUE(find_object(tree, { "GX_TextBox", "text=\"2\"", "x=90 y=60" }, where)) << tree;
	EXPECT_TRUE(find_object(tree, { "GX_TextBox", "text=\"44100\"", "x=290 y=60" }, where));
	EXPECT_TRUE(find_object(tree, { "GX_PopupMenu", "text=\"16\"", "[ULAW|0]" }, where));
	EXPECT_TRUE(find_object(tree, { "GX_TextBox", "text=\"0\"", "x=290 y=100" }, where));
	EXPECT_TRUE(find_object(tree, { "GX_Radial", "value=1", "x=50 y=170" }, where));
	EXPECT_TRUE(find_object(tree, { "GX_Radial", "value=0", "x=120 y=170" }, where));
	EXPECT_TRUE(find_object(tree, { "GX_CheckBox", "value=1", "x=230 y=170" }, where));

	// Hi-Lo clears Lo-Hi; no channels are refused and the prompt stays.
	screen->focus(prompt);
	click_in(*screen, prompt, 120 + 8, 170 + 8);
	retype(*screen, prompt, tree, "2", "0");
	screen->key(XK_Return);
	Window error = await("Ostrel: Error");
	ASSERT_TRUE(error);
	tree_of(error);
	screen->focus(error);
	screen->key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Error"); }));
	tree = tree_of(prompt);
	EXPECT_TRUE(find_object(tree, { "GX_Radial", "value=0", "x=50 y=170" }, where)) << tree;
	EXPECT_TRUE(find_object(tree, { "GX_Radial", "value=1", "x=120 y=170" }, where));

	// One channel and a rate of 0, then Cancel: the load stops, and only the
	// values a file could be read with become the next defaults.
	screen->focus(prompt);
	retype(*screen, prompt, tree, "0", "1");
	tree = tree_of(prompt);
	retype(*screen, prompt, tree, "44100", "0");
	tree_of(prompt);
	screen->key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: File Format"); }));
	Window main = await("Ostrel");
	tree_of(main);
	screen->focus(main);
	screen->key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
	const std::string rc = read_file(testing_support::test_home() + "/.ostrel/ostrelrc");
	EXPECT_NE(rc.find("CHANNELS 1\n"), std::string::npos) << rc;
	EXPECT_NE(rc.find("BYTE_ORDER 0\n"), std::string::npos) << rc;
	EXPECT_NE(rc.find("BITS 16\n"), std::string::npos) << rc;
	EXPECT_EQ(rc.find("RATE 0\n"), std::string::npos) << rc;
}

TEST_F(ProgramScreen, AssetManagerListsShowsInfoAndDeletes)
{
	const std::string dir = make_temp_dir("assets");
	dump_path = dir + "/dump";
	const std::string wav = dir + "/tone.wav", raw = dir + "/take.raw";
	ASSERT_TRUE(run("sox -n -r 44100 -b 16 -c 2 " + wav + " synth 2 sine 440 vol 0.5"));
	ASSERT_TRUE(
		run("sox -n -r 44100 -b 16 -c 2 -e signed -t raw " + raw + " synth 2 sine 300 vol 0.5"));
	ASSERT_TRUE(testing_support::write_file(dir + "/notes.txt", "stays\n"));
	// Files of two seconds need an index at the smallest index size.
	ASSERT_TRUE(program_driver::write_rc("INDEX_SIZE 64000\n"));
	ASSERT_TRUE(session.launch(dir, { wav, raw }));

	// The raw file is appended as the prompt's defaults give it.
	Window prompt = await("Ostrel: File Format");
	ASSERT_TRUE(prompt) << read_file(dir + "/.stdout");
	tree_of(prompt);
	screen->focus(prompt);
	screen->key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: File Format"); }));
	ASSERT_TRUE(wait_until([&] {
		return !index_of("tone.wav").empty() && !index_of("take.raw").empty();
	})) << "no indexes built";

	Window main = await("Ostrel");
	Window assets = open_assets(main);
	ASSERT_TRUE(assets);
	std::string tree = tree_of(assets);
	EXPECT_NE(tree.find("rows=2 flags=0"), std::string::npos) << tree;
	EXPECT_NE(tree.find("[tone.wav] [take.raw]"), std::string::npos) << tree;

	auto select_row = [&](int row) {
		screen->focus(assets);
		click_in(*screen, assets, 40, 18);
		for(int i = 0; i < row; i++) screen->key(XK_Down);
		tree = tree_of(assets);
		return tree.find("GX_ListBox class=AssetManagerList selection=" + std::to_string(row)) !=
			   std::string::npos;
	};
	auto press = [&](const char *label) {
		screen->focus(assets);
		return click_object(*screen, assets, tree,
							{ "GX_BigButton", "text=\"" + std::string(label) + "\"" });
	};

	// A WAV asset's audio values are shown, not edited; a raw PCM asset's
	// are text boxes, 30 pixels apart.
	const struct
	{
		int row;
		int boxes;
		const char *bits;
	} infos[] = { { 0, 1, "GX_Title text=\"16\"" }, { 1, 4, "GX_PopupMenu class=AssetEditBits" } };
	for(const auto &info : infos)
	{
		ASSERT_TRUE(select_row(info.row)) << tree;
		ASSERT_TRUE(press("Get Info"));
		Window edit = await("Ostrel: Asset Info");
		ASSERT_TRUE(edit);
		const std::string shown = tree_of(edit);
		EXPECT_EQ(count_lines(shown, "GX_TextBox"), info.boxes) << shown;
		EXPECT_NE(shown.find(info.bits), std::string::npos) << shown;
		if(info.boxes > 1)
		{
			Geometry where;
			EXPECT_TRUE(find_object(shown, { "GX_TextBox", "text=\"2\"", "x=90 y=100" }, where));
			EXPECT_TRUE(find_object(shown, { "GX_TextBox", "text=\"0\"", "x=290 y=130" }, where));
		}
		// The asset window waits while the info window is open.
		EXPECT_NE(tree_of(assets).find("enabled=0"), std::string::npos);
		screen->focus(edit);
		screen->key(XK_Escape);
		ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Asset Info"); }));
	}

	// The raw asset's values are checked and applied: no channels are
	// refused; a header of 4 bytes is kept and the index is built anew.
	const std::string old_index = index_of("take.raw");
	std::filesystem::remove(old_index);
	ASSERT_TRUE(select_row(1)) << tree;
	ASSERT_TRUE(press("Get Info"));
	Window edit = await("Ostrel: Asset Info");
	ASSERT_TRUE(edit);
	std::string shown = tree_of(edit);
	screen->focus(edit);
	retype(*screen, edit, shown, "2", "0");
	screen->key(XK_Return);
	Window error = await("Ostrel: Error");
	ASSERT_TRUE(error);
	tree_of(error);
	screen->focus(error);
	screen->key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Error"); }));
	shown = tree_of(edit);
	screen->focus(edit);
	retype(*screen, edit, shown, "0", "2");
	shown = tree_of(edit);
	Geometry header;
	ASSERT_TRUE(find_object(shown, { "GX_TextBox", "text=\"0\"", "x=290" }, header)) << shown;
	click_in(*screen, edit, header.x + header.w / 2, header.y + header.h / 2);
	screen->key(XK_End);
	screen->key(XK_BackSpace);
	screen->type("4");
	screen->key(XK_Return);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Asset Info"); }));
	ASSERT_TRUE(wait_until([&] { return !index_of("take.raw").empty(); })) << "no index rebuilt";
	ASSERT_TRUE(wait_until([&] { return tree_of(assets).find("enabled=1") != std::string::npos; }));
	ASSERT_TRUE(select_row(1)) << tree;
	ASSERT_TRUE(press("Get Info"));
	edit = await("Ostrel: Asset Info");
	ASSERT_TRUE(edit);
	shown = tree_of(edit);
	EXPECT_TRUE(find_object(shown, { "GX_TextBox", "text=\"4\"", "x=290 y=130" }, header)) << shown;
	screen->focus(edit);
	screen->key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Asset Info"); }));
	ASSERT_TRUE(wait_until([&] { return tree_of(assets).find("enabled=1") != std::string::npos; }));

	// Rebuild Index writes the selected asset's index anew, the asset window
	// waiting until it is done.
	std::filesystem::remove(index_of("tone.wav"));
	ASSERT_TRUE(select_row(0)) << tree;
	ASSERT_TRUE(press("Rebuild Index"));
	ASSERT_TRUE(wait_until([&] { return !index_of("tone.wav").empty(); })) << "no index rebuilt";
	ASSERT_TRUE(wait_until([&] { return tree_of(assets).find("enabled=1") != std::string::npos; }));

	// Delete from project: the row goes, the file and its index stay.
	const std::string wav_index = index_of("tone.wav"), raw_index = index_of("take.raw");
	ASSERT_TRUE(select_row(0)) << tree;
	ASSERT_TRUE(press("Delete from project"));
	Window question = await("Ostrel: Question");
	ASSERT_TRUE(question);
	tree_of(question);
	screen->focus(question);
	screen->key(XK_y);
	ASSERT_TRUE(
		wait_until([&] { return tree_of(assets).find("rows=1 flags=0") != std::string::npos; }));
	EXPECT_NE(tree_of(assets).find("[take.raw]"), std::string::npos);
	EXPECT_FALSE(read_file(wav).empty());
	EXPECT_FALSE(wav_index.empty());
	EXPECT_TRUE(std::filesystem::exists(wav_index));

	// Delete from disk answered No changes nothing; Yes takes the file and
	// its index, and nothing else.
	const std::set<std::string> before =
		files_in({ dir, testing_support::test_home() + "/.ostrel" });
	for(KeySym answer : { XK_n, XK_y })
	{
		ASSERT_TRUE(
			wait_until([&] { return tree_of(assets).find("enabled=1") != std::string::npos; }));
		ASSERT_TRUE(select_row(0)) << tree;
		ASSERT_TRUE(press("Delete from disk"));
		question = await("Ostrel: Question");
		ASSERT_TRUE(question);
		const std::string asked = tree_of(question);
		EXPECT_NE(asked.find("Delete this asset from disk forever?"), std::string::npos) << asked;
		screen->focus(question);
		screen->key(answer);
		ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Question"); }));
	}
	ASSERT_TRUE(
		wait_until([&] { return tree_of(assets).find("rows=0 flags=0") != std::string::npos; }));
	std::set<std::string> expected = before;
	expected.erase(raw);
	expected.erase(raw_index);
	std::set<std::string> after = files_in({ dir, testing_support::test_home() + "/.ostrel" });
	after.erase(dump_path);
	expected.erase(dump_path);
	EXPECT_EQ(after, expected);
	EXPECT_EQ(before.count(raw), 1u);
	EXPECT_EQ(before.count(raw_index), 1u);

	// Undo reloads the project: the asset window closes with the project
	// it showed.
	tree_of(main);
	screen->focus(main);
	screen->key(XK_z);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Assets"); }));
	tree_of(main);
	screen->focus(main);
	screen->key(XK_q);
	question = await("Ostrel: Question");
	ASSERT_TRUE(question);
	tree_of(question);
	screen->focus(question);
	screen->key(XK_n);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

TEST_F(ProgramScreen, AssetInfoOfAMovieRaisesAFrameRateBelowOne)
{
	const std::string dir = make_temp_dir("movieinfo");
	dump_path = dir + "/dump";
	const std::string movie = dir + "/clip.mov";
	ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i testsrc=size=32x24:rate=10 -frames:v 5 "
					"-c:v rawvideo -pix_fmt rgb24 " +
					movie));
	ASSERT_TRUE(session.launch(dir, { movie }));
	Window main = await("Ostrel");
	ASSERT_TRUE(main);
	ASSERT_TRUE(wait_until([&] { return program_driver::has_item(tree_of(main), "clip.mov"); }))
		<< read_file(dir + "/.stdout");
	Window assets = open_assets(main);
	ASSERT_TRUE(assets);
	const std::string listed = tree_of(assets);
	EXPECT_NE(listed.find("rows=1 flags=0"), std::string::npos) << listed;

	for(const char *rate : { "10.00", "1.00" })
	{
		// A double click on the row opens its info window.
		screen->focus(assets);
		click_in(*screen, assets, 40, 18);
		click_in(*screen, assets, 40, 18);
		Window edit = await("Ostrel: Asset Info");
		ASSERT_TRUE(edit);
		const std::string shown = tree_of(edit);
		Geometry where;
		EXPECT_TRUE(find_object(shown, { "GX_Title", "text=\"Video:\"", "x=10 y=60" }, where))
			<< shown;
		EXPECT_TRUE(find_object(shown, { "GX_Title", "text=\"raw \"", "x=120 y=100" }, where));
		EXPECT_TRUE(find_object(
			shown, { "GX_TextBox", "text=\"" + std::string(rate) + "\"", "x=100 y=120" }, where));
		EXPECT_TRUE(find_object(shown, { "GX_Title", "text=\"32\"", "x=100 y=150" }, where));
		EXPECT_TRUE(find_object(shown, { "GX_Title", "text=\"24\"", "x=100 y=170" }, where));
		screen->focus(edit);
		// A frame rate of 0 becomes 1.
		retype(*screen, edit, shown, rate, "0");
		screen->key(XK_Return);
		ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Asset Info"); }));
		ASSERT_TRUE(
			wait_until([&] { return tree_of(assets).find("enabled=1") != std::string::npos; }));
	}

	// Escape in the list closes the asset window.
	screen->focus(assets);
	click_in(*screen, assets, 40, 18);
	screen->key(XK_Escape);
	ASSERT_TRUE(wait_until([&] { return !screen->named("Ostrel: Assets"); }));
	tree_of(main);
	screen->focus(main);
	screen->key(XK_q);
	EXPECT_EQ(session.program->wait_exit(), 0) << read_file(dir + "/.stdout");
}

} // namespace
