#ifndef OSTREL_TRACKSTRIPS_H
#define OSTREL_TRACKSTRIPS_H

class MainWindow;
class Track;

// Tracks, patches and console modules are linked by position only: track n,
// patch n and module n belong together.  Every insertion, deletion and move
// of a track goes through here, so that the three lists never part.
namespace TrackStrips {

// Appends a patch, a track of that kind (0 audio, 1 video) and its module.
Track *add(MainWindow *mwindow, int data_type, int flash);
// Deletes the track with the patch and the module at its position.
void remove(MainWindow *mwindow, Track *track);
// Exchanges positions n and n + 1 in all three lists, renumbering the shared
// effect references first.
void swap(MainWindow *mwindow, int n);
// True when the three lists have the same length (lists that do not exist
// are not counted).
bool consistent(MainWindow *mwindow);

} // namespace TrackStrips

#endif
