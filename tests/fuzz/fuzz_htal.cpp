// The markup reader on any text: every tag with its properties, the plain
// text behind a tag and an effect's settings block, as the project loader
// and the plug-ins read them; then the tag parser alone on the raw bytes,
// which may hold NUL bytes.

#include "core/filehtal.h"
#include "fuzz_support.h"

#include <string>

namespace {

void read_properties(const HTALTag &tag)
{
	char small[8];
	tag.get_title(small);
	for(int i = 0; i < tag.total_properties; i++)
	{
		const char *name = tag.get_property_text(i);
		tag.get_property_int(i);
		tag.get_property_float(i);
		tag.get_property(name, small);
		tag.get_property(name, (int64_t)0);
		tag.get_property(name, 0.0);
		tag.test_property(name, "1");
	}
}

// Reads the whole text tag by tag; settings blocks go into a buffer of
// `block` bytes.
void read_all(FileHTAL &file, size_t block)
{
	std::string data(block, '\0');
	while(!file.read_tag())
	{
		read_properties(file.tag);
		if(file.tag.title_is("DATA"))
			file.read_text_until("/DATA", data.data(), data.size());
		else if(file.tag.title_is("TITLE"))
			file.read_text();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string path = fuzz_support::write_input(data, size, "input.htal");
	{
		FileHTAL file;
		if(!file.read_from_file(path.c_str(), 1)) read_all(file, 4096);
	}
	{
		// Text ends at its first NUL byte here, as a message string does.
		const std::string text((const char *)data, size);
		FileHTAL file;
		file.read_from_string(text.c_str());
		read_all(file, 16);
	}
	{
		HTALTag tag;
		int64_t position = 0;
		while(position < (int64_t)size)
		{
			const int64_t before = position;
			tag.read_tag((const char *)data, position, size);
			read_properties(tag);
			tag.write_tag();
			if(position <= before) break;
		}
	}
	return 0;
}
