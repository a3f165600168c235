#ifndef OSTREL_RENDERITEM_H
#define OSTREL_RENDERITEM_H

#include "core/asset.h"

#include <memory>
#include <string>
#include <vector>

class Labels;

// One output file of a render: where it goes, what it holds and the
// stretch of the project it covers, in samples.
class RenderItem
{
public:
	RenderItem(const Asset &settings, long start, long end);

	// Owned apart: an asset cannot be copied member by member.
	std::unique_ptr<Asset> asset;
	long start;
	long end;
};

// Where the number of a list file's name sits: the last run of digits in
// the path.  Without a digit `digits` is 0.
struct RenderNumbering
{
	int start = 0;
	int digits = 0;
	long first = 0;

	// 1 when the path has no digit.
	int find(const char *path);
	// The path with the digits replaced by number, at least `digits` wide.
	std::string inject(const char *path, long number) const;
};

// The files of a render over start .. end: one, or in list mode one per
// stretch between labels, numbered from the number in the settings' path.
// Empty when the range is empty or list mode finds no number.
std::vector<RenderItem> make_render_items(const Asset &settings, long start, long end,
										  Labels *labels, int list_mode);

#endif
