/*
 * Copies the output settings into an asset that the item owns, and works out where one file of a
 * list ends.
 */
#include "render/renderitem.h"

#include "core/labels.h"

RenderItem::RenderItem(const Asset &settings, long start, long end)
	: asset(std::make_unique<Asset>()), start(start), end(end)
{
	*asset = settings;
}

long RenderItem::list_file_end(Labels *labels, long start, long end)
{
	// The first label past start decides, which relies on the labels being linked in ascending
	// position.
	for(Label *label = labels ? labels->first : nullptr; label; label = label->next)
		if(label->position > start) return label->position < end ? label->position : end;
	return end;
}
