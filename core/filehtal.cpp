/*
 * Writes tags with a title and properties into a byte buffer as text, and parses such text back.
 * On the way out, properties collect in the tag, append_tag has write_tag build the escaped text,
 * copies it in at position and empties the properties. On the way in, read_tag fills the same tag
 * from position onwards, and the text readers stop at a left delimiter, where the next read_tag
 * starts. Because position serves both directions, rewind has to come between writing and reading
 * back. Escaping keeps delimiters inside values from ending a tag, and saving to a path replaces
 * the target only once the new contents are complete.
 */
#include "core/filehtal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(long) == sizeof(int64_t), "\"%ld\" formats int64_t on this target");

namespace {

// The characters that are always written as entities.
constexpr struct SpecialTable
{
	// Holds only the four fixed characters; the delimiters differ between buffers, so is_special
	// compares them separately.
	bool is[256] = {};
	constexpr SpecialTable() { is[int('&')] = is[int('<')] = is[int('>')] = is[int('"')] = true; }
} special_table;

bool is_special(char c, char left, char right)
{
	// The cast matters: where char is signed, a byte above 127 would be a negative index.
	return special_table.is[(unsigned char)c] || c == left || c == right;
}

// Appends data to out with the characters that would end or split a value or
// a text written as entities.
void escape(const char *data, size_t count, char left, char right, std::string &out)
{
	// Marks the first byte not copied yet, so plain runs are appended whole. For "a<b", i = 1
	// appends "a" and "&lt;" and sets start to 2; the append after the loop adds "b".
	size_t start = 0;
	for(size_t i = 0; i < count; i++)
	{
		char c = data[i];
		if(!is_special(c, left, right)) continue;
		out.append(data + start, i - start);
		switch(c)
		{
			case '&': out += "&amp;"; break;
			case '<': out += "&lt;"; break;
			case '>': out += "&gt;"; break;
			case '"': out += "&quot;"; break;
			default:
			{
				char number[16];
				// Only a delimiter other than the four named characters gets here. The longest
				// result, "&#255;", fits easily.
				snprintf(number, sizeof(number), "&#%d;", (unsigned char)c);
				out += number;
				break;
			}
		}
		start = i + 1;
	}
	out.append(data + start, count - start);
}

// Length of the entity at data (which starts with '&') and the character it
// stands for; 0 when it is not one of ours.
size_t match_entity(const char *data, size_t count, char &result)
{
	static const struct
	{
		const char *text;
		size_t length;
		char value;
	} names[] = {
		{ "&amp;", 5, '&' },
		{ "&lt;", 4, '<' },
		{ "&gt;", 4, '>' },
		{ "&quot;", 6, '"' },
	};
	// No name is the start of another, so the order of the table doesn't affect the result.
	for(const auto &name : names)
	{
		if(count >= name.length && !memcmp(data, name.text, name.length))
		{
			result = name.value;
			return name.length;
		}
	}
	// The shortest numeric form, "&#1;", has four bytes. For "&#40;" the loop makes 4, then 40,
	// stops at i = 4 on the semicolon, and 5 bytes are used. At most four digits are taken; zero
	// and values above 255 are rejected.
	if(count >= 4 && data[1] == '#')
	{
		int value = 0;
		size_t i = 2;
		while(i < count && i < 6 && data[i] >= '0' && data[i] <= '9')
			value = value * 10 + (data[i++] - '0');
		if(i > 2 && i < count && data[i] == ';' && value > 0 && value < 256)
		{
			result = (char)value;
			return i + 1;
		}
	}
	return 0;
}

// Replaces out by data with the entities turned back, optionally without its
// newlines.
void unescape(const char *data, size_t count, std::string &out, bool drop_newlines)
{
	out.clear();
	// With newlines kept and no '&' present nothing can change, so the bytes are copied in one go.
	if(!drop_newlines && !memchr(data, '&', count))
	{
		out.assign(data, count);
		return;
	}
	out.reserve(count);
	for(size_t i = 0; i < count;)
	{
		char c = data[i];
		if(c == '&')
		{
			char value;
			size_t used = match_entity(data + i, count - i, value);
			if(used)
			{
				// The decoded character isn't scanned again, so "&amp;lt;" gives "&lt;" and not
				// '<'. It also bypasses the newline test below, so a newline written as "&#10;"
				// survives drop_newlines.
				out += value;
				i += used;
				continue;
			}
		}
		// An '&' that starts no known entity arrives here and is kept as it stands.
		if(!(drop_newlines && c == '\n')) out += c;
		i++;
	}
}

// Copies text into a buffer of size bytes, cut to fit.  True when it fitted.
bool copy_cut(const std::string &text, char *out, size_t size)
{
	// With size 0 there isn't even room for the terminator, so nothing is written.
	if(!size) return text.empty();
	// One byte is kept for the terminator: "abcd" into 4 bytes gives "abc" and false.
	size_t count = std::min(text.size(), size - 1);
	memcpy(out, text.data(), count);
	out[count] = 0;
	return count == text.size();
}

// Narrows to float; values beyond its range become infinities.
float narrow(double value)
{
	// Converting a double outside the float range is undefined in C++, hence the tests before the
	// cast. NaN fails both comparisons and passes through as NaN.
	if(value > FLT_MAX) return HUGE_VALF;
	if(value < -FLT_MAX) return -HUGE_VALF;
	return (float)value;
}

int64_t clamp_to_int64(const char *text)
{
	// strtoll saturates at the ends of its range, as wanted here.
	return strtoll(text, nullptr, 10);
}

int32_t clamp_to_int32(const char *text)
{
	// Going through 64 bits lets the clamp see the real size: "3000000000" gives 2147483647
	// instead of wrapping to a negative number.
	int64_t value = clamp_to_int64(text);
	return (int32_t)std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

} // namespace

// ---------------------------------------------------------------- HTALTag

HTALTag::HTALTag() : total_properties(0), text_length(0), left_delimiter('<'), right_delimiter('>')
{
	text.reserve(1024);
	number_text[0] = 0;
}

HTALTag::~HTALTag() { reset_tag(); }

void HTALTag::set_delimiters(char left, char right)
{
	left_delimiter = left;
	right_delimiter = right;
}

int HTALTag::reset_tag()
{
	// The strings keep their storage for the next tag.
	total_properties = 0;
	// write_tag cuts text back to text_length before it appends, so zero here makes the next tag
	// start afresh.
	text_length = 0;
	return 0;
}

int HTALTag::set_title(const char *new_title)
{
	title = new_title ? new_title : "";
	return 0;
}

const char *HTALTag::get_title() const { return title.c_str(); }

int HTALTag::get_title(char *out, size_t size) const
{
	if(title.empty() || !out) return 0;
	if(!copy_cut(title, out, size))
		fprintf(stderr, "HTALTag::get_title: title cut to %zu characters\n", size ? size - 1 : 0);
	return 0;
}

int HTALTag::title_is(const char *text) const { return text && !strcasecmp(title.c_str(), text); }

int HTALTag::title_equals(const char *text) const { return text && title == text; }

// Appends without looking for an existing name. Setting a name twice writes both properties, and
// find_property then returns the first.
int HTALTag::add_property(const char *name, size_t name_length, const char *value,
						  size_t value_length)
{
	if(total_properties >= MAX_PROPERTIES)
	{
		fprintf(stderr, "HTALTag::set_property: more than %d properties in %s; %.*s dropped\n",
				(int)MAX_PROPERTIES, title.c_str(), (int)name_length, name);
		return 1;
	}
	property_names[total_properties].assign(name, name_length);
	property_values[total_properties].assign(value, value_length);
	total_properties++;
	return 0;
}

int HTALTag::set_property(const char *name, const char *value)
{
	if(!name) name = "";
	if(!value) value = "";
	return add_property(name, strlen(name), value, strlen(value));
}

int HTALTag::set_property(const char *name, const std::string &value)
{
	if(!name) name = "";
	return add_property(name, strlen(name), value.data(), value.size());
}

int HTALTag::set_property(const char *name, int32_t value)
{
	// number_text is shared by the number setters. That works because add_property copies the
	// value before the next setter can overwrite it.
	snprintf(number_text, sizeof(number_text), "%d", value);
	return set_property(name, number_text);
}

int HTALTag::set_property(const char *name, int64_t value)
{
	snprintf(number_text, sizeof(number_text), "%ld", (long)value);
	return set_property(name, number_text);
}

int HTALTag::set_property(const char *name, long long value)
{
	snprintf(number_text, sizeof(number_text), "%lld", value);
	return set_property(name, number_text);
}

int HTALTag::set_property(const char *name, float value)
{
	// The largest float has 39 digits before the point: the field holds it.
	snprintf(number_text, sizeof(number_text), "%f", (double)value);
	return set_property(name, number_text);
}

int HTALTag::set_property(const char *name, double value)
{
	// Going through float costs digits: 16777217.0 is written as 16777216.000000.
	return set_property(name, narrow(value));
}

int HTALTag::find_property(const char *name) const
{
	if(!name) return -1;
	for(int i = 0; i < total_properties; i++)
	{
		if(!strcasecmp(property_names[i].c_str(), name)) return i;
	}
	return -1;
}

const char *HTALTag::get_property(const char *name) const
{
	int i = find_property(name);
	return i < 0 ? nullptr : property_values[i].c_str();
}

int HTALTag::get_property(const char *name, char *value, size_t size) const
{
	int i = find_property(name);
	if(i < 0)
	{
		// A null value pointer is accepted, so a caller can use the result just to test whether
		// the property exists.
		if(value && size) value[0] = 0;
		return 1;
	}
	if(value && !copy_cut(property_values[i], value, size))
		fprintf(stderr, "HTALTag::get_property: value of %s cut to %zu characters\n", name,
				size ? size - 1 : 0);
	return 0;
}

int HTALTag::get_property(const char *name, std::string &value) const
{
	int i = find_property(name);
	if(i < 0)
	{
		value.clear();
		return 1;
	}
	value = property_values[i];
	return 0;
}

int32_t HTALTag::get_property(const char *name, int32_t default_) const
{
	const char *value = get_property(name);
	// The default covers a missing or empty value only. Text without a leading number, such as
	// "abc", gives 0.
	return value && *value ? clamp_to_int32(value) : default_;
}

int64_t HTALTag::get_property(const char *name, int64_t default_) const
{
	const char *value = get_property(name);
	return value && *value ? clamp_to_int64(value) : default_;
}

long long HTALTag::get_property(const char *name, long long default_) const
{
	const char *value = get_property(name);
	long long result = default_;
	// Unlike the int32_t and int64_t lookups, text without a number gives the default here.
	if(value && *value && sscanf(value, "%lld", &result) != 1) result = default_;
	return result;
}

float HTALTag::get_property(const char *name, float default_) const
{
	const char *value = get_property(name);
	return value && *value ? narrow(strtod(value, nullptr)) : default_;
}

double HTALTag::get_property(const char *name, double default_) const
{
	const char *value = get_property(name);
	// Narrowed like the written form, so a double read back has float precision.
	return value && *value ? (double)narrow(strtod(value, nullptr)) : default_;
}

namespace {

// The value as the message shows it: long values are cut.
std::string shown_value(const char *value)
{
	// Looks one byte past the 64 shown, which is enough to tell whether the value is longer
	// without measuring all of it.
	std::string text(value, strnlen(value, 65));
	if(text.size() > 64) text = text.substr(0, 64) + "...";
	return text;
}

} // namespace

int64_t HTALTag::get_property_within(const char *name, int64_t default_, int64_t min, int64_t max,
									 int64_t refused) const
{
	const char *value = get_property(name);
	if(!value || !*value) return default_;
	char *end = nullptr;
	// The value is parsed twice because each parse catches what the other misses. strtod finds
	// text without a number, infinities, and fractions beyond the limit, such as 100.5 against a
	// max of 100. The integer parse is exact where double rounds: 9007199254740993 becomes
	// 9007199254740992 as a double and would pass a max of that size.
	const double number = strtod(value, &end);
	const int64_t whole = clamp_to_int64(value);
	if(end != value && std::isfinite(number) && number >= (double)min && number <= (double)max &&
	   whole >= min && whole <= max)
		return whole;
	printf("HTALTag::get_property: <%s %s=%s>: out of range, %lld used\n",
		   shown_value(title.c_str()).c_str(), name, shown_value(value).c_str(),
		   (long long)refused);
	return refused;
}

double HTALTag::get_property_within(const char *name, double default_, double min, double max,
									double refused) const
{
	const char *value = get_property(name);
	if(!value || !*value) return default_;
	char *end = nullptr;
	// Narrowed before the range test, so "1e39" becomes infinity and is refused whatever max is.
	const double number = narrow(strtod(value, &end));
	if(end != value && std::isfinite(number) && number >= min && number <= max) return number;
	printf("HTALTag::get_property: <%s %s=%s>: out of range, %f used\n",
		   shown_value(title.c_str()).c_str(), name, shown_value(value).c_str(), refused);
	return refused;
}

const char *HTALTag::get_property_text(int i) const
{
	return i >= 0 && i < total_properties ? property_names[i].c_str() : "";
}

int32_t HTALTag::get_property_int(int i) const
{
	// Reads the name, not the value: in "(cmd 12)" the word 12 is parsed as a property name with
	// an empty value, and index 0 gives 12.
	return i >= 0 && i < total_properties ? clamp_to_int32(property_names[i].c_str()) : 0;
}

float HTALTag::get_property_float(int i) const
{
	return i >= 0 && i < total_properties ? narrow(strtod(property_names[i].c_str(), nullptr))
										  : 0.0f;
}

int HTALTag::test_property(const char *name, const char *value) const
{
	if(!name || !value) return 0;
	// Goes on past a matching name with another value, so a later duplicate can still match,
	// whereas get_property looks only at the first.
	for(int i = 0; i < total_properties; i++)
	{
		if(!strcasecmp(property_names[i].c_str(), name) &&
		   !strcasecmp(property_values[i].c_str(), value))
			return 1;
	}
	return 0;
}

void HTALTag::append_escaped(const std::string &value)
{
	escape(value.data(), value.size(), left_delimiter, right_delimiter, text);
}

int HTALTag::write_tag()
{
	// Drops what lies behind the last finished tag but keeps that tag, so calls without reset_tag
	// between them build up one text.
	text.resize(text_length);
	text += left_delimiter;
	append_escaped(title);
	for(int i = 0; i < total_properties; i++)
	{
		const std::string &value = property_values[i];
		text += ' ';
		append_escaped(property_names[i]);
		text += '=';
		// Quotes keep a space, a leading '=' and an empty value in the value.
		bool quote = value.empty() || value[0] == '=' || value.find(' ') != std::string::npos;
		// A quote mark within the value is written as "&quot;", so the reader can take the next
		// bare one as the end.
		if(quote) text += '"';
		append_escaped(value);
		if(quote) text += '"';
	}
	text += right_delimiter;
	text_length = (int64_t)text.size();
	return 0;
}

int HTALTag::read_tag(const char *input, int64_t &position, int64_t length)
{
	const char left = left_delimiter;
	const char right = right_delimiter;
	// The scan works on a copy; every return after the argument check stores it back, so the
	// caller's position moves on even when no tag is found.
	int64_t p = position;
	total_properties = 0;
	if(!input || p < 0) return 1;

	while(p < length && input[p] != left) p++;
	while(p < length && (input[p] == ' ' || input[p] == left)) p++;
	if(p >= length)
	{
		position = p;
		return 1;
	}

	int64_t word = p;
	bool refused = false;
	while(p < length && input[p] != '=' && input[p] != ' ' && input[p] != right) p++;
	if(p < length && input[p] == '=')
	{
		// No title: the word is the first property's name.
		title.clear();
		// Going back lets the property loop parse the word as a name: "<A=1>" gives an empty title
		// and property A with value 1. The title had to be cleared because reset_tag leaves the
		// previous one in place.
		p = word;
	}
	else if(p - word > max_title_length)
	{
		// No reader knows such a tag: it is read as one without a title.
		if(!quiet)
			printf("HTALTag::read_tag: <%s...>: a tag name of %lld characters is refused\n",
				   std::string(input + word, 64).c_str(), (long long)(p - word));
		title.clear();
		// Makes the result 0 even if the tag has no properties, so a caller that reads until 1
		// goes on to the next tag.
		refused = true;
	}
	else
	{
		unescape(input + word, p - word, title, false);
	}
	if(p >= length)
	{
		position = p;
		return 1;
	}

	// Each round adds at most one property, so limiting the rounds keeps the index inside the
	// arrays. For <T A="x y" B=3> the first round takes A and x y, the second takes B and 3 and
	// stops on the right delimiter.
	for(int round = 0; round < MAX_PROPERTIES && p < length && input[p] != right; round++)
	{
		while(p < length && (input[p] == ' ' || input[p] == left)) p++;
		int64_t name = p;
		while(p < length && input[p] != '=' && input[p] != ' ' && input[p] != right) p++;
		int64_t name_end = p;
		while(p < length && (input[p] == ' ' || input[p] == '=')) p++;

		int64_t value, value_end;
		if(p < length && input[p] == '"')
		{
			// Steps over the opening quote. The scan also ends at the right delimiter, so a
			// missing closing quote can't swallow the tags that follow.
			value = ++p;
			while(p < length && input[p] != '"' && input[p] != right) p++;
		}
		else
		{
			value = p;
			while(p < length && input[p] != ' ' && input[p] != right) p++;
		}
		value_end = p;

		if(name_end > name)
		{
			int i = total_properties++;
			unescape(input + name, std::min<int64_t>(name_end - name, max_title_length),
					 property_names[i], false);
			if(value_end - value > max_value_length)
			{
				if(!quiet)
					printf("HTALTag::read_tag: <%s %s=%s...>: a value of %lld bytes is refused\n",
						   shown_value(title.c_str()).c_str(), property_names[i].c_str(),
						   std::string(input + value, 64).c_str(), (long long)(value_end - value));
				// The strings are reused from tag to tag, so without this the property would show
				// a value from an earlier tag. The name stays, and number lookups give their
				// default.
				property_values[i].clear();
			}
			else
				unescape(input + value, value_end - value, property_values[i], false);
		}
		// Steps over the closing quote or the space, but leaves the right delimiter for the loop
		// condition to see.
		if(p < length && input[p] != right) p++;
	}
	// True only when the rounds ran out. The rest of the tag is skipped so that the next read
	// starts behind it.
	if(p < length && input[p] != right)
	{
		fprintf(stderr, "HTALTag::read_tag: more than %d properties in %s; the rest is ignored\n",
				(int)MAX_PROPERTIES, title.c_str());
		while(p < length && input[p] != right) p++;
	}
	if(p < length && input[p] == right) p++;
	position = p;
	return !title.empty() || total_properties || refused ? 0 : 1;
}

// ---------------------------------------------------------------- FileHTAL

FileHTAL::FileHTAL(char left, char right)
	: string(new char[64]),
	  position(0),
	  length(0),
	  available(64),
	  share_string(0),
	  left_delimiter(left),
	  right_delimiter(right),
	  filename(""),
	  overflow_reported(0)
{
	string[0] = 0;
	// The tag keeps its own copy of the delimiters; both must agree, as the tag writes and parses
	// with its copy while the text methods use the ones here.
	tag.set_delimiters(left, right);
}

FileHTAL::~FileHTAL() { free_string(); }

// A shared buffer belongs to the caller and is only let go. string is null afterwards, so whoever
// calls this outside the destructor has to set a new buffer at once.
void FileHTAL::free_string()
{
	if(!share_string) delete[] string;
	string = nullptr;
	share_string = 0;
}

int FileHTAL::reallocate_string(int64_t new_available)
{
	if(share_string) return 0;
	new_available = std::max<int64_t>(new_available, 1);
	// While writing only position advances, and while reading length lies ahead of it, so the
	// larger of the two covers the bytes in use. Shrinking cuts both to the new size.
	int64_t keep = std::min(std::max(position, length), new_available);
	char *new_string = new char[new_available];
	memcpy(new_string, string, keep);
	delete[] string;
	string = new_string;
	available = new_available;
	position = std::min(position, new_available);
	length = std::min(length, new_available);
	return 0;
}

int FileHTAL::append_bytes(const char *data, int64_t count)
{
	if(count <= 0) return 0;
	if(share_string)
	{
		// The caller's buffer keeps its last byte for the terminator.
		int64_t room = std::max<int64_t>(available - 1 - position, 0);
		if(count > room)
		{
			if(!overflow_reported)
				fprintf(
					stderr,
					"FileHTAL::append_text: the text does not fit the buffer of %ld bytes; cut\n",
					(long)available);
			overflow_reported = 1;
			if(room) memcpy(string + position, data, room);
			// For a buffer of 10 bytes with position 7, adding 5 finds room for 2: they are
			// copied, position becomes 9, and the last byte stays free.
			position += room;
			return 1;
		}
	}
	else if(position + count > available)
	{
		// Doubling keeps the number of copies low over many appends. With 64 bytes available and
		// position 60, adding 100 needs 160, so the size goes to 128 and then 256.
		int64_t new_available = std::max<int64_t>(available, 64);
		while(position + count > new_available) new_available *= 2;
		reallocate_string(new_available);
	}
	memcpy(string + position, data, count);
	position += count;
	return 0;
}

int FileHTAL::append_tag()
{
	tag.write_tag();
	append_bytes(tag.text.data(), tag.text_length);
	// Has to come after the append, because it sets the text_length used there to 0.
	tag.reset_tag();
	return 0;
}

int FileHTAL::append_text(const char *text)
{
	return text ? append_text(text, (int64_t)strlen(text)) : 0;
}

int FileHTAL::append_text(const char *text, int64_t count)
{
	if(!text || count <= 0) return 0;
	const char *end = text + count;
	// Text without special characters is appended directly, without building an escaped copy.
	bool plain = std::none_of(
		text, end, [this](char c) { return is_special(c, left_delimiter, right_delimiter); });
	if(plain) return append_bytes(text, count);
	std::string escaped;
	escape(text, count, left_delimiter, right_delimiter, escaped);
	return append_bytes(escaped.data(), (int64_t)escaped.size());
}

int FileHTAL::append_markup(const char *text)
{
	return text ? append_bytes(text, (int64_t)strlen(text)) : 0;
}

int FileHTAL::append_markup(const char *text, int64_t count)
{
	return text ? append_bytes(text, count) : 0;
}

int FileHTAL::append_newline() { return append_bytes("\n", 1); }

int FileHTAL::terminate_string()
{
	if(share_string)
	{
		if(available <= 0) return 1;
		// Appends stop one byte short of the end, so there is normally room. When the terminator
		// already took the last byte, a further call sets that byte to 0 again and position stays.
		if(position < available)
			string[position++] = 0;
		else
			string[available - 1] = 0;
		return 0;
	}
	// The one byte copied is the literal's own terminator.
	return append_bytes("", 1);
}

int FileHTAL::rewind()
{
	terminate_string();
	// Stops at the first NUL, so the terminator isn't readable text: after writing "abc", position
	// is 4 and length becomes 3.
	length = (int64_t)strnlen(string, position);
	position = 0;
	return 0;
}

int FileHTAL::read_tag()
{
	tag.reset_tag();
	return tag.read_tag(string, position, length);
}

const char *FileHTAL::read_text()
{
	if(position < 0 || position > length)
	{
		output.clear();
		return output.c_str();
	}
	int64_t end = position;
	while(end < length && string[end] != left_delimiter) end++;
	unescape(string + position, end - position, output, true);
	// Left on the delimiter itself, since read_tag searches for it from position.
	position = end;
	return output.c_str();
}

namespace {

// The end of the raw text from position up to the left delimiter that is
// followed by tag_end (or the end of the text).
int64_t find_closing(const char *text, int64_t position, int64_t length, char left,
					 const char *tag_end)
{
	size_t count = strlen(tag_end);
	for(int64_t p = position; p < length; p++)
	{
		if(text[p] != left) continue;
		// Compares exactly, case included, and only as far as tag_end goes. With "/DATA", the text
		// "a<b</DATA>" fails at index 1 and matches at 3. An empty tag_end matches at the first
		// left delimiter.
		int64_t q = p + 1;
		size_t matched = 0;
		while(matched < count && q < length && text[q] == tag_end[matched])
		{
			matched++;
			q++;
		}
		// A match cut short by the end of the text also counts as the closing tag.
		if(matched == count || q >= length) return p;
	}
	return length;
}

} // namespace

int FileHTAL::read_text_until(const char *tag_end, char *out, size_t size)
{
	std::string text;
	// Reads the whole text before cutting it to size, so position reaches the closing tag even
	// when out is too small.
	read_text_until(tag_end, text);
	if(copy_cut(text, out, size)) return 0;
	fprintf(stderr, "FileHTAL::read_text_until: the text up to %s is longer than %zu bytes; cut\n",
			tag_end ? tag_end : "", size ? size - 1 : 0);
	return 1;
}

int FileHTAL::read_text_until(const char *tag_end, std::string &out)
{
	if(position < 0 || position > length)
	{
		out.clear();
		return 0;
	}
	int64_t end = find_closing(string, position, length, left_delimiter, tag_end ? tag_end : "");
	unescape(string + position, end - position, out, false);
	position = end;
	return 0;
}

int FileHTAL::read_from_file(const char *path, int ignore_error)
{
	FILE *file = path ? fopen(path, "rb") : nullptr;
	if(!file)
	{
		if(!ignore_error) perror("FileHTAL::read_from_file");
		return 1;
	}
	// The file is collected here first, so a read error leaves the current buffer untouched.
	std::string data;
	char buffer[65536];
	size_t count;
	while((count = fread(buffer, 1, sizeof(buffer), file)) > 0) data.append(buffer, count);
	int failed = ferror(file);
	// Saved because fclose may change errno before the message is printed.
	int error = errno;
	fclose(file);
	if(failed)
	{
		if(!ignore_error)
		{
			errno = error;
			perror("FileHTAL::read_from_file");
		}
		return 1;
	}

	free_string();
	// The extra byte holds a terminator that length doesn't count.
	available = (int64_t)data.size() + 1;
	string = new char[available];
	memcpy(string, data.data(), data.size());
	string[data.size()] = 0;
	length = (int64_t)data.size();
	position = 0;
	filename_text = path;
	// Taken again after each assignment, because the string may have moved its storage.
	filename = filename_text.c_str();
	return 0;
}

int FileHTAL::read_from_string(const char *text)
{
	if(!text) text = "";
	int64_t count = (int64_t)strlen(text);
	// text must not point into a buffer this object owns, as that is freed before the copy.
	free_string();
	available = std::max<int64_t>(count + 1, 64);
	string = new char[available];
	memcpy(string, text, count + 1);
	length = count;
	position = 0;
	return 0;
}

int FileHTAL::set_shared_string(char *buffer, int64_t new_length)
{
	if(share_string) return 0;
	if(!buffer) return 1;
	free_string();
	string = buffer;
	// The whole buffer counts as readable at once, so text already in it can be parsed without
	// rewind. After writing, rewind sets the real length.
	available = length = std::max<int64_t>(new_length, 0);
	position = 0;
	share_string = 1;
	overflow_reported = 0;
	return 0;
}

int FileHTAL::write_all(FILE *file, const char *who)
{
	// Leaves out the terminator counted in position, and fputc writes it instead: "abc" after
	// terminate_string has position 4, so 3 bytes and one NUL go out.
	int64_t count = std::max<int64_t>(position - 1, 0);
	if((count && fwrite(string, 1, count, file) != (size_t)count) || fputc(0, file) == EOF ||
	   fflush(file))
	{
		perror(who);
		return 1;
	}
	return 0;
}

int FileHTAL::write_to_file(FILE *file)
{
	if(!file)
	{
		errno = EBADF;
		perror("FileHTAL::write_to_file");
		return 1;
	}
	return write_all(file, "FileHTAL::write_to_file");
}

namespace {

bool write_fully(int fd, const char *data, int64_t count)
{
	// write may take fewer bytes than asked, so the loop continues from where it stopped, and a
	// call interrupted by a signal is repeated.
	while(count > 0)
	{
		ssize_t done = write(fd, data, (size_t)std::min<int64_t>(count, 1 << 20));
		if(done < 0)
		{
			if(errno == EINTR) continue;
			return false;
		}
		if(done == 0)
		{
			// A result of 0 sets no errno, so one is supplied for the caller's message.
			errno = ENOSPC;
			return false;
		}
		data += done;
		count -= done;
	}
	return true;
}

// Atomic, so that threads saving at the same time get different names; the process id keeps
// processes apart.
std::atomic<unsigned> temporary_counter{ 0 };

// A hidden name beside the target, short enough for any file name.
std::string temporary_name(const std::string &target)
{
	// The directory is kept because rename can't move a file to another file system. For
	// "/a/song", process 12 and counter 0, the name is "/a/.song.12-0.tmp".
	size_t slash = target.rfind('/');
	std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
	std::string base = target.substr(dir.size()).substr(0, 200);
	return dir + "." + base + "." + std::to_string(getpid()) + "-" +
		   std::to_string(temporary_counter++) + ".tmp";
}

} // namespace

int FileHTAL::write_to_file(const char *path)
{
	if(!path || !*path)
	{
		errno = ENOENT;
		perror("FileHTAL::write_to_file");
		return 1;
	}

	// Write beside the file a symbolic link points to, so the link stays.
	std::string target = path;
	struct stat status;
	if(!lstat(path, &status) && S_ISLNK(status.st_mode))
	{
		char *resolved = realpath(path, nullptr);
		if(resolved)
		{
			target = resolved;
			free(resolved);
		}
	}

	std::string temporary;
	int fd = -1;
	for(int attempt = 0; attempt < 100 && fd < 0; attempt++)
	{
		temporary = temporary_name(target);
		// O_EXCL refuses a name that already exists instead of overwriting that file. Only this
		// case is tried again, with the next counter value; other errors end the loop.
		fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if(fd < 0 && errno != EEXIST) break;
	}
	if(fd < 0)
	{
		perror("FileHTAL::write_to_file");
		return 1;
	}

	// A file written over keeps its permissions.
	if(!stat(target.c_str(), &status))
	{
		// The owner is set before the mode because changing the owner can clear the set-user and
		// set-group bits. If either call fails, the save still goes on.
		if(fchown(fd, status.st_uid, status.st_gid))
		{
		}
		if(fchmod(fd, status.st_mode & 07777))
		{
		}
	}

	int64_t count = std::max<int64_t>(position - 1, 0);
	// fsync comes before the rename so that the target's name isn't given to data that has yet to
	// reach the disk. The chain stops at the first failure, whose errno is saved next.
	bool done = write_fully(fd, string, count) && write_fully(fd, "", 1) && !fsync(fd);
	int error = errno;
	// close can report a late write error, which must also prevent the rename; it counts only if
	// nothing failed before.
	if(close(fd) && done)
	{
		done = false;
		error = errno;
	}
	if(done && rename(temporary.c_str(), target.c_str()))
	{
		done = false;
		error = errno;
	}
	if(!done)
	{
		// Removes the unfinished file, then puts back the saved errno, which unlink may have
		// changed.
		unlink(temporary.c_str());
		errno = error;
		perror("FileHTAL::write_to_file");
		return 1;
	}
	return 0;
}
