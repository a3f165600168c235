// Checks of clipboard texts before anything of the project changes.

#include "core/clipboard.h"
#include "core/assets.h"
#include "core/filehtal.h"

#include <algorithm>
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

// Compares titles as the clipboard's readers do.
struct Titles
{
	bool automation;
	bool same(const char *title, const char *name) const
	{
		return automation ? !strcasecmp(title, name) : !strcmp(title, name);
	}
	bool one_of(const char *title, std::initializer_list<const char *> names) const
	{
		for(const char *name : names)
			if(same(title, name)) return true;
		return false;
	}
	// The block whose readers the paste descends into at this tag, or
	// empty: the tag is passed over.
	std::string opened(const std::string &block, const char *title) const
	{
		const char *name = nullptr;
		auto take = [&](std::initializer_list<const char *> names) {
			for(const char *n : names)
				if(same(title, n)) name = n;
		};
		if(block == "CLIPBOARD")
			take({ "ASSETS", "LABELS", "TRACK" });
		else if(block == "AUTOCLIPBOARD")
			take({ "TRACK" });
		else if(block == "TRACK")
		{
			take(autos_blocks);
			if(!automation) take({ "EDITS" });
		}
		else if(block == "EDITS")
			take({ "EDIT" });
		else if(block == "EDIT")
			take({ "TRANSITION" });
		return name ? name : "";
	}
	// Whether the closing tag ends the block for its reader: the readers of
	// the assets and of a transition's settings compare without regard to
	// case, the others as the clipboard does.
	bool closes(const std::string &block, const char *title) const
	{
		if(title[0] != '/') return false;
		if(block == "ASSETS" || block == "TRANSITION") return !strcasecmp(title + 1, block.c_str());
		return same(title + 1, block.c_str());
	}
};

// Tags whose positions the paste shifts in list order.
bool ordered(const std::string &block, const char *title)
{
	if(block == "LABELS") return !strcmp(title, "LABEL");
	for(const char *name : autos_blocks)
		if(block == name) return !strcasecmp(title, "AUTO");
	return false;
}

} // namespace

ClipboardContents read_clipboard(const char *text, bool automation)
{
	ClipboardContents result;
	const char *root = automation ? "AUTOCLIPBOARD" : "CLIPBOARD";
	const Titles titles{ automation };
	FileHTAL file('<', '>');
	file.read_from_string(text ? text : "");
	bool in_htal = false;
	std::vector<std::string> open;
	long last_position = -1;
	int64_t start = file.position;
	auto refuse = [&](const std::string &why) {
		result.damage = why;
		return result;
	};
	while(!file.read_tag())
	{
		const HTALTag &tag = file.tag;
		const char *title = tag.get_title();
		const bool cut = tag_cut_short(&file, start);
		start = file.position;
		if(!in_htal)
		{
			in_htal = titles.same(title, "HTAL");
			continue;
		}
		if(open.empty())
		{
			if(!titles.same(title, root)) continue;
			if(cut) return refuse(std::string("the ") + root + " tag is cut short");
			std::string number = bad_number(tag);
			if(!number.empty()) return refuse(number);
			open.push_back(root);
			continue;
		}
		if(cut) return refuse(std::string("the tag ") + title + " is cut short");
		const std::string &block = open.back();
		if(titles.closes(block, title))
		{
			open.pop_back();
			last_position = -1;
			if(!open.empty()) continue;
			// The paste reads no further than this.
			const char *all = text ? text : "";
			const size_t end = static_cast<size_t>(std::min<int64_t>(file.position, strlen(all)));
			result.text.assign(all, end);
			return result;
		}
		// Every length and position in the block is checked, also those of
		// tags the paste passes over: another reader may take them.
		std::string number = bad_number(tag);
		if(!number.empty()) return refuse(number);
		// The assets and a transition's settings are their readers' own.
		if(block == "ASSETS" || block == "TRANSITION" || title[0] == '/') continue;
		if(ordered(block, title))
		{
			long position = position_of(tag);
			if(position < last_position)
				return refuse(std::string("the ") + block + " block is out of order");
			last_position = position;
		}
		const std::string name = titles.opened(block, title);
		if(!name.empty())
		{
			open.push_back(name);
			last_position = -1;
		}
	}
	if(open.empty()) return refuse(std::string("it holds no ") + root + " block");
	return refuse("the " + open.back() + " block is not closed");
}

std::string clipboard_damage(const char *text, bool automation)
{
	return read_clipboard(text, automation).damage;
}
