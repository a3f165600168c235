#ifndef OSTREL_CHANNEL_H
#define OSTREL_CHANNEL_H

class FileHTAL;

// One TV channel of the user's channel list.
class Channel
{
public:
	Channel();
	explicit Channel(Channel *that);
	Channel &operator=(const Channel &that);
	~Channel();

	// Reads tags up to "/CHANNEL": 0, or 1 when the text ends first.
	int load(FileHTAL *file);
	// Appends one CHANNEL block and a newline.
	int save(FileHTAL *file);

	char title[1024];
	// Index in the frequency table's channel list.
	int entry;
	int freqtable;
	int fine_tune;
	int input;
	int norm;
};

#endif
