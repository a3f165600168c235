/*
 * Writes a keyframe to AUTO tags, reads it back and tests whether the cursor is on it.
 */
#include "core/auto.h"
#include "core/filehtal.h"

#include <algorithm>

Auto::Auto(Autos *autos) : autos(autos) {}

Auto::~Auto() = default;

int Auto::copy(long start, long end, FileHTAL *file)
{
	// Both ends count as inside. The tag holds the distance from start, so a key at 130 copied
	// from 100 is written as 30 and can be pasted anywhere.
	if(position < start || position > end) return 0;
	file->tag.set_title("AUTO");
	file->tag.set_property("SAMPLE", position - start);
	file->tag.set_property("VALUE", value);
	file->append_tag();
	return 0;
}

int Auto::save(FileHTAL *file)
{
	file->tag.set_title("AUTO");
	file->tag.set_property("SAMPLE", position);
	file->tag.set_property("VALUE", value);
	file->append_tag();
	return 0;
}

int Auto::load(FileHTAL *file)
{
	position = file->tag.get_property("SAMPLE", 0L);
	value = (float)file->tag.get_property_within("VALUE", 0.0, -1e9, 1e9, 0.0);
	return 0;
}

int Auto::value_to_str(char *, float) { return 0; }

int Auto::selected(int x, int y, int cursor_x, int cursor_y, int, int limit)
{
	// With y 0, height 10 and limit 3 the box spans -3 to 3, not -5 to 5.
	int y1 = std::max(y - height / 2, -limit);
	int y2 = std::min(y + height / 2, limit);
	return cursor_x > x - width / 2 && cursor_x < x + width / 2 && cursor_y > y1 && cursor_y < y2;
}
