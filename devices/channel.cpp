/*
 * Copies one TV channel and stores it as a tagged text block. save writes the numbers as
 * properties of a CHANNEL tag and the title as the text after it, and load reads them back in that
 * form.
 */
#include "devices/channel.h"
#include "core/filehtal.h"

#include <cstdio>

Channel::Channel()
	: entry(0), freqtable(0), fine_tune(0), input(0), norm(0)
{
	title[0] = 0;
}

Channel::Channel(Channel *that)
	: Channel()
{
	*this = *that;
}

Channel &Channel::operator=(const Channel &that)
{
	if(this == &that) return *this;
	snprintf(title, sizeof(title), "%s", that.title);
	entry = that.entry;
	freqtable = that.freqtable;
	fine_tune = that.fine_tune;
	input = that.input;
	norm = that.norm;
	return *this;
}

Channel::~Channel() = default;

// Tags with other titles are skipped. If the text ends before the closing tag, values already read
// stay in the channel.
int Channel::load(FileHTAL *file)
{
	while(!file->read_tag())
	{
		if(file->tag.title_is("/CHANNEL")) return 0;
		if(file->tag.title_is("CHANNEL"))
		{
			// The current value is handed in as the default for each property, so a channel's
			// earlier settings serve where a property is absent.
			entry = file->tag.get_property("ENTRY", static_cast<int32_t>(entry));
			freqtable = file->tag.get_property("FREQTABLE", static_cast<int32_t>(freqtable));
			fine_tune = file->tag.get_property("FINE_TUNE", static_cast<int32_t>(fine_tune));
			input = file->tag.get_property("INPUT", static_cast<int32_t>(input));
			norm = file->tag.get_property("NORM", static_cast<int32_t>(norm));
			const char *text = file->read_text();
			snprintf(title, sizeof(title), "%s", text ? text : "");
		}
	}
	return 1;
}

int Channel::save(FileHTAL *file)
{
	file->tag.set_title("CHANNEL");
	file->tag.set_property("ENTRY", static_cast<int32_t>(entry));
	file->tag.set_property("FREQTABLE", static_cast<int32_t>(freqtable));
	file->tag.set_property("FINE_TUNE", static_cast<int32_t>(fine_tune));
	file->tag.set_property("INPUT", static_cast<int32_t>(input));
	file->tag.set_property("NORM", static_cast<int32_t>(norm));
	file->append_tag();
	// The title must directly follow the opening tag, since load takes the text right after it.
	file->append_text(title);
	file->tag.set_title("/CHANNEL");
	file->append_tag();
	file->append_newline();
	return 0;
}
