// TV channels in the channel file's markup.
#include <gtest/gtest.h>

#include "core/filehtal.h"
#include "devices/channel.h"

#include <cstring>
#include <string>

// Writes Channel objects as markup into a FileHTAL buffer, parses such text back, and checks what
// a Channel looks up in the chanlists frequency tables. In the round trip, the saved bytes become
// a string that a second FileHTAL reads. The lookup tests skip the markup and set table, entry and
// fine tune directly, then compare the name, the carrier in kHz and the tuner value. Each test
// builds its own channels and buffers, so none depends on another having run.
TEST(Channel, BlockRoundTripsEveryField)
{
	Channel channel;
	snprintf(channel.title, sizeof(channel.title), "News & <Weather> \"2\"");
	channel.entry = 12;
	channel.freqtable = 5;
	// A negative value shows that the sign survives both the writing and the parsing.
	channel.fine_tune = -7;
	channel.input = 1;
	channel.norm = 2;
	FileHTAL file;
	EXPECT_EQ(channel.save(&file), 0);
	// The position right after save is the number of bytes written, so it bounds the text.
	std::string text(file.string, file.position);
	// Searching backwards from position 0 can match only at the very start, so this is a prefix
	// test that also pins the order of the properties.
	EXPECT_EQ(text.rfind("<CHANNEL ENTRY=12 FREQTABLE=5 FINE_TUNE=-7 INPUT=1 NORM=2>", 0), 0u)
		<< text;
	EXPECT_NE(text.find("</CHANNEL>\n"), std::string::npos) << text;

	FileHTAL in;
	in.read_from_string(text.c_str());
	Channel back;
	EXPECT_EQ(back.load(&in), 0);
	EXPECT_STREQ(back.title, channel.title);
	EXPECT_EQ(back.entry, 12);
	EXPECT_EQ(back.freqtable, 5);
	EXPECT_EQ(back.fine_tune, -7);
	EXPECT_EQ(back.input, 1);
	EXPECT_EQ(back.norm, 2);
}

TEST(Channel, LoadReadsOneBlockAtATime)
{
	FileHTAL in;
	// The first tag is in lower case with an upper-case end tag, an unrelated tag stands between
	// the blocks, and the last block has no end tag.
	in.read_from_string(
		"<channel ENTRY=3>First</CHANNEL>\n<OTHER>\n<CHANNEL NORM=1>Second</CHANNEL>\n"
		"<CHANNEL INPUT=2>Cut off");
	Channel first, second, third;
	EXPECT_EQ(first.load(&in), 0);
	EXPECT_STREQ(first.title, "First");
	EXPECT_EQ(first.entry, 3);
	// All loads share one buffer and each goes on where the previous one stopped, so their order
	// matters.
	EXPECT_EQ(second.load(&in), 0);
	EXPECT_STREQ(second.title, "Second");
	EXPECT_EQ(second.norm, 1);
	// Missing properties keep the fields.
	EXPECT_EQ(second.entry, 0);
	// A block the text ends inside.
	EXPECT_EQ(third.load(&in), 1);
}

TEST(Channel, CopiesTakeTitleAndNumbers)
{
	Channel a;
	snprintf(a.title, sizeof(a.title), "Three");
	a.entry = 3;
	a.fine_tune = 9;
	// This constructor takes a pointer, so it is not the language's copy constructor; the
	// assignment below is checked separately.
	Channel b(&a);
	EXPECT_STREQ(b.title, "Three");
	EXPECT_EQ(b.entry, 3);
	EXPECT_EQ(b.fine_tune, 9);
	Channel c;
	c = a;
	EXPECT_STREQ(c.title, "Three");
}

TEST(Channel, LongTitleIsCut)
{
	std::string text = "<CHANNEL>" + std::string(3000, 'x') + "</CHANNEL>";
	FileHTAL in;
	in.read_from_string(text.c_str());
	Channel channel;
	EXPECT_EQ(channel.load(&in), 0);
	// 1023 characters and the terminator make 1024 bytes. Cutting the title is not an error: load
	// still returns 0.
	EXPECT_EQ(strlen(channel.title), 1023u);
}

// The title's markup characters are written escaped, so a title can never
// end its block early.
TEST(Channel, SavedTitleIsEscaped)
{
	Channel channel;
	snprintf(channel.title, sizeof(channel.title), "A<B>&\"C\"");
	FileHTAL file;
	channel.save(&file);
	std::string text(file.string, file.position);
	// The leading > closes the opening tag, so the match covers the whole title up to the end tag.
	EXPECT_NE(text.find(">A&lt;B&gt;&amp;&quot;C&quot;</CHANNEL>"), std::string::npos) << text;
}

TEST(ChannelTables, CountsNamesAndCarriers)
{
	// The position in this list is the table code that a channel keeps in freqtable, so pal-europe
	// must stay at 5.
	const char *names[] = { "ntsc-bcast",     "ntsc-cable",    "ntsc-cable-hrc",  "ntsc-bcast-jp",
							"ntsc-cable-jp",  "pal-europe",    "pal-europe-east", "pal-italy",
							"pal-newzealand", "pal-australia", "pal-ireland" };
	const int counts[] = { 82, 133, 133, 62, 51, 104, 99, 11, 11, 51, 58 };
	for(int t = 0; t < CHANLIST_TABLES; t++)
	{
		EXPECT_STREQ(chanlists[t].name, names[t]);
		ASSERT_EQ(chanlists[t].count, counts[t]) << names[t];
		for(int i = 0; i < chanlists[t].count; i++)
		{
			int khz = chanlists[t].list[i].freq;
			// A tuner step is 62.5 kHz, so 250 kHz is exactly four steps and the integer division
			// below leaves no remainder: 55250 * 16 / 1000 = 884. The cast truncates, so a float
			// product just under 884 would give 883.
			EXPECT_EQ(khz % 250, 0) << names[t] << " " << i;
			// The float rule of the tuner agrees with integer arithmetic.
			EXPECT_EQ(static_cast<int>(khz * 0.016), khz * 16 / 1000) << names[t] << " " << i;
		}
	}
	// One entry past the last table ends the array, with null pointers and a zero count.
	EXPECT_EQ(chanlists[CHANLIST_TABLES].name, nullptr);
	EXPECT_EQ(chanlists[CHANLIST_TABLES].list, nullptr);
	EXPECT_EQ(chanlists[CHANLIST_TABLES].count, 0);
}

// First, last and some middle entries of every table, with the carrier of
// the plan's layout and the tuner value in 1/16 MHz.
TEST(ChannelTables, EntriesTuneToThePlansCarrier)
{
	struct Case
	{
		// The fine value counts tuner steps and is added after the conversion: 175250 kHz gives
		// 2804, and 3 more give 2807. The carrier in kHz stays without it.
		int table, entry, fine;
		const char *name;
		int khz, tuner;
	};
	const Case cases[] = {
		{ 0, 0, 0, "2", 55250, 884 },
		{ 0, 40, 0, "42", 639250, 10228 },
		{ 0, 81, 0, "83", 885250, 14164 },
		{ 1, 0, 0, "1", 73250, 1172 },
		{ 1, 60, 0, "61", 445250, 7124 },
		{ 1, 124, 0, "125", 799250, 12788 },
		{ 1, 125, 0, "T7", 8250, 132 },
		{ 1, 132, 0, "T14", 50250, 804 },
		{ 2, 0, 0, "1", 72000, 1152 },
		{ 2, 4, 0, "5", 78000, 1248 },
		{ 2, 5, 0, "6", 84000, 1344 },
		{ 2, 94, 0, "95", 90000, 1440 },
		{ 2, 95, 0, "96", 96000, 1536 },
		{ 2, 132, 0, "T14", 49000, 784 },
		{ 3, 0, 0, "1", 91250, 1460 },
		{ 3, 30, 0, "31", 579250, 9268 },
		{ 3, 61, 0, "62", 765250, 12244 },
		{ 4, 0, 0, "13", 109250, 1748 },
		{ 4, 9, 0, "22", 165250, 2644 },
		{ 4, 50, 0, "63", 463250, 7412 },
		{ 5, 0, 0, "E2", 48250, 772 },
		{ 5, 6, 0, "E5", 175250, 2804 },
		{ 5, 6, 3, "E5", 175250, 2807 },
		{ 5, 55, 0, "21", 471250, 7540 },
		{ 5, 103, 0, "69", 855250, 13684 },
		{ 6, 0, 0, "R1", 49750, 796 },
		{ 6, 12, 0, "SR1", 111250, 1780 },
		{ 6, 98, 0, "69", 855250, 13684 },
		{ 7, 0, 0, "2", 53750, 860 },
		{ 7, 8, 0, "10", 210250, 3364 },
		{ 7, 10, 0, "12", 224250, 3588 },
		{ 8, 0, 0, "1", 45250, 724 },
		{ 8, 5, 0, "5A", 138250, 2212 },
		{ 8, 10, 0, "10", 217250, 3476 },
		{ 9, 0, 0, "0", 46250, 740 },
		{ 9, 12, 0, "28", 527250, 8436 },
		{ 9, 20, 0, "39", 604250, 9668 },
		{ 9, 50, 0, "69", 814250, 13028 },
		{ 10, 0, 0, "0", 45750, 732 },
		{ 10, 3, 0, "3", 175250, 2804 },
		{ 10, 57, 0, "69", 855250, 13684 },
		// Entries outside the table name and tune its first channel.
		{ 7, 20, 0, "2", 53750, 860 },
		{ 5, -1, -2, "E2", 48250, 770 },
		// A table code outside 0..10 tunes from table 0.
		{ 11, 0, 0, "2", 55250, 884 },
	};
	for(const Case &c : cases)
	{
		Channel channel;
		channel.freqtable = c.table;
		channel.entry = c.entry;
		channel.fine_tune = c.fine;
		EXPECT_STREQ(channel.source_name(), c.name) << c.table << "/" << c.entry;
		// The name and the carrier must fall back alike: entry 20 of table 7, which has 11
		// entries, gives "2" and 53750.
		EXPECT_EQ(channel.table_entry()->freq, c.khz) << c.table << "/" << c.entry;
		EXPECT_EQ(channel.tuner_frequency(), c.tuner) << c.table << "/" << c.entry;
	}
}

TEST(ChannelTables, AustraliaHasNo36To38)
{
	const CHANLISTS &table = chanlists[9];
	// Entry 12 is "28" and entry 20 is "39", so beyond the gap the distance between index and
	// channel number changes.
	for(int i = 0; i < table.count; i++)
	{
		EXPECT_STRNE(table.list[i].name, "36");
		EXPECT_STRNE(table.list[i].name, "37");
		EXPECT_STRNE(table.list[i].name, "38");
	}
	EXPECT_STREQ(channel_norm_label(NTSC), "NTSC");
	EXPECT_STREQ(channel_norm_label(PAL), "PAL");
	EXPECT_STREQ(channel_norm_label(SECAM), "SECAM");
}
