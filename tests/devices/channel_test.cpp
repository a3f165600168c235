// TV channels in the channel file's markup.
#include <gtest/gtest.h>

#include "core/filehtal.h"
#include "devices/channel.h"

#include <string>

TEST(Channel, BlockRoundTripsEveryField)
{
	Channel channel;
	snprintf(channel.title, sizeof(channel.title), "News & <Weather> \"2\"");
	channel.entry = 12;
	channel.freqtable = 5;
	channel.fine_tune = -7;
	channel.input = 1;
	channel.norm = 2;
	FileHTAL file;
	EXPECT_EQ(channel.save(&file), 0);
	std::string text(file.string, file.position);
	EXPECT_EQ(text.rfind("<CHANNEL ENTRY=12 FREQTABLE=5 FINE_TUNE=-7 INPUT=1 NORM=2>", 0), 0u) << text;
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
	in.read_from_string("<channel ENTRY=3>First</CHANNEL>\n<OTHER>\n<CHANNEL NORM=1>Second</CHANNEL>\n"
		"<CHANNEL INPUT=2>Cut off");
	Channel first, second, third;
	EXPECT_EQ(first.load(&in), 0);
	EXPECT_STREQ(first.title, "First");
	EXPECT_EQ(first.entry, 3);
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
	EXPECT_EQ(strlen(channel.title), 1023u);
}
