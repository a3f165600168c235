#ifndef OSTREL_TESTS_MEDIA_SUPPORT_H
#define OSTREL_TESTS_MEDIA_SUPPORT_H

#include "testhome.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace media_test {

// Interleaved float samples that sox decodes from a file; `format` are the
// sox options that describe a headerless input.
inline std::vector<float> sox_floats(const std::string &path, const std::string &format = "")
{
	std::string data = testing_support::command_output(
		"sox " + format + " '" + path + "' -t f32 -e floating-point -L - 2>/dev/null");
	std::vector<float> result(data.size() / 4);
	memcpy(result.data(), data.data(), result.size() * 4);
	return result;
}

// One value ffprobe reports of the first stream, for example "sample_rate".
inline std::string ffprobe_value(const std::string &path, const std::string &entry,
								 const std::string &input_options = "")
{
	std::string out = testing_support::command_output(
		"ffprobe -v error " + input_options + " -select_streams a:0 -show_entries stream=" + entry +
		" -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
	while(!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
	return out;
}

inline float max_difference(const std::vector<float> &a, const std::vector<float> &b)
{
	if(a.size() != b.size()) return INFINITY;
	float worst = 0;
	for(size_t i = 0; i < a.size(); i++) worst = std::max(worst, std::fabs(a[i] - b[i]));
	return worst;
}

} // namespace media_test

#endif
