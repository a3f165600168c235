#include "render/renderitem.h"

#include "core/labels.h"

#include <cctype>
#include <cstdio>
#include <cstring>

RenderItem::RenderItem(const Asset &settings, long start, long end)
	: asset(std::make_unique<Asset>()), start(start), end(end)
{
	*asset = settings;
}

int RenderNumbering::find(const char *path)
{
	start = digits = 0;
	first = 0;
	int last = static_cast<int>(strlen(path)) - 1;
	while(last >= 0 && !isdigit(static_cast<unsigned char>(path[last]))) last--;
	if(last < 0) return 1;
	int begin = last;
	while(begin > 0 && isdigit(static_cast<unsigned char>(path[begin - 1]))) begin--;
	start = begin;
	digits = last - begin + 1;
	for(int i = begin; i <= last; i++) first = first * 10 + (path[i] - '0');
	return 0;
}

std::string RenderNumbering::inject(const char *path, long number) const
{
	char text[32];
	snprintf(text, sizeof(text), "%0*ld", digits, number);
	std::string result(path);
	return result.replace(start, digits, text);
}

std::vector<RenderItem> make_render_items(const Asset &settings, long start, long end,
										  Labels *labels, int list_mode)
{
	std::vector<RenderItem> items;
	if(end <= start) return items;
	if(!list_mode)
	{
		items.emplace_back(settings, start, end);
		return items;
	}
	RenderNumbering numbering;
	if(numbering.find(settings.path)) return items;
	long number = numbering.first;
	for(long from = start; from < end; number++)
	{
		long to = end;
		// The stretch ends at the first label after its start.
		for(Label *label = labels ? labels->first : nullptr; label; label = label->next)
			if(label->position > from)
			{
				if(label->position < end) to = label->position;
				break;
			}
		RenderItem item(settings, from, to);
		item.asset->update_path(numbering.inject(settings.path, number).c_str());
		items.push_back(std::move(item));
		from = to;
	}
	return items;
}
