#ifndef OSTREL_CHANNEL_H
#define OSTREL_CHANNEL_H

class FileHTAL;

// Television norm codes of Channel::norm.
enum
{
	NTSC = 0,
	PAL = 1,
	SECAM = 2
};

// One channel of a frequency table: its name in the plan and its vision
// carrier in kHz.
struct CHANLIST
{
	const char *name;
	int freq;
};

// One frequency table: its name, the label the channel dialog shows, and
// its channels in plan order.
struct CHANLISTS
{
	const char *name;
	const char *label;
	const CHANLIST *list;
	int count;
};

// The eleven tables in code order, then a record that is all zero.
constexpr int CHANLIST_TABLES = 11;
extern const CHANLISTS chanlists[CHANLIST_TABLES + 1];

// The label of a norm code ("NTSC", "PAL", "SECAM"), "" for others.
const char *channel_norm_label(int norm);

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

	// The table this channel tunes from; a code outside 0..10 counts as
	// table 0, so every channel names and tunes a real carrier.
	const CHANLISTS *table() const;
	// The table entry; an entry outside the table counts as its first one.
	const CHANLIST *table_entry() const;
	// The entry's channel name in the plan.
	const char *source_name() const;
	// The tuner frequency in 1/16 MHz: the carrier in kHz x 0.016, plus the
	// fine tune.
	int tuner_frequency() const;

	char title[1024];
	// Index in the frequency table's channel list.
	int entry;
	int freqtable;
	int fine_tune;
	int input;
	int norm;
};

#endif
