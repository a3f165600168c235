/*
 * Converts positions between samples, frames and time text. Both text directions meet in whole
 * samples: totext splits the magnitude into seconds and a remainder and truncates, while fromtext
 * parses the fields into an exact position and rounds it up, so that a text read back shows the
 * same text again. Positions computed in double return to long through clamp_to_long. Unusable
 * rates and text that does not parse end in 0, so a caller cannot tell a refused text from
 * position 0.
 */
#include "gxkit/units.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Positions beyond this are refused by fromtext and clamp the conversions,
// so that no conversion to long overflows.
constexpr double max_position = 4.0e18;

long clamp_to_long(double value)
{
	// NaN compares false with both limits below and would reach the cast, which is undefined for
	// it.
	if(std::isnan(value)) return 0;
	if(value > max_position) return static_cast<long>(max_position);
	if(value < -max_position) return -static_cast<long>(max_position);
	return static_cast<long>(value);
}

// The smallest whole sample at or after `exact`, allowing for the error of
// the floating-point arithmetic that produced it.
long first_sample_at(double exact) { return clamp_to_long(std::ceil(exact - 1e-6)); }

// A field of decimal digits only; false when empty, not digits or too big.
bool parse_digits(const std::string &field, int base, long long &out)
{
	if(field.empty()) return false;
	// Looking at each character first keeps out the sign, the leading blanks and the "0x" that
	// strtoll itself would accept.
	for(char c : field)
	{
		if(base == 16 ? !isxdigit(static_cast<unsigned char>(c))
					  : !isdigit(static_cast<unsigned char>(c)))
			return false;
	}
	// strtoll reports overflow through errno but does not clear it on success, so an old ERANGE
	// would refuse a good number.
	errno = 0;
	char *end = nullptr;
	out = strtoll(field.c_str(), &end, base);
	return errno != ERANGE && *end == 0;
}

// Digits with at most one '.', as a real number; false otherwise.
bool parse_decimal(const std::string &field, double &out)
{
	// A lone "." has no digit, while "5." and ".5" pass.
	if(field.empty() || field == ".") return false;
	int dots = 0;
	for(char c : field)
	{
		if(c == '.')
			dots++;
		else if(!isdigit(static_cast<unsigned char>(c)))
			return false;
	}
	if(dots > 1) return false;
	out = strtod(field.c_str(), nullptr);
	// A very long run of digits makes strtod return infinity, which is refused here.
	return std::isfinite(out);
}

// Gives at least one field, even for empty text, so the callers may use back() on the result.
// Neighbouring separators give empty fields, which the digit parsers refuse: "1::5" becomes "1",
// "" and "5".
std::vector<std::string> split(const std::string &text, char separator)
{
	std::vector<std::string> fields;
	size_t start = 0;
	while(true)
	{
		size_t at = text.find(separator, start);
		fields.push_back(
			text.substr(start, at == std::string::npos ? std::string::npos : at - start));
		if(at == std::string::npos) break;
		start = at + 1;
	}
	return fields;
}

std::string trimmed(const char *text)
{
	std::string result = text ? text : "";
	size_t first = result.find_first_not_of(" \t\r\n");
	if(first == std::string::npos) return "";
	size_t last = result.find_last_not_of(" \t\r\n");
	return result.substr(first, last - first + 1);
}

// Hours, minutes and seconds (at most three fields, missing leading ones 0)
// as seconds; the last field is parsed by `last`.
template <class Last>
bool parse_clock(const std::vector<std::string> &fields, size_t count, Last last, double &seconds)
{
	if(count == 0 || count > 3) return false;
	double total = 0;
	for(size_t i = 0; i < count; i++)
	{
		double value = 0;
		if(i + 1 == count)
		{
			if(!last(fields[i], value)) return false;
		}
		else
		{
			long long whole;
			if(!parse_digits(fields[i], 10, whole)) return false;
			value = static_cast<double>(whole);
		}
		// Each step moves the earlier fields up by a factor of 60: "1:02:03.5" goes 1, 62, 3723.5.
		// Fields are not limited to 59, so "90:00" is 5400 seconds.
		total = total * 60 + value;
	}
	seconds = total;
	return true;
}

// Divides by rate, so the callers refuse a rate of 0 or less first. At rate 48000 and 25 frames a
// second, 24000 samples are 12.5 frames.
double frames_of(long samples, int rate, float frame_rate)
{
	return static_cast<double>(samples) * frame_rate / rate;
}

} // namespace

long tosamples(float frames, int rate, float frame_rate)
{
	// Written as !(frame_rate > 0) so that NaN is refused too; frame_rate <= 0 would let it
	// through.
	if(rate <= 0 || !(frame_rate > 0)) return 0;
	return clamp_to_long(static_cast<double>(frames) * rate / frame_rate);
}

// A float holds whole numbers exactly only up to 16777216, so larger frame counts may come back
// rounded.
float toframes(long samples, int rate, float frame_rate)
{
	if(rate <= 0 || !(frame_rate > 0)) return 0;
	return static_cast<float>(frames_of(samples, rate, frame_rate));
}

long toframes_round(long samples, int rate, float frame_rate)
{
	if(rate <= 0 || !(frame_rate > 0)) return 0;
	return clamp_to_long(std::round(frames_of(samples, rate, frame_rate)));
}

char *totext(char *text, long samples, int rate, int format, float frame_rate,
			 float frames_per_foot)
{
	if(!text) return text;
	bool needs_frames = format == TIME_HMSF || format == TIME_FRAMES || format == TIME_FEET_FRAMES;
	// The range test relies on the format numbers being contiguous. It must come before the
	// divisions by rate below.
	if(format < TIME_HMS || format > TIME_FEET_FRAMES || rate <= 0 ||
	   (needs_frames && !(frame_rate > 0)))
	{
		strcpy(text, "0");
		return text;
	}

	const char *sign = samples < 0 ? "-" : "";
	// The magnitude, computed without negating LONG_MIN.
	unsigned long magnitude = samples < 0 ? 0UL - static_cast<unsigned long>(samples)
										  : static_cast<unsigned long>(samples);
	long s = static_cast<long>(
		std::min<unsigned long>(magnitude, static_cast<unsigned long>(max_position)));
	// At rate 48000, 2904000 samples give 60 seconds and a rest of 24000, which format 0 writes as
	// "0:01:00.500".
	long seconds = s / rate;
	long rest = s % rate;
	// Every text fits GX_TIMETEXT_LENGTH; the larger buffer keeps the
	// formatting free of truncation.
	char buffer[64];
	buffer[0] = 0;

	switch(format)
	{
		case TIME_HMS:
		{
			// rest is below rate, so this stays at 999 or less and cannot carry into the next
			// second.
			long ms = static_cast<long>(static_cast<long long>(rest) * 1000 / rate);
			snprintf(buffer, sizeof(buffer), "%s%ld:%02ld:%02ld.%03ld", sign, seconds / 3600,
					 seconds / 60 % 60, seconds % 60, ms);
			break;
		}
		case TIME_HMSF:
		{
			long frame =
				static_cast<long>(std::floor(static_cast<double>(rest) * frame_rate / rate));
			snprintf(buffer, sizeof(buffer), "%s%ld:%02ld:%02ld:%02ld", sign, seconds / 3600,
					 seconds / 60 % 60, seconds % 60, frame);
			break;
		}
		case TIME_SAMPLES: snprintf(buffer, sizeof(buffer), "%s%ld", sign, s); break;
		case TIME_SAMPLES_HEX: snprintf(buffer, sizeof(buffer), "%s%lx", sign, s); break;
		case TIME_FRAMES:
			snprintf(buffer, sizeof(buffer), "%s%ld", sign,
					 clamp_to_long(std::floor(frames_of(s, rate, frame_rate))));
			break;
		case TIME_FEET_FRAMES:
		{
			// A foot of less than one frame, or NaN, counts as one frame, which keeps the division
			// below away from 0.
			double per_foot = frames_per_foot >= 1 ? frames_per_foot : 1;
			double frames = std::floor(frames_of(s, rate, frame_rate));
			// With 16 frames a foot, 35 frames are 2 feet and 3 frames, written "2-03".
			double feet = std::floor(frames / per_foot);
			long frame = clamp_to_long(std::floor(frames - feet * per_foot));
			snprintf(buffer, sizeof(buffer), "%s%ld-%02ld", sign, clamp_to_long(feet), frame);
			break;
		}
	}
	snprintf(text, GX_TIMETEXT_LENGTH, "%.*s", GX_TIMETEXT_LENGTH - 1, buffer);
	return text;
}

long fromtext(const char *text, int rate, int format, float frame_rate, float frames_per_foot)
{
	std::string body = trimmed(text);
	if(body.empty() || rate <= 0) return 0;
	bool needs_frames = format == TIME_HMSF || format == TIME_FRAMES || format == TIME_FEET_FRAMES;
	if(needs_frames && !(frame_rate > 0)) return 0;

	// Stays at -1 when a case breaks out on unreadable text; the range test at the end turns that
	// into 0.
	double exact = -1;
	switch(format)
	{
		case TIME_HMS:
		{
			auto fields = split(body, ':');
			double seconds;
			if(parse_clock(fields, fields.size(), parse_decimal, seconds)) exact = seconds * rate;
			break;
		}
		case TIME_HMSF:
		{
			auto fields = split(body, ':');
			if(fields.size() > 4) break;
			long long frame;
			// The last field is the frame, so "12" alone means frame 12 of second 0; the fields
			// before it go to parse_clock.
			if(!parse_digits(fields.back(), 10, frame)) break;
			double seconds = 0;
			auto whole = [](const std::string &field, double &value) {
				long long number;
				if(!parse_digits(field, 10, number)) return false;
				value = static_cast<double>(number);
				return true;
			};
			if(fields.size() > 1 && !parse_clock(fields, fields.size() - 1, whole, seconds)) break;
			// Whole seconds are exact samples; the frame adds the first sample
			// that lies in it.
			double second_samples = seconds * rate;
			// Frame 1 at rate 44100 and 24 frames a second starts at 1837.5, so sample 1838 is the
			// first inside it; 1837 would still show frame 0.
			double frame_samples = std::ceil(static_cast<double>(frame) * rate / frame_rate - 1e-6);
			exact = second_samples + frame_samples;
			break;
		}
		case TIME_SAMPLES:
		case TIME_SAMPLES_HEX:
		{
			int base = format == TIME_SAMPLES ? 10 : 16;
			std::string digits = body;
			// totext writes no prefix, but one is accepted here. A bare "0x" leaves an empty
			// string, which parse_digits refuses.
			if(base == 16 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0))
				digits.erase(0, 2);
			long long value;
			// Returned directly instead of through exact, because a double cannot hold every whole
			// number above 2^53.
			if(!parse_digits(digits, base, value) || static_cast<double>(value) > max_position)
				return 0;
			return static_cast<long>(value);
		}
		case TIME_FRAMES:
		{
			long long frames;
			if(parse_digits(body, 10, frames))
				exact = static_cast<double>(frames) * rate / frame_rate;
			break;
		}
		case TIME_FEET_FRAMES:
		{
			double per_foot = frames_per_foot >= 1 ? frames_per_foot : 1;
			auto fields = split(body, '-');
			if(fields.size() > 2) break;
			long long feet = 0, frame = 0;
			if(!parse_digits(fields.back(), 10, frame)) break;
			// A lone field is frames with 0 feet. "-5" splits into "" and "5", and the empty feet
			// field is refused, so negative text ends in 0.
			if(fields.size() == 2 && !parse_digits(fields[0], 10, feet)) break;
			double frames = static_cast<double>(feet) * per_foot + static_cast<double>(frame);
			exact = frames * rate / frame_rate;
			break;
		}
		default: return 0;
	}
	// The negated test catches NaN as well as the -1 of unread text.
	if(!(exact >= 0) || exact > max_position) return 0;
	// Rounding up matches the truncation in totext: ".001" at rate 44100 is 44.1 samples, and
	// sample 45 shows .001 while 44 shows .000.
	return first_sample_at(exact);
}
