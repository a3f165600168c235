#ifndef OSTREL_NEWORAPPEND_H
#define OSTREL_NEWORAPPEND_H

#include <functional>

class Asset;
class FileHTAL;
class GX_Window;

// The question asked before a render, an effect or a recording writes its
// output file over one that exists.
class NewOrAppend
{
public:
	// 0 when the file at the asset's path may be written: there is none, a
	// script drives the work (scripted work overwrites without asking), or
	// the user chose to overwrite it in "Ostrel: File Exists"; 1 for Cancel.
	static int test_file(const char *display, Asset *asset, FileHTAL *script);
	// The same, with the question run by the caller (so that another thread
	// can close it as Cancel): run answers the window's result.
	static int test_file(const char *display, Asset *asset, FileHTAL *script,
						 const std::function<int(GX_Window *)> &run);
};

#endif
