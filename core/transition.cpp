#include "core/transition.h"
#include "core/edit.h"
#include "core/edits.h"
#include "core/track.h"
#include "render/patch.h"

Transition::Transition(MainWindow *mwindow, Edit *edit, int audio, int video)
	: AttachmentPoint(mwindow), audio(audio), video(video), edit(edit)
{
	set_title(default_title());
}

Transition::Transition(Transition *other, Edit *edit)
	: AttachmentPoint(other), audio(other->audio), video(other->video), edit(edit)
{
}

const char *Transition::default_title()
{
	return "Transition";
}

const char *Transition::get_module_title()
{
	if(edit && edit->edits && edit->edits->track)
	{
		Patch *patch = edit->edits->track->get_patch_of();
		if(patch) return patch->title;
	}
	return "";
}

int Transition::copy_from(const Transition &other)
{
	audio = other.audio;
	video = other.video;
	mwindow = other.mwindow;
	edit = other.edit;
	return 0;
}

Transition &Transition::operator=(const Transition &other)
{
	copy_from(other);
	AttachmentPoint::copy_from(other);
	return *this;
}

int Transition::identical(const Transition &other) const
{
	return audio == other.audio && video == other.video;
}

bool Transition::operator==(const Transition &other) const
{
	return identical(other) && AttachmentPoint::identical(other);
}

int Transition::reset_parameters()
{
	return 0;
}
