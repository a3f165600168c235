#ifndef OSTREL_AUTO_H
#define OSTREL_AUTO_H

#include "core/linklist.h"

class Autos;
class FileHTAL;
class GX_Canvas;

// One keyframe: a value at a position in the track's units.
class Auto : public ListItem<Auto>
{
public:
	Auto(Autos *autos);
	virtual ~Auto();

	virtual int copy(long start, long end, FileHTAL *file);
	virtual int save(FileHTAL *file);
	virtual int load(FileHTAL *file);
	virtual int draw(GX_Canvas *canvas, int x, int y, int center, int zoom_track, int vertical,
					 int show_value);
	virtual int value_to_str(char *text, float value);

	// 1 when the cursor lies strictly inside the box around (x, y), whose
	// extent across the track is clamped to +-limit.
	int selected(int x, int y, int cursor_x, int cursor_y, int, int limit);

	float value = 0;
	long position = 0;
	int skip = 0;
	Autos *autos;
	int width = 10;
	int height = 10;
};

#endif
