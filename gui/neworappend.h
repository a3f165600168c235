#ifndef OSTREL_NEWORAPPEND_H
#define OSTREL_NEWORAPPEND_H

class Asset;
class FileHTAL;

// The question asked before a render, an effect or a recording writes its
// output file over one that exists.
class NewOrAppend
{
public:
	// 0 when the file at the asset's path may be written: there is none, a
	// script drives the work (scripted work overwrites without asking), or
	// the user chose to overwrite it in "Ostrel: File Exists"; 1 for Cancel.
	static int test_file(const char *display, Asset *asset, FileHTAL *script);
};

#endif
