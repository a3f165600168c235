/*
 * Keeps the project's time-line labels in step with edits, the clipboard, saved markup and the
 * toggles on the time bar. Most operations start from label_of, which finds the first label at or
 * after a position, and then delete, shift or write from there on, so they depend on the list
 * staying sorted. Several edits end with optimize, which drops labels that came to share a
 * position. Toggles are optional: labels work without a window and get theirs once the time bar
 * has one.
 */
#include "core/labels.h"

#include "core/filehtal.h"
#include "core/mainwindow.h"
#include "devices/recordlabels.h"
#include "gui/labeltoggle.h"
#include "gui/mainwindowgui.h"
#include "gui/timebar.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

// Adds without overflowing: the sum saturates at the ends of long.
long saturated_add(long a, long b)
{
	long result;
	// A sum overflows only when both numbers have the same sign, so the sign of b tells which end
	// was passed.
	if(__builtin_add_overflow(a, b, &result)) return b > 0 ? LONG_MAX : LONG_MIN;
	return result;
}

} // namespace

int Label::create_objects(MainWindow *mwindow, Labels *labels, long position)
{
	this->mwindow = mwindow;
	this->labels = labels;
	this->position = position;
	make_toggle();
	return 0;
}

Label::~Label() { delete toggle; }

void Label::make_toggle()
{
	// Does nothing when a toggle exists or a needed window is absent, so it can be called again at
	// any time.
	if(toggle || !mwindow || !mwindow->gui || !labels || !labels->timebar || !labels->timebar->gui)
		return;
	const GX_WindowBase *bar = labels->timebar->gui;
	int x, y;
	if(mwindow->tracks_vertical)
	{
		x = bar->get_x() + 2;
		y = get_pixel(position) + bar->get_y();
	}
	else
	{
		x = get_pixel(position);
		y = bar->get_y() + 2;
	}
	toggle = static_cast<LabelToggle *>(
		mwindow->gui->add_tool(new LabelToggle(mwindow, this, x, y, position)));
}

int Label::get_pixel(long position)
{
	if(!mwindow || !mwindow->gui) return 0;
	const int vertical = mwindow->tracks_vertical;
	// At zoom 100 with the view starting at 0, position 44100 lands on 441 + 122 = 563 with
	// horizontal tracks. The lower limit of 1 on the zoom prevents a division by zero.
	long p = (position - mwindow->view_start) / std::max(mwindow->zoom_sample, 1L) +
			 (vertical ? 37 : 122);
	// Clamped while still a long, so that a far-off label cannot wrap round when it is narrowed to
	// int.
	p = std::clamp(p, -100L, 32767L);
	if(p <= 17) return -100;
	const int w = mwindow->gui->get_w(), h = mwindow->gui->get_h();
	if(!vertical && p > w - 33) return w + 100;
	if(vertical && p > h - mwindow->gui->menu_h() - 57) return h + 100;
	return (int)p;
}

int Label::draw()
{
	if(!toggle) return 0;
	if(position != mwindow->selectionstart && position != mwindow->selectionend &&
	   toggle->get_value())
		toggle->set_status(0);
	return toggle->draw_face();
}

int Label::samplemovement()
{
	// Labels created before the time bar had its window get their toggle here.
	make_toggle();
	if(!toggle) return 0;
	if(mwindow->tracks_vertical)
		toggle->reposition_window(toggle->get_x(),
								  get_pixel(position) + labels->timebar->gui->get_y());
	else
		toggle->reposition_window(get_pixel(position), toggle->get_y());
	return 0;
}

int Labels::draw()
{
	for(Label *label = first; label; label = label->next) label->draw();
	return 0;
}

int Labels::samplemovement()
{
	for(Label *label = first; label; label = label->next) label->samplemovement();
	return 0;
}

// Sets only the coordinate across the time bar; the closing samplemovement sets the one along it
// and makes toggles for labels that have none.
int Labels::flip_vertical()
{
	if(!timebar || !timebar->gui) return 0;
	const GX_WindowBase *bar = timebar->gui;
	for(Label *label = first; label; label = label->next)
	{
		if(!label->toggle) continue;
		if(mwindow->tracks_vertical)
			label->toggle->reposition_window(bar->get_x() + 2, label->toggle->get_y());
		else
			label->toggle->reposition_window(label->toggle->get_x(), bar->get_y() + 2);
	}
	return samplemovement();
}

int Labels::resize_event(int x)
{
	if(!mwindow || !mwindow->gui || !mwindow->tracks_vertical) return 0;
	for(Label *label = first; label; label = label->next)
		if(label->toggle) label->toggle->reposition_window(x, label->toggle->get_y());
	return 0;
}

Labels::Labels(MainWindow *mwindow, TimeBar *timebar) : mwindow(mwindow), timebar(timebar) {}

Labels::~Labels() { delete_all(); }

int Labels::follow_edits() const { return mwindow && mwindow->labels_follow_edits; }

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
	// At 44100 samples and 10 frames a second a frame is 4410 samples: positions 4409 apart match,
	// 4410 apart do not. Working in double keeps the difference from overflowing.
	const double frame_samples = (double)mwindow->sample_rate / mwindow->frame_rate;
	return std::abs((double)position2 - (double)position1) < frame_samples;
}

Label *Labels::add_label(long position)
{
	// On an occupied position the new label goes in front of the old one, so a later optimize
	// deletes the new label and keeps the old. With no label at or after the position it is
	// appended.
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
	// Equal ends are handled once; a second turn would undo the first.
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
		// The follower is read first because deleting a label unlinks and frees it.
		Label *next = label->next;
		delete label;
		label = next;
	}
	// After clearing 100 to 200, a label at 200 moves to 100 and one at 250 to 150. The order
	// holds, since labels before start stay below it.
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
	// Dragging a start earlier adds time at the old position, so labels from there on move later.
	// Dragging it from 1000 to 1300 removes labels 1000 to 1299 and brings one at 1500 back to
	// 1200.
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
		// For an end, the stretch between the new and old positions is removed when dragged
		// earlier; dragged later, labels from the old position on move out.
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
	// Passing start as the origin makes positions relative: a label at 700 copied from 500 is
	// written as 200. save passes 0 and so writes absolute positions.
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
		// Without following edits the tags are still read up to the closing one, which leaves the
		// file just past this block.
		if(!follow || !file->tag.title_equals("LABEL")) continue;
		if(!file->tag.get_property("SAMPLE")) continue;
		const int64_t sample = file->tag.get_property("SAMPLE", (int64_t)-1);
		long position;
		// Labels whose sum overflows or falls before the project start are dropped.
		if(__builtin_add_overflow(start, (long)sample, &position) || position < 0) continue;
		add_label(position);
	}
	optimize();
	return 0;
}

int Labels::paste_output(long start, long end, long sample_start, long sample_end,
						 RecordLabels *labels)
{
	// Only making room depends on following edits; the recorded labels are added either way. With
	// sample_start 500 and start 2000, a label at 700 goes to 2200.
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
		// A missing SAMPLE reads as -1 and is skipped like any negative position.
		const int64_t position = file->tag.get_property("SAMPLE", (int64_t)-1);
		if(position >= 0) add_label((long)position);
	}
	// Two tags at one position give two labels, as they were saved.
	return 0;
}

int Labels::save(FileHTAL *file) { return write_block(file, LONG_MIN, LONG_MAX, 0); }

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
