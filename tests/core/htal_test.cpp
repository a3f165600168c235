/*
 * Pins down the HTAL text format and the buffer under it, entirely in memory. Table tests fix what
 * given input parses to and what given calls write, and the round-trip tests join both directions
 * for awkward and random values. Text is built by setting a title and properties on the tag member
 * and appending it, then rewind turns the written part into input for read_tag, which refills that
 * same tag. Further tests cover typed property lookups, growth of the buffer, a buffer shared with
 * the caller, and read_text_until, which takes a payload up to its closing tag. Both delimiter
 * pairs are used, angle brackets for files and parentheses for scripts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/filehtal.h"

namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// One tag as a reader sees it, with the plain text that follows it.
struct Tag
{
	std::string title;
	Properties properties;
	std::string text;
	// Compares title, properties in their order, and text, so whole vectors of tags can be given
	// to EXPECT_EQ.
	bool operator==(const Tag &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Tag.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Tag &tag, std::ostream *out)
{
	*out << "{title \"" << tag.title << "\"";
	for(const auto &[name, value] : tag.properties) *out << " [" << name << "]=[" << value << "]";
	*out << " text \"" << tag.text << "\"}";
}

// Reads every tag of a text the way the block readers do.
std::vector<Tag> read_all(FileHTAL &file)
{
	std::vector<Tag> tags;
	while(!file.read_tag())
	{
		Tag tag;
		tag.title = file.tag.get_title();
		for(int i = 0; i < file.tag.total_properties; i++)
			tag.properties.emplace_back(file.tag.property_names[i], file.tag.property_values[i]);
		// The text runs up to the next left delimiter with entities decoded and newlines dropped.
		// It is empty when another tag follows at once.
		tag.text = file.read_text();
		tags.push_back(tag);
	}
	return tags;
}

std::vector<Tag> read_all(const std::string &input, char left = '<', char right = '>')
{
	FileHTAL file(left, right);
	file.read_from_string(input.c_str());
	return read_all(file);
}

// Builds one tag with numbered properties: a count of 2 gives "<MANY P0=0 P1=1>".
std::string many_properties(int count)
{
	std::string text = "<MANY";
	for(int i = 0; i < count; i++) text += " P" + std::to_string(i) + "=" + std::to_string(i);
	return text + ">";
}

// The parsed counterpart of many_properties. Calling it with a smaller count gives the result
// expected when the tag holds more properties than are kept.
Properties numbered_properties(int count)
{
	Properties properties;
	for(int i = 0; i < count; i++)
		properties.emplace_back("P" + std::to_string(i), std::to_string(i));
	return properties;
}

TEST(HTALRead, EdgeCases)
{
	// The long value and title show that neither is cut to a fixed size while reading.
	const std::string long_value(5000, 'v');
	const std::string long_title(100, 'T');
	struct Case
	{
		const char *what;
		std::string input;
		char left, right;
		// An empty list means that the first read_tag already reports the end.
		std::vector<Tag> tags;
	};
	// The first word is the title unless an equals sign follows it, so "<SAMPLE=5>" has an empty
	// title and one property. A later word without an equals sign becomes a property name and the
	// word after it the value: "(cmd a b)" gives a with value b, and "(set_channels 2)" gives 2
	// with an empty value. Of 40 properties the first 32 are kept, and the next tag still reads
	// normally.
	const Case cases[] = {
		{ "empty text", "", '<', '>', {} },
		{ "no left delimiter", "just words > and more", '<', '>', {} },
		{ "delimiters alone end the reading", "<><A>", '<', '>', {} },
		{ "text before the first tag", "junk<A>", '<', '>', { { "A", {}, "" } } },
		{ "title with one number",
		  "<LABEL SAMPLE=44100>",
		  '<',
		  '>',
		  { { "LABEL", { { "SAMPLE", "44100" } }, "" } } },
		{ "no title", "<SAMPLE=5>", '<', '>', { { "", { { "SAMPLE", "5" } }, "" } } },
		{ "quoted value keeps its space",
		  "<A B=1 C=\"x y\">",
		  '<',
		  '>',
		  { { "A", { { "B", "1" }, { "C", "x y" } }, "" } } },
		{ "spaces around the tag", "<  A   B=1  >", '<', '>', { { "A", { { "B", "1" } }, "" } } },
		{ "script command with one number",
		  "(set_channels 2)",
		  '(',
		  ')',
		  { { "set_channels", { { "2", "" } }, "" } } },
		{ "script command with a word pair",
		  "(cmd a b)",
		  '(',
		  ')',
		  { { "cmd", { { "a", "b" } }, "" } } },
		{ "angle brackets are plain text in scripts",
		  "<x>(load /tmp/a<b>.htal)",
		  '(',
		  ')',
		  { { "load", { { "/tmp/a<b>.htal", "" } }, "" } } },
		{ "text drops its newlines",
		  "<TITLE>line one\nline two\n</TITLE>",
		  '<',
		  '>',
		  { { "TITLE", {}, "line oneline two" }, { "/TITLE", {}, "" } } },
		{ "opening tag with a newline only",
		  "<EDITS>\n<EDIT>",
		  '<',
		  '>',
		  { { "EDITS", {}, "" }, { "EDIT", {}, "" } } },
		{ "33rd property ignored with the rest of its tag",
		  many_properties(40) + "<NEXT X=1>",
		  '<',
		  '>',
		  { { "MANY", numbered_properties(32), "" }, { "NEXT", { { "X", "1" } }, "" } } },
		{ "entities in values and text",
		  "<ASSET SRC=\"/m/a&gt;b c.wav\" Q=&quot;x&quot;>a &lt;b&gt; &amp; c",
		  '<',
		  '>',
		  { { "ASSET", { { "SRC", "/m/a>b c.wav" }, { "Q", "\"x\"" } }, "a <b> & c" } } },
		{ "a lone ampersand stays",
		  "<A V=a&b W=&unknown; X=&#9999;>&",
		  '<',
		  '>',
		  { { "A", { { "V", "a&b" }, { "W", "&unknown;" }, { "X", "&#9999;" } }, "&" } } },
		{ "two double quotes are an empty value",
		  "<A V=\"\" W=2>",
		  '<',
		  '>',
		  { { "A", { { "V", "" }, { "W", "2" } }, "" } } },
		{ "a long value is read whole",
		  "<A V=" + long_value + " W=1>",
		  '<',
		  '>',
		  { { "A", { { "V", long_value }, { "W", "1" } }, "" } } },
		{ "a long title is read whole",
		  "<" + long_title + " W=1>",
		  '<',
		  '>',
		  { { long_title, { { "W", "1" } }, "" } } },
		{ "a cut-off tag ends the reading",
		  "<A B=1><C",
		  '<',
		  '>',
		  { { "A", { { "B", "1" } }, "" } } },
		{ "a cut-off property is kept", "<A B=1", '<', '>', { { "A", { { "B", "1" } }, "" } } },
	};
	for(const auto &c : cases)
	{
		EXPECT_EQ(read_all(c.input, c.left, c.right), c.tags) << c.what;
	}
}

using Writer = std::function<void(FileHTAL &)>;

TEST(HTALWrite, ExactText)
{
	const std::string long_path = "/" + std::string(2000, 'p');
	struct Case
	{
		const char *what;
		char left, right;
		Writer write;
		std::string text;
	};
	// Values are quoted when they are empty, hold a space or start with an equals sign.
	// Ampersands, double quotes and the active delimiters become entities whether or not the value
	// is quoted, so a reader never meets a bare delimiter inside a value.
	const Case cases[] = {
		{ "long number", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("LABEL");
			  f.tag.set_property("SAMPLE", (int64_t)44100);
			  f.append_tag();
		  },
		  "<LABEL SAMPLE=44100>" },
		{ "value with a space", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("ASSET");
			  f.tag.set_property("SRC", "/media/my clip.mov");
			  f.append_tag();
		  },
		  "<ASSET SRC=\"/media/my clip.mov\">" },
		{ "number forms", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("VIDEO");
			  // Floating point values are written with six decimals. The float nearest to 29.97
			  // lies slightly below it and therefore prints as 29.969999.
			  f.tag.set_property("FRAMERATE", 29.97f);
			  f.tag.set_property("ASPECT", 2.0f);
			  f.tag.set_property("DOUBLE", 0.1);
			  f.tag.set_property("W", -720);
			  f.tag.set_property("BIG", (int64_t)1 << 40);
			  f.tag.set_property("LL", -9000000000LL);
			  // A large float is written out in full without an exponent, which takes 39 digits
			  // before the point, so the number buffer must allow for that.
			  f.tag.set_property("HUGE", 3.0e38f);
			  f.append_tag();
		  },
		  "<VIDEO FRAMERATE=29.969999 ASPECT=2.000000 DOUBLE=0.100000 W=-720 BIG=1099511627776"
		  " LL=-9000000000 HUGE=300000000549775575777803994281145270272.000000>" },
		{ "empty value", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("PATCH");
			  f.tag.set_property("TITLE", "");
			  f.tag.set_property("PLAY", 1);
			  f.append_tag();
		  },
		  "<PATCH TITLE=\"\" PLAY=1>" },
		{ "characters that end or split a value", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("A");
			  f.tag.set_property("V", "a\"b<c>&d");
			  // The space brings the quotes, yet the bracket inside them is still escaped.
			  f.tag.set_property("W", "x > y");
			  f.tag.set_property("E", "=x");
			  f.append_tag();
		  },
		  "<A V=a&quot;b&lt;c&gt;&amp;d W=\"x &gt; y\" E=\"=x\">" },
		{ "block with text and newlines", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("TITLE");
			  f.append_tag();
			  f.append_text("Rock & <Roll>");
			  f.tag.set_title("/TITLE");
			  f.append_tag();
			  f.append_newline();
		  },
		  "<TITLE>Rock &amp; &lt;Roll&gt;</TITLE>\n" },
		{ "markup is appended unchanged", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("DATA");
			  f.append_tag();
			  f.append_markup("<ROTATE ANGLE=1.000000>");
			  // The length of 5 stops right after "&amp;", leaving out "xyz". The entity is not
			  // escaped again, as append_text would do.
			  f.append_markup("&amp;xyz", 5);
			  f.tag.set_title("/DATA");
			  f.append_tag();
		  },
		  "<DATA><ROTATE ANGLE=1.000000>&amp;</DATA>" },
		{ "script delimiters", '(', ')',
		  [](FileHTAL &f) {
			  f.tag.set_title("load");
			  // Parentheses are the delimiters here, so they are the characters to escape. They
			  // have no named entity in this format and use the numeric forms 40 and 41.
			  f.tag.set_property("FILE", "a(1).htal");
			  f.append_tag();
			  f.append_text("(x)");
		  },
		  "(load FILE=a&#40;1&#41;.htal)&#40;x&#41;" },
		{ "title stays for the next tag", '<', '>',
		  [](FileHTAL &f) {
			  f.tag.set_title("AUTO");
			  f.tag.set_property("SAMPLE", (int64_t)0);
			  f.append_tag();
			  // append_tag clears the properties but keeps the title, so the second tag has the
			  // new SAMPLE alone and is still called AUTO.
			  f.tag.set_property("SAMPLE", (int64_t)10);
			  f.append_tag();
		  },
		  "<AUTO SAMPLE=0><AUTO SAMPLE=10>" },
		{ "a tag longer than 1024 characters is written whole", '<', '>',
		  [long_path](FileHTAL &f) {
			  f.tag.set_title("ASSET");
			  f.tag.set_property("SRC", long_path);
			  f.tag.set_property("FORMAT", 7);
			  f.append_tag();
		  },
		  "<ASSET SRC=" + long_path + " FORMAT=7>" },
	};
	for(const auto &c : cases)
	{
		FileHTAL file(c.left, c.right);
		c.write(file);
		// The string is taken by position because nothing has called terminate_string here.
		EXPECT_EQ(std::string(file.string, file.position), c.text) << c.what;
	}
}

TEST(HTALWrite, WrittenTagsReadBackAsTheyWere)
{
	FileHTAL file;
	file.tag.set_title("A");
	file.tag.set_property("B", 1);
	file.tag.set_property("C", "x y");
	file.append_tag();
	EXPECT_EQ(std::string(file.string, file.position), "<A B=1 C=\"x y\">");

	// rewind sets length to what was written and position to 0. Without it the reader would start
	// behind the text.
	file.rewind();
	std::vector<Tag> tags = read_all(file);
	ASSERT_EQ(tags.size(), 1u);
	FileHTAL again;
	again.tag.set_title(tags[0].title.c_str());
	// The parsed values are already unescaped and unquoted, so setting them again lets the writer
	// add quotes and entities afresh. Writing raw input back would escape it twice.
	for(const auto &[name, value] : tags[0].properties) again.tag.set_property(name.c_str(), value);
	again.append_tag();
	EXPECT_EQ(std::string(again.string, again.position), "<A B=1 C=\"x y\">");
}

// A tag holds at most 32 properties. P0 to P31 return 0, P32 returns 1 with a message, and the
// refusal leaves the earlier ones intact for append_tag.
TEST(HTALWrite, ThirtyThirdPropertyIsRefused)
{
	FileHTAL file;
	file.tag.set_title("MANY");
	for(int i = 0; i < 32; i++)
		EXPECT_EQ(file.tag.set_property(("P" + std::to_string(i)).c_str(), i), 0);
	testing::internal::CaptureStderr();
	EXPECT_EQ(file.tag.set_property("P32", 32), 1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("HTALTag::set_property:"),
			  std::string::npos);
	file.append_tag();
	file.rewind();
	EXPECT_EQ(read_all(file), (std::vector<Tag>{ { "MANY", numbered_properties(32), "" } }));
}

// Values and texts that a naive writer would corrupt come back unchanged,
// with both pairs of delimiters.
TEST(HTALRoundTrip, AnyValueAndTextReadsBackExactly)
{
	// Some values already look like entities. "&amp;" must come back as those five characters,
	// which works only if its own ampersand is escaped on writing and decoded once on reading.
	const std::string values[] = {
		"",       " ",         "plain",
		"x y",    "a\"b",      "\"",
		"<",      ">",         "&",
		"&amp;",  "&lt;",      "&#40;",
		"a=b",    "=x",        "(",
		")",      "(set 2)",   "/m/a>b.wav",
		"<DATA>", "tab\there", "line\nbreak",
		"  lead", "trail  ",   std::string(3000, 'x') + " " + std::string(3000, '<'),
	};
	for(auto [left, right] : { std::pair{ '<', '>' }, std::pair{ '(', ')' } })
	{
		FileHTAL file(left, right);
		for(const auto &value : values)
		{
			file.tag.set_title("T");
			// BEFORE and AFTER enclose the tested value, so a value that ends early or swallows
			// its neighbour shows up as a wrong count or a wrong property.
			file.tag.set_property("BEFORE", 1);
			file.tag.set_property("V", value);
			file.tag.set_property("AFTER", 2);
			file.append_tag();
			// read_text drops newlines, so a value containing one can be checked as a property but
			// not as text. For the same reason the newline appended next does not disturb the
			// comparison.
			if(value.find('\n') == std::string::npos) file.append_text(value.c_str());
			file.append_newline();
		}
		file.terminate_string();
		file.rewind();
		for(const auto &value : values)
		{
			// The longest value has 6001 characters, so the trace shows no more than the first 40.
			SCOPED_TRACE(std::string("delimiter ") + left + " value [" + value.substr(0, 40) + "]");
			ASSERT_EQ(file.read_tag(), 0);
			EXPECT_STREQ(file.tag.get_title(), "T");
			ASSERT_EQ(file.tag.total_properties, 3);
			EXPECT_STREQ(file.tag.get_property("BEFORE"), "1");
			EXPECT_EQ(std::string(file.tag.get_property("V")), value);
			EXPECT_STREQ(file.tag.get_property("AFTER"), "2");
			if(value.find('\n') == std::string::npos)
			{
				EXPECT_EQ(std::string(file.read_text()), value);
			}
		}
		EXPECT_EQ(file.read_tag(), 1);
	}
}

TEST(HTALRoundTrip, RandomValuesOfEveryByte)
{
	// A fixed seed gives the same sequence on each run, so a failure can be repeated.
	std::mt19937 random(12345);
	for(auto [left, right] : { std::pair{ '<', '>' }, std::pair{ '(', ')' } })
	{
		std::vector<std::string> values;
		FileHTAL file(left, right);
		for(int i = 0; i < 300; i++)
		{
			// Lengths run from 0 to 39, so empty values occur as well.
			std::string value(random() % 40, ' ');
			// Gives byte values 1 to 255. Zero is left out because it would end the string when
			// the property is read back as a C string.
			for(char &c : value) c = (char)(1 + random() % 255);
			values.push_back(value);
			file.tag.set_title("V");
			file.tag.set_property("X", value);
			file.tag.set_property("Y", i);
			file.append_tag();
		}
		file.rewind();
		for(int i = 0; i < 300; i++)
		{
			ASSERT_EQ(file.read_tag(), 0) << i;
			ASSERT_EQ(file.tag.total_properties, 2) << i;
			EXPECT_EQ(std::string(file.tag.get_property("X")), values[i]) << i;
			// The index ties each tag to its value and shows a lost or repeated tag. The default
			// of -1 matches no index, so a missing Y fails too.
			EXPECT_EQ(file.tag.get_property("Y", -1), i);
		}
	}
}

// Broken markup of every kind ends the reading without a fault.
TEST(HTALRead, GarbageAlwaysEnds)
{
	// Nearly all of these characters mean something to the parser, so short random texts often hit
	// unfinished tags, quotes and entities.
	const char alphabet[] = "<>()= \"&;#/aZ1\n";
	std::mt19937 random(54321);
	// Cut copies into the small buffer below print messages. Capturing them keeps 2000 rounds from
	// flooding the output.
	testing::internal::CaptureStderr();
	for(int round = 0; round < 2000; round++)
	{
		std::string text(random() % 120, ' ');
		// The array size includes the closing NUL, so one is subtracted to keep it out of the
		// text.
		for(char &c : text) c = alphabet[random() % (sizeof(alphabet) - 1)];
		for(auto [left, right] : { std::pair{ '<', '>' }, std::pair{ '(', ')' } })
		{
			FileHTAL file(left, right);
			file.read_from_string(text.c_str());
			int tags = 0;
			int64_t last = -1;
			while(!file.read_tag())
			{
				// Position must grow with each tag that is read. A reader that reported a tag
				// without moving on would loop forever.
				ASSERT_GT(file.position, last) << text;
				last = file.position;
				// A tag uses up at least one character, so there can be no more tags than
				// characters.
				ASSERT_LE(++tags, (int)text.size()) << text;
				char data[16];
				// Odd tags are followed by read_text and even ones by read_text_until with a
				// 16-byte buffer, so both ways of taking text meet the broken input.
				if(tags % 2)
					file.read_text();
				else
					file.read_text_until("/", data);
			}
			ASSERT_LE(file.position, file.length);
		}
	}
	testing::internal::GetCapturedStderr();
}

// Slashes, semicolons, equals signs, single quotes and other brackets are not markup in text, so
// they must not turn into entities.
TEST(HTALRoundTrip, PlainTextIsWrittenByteForByte)
{
	const char *text = "/home/user/clips/take 1 - final.mov; 100% = done [ok] {x} 'y'";
	FileHTAL file;
	file.append_text(text);
	EXPECT_EQ(std::string(file.string, file.position), text);
}

TEST(HTALTag, LookupsIgnoreCaseAndFindTheFirst)
{
	FileHTAL file;
	file.read_from_string(
		"<Tag SAMPLE=1 sample=2 Name=\"A b\" EMPTY=\"\" F=2.5 LL=123456789012 BAD=abc>");
	ASSERT_EQ(file.read_tag(), 0);
	// This refers to the tag inside the file object, so another read_tag would change what it
	// shows.
	HTALTag &tag = file.tag;
	for(const char *name : { "SAMPLE", "sample", "Sample" })
		EXPECT_STREQ(tag.get_property(name), "1") << name;
	EXPECT_EQ(tag.get_property("nothing"), nullptr);
	// title_is ignores case while title_equals does not.
	EXPECT_EQ(tag.title_is("TAG"), 1);
	EXPECT_EQ(tag.title_equals("TAG"), 0);
	EXPECT_EQ(tag.title_equals("Tag"), 1);

	// The type of the default chooses the overload and so the conversion, which is why the
	// literals are cast.
	EXPECT_EQ(tag.get_property("SAMPLE", (int32_t)9), 1);
	EXPECT_EQ(tag.get_property("SAMPLE", (int64_t)9), 1);
	EXPECT_EQ(tag.get_property("LL", 0LL), 123456789012LL);
	EXPECT_FLOAT_EQ(tag.get_property("F", 0.0f), 2.5f);
	EXPECT_DOUBLE_EQ(tag.get_property("F", 0.0), 2.5);
	// A missing or empty value gives the default.
	EXPECT_EQ(tag.get_property("EMPTY", (int32_t)7), 7);
	EXPECT_EQ(tag.get_property("EMPTY", (int64_t)-7), -7);
	EXPECT_EQ(tag.get_property("EMPTY", 8LL), 8LL);
	EXPECT_FLOAT_EQ(tag.get_property("EMPTY", 1.5f), 1.5f);
	EXPECT_EQ(tag.get_property("MISSING", (int32_t)7), 7);
	EXPECT_FLOAT_EQ(tag.get_property("MISSING", 0.25f), 0.25f);
	// Garbage converts as the C library does, except the "%lld" scan.
	EXPECT_EQ(tag.get_property("BAD", (int32_t)5), 0);
	// A scan that matches nothing stores nothing, so the default of 5 survives, while the 32-bit
	// lookup above turns the same text into 0.
	EXPECT_EQ(tag.get_property("BAD", 5LL), 5LL);

	char value[16] = "untouched";
	// Copying lookups return 0 when the property exists and 1 when it does not. A missing one also
	// empties the buffer, so old contents cannot pass for a value.
	EXPECT_EQ(tag.get_property("name", value), 0);
	EXPECT_STREQ(value, "A b");
	EXPECT_EQ(tag.get_property("missing", value), 1);
	EXPECT_STREQ(value, "");
	std::string text = "x";
	EXPECT_EQ(tag.get_property("NAME", text), 0);
	EXPECT_EQ(text, "A b");
	EXPECT_EQ(tag.test_property("name", "a B"), 1);
	// The whole value is compared, ignoring case, so a matching beginning is not enough.
	EXPECT_EQ(tag.test_property("name", "a"), 0);
	EXPECT_EQ(tag.test_property("other", "a b"), 0);
}

TEST(HTALTag, CopiesIntoSmallBuffersAreCut)
{
	FileHTAL file;
	file.read_from_string("<LONGTITLE V=0123456789>");
	ASSERT_EQ(file.read_tag(), 0);
	char small[5];
	testing::internal::CaptureStderr();
	// The size comes from the array type: 5 bytes hold four characters and the NUL. A cut copy
	// prints a message but still returns 0, because the property was found.
	EXPECT_EQ(file.tag.get_property("V", small), 0);
	EXPECT_STREQ(small, "0123");
	file.tag.get_title(small);
	EXPECT_STREQ(small, "LONG");
	std::string messages = testing::internal::GetCapturedStderr();
	EXPECT_NE(messages.find("HTALTag::get_property:"), std::string::npos);
	EXPECT_NE(messages.find("HTALTag::get_title:"), std::string::npos);

	// An empty title leaves the buffer as it was.
	file.read_from_string("<V=1>");
	ASSERT_EQ(file.read_tag(), 0);
	char out[16] = "kept";
	file.tag.get_title(out);
	EXPECT_STREQ(out, "kept");
}

TEST(HTALTag, ScriptArgumentsByPosition)
{
	FileHTAL script('(', ')');
	script.read_from_string("(set_channels 2)\n(set_framerate 29.97)\n(load /tmp/x.htal)\n(ok)");
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_EQ(script.tag.title_is("SET_CHANNELS"), 1);
	// The lone argument is stored as a property name with an empty value, and the positional
	// getters read it from there. An index out of range, negative included, gives 0 or an empty
	// string.
	EXPECT_EQ(script.tag.get_property_int(0), 2);
	EXPECT_EQ(script.tag.get_property_int(1), 0);
	EXPECT_STREQ(script.tag.get_property_text(1), "");
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_FLOAT_EQ(script.tag.get_property_float(0), 29.97f);
	EXPECT_FLOAT_EQ(script.tag.get_property_float(-1), 0.0f);
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_STREQ(script.tag.get_property_text(0), "/tmp/x.htal");
	ASSERT_EQ(script.read_tag(), 0);
	EXPECT_EQ(script.tag.title_is("ok"), 1);
	EXPECT_EQ(script.read_tag(), 1);
}

TEST(HTALBuffer, GrowsByDoublingAndKeepsItsText)
{
	FileHTAL file;
	EXPECT_EQ(file.available, 64);
	EXPECT_EQ(file.position, 0);
	EXPECT_EQ(file.string[0], 0);
	std::string expected;
	struct Step
	{
		int bytes;
		int64_t available;
	};
	// Capacity starts at 64 and doubles until the text fits. An exact fit does not grow: 64 bytes
	// stay at 64 and the 65th moves to 128. In the same way 129 bytes need 256, 429 need 512, and
	// 5429 double several times to 8192.
	const Step steps[] = { { 64, 64 }, { 1, 128 },   { 63, 128 },
						   { 1, 256 }, { 300, 512 }, { 5000, 8192 } };
	char letter = 'a';
	for(const auto &step : steps)
	{
		// Each chunk uses its own letter, so text lost or misplaced while growing changes the
		// final comparison.
		std::string chunk(step.bytes, letter++);
		file.append_text(chunk.c_str());
		expected += chunk;
		EXPECT_EQ(file.position, (int64_t)expected.size());
		EXPECT_EQ(file.available, step.available) << "after " << expected.size() << " bytes";
	}
	EXPECT_EQ(std::string(file.string, file.position), expected);

	file.rewind();
	// While writing, position marks the end of the text. rewind copies it to length before going
	// back to 0.
	EXPECT_EQ(file.length, (int64_t)expected.size());
	EXPECT_EQ(file.position, 0);
	EXPECT_EQ(std::string(file.read_text()), expected);
}

TEST(HTALBuffer, RewindReadsWhatWasWritten)
{
	FileHTAL file;
	file.tag.set_title("EDITS");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("EDIT");
	file.tag.set_property("STARTSOURCE", (int64_t)0);
	file.tag.set_property("SAMPLES", (int64_t)441000);
	file.append_tag();
	file.tag.set_title("/EDITS");
	file.append_tag();
	// No terminator was appended, so the reader has to stop at the length set here.
	file.rewind();
	EXPECT_EQ(
		read_all(file),
		(std::vector<Tag>{ { "EDITS", {}, "" },
						   { "EDIT", { { "STARTSOURCE", "0" }, { "SAMPLES", "441000" } }, "" },
						   { "/EDITS", {}, "" } }));
}

TEST(HTALBuffer, ReallocateKeepsTheText)
{
	FileHTAL file;
	file.append_text("hello");
	file.reallocate_string(4096);
	EXPECT_EQ(file.available, 4096);
	EXPECT_EQ(std::string(file.string, file.position), "hello");
	// Shrinking below the text cuts it and pulls position back to the new size, so later appends
	// stay inside the buffer.
	file.reallocate_string(3);
	EXPECT_EQ(file.position, 3);
	EXPECT_EQ(std::string(file.string, file.position), "hel");
}

// Effect settings travel through the caller's 4096-byte message buffer.
TEST(HTALShared, WritesIntoTheCallersBufferAndNeverPastIt)
{
	const int size = 4096;
	// The 16 extra bytes behind the stated size are guards. A write past the end would change a
	// '#'.
	std::vector<char> memory(size + 16, '#');
	FileHTAL file;
	file.set_shared_string(memory.data(), size);
	EXPECT_EQ(file.share_string, 1);
	file.tag.set_title("ROTATE");
	file.tag.set_property("ANGLE", 90.0f);
	file.append_tag();
	// The tag has 24 characters, so position is 25 after the NUL and the next append starts behind
	// it.
	file.terminate_string();
	EXPECT_STREQ(memory.data(), "<ROTATE ANGLE=90.000000>");

	// A second buffer is ignored while one is shared.
	char other[8] = "other";
	file.set_shared_string(other, sizeof(other));
	EXPECT_EQ(file.string, memory.data());

	testing::internal::CaptureStderr();
	std::string too_long(2 * size, 'z');
	// The 8192 characters cannot fit. A shared buffer does not grow, so append_text fills what is
	// left and returns 1.
	EXPECT_EQ(file.append_text(too_long.c_str()), 1);
	// With the buffer full, the terminator replaces the last byte instead of going past it, and
	// position stays at 4096.
	file.terminate_string();
	EXPECT_NE(testing::internal::GetCapturedStderr().find("FileHTAL::append_text:"),
			  std::string::npos);
	EXPECT_EQ(file.position, size);
	// Expected layout: 24 bytes of settings, the first NUL, 4070 fill characters and the final
	// NUL, together 4096.
	const std::string settings = "<ROTATE ANGLE=90.000000>";
	EXPECT_EQ(std::string(memory.data(), size),
			  settings + '\0' + std::string(size - settings.size() - 2, 'z') + '\0');
	for(int i = size; i < size + 16; i++) ASSERT_EQ(memory[i], '#') << "byte " << i;

	// Reading a text of its own leaves the caller's buffer alone.
	const std::vector<char> before = memory;
	// Loading a longer text ends the sharing and moves to memory of its own, which can hold all
	// 8192 characters.
	file.read_from_string(too_long.c_str());
	EXPECT_EQ(file.share_string, 0);
	EXPECT_EQ(file.length, (int64_t)too_long.size());
	EXPECT_EQ(memory, before);
}

TEST(HTALShared, ReadsSettingsFromTheCallersBuffer)
{
	char message[4096] = "<HUE VALUE=1.000000><SATURATION VALUE=-2.500000>";
	FileHTAL file;
	// The length given is that of the text, not of the array, so reading stops before the unused
	// zero bytes.
	file.set_shared_string(message, (int64_t)strlen(message));
	ASSERT_EQ(file.read_tag(), 0);
	EXPECT_FLOAT_EQ(file.tag.get_property("VALUE", 0.0f), 1.0f);
	ASSERT_EQ(file.read_tag(), 0);
	EXPECT_EQ(file.tag.title_is("saturation"), 1);
	EXPECT_FLOAT_EQ(file.tag.get_property("VALUE", 0.0f), -2.5f);
	EXPECT_EQ(file.read_tag(), 1);
	// Parsing leaves the caller's text unchanged, without terminators written between the words.
	EXPECT_STREQ(message, "<HUE VALUE=1.000000><SATURATION VALUE=-2.500000>");
}

// The slot block of an effect as older files hold it: the settings markup
// unescaped inside DATA.
TEST(HTALReadUntil, ReadsUnescapedMarkupUpToTheClosingTag)
{
	FileHTAL file;
	// "</DAT>" is a near miss that must be taken as payload, since it differs from the closing tag
	// in its last letter.
	file.read_from_string(
		"<PLUGIN TYPE=1>\n<ON><DATA>\n<ROTATE ANGLE=1.000000 NAME=\"a b\">\n</DAT></DATA>\n"
		"<TITLE>Rotate</TITLE>\n</PLUGIN>\n");
	std::vector<std::string> seen;
	char data[4096] = "";
	std::string title;
	// The closing PLUGIN tag ends the loop before it is recorded, so it is absent from the
	// expected list.
	while(!file.read_tag() && !file.tag.title_is("/PLUGIN"))
	{
		seen.push_back(file.tag.get_title());
		if(file.tag.title_is("DATA"))
		{
			// Takes the payload as text and stops in front of the closing tag. ROTATE is therefore
			// not seen as a tag, while /DATA is read on the next pass.
			EXPECT_EQ(file.read_text_until("/DATA", data), 0);
		}
		if(file.tag.title_is("TITLE")) title = file.read_text();
	}
	EXPECT_EQ(seen,
			  (std::vector<std::string>{ "PLUGIN", "ON", "DATA", "/DATA", "TITLE", "/TITLE" }));
	EXPECT_STREQ(data, "\n<ROTATE ANGLE=1.000000 NAME=\"a b\">\n</DAT>");
	EXPECT_EQ(title, "Rotate");
}

// The slot block as it is written now: settings text and title appended as
// text come back exactly, whatever they hold.
TEST(HTALReadUntil, SettingsTextRoundTripsThroughTheBlock)
{
	FileHTAL plugin;
	plugin.tag.set_title("CHROMAKEY");
	plugin.tag.set_property("NAME", "a < b & \"c\"");
	plugin.tag.set_property("VALUE", 0.5f);
	plugin.append_tag();
	plugin.append_newline();
	// Unescaped, this text would end the DATA block early. append_text turns its brackets into
	// entities, so the search for the closing tag passes over it.
	plugin.append_text("</DATA> inside");
	plugin.terminate_string();
	// Copying from the bare pointer needs the NUL that terminate_string has just added.
	const std::string settings = plugin.string;

	FileHTAL project;
	project.tag.set_title("DATA");
	project.append_tag();
	project.append_newline();
	// The settings are escaped a second time here: "&lt;" becomes "&amp;lt;". read_text_until
	// takes off this layer, and parsing the result in back takes off the first.
	project.append_text(settings.c_str());
	project.tag.set_title("/DATA");
	project.append_tag();
	project.tag.set_title("TITLE");
	project.append_tag();
	project.append_text("Chroma <key>");
	project.tag.set_title("/TITLE");
	project.append_tag();
	project.rewind();

	char data[4096];
	ASSERT_EQ(project.read_tag(), 0);
	ASSERT_EQ(project.read_text_until("/DATA", data), 0);
	// read_text_until keeps newlines, unlike read_text, so the one written after the DATA tag is
	// part of the payload.
	EXPECT_EQ(std::string(data), "\n" + settings);
	ASSERT_EQ(project.read_tag(), 0);
	EXPECT_STREQ(project.tag.get_title(), "/DATA");
	ASSERT_EQ(project.read_tag(), 0);
	EXPECT_STREQ(project.read_text(), "Chroma <key>");

	FileHTAL back;
	back.read_from_string(data);
	ASSERT_EQ(back.read_tag(), 0);
	EXPECT_STREQ(back.tag.get_property("NAME"), "a < b & \"c\"");
	EXPECT_STREQ(back.read_text(), "</DATA> inside");
}

TEST(HTALReadUntil, EdgeCases)
{
	struct Case
	{
		const char *what;
		const char *input;
		const char *tag_end;
		const char *out;
		const char *rest;
	};
	// The closing tag is given without its left delimiter, and case matters. Reading stops on the
	// delimiter, so the closing tag remains for read_tag. If the text ends in the middle of a
	// possible closing tag, as in "abc</DA", the payload is "abc" and the unfinished part stays
	// unread.
	const Case cases[] = {
		{ "closing tag compared exactly", "a<data>b</DATA>c", "/DATA", "a<data>b", "</DATA>c" },
		{ "no closing tag takes all", "abc<x>def", "/DATA", "abc<x>def", "" },
		{ "text ends during the comparison", "abc</DA", "/DATA", "abc", "</DA" },
		{ "text ends right after the delimiter", "abc<", "/DATA", "abc", "<" },
		{ "empty payload", "</DATA>", "/DATA", "", "</DATA>" },
	};
	for(const auto &c : cases)
	{
		FileHTAL file;
		file.read_from_string(c.input);
		char out[64];
		// A payload that runs to the end of the text without a closing tag also returns 0.
		EXPECT_EQ(file.read_text_until(c.tag_end, out), 0) << c.what;
		EXPECT_STREQ(out, c.out) << c.what;
		EXPECT_EQ(std::string(file.string + file.position), c.rest) << c.what;

		FileHTAL again;
		again.read_from_string(c.input);
		// The std::string form must give the same payload as the array form, without a size to
		// respect.
		std::string whole;
		again.read_text_until(c.tag_end, whole);
		EXPECT_EQ(whole, c.out) << c.what;
	}
}

TEST(HTALReadUntil, IsBoundedByTheCallersBuffer)
{
	// The payload has 11 + 5000 = 5011 characters, more than the 4095 that fit beside the NUL.
	const std::string payload = "<SCALE W=1>" + std::string(5000, 'x');
	FileHTAL file;
	file.read_from_string(("<DATA>" + payload + "</DATA><TITLE>Scale</TITLE>").c_str());
	ASSERT_EQ(file.read_tag(), 0);
	std::vector<char> memory(4096 + 16, '#');
	// Views the first 4096 bytes as an array, so the call takes its size from the type while the
	// 16 guard bytes lie directly behind it.
	char(&data)[4096] = *reinterpret_cast<char(*)[4096]>(memory.data());
	testing::internal::CaptureStderr();
	// Unlike get_property, a cut payload returns 1. The part that does not fit is still consumed,
	// so the reader does not stop in the middle of the payload.
	EXPECT_EQ(file.read_text_until("/DATA", data), 1);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("FileHTAL::read_text_until:"),
			  std::string::npos);
	EXPECT_EQ(std::string(data), payload.substr(0, 4095));
	for(int i = 4096; i < 4096 + 16; i++) ASSERT_EQ(memory[i], '#') << "byte " << i;

	// The reader still stands on the closing tag.
	ASSERT_EQ(file.read_tag(), 0);
	EXPECT_STREQ(file.tag.get_title(), "/DATA");
	ASSERT_EQ(file.read_tag(), 0);
	EXPECT_STREQ(file.read_text(), "Scale");
}

} // namespace
