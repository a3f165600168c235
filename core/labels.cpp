#include "core/labels.h"

#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "devices/recordlabels.h"

#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

// Adds without overflowing: the sum saturates at the ends of long.
long saturated_add(long a, long b)
{
	long result;
	if(__builtin_add_overflow(a, b, &result)) return b > 0 ? LONG_MAX : LONG_MIN;
	return result;
}

} // namespace

int Label::create_objects(MainWindow *mwindow, Labels *labels, long position)
{
	this->mwindow = mwindow;
	this->labels = labels;
	this->position = position;
	return 0;
}

Labels::Labels(MainWindow *mwindow, TimeBar *timebar)
	: mwindow(mwindow), timebar(timebar)
{
}

Labels::~Labels()
{
	delete_all();
}

int Labels::follow_edits() const
{
	return mwindow && mwindow->labels_follow_edits;
}

Label *Labels::label_of(long position)
{
	for(Label *label = first; label; label = label->next)
		if(label->position >= position) return label;
	return nullptr;
}

int Labels::equivalent(long position1, long position2)
{
	if(position1 == position2) return 1;
	if(!mwindow || !mwindow->cursor_on_frames) return 0;
	// A frame rate of 0 or less has no frame length; only equal positions match.
	if(!(mwindow->frame_rate > 0) || mwindow->sample_rate <= 0) return 0;
	const double frame_samples = (double)mwindow->sample_rate / mwindow->frame_rate;
	return std::abs((double)position2 - (double)position1) < frame_samples;
}

Label *Labels::add_label(long position)
{
	Label *label = insert_before(label_of(position), new Label);
	label->create_objects(mwindow, this, position);
	return label;
}

void Labels::shift(Label *from, long distance)
{
	for(Label *label = from; label; label = label->next)
		label->position = saturated_add(label->position, distance);
}

int Labels::toggle_label(long start, long end)
{
	const long positions[2] = { start, end };
	for(int i = 0; i < (end != start ? 2 : 1); i++)
	{
		const long position = positions[i];
		Label *label = label_of(position);
		if(label && equivalent(position, label->position))
			delete label;
		else
			add_label(position);
	}
	return 0;
}

int Labels::clear(long start, long end, int shift)
{
	if(shift && !follow_edits()) return 0;
	// A reversed range holds no labels and must not move the later ones.
	if(end < start) return 0;
	Label *label = label_of(start);
	while(label && label->position < end)
	{
		Label *next = label->next;
		delete label;
		label = next;
	}
	if(shift) this->shift(label, -(end - start));
	optimize();
	return 0;
}

int Labels::insert(long start, long length)
{
	// Negative lengths would move labels before earlier ones.
	if(length <= 0) return 0;
	shift(label_of(start), length);
	return 0;
}

int Labels::paste_silence(long start, long end)
{
	if(follow_edits() && end > start) shift(label_of(start), end - start);
	optimize();
	return 0;
}

int Labels::modify_handles(long old_position, long new_position, int handle)
{
	if(!follow_edits()) return 0;
	if(handle == 1)
	{
		if(new_position < old_position)
			shift(label_of(old_position), old_position - new_position);
		else
		{
			Label *label = label_of(old_position);
			while(label && label->position < new_position)
			{
				Label *next = label->next;
				delete label;
				label = next;
			}
			shift(label, -(new_position - old_position));
			optimize();
		}
	}
	else
	{
		if(new_position < old_position)
		{
			Label *label = label_of(new_position);
			while(label && label->position < old_position)
			{
				Label *next = label->next;
				delete label;
				label = next;
			}
			shift(label, -(old_position - new_position));
			optimize();
		}
		else
			shift(label_of(old_position), new_position - old_position);
	}
	return 0;
}

int Labels::write_block(FileHTAL *file, long start, long end, long origin)
{
	file->tag.set_title("LABELS");
	file->append_tag();
	file->append_newline();
	for(Label *label = label_of(start); label && label->position <= end; label = label->next)
	{
		file->tag.set_title("LABEL");
		file->tag.set_property("SAMPLE", (int64_t)(label->position - origin));
		file->append_tag();
	}
	file->tag.set_title("/LABELS");
	file->append_tag();
	file->append_newline();
	file->append_newline();
	return 0;
}

int Labels::copy(long start, long end, FileHTAL *file)
{
	return write_block(file, start, end, start);
}

int Labels::copy_length(long start, long end)
{
	int result = 0;
	for(Label *label = label_of(start); label && label->position <= end; label = label->next)
		result++;
	return result;
}

int Labels::paste(long start, long end, long length, FileHTAL *file)
{
	const int follow = follow_edits();
	if(follow)
	{
		clear(start, end, 1);
		insert(start, length);
	}
	while(!file->read_tag())
	{
		if(file->tag.title_equals("/LABELS")) break;
		if(!follow || !file->tag.title_equals("LABEL")) continue;
		if(!file->tag.get_property("SAMPLE")) continue;
		const int64_t sample = file->tag.get_property("SAMPLE", (int64_t)-1);
		long position;
		if(__builtin_add_overflow(start, (long)sample, &position) || position < 0) continue;
		add_label(position);
	}
	optimize();
	return 0;
}

int Labels::paste_output(long start, long end, long sample_start, long sample_end,
	RecordLabels *labels)
{
	if(follow_edits())
	{
		clear(start, end, 1);
		insert(start, sample_end - sample_start);
	}
	// Labels taken over from the project are there already.
	for(RecordLabel *label = labels ? labels->first : nullptr; label; label = label->next)
		if(!label->project_label && label->position >= sample_start)
			add_label(saturated_add(label->position - sample_start, start));
	optimize();
	return 0;
}

int Labels::load(FileHTAL *file)
{
	while(!file->read_tag())
	{
		if(file->tag.title_equals("/LABELS")) break;
		if(!file->tag.title_equals("LABEL")) continue;
		const int64_t position = file->tag.get_property("SAMPLE", (int64_t)-1);
		if(position >= 0) add_label((long)position);
	}
	// Two tags at one position would stack two labels that toggle as one.
	optimize();
	return 0;
}

int Labels::save(FileHTAL *file)
{
	return write_block(file, LONG_MIN, LONG_MAX, 0);
}

int Labels::optimize()
{
	// One pass suffices: deleting the earlier of two equal neighbours leaves
	// the walk's position valid.
	Label *label = first;
	while(label && label->next)
	{
		Label *next = label->next;
		if(next->position == label->position) delete label;
		label = next;
	}
	return 0;
}

int Labels::delete_all()
{
	while(last) delete last;
	return 0;
}
