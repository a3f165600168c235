#ifndef OSTREL_TESTS_EDIT_PROJECT_H
#define OSTREL_TESTS_EDIT_PROJECT_H

#include "core/atrack.h"
#include "core/bezierautos.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/floatautos.h"
#include "core/labels.h"
#include "core/undo.h"
#include "core/vtrack.h"
#include "headless_project.h"
#include "render/patch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace testing_support {

// Where two markup texts part, with a little of each; empty when equal.
inline std::string difference(const std::string &a, const std::string &b)
{
	if(a == b) return "";
	size_t at = 0;
	while(at < a.size() && at < b.size() && a[at] == b[at]) at++;
	size_t from = at > 200 ? at - 200 : 0;
	return "texts part at byte " + std::to_string(at) + ":\n---\n" + a.substr(from, 400) +
		   "\n---\n" + b.substr(from, 400);
}

// Two audio tracks and a video track, each with two stretches of media
// around a second of silence, keyframes of several kinds and three
// labels.  Positions are in samples at 48000 a second; video runs at 25
// frames a second.
struct EditProject : HeadlessProject
{
	static constexpr long second = 48000;

	EditProject()
	{
		add_timebar();
		mwindow.undo = new MainUndo(&mwindow);
		mwindow.labels_follow_edits = 1;
		mwindow.tracks->auto_conf.set_all();
		mwindow.frame_rate = 25;
		EXPECT_EQ(mwindow.load(media().wav.c_str(), 0), 0);
		EXPECT_EQ(mwindow.load(media().movie.c_str(), 1), 0);
		// The index builder that loading starts would change the assets
		// while a test compares texts.
		mwindow.interrupt_indexes();
		mwindow.tracks->paste_silence(2 * second, 3 * second);
		track(0)->fade_autos->add_auto(second, -10);
		track(0)->fade_autos->add_auto(3 * second, -20);
		static_cast<ATrack *>(track(1))->pan_autos[0]->add_auto(second + second / 2, 0.5);
		VTrack *video = static_cast<VTrack *>(track(2));
		video->camera_autos->add_auto(30, 10, 20, 1);
		video->projector_autos->add_auto(60, -5, 5, 1);
		for(long position : { 3 * second / 2, 5 * second / 2, 7 * second / 2 })
			mwindow.timebar->toggle_label(position);
		mwindow.set_selection(second, 2 * second);
		mwindow.changes_made = 0;
		// The loads above are steps of their own.
		while(mwindow.undo->last) delete mwindow.undo->last;
		mwindow.undo->current = nullptr;
		mwindow.undo->entry = nullptr;
	}

	struct Media
	{
		std::string wav, movie;
	};

	// A stereo WAV by sox and a motion-JPEG movie by ffmpeg, both four
	// seconds long, made once for each test case (its temporary folders go
	// with it).  A child editor process finds its parent's files through
	// the environment, so that both projects name the same paths.
	static const Media &media()
	{
		static Media m;
		const char *shared = getenv("OSTREL_UNDO_MEDIA");
		if(shared)
		{
			m.wav = std::string(shared) + "/tone.wav";
			m.movie = std::string(shared) + "/bars.mov";
			if(!access(m.wav.c_str(), R_OK) && !access(m.movie.c_str(), R_OK)) return m;
		}
		const std::string dir = make_temp_dir("undo_media");
		setenv("OSTREL_UNDO_MEDIA", dir.c_str(), 1);
		m.wav = dir + "/tone.wav";
		m.movie = dir + "/bars.mov";
		EXPECT_EQ(
			run_command("sox -n -r 48000 -c 2 -b 16 '" + m.wav + "' synth 4 sine 440 vol 0.5"), 0);
		EXPECT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -t 4 "
							  "-c:v mjpeg -q:v 5 '" +
							  m.movie + "'"),
				  0);
		return m;
	}

	Track *track(int n) { return mwindow.tracks->number(n); }

	// Each track's length in samples.
	std::vector<long> lengths()
	{
		std::vector<long> result;
		for(Track *t = mwindow.tracks->first; t; t = t->next)
		{
			long end = t->edits->end();
			t->units_to_samples(end);
			result.push_back(end);
		}
		return result;
	}

	std::vector<long> labels()
	{
		std::vector<long> result;
		for(Label *label = mwindow.timebar->labels->first; label; label = label->next)
			result.push_back(label->position);
		return result;
	}

	std::vector<long> fades()
	{
		std::vector<long> result;
		for(Auto *a = track(0)->fade_autos->first; a; a = a->next) result.push_back(a->position);
		return result;
	}

	int transitions()
	{
		int count = 0;
		for(Track *t = mwindow.tracks->first; t; t = t->next)
			for(Edit *edit = t->edits->first; edit; edit = edit->next)
				if(edit->transition) count++;
		return count;
	}

	void arm(std::initializer_list<int> armed)
	{
		for(int n = 0; n < mwindow.tracks->total(); n++) track(n)->get_patch_of()->record = 0;
		for(int n : armed) track(n)->get_patch_of()->record = 1;
	}
};

} // namespace testing_support

#endif
