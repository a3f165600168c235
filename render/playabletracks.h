#ifndef OSTREL_PLAYABLETRACKS_H
#define OSTREL_PLAYABLETRACKS_H

#include "core/arraylist.h"

class MainWindow;
class Patch;
class Track;

// The tracks of one kind (0 audio, 1 video) that play at a position of a
// pass, in track order.  A console is built from this list, and the pass
// compares it with the project to know when the console has to change.
// Holds the project's tracks; owns none.
class PlayableTracks : public ArrayList<Track *>
{
public:
	// test_edits: whether a track needs an edit under the position to play;
	// -1 takes the preference TEST_PLAYBACK_EDITS.
	PlayableTracks(MainWindow *mwindow, long position, int reverse, int data_type,
				   int test_edits = -1);

	// The patch plays the track, an edit is under the position when the
	// preferences ask for one, and the play automation in force, when the
	// patch follows it, is on.
	int is_playable(Track *track, Patch *patch, long position, int reverse);
	int is_listed(Track *track);
	// Whether the project now plays other tracks at the position than the list.
	int differs(long position, int reverse);
	// The length, at most `length`, from position on (down from it in
	// reverse) before the console may change: the next play keyframe of a
	// track that the patch plays, the next start or end of an edit with a
	// transition, or any edit boundary when edits count.
	long next_change(long position, long length, int reverse = 0);

	const int data_type;
	MainWindow *const mwindow;
	int test_edits;
};

#endif
