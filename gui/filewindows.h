#ifndef OSTREL_FILEWINDOWS_H
#define OSTREL_FILEWINDOWS_H

// Gives the file layer the editor's windows (media/fileui.h): the format
// settings windows, the "Where is %s?" box and the index progress.  Called
// wherever the editor's windows come into being; once is enough.
void install_file_windows();

#endif
