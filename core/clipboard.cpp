// Checks of clipboard texts before anything of the project changes.

#include "core/clipboard.h"
#include "core/assets.h"
#include "core/filehtal.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

const std::initializer_list<const char *> autos_blocks = {
	"PLAYAUTOS", "MUTEAUTOS",   "FADEAUTOS",      "PLUGINAUTOS",
	"PANAUTOS",  "CAMERAAUTOS", "PROJECTORAUTOS",
};

// The lengths and positions of the blocks: each one a whole number from 0 to
// the limit.
const std::initializer_list<const char *> counted = {
	"SAMPLES", "FRAMES", "STARTSOURCE", "FEATHERLEFT", "FEATHERRIGHT", "SAMPLE", "FRAME",
};

std::string bad_number(const HTALTag &tag)
{
	for(int i = 0; i < tag.total_properties; i++)
	{
		const std::string &name = tag.property_names[i];
		bool known = false;
		for(const char *n : counted)
			if(!strcasecmp(name.c_str(), n)) known = true;
		if(!known) continue;
		const char *text = tag.property_values[i].c_str();
		char *end = nullptr;
		errno = 0;
		long long value = strtoll(text, &end, 10);
		if(errno || end == text || value < 0 || value > clipboard_max_units)
			return std::string("the ") + tag.title + " tag has " + name + " " + text;
	}
	return "";
}

long position_of(const HTALTag &tag)
{
	const char *name = tag.get_property("SAMPLE") ? "SAMPLE" : "FRAME";
	return tag.get_property(name, (int64_t)0);
}

// What may stand directly inside each block; a block not listed here (an
// asset, a transition's settings) is passed over to its end unchecked.
bool allowed(const std::string &block, const char *title, bool automation)
{
	auto one_of_titles = [&](std::initializer_list<const char *> names) {
		for(const char *name : names)
			if(automation ? !strcasecmp(title, name) : !strcmp(title, name)) return true;
		return false;
	};
	if(block == "CLIPBOARD") return one_of_titles({ "ASSETS", "LABELS", "TRACK" });
	if(block == "AUTOCLIPBOARD") return one_of_titles({ "TRACK" });
	if(block == "LABELS") return one_of_titles({ "LABEL" });
	if(block == "TRACK")
		return one_of_titles(autos_blocks) || (!automation && one_of_titles({ "EDITS" }));
	if(block == "EDITS") return one_of_titles({ "EDIT" });
	if(block == "EDIT") return one_of_titles({ "FILE", "SILENCE", "TRANSITION" });
	return one_of_titles({ "AUTO" });
}

bool opens_block(const char *title)
{
	for(const char *name : { "ASSETS", "LABELS", "TRACK", "EDITS", "EDIT", "TRANSITION" })
		if(!strcasecmp(title, name)) return true;
	for(const char *name : autos_blocks)
		if(!strcasecmp(title, name)) return true;
	return false;
}

} // namespace

std::string clipboard_damage(const char *text, bool automation)
{
	const char *root = automation ? "AUTOCLIPBOARD" : "CLIPBOARD";
	// The edit clipboard compares titles exactly, the automation one not.
	auto is = [&](const HTALTag &tag, const char *title) {
		return automation ? tag.title_is(title) : tag.title_equals(title);
	};
	FileHTAL file('<', '>');
	file.read_from_string(text ? text : "");
	bool in_htal = false;
	std::vector<std::string> open;
	long last_position = -1;
	int64_t start = file.position;
	while(!file.read_tag())
	{
		const HTALTag &tag = file.tag;
		const char *title = tag.get_title();
		const bool cut = tag_cut_short(&file, start);
		start = file.position;
		if(!in_htal)
		{
			in_htal = is(tag, "HTAL");
			continue;
		}
		if(open.empty())
		{
			if(!is(tag, root)) continue;
			if(cut) return std::string("the ") + root + " tag is cut short";
			std::string number = bad_number(tag);
			if(!number.empty()) return number;
			open.push_back(root);
			continue;
		}
		if(cut) return std::string("the tag ") + title + " is cut short";
		const std::string &block = open.back();
		// Blocks of other parts of the program are passed over whole.
		const bool opaque = block == "ASSETS" || block == "TRANSITION";
		if(title[0] == '/')
		{
			if(!strcasecmp(title + 1, block.c_str()))
			{
				open.pop_back();
				if(open.empty()) return "";
				last_position = -1;
				continue;
			}
			if(opaque) continue;
			return std::string(title) + " closes no open block";
		}
		if(opaque) continue;
		if(!allowed(block, title, automation))
			return std::string("the tag ") + title + " does not belong in " + block;
		std::string number = bad_number(tag);
		if(!number.empty()) return number;
		if(block == "LABELS" || !strcasecmp(title, "AUTO"))
		{
			long position = position_of(tag);
			if(position < last_position)
				return std::string("the ") + block + " block is out of order";
			last_position = position;
		}
		if(opens_block(title))
		{
			std::string name = title;
			for(char &c : name) c = (char)toupper((unsigned char)c);
			open.push_back(name);
			last_position = -1;
		}
	}
	if(open.empty()) return std::string("it holds no ") + root + " block";
	return "the " + open.back() + " block is not closed";
}
