#ifndef OSTREL_RENDERITEM_H
#define OSTREL_RENDERITEM_H

#include "core/asset.h"

#include <memory>

class Labels;

// One output file of a render: where it goes, what it holds and the
// stretch of the project it covers, in samples.
class RenderItem
{
public:
	RenderItem(const Asset &settings, long start, long end);

	// Where a file of a list that starts at start ends: at the first label
	// after its start, or at the range's end when that label lies at or
	// beyond it, or there is none.
	static long list_file_end(Labels *labels, long start, long end);

	// Owned apart: an asset cannot be copied member by member.
	std::unique_ptr<Asset> asset;
	long start;
	long end;
};

#endif
