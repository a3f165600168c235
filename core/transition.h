#ifndef OSTREL_TRANSITION_H
#define OSTREL_TRANSITION_H

#include "core/attachmentpoint.h"

class Edit;
class MainWindow;

// The effect slot of one edit, blending it into its neighbour.
class Transition : public AttachmentPoint
{
public:
	Transition(MainWindow *mwindow, Edit *edit, int audio, int video);
	Transition(Transition *other, Edit *edit);

	const char *default_title() override;
	const char *get_module_title() override;

	int copy_from(const Transition &other);
	Transition &operator=(const Transition &other);
	int identical(const Transition &other) const;
	bool operator==(const Transition &other) const;
	int reset_parameters();

	int audio;
	int video;
	Edit *edit;
};

#endif
