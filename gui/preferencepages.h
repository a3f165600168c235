#ifndef OSTREL_PREFERENCEPAGES_H
#define OSTREL_PREFERENCEPAGES_H

#include "gui/preferenceswindow.h"
#include "gxkit/popupmenu.h"
#include "gxkit/textbox.h"
#include "gxkit/toggle.h"

#include <functional>
#include <vector>

class BrowseButton;
class GX_Title;

// The widgets of the pages write what the user enters straight into the
// window's copy of the preferences.

// A box whose every edit hands its text to store.
class PrefTextBox : public GX_TextBox
{
public:
	PrefTextBox(int x, int y, int w, const char *text, std::function<void(const char *)> store);
	PrefTextBox(int x, int y, int w, long value, std::function<void(const char *)> store);
	int handle_event() override;

private:
	std::function<void(const char *)> store;
};

// A path or name box over a 1024-byte field.
PrefTextBox *new_path_box(int x, int y, int w, char (&target)[1024]);
// A number box over an int or long field; the text is taken as a base-10
// number.
PrefTextBox *new_number_box(int x, int y, int w, int &target);
PrefTextBox *new_number_box(int x, int y, int w, long &target);

class PrefCheckBox : public GX_CheckBox
{
public:
	PrefCheckBox(int x, int y, int &target, const char *caption);
	int handle_event() override;

private:
	int &target;
};

// One radio of a group: choosing it turns the others off and calls chosen.
class PrefRadio : public GX_Radial
{
public:
	PrefRadio(int x, int y, int value, const char *caption, std::vector<PrefRadio *> &group,
			  std::function<void()> chosen);
	int handle_event() override;

private:
	std::vector<PrefRadio *> &group;
	std::function<void()> chosen;
};

// A popup of codes with their names; a choice stores the code and calls
// changed.
class PrefCodeMenu : public GX_PopupMenu
{
public:
	struct Entry
	{
		int code;
		const char *name;
	};
	PrefCodeMenu(int x, int y, int w, const char *shown, std::vector<Entry> entries, int &target,
				 std::function<void()> changed);
	int add_items() override;
	int choose(int code);

private:
	std::vector<Entry> entries;
	int &target;
	std::function<void()> changed;
};

// The fields of one driver of one section; they follow the section's
// driver code.  A plain object owned by its page.
class DeviceFields
{
public:
	struct Field
	{
		const char *label;
		int box_w;
		std::function<GX_WindowBase *(int x, int y)> make;
	};
	DeviceFields(PreferencesDialog *dialog, int x, int y,
				 std::function<std::vector<Field>(int driver)> fields, const int &driver);
	~DeviceFields();
	DeviceFields(const DeviceFields &) = delete;
	DeviceFields &operator=(const DeviceFields &) = delete;

	// Shows the fields of the current driver in place of the old ones.
	int initialize();
	int delete_objects();

private:
	PreferencesDialog *dialog;
	int x, y;
	std::function<std::vector<Field>(int driver)> fields;
	const int &driver;
	std::vector<GX_WindowBase *> widgets;
};

class PlaybackPrefs : public PreferencesDialog
{
public:
	explicit PlaybackPrefs(PreferencesWindow *pwindow);
	~PlaybackPrefs() override;
	int create_objects() override;

private:
	DeviceFields *out_device = nullptr;
};

class RecordPrefs : public PreferencesDialog
{
public:
	explicit RecordPrefs(PreferencesWindow *pwindow);
	~RecordPrefs() override;
	int create_objects() override;

private:
	DeviceFields *in_device = nullptr;
	DeviceFields *duplex_device = nullptr;
};

class IndexPrefs : public PreferencesDialog
{
public:
	explicit IndexPrefs(PreferencesWindow *pwindow);
	~IndexPrefs() override;
	int create_objects() override;

	PrefTextBox *index_path = nullptr;
	BrowseButton *index_browse = nullptr;
};

class ViewPrefs : public PreferencesDialog
{
public:
	explicit ViewPrefs(PreferencesWindow *pwindow);
	int create_objects() override;

private:
	std::vector<PrefRadio *> time_formats;
	std::vector<PrefRadio *> meter_formats;
};

class PluginPrefs : public PreferencesDialog
{
public:
	explicit PluginPrefs(PreferencesWindow *pwindow);
	~PluginPrefs() override;
	int create_objects() override;

	BrowseButton *global_browse = nullptr;
	BrowseButton *local_browse = nullptr;
};

class VideoPrefs : public PreferencesDialog
{
public:
	explicit VideoPrefs(PreferencesWindow *pwindow);
	~VideoPrefs() override;
	int create_objects() override;
	int draw_framerate() override;

private:
	GX_Title *framerate_title = nullptr;
	std::vector<PrefRadio *> quality;
	DeviceFields *play_device = nullptr;
	DeviceFields *rec_device = nullptr;
};

#endif
