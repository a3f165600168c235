/*
 * Builds the six pages of the preferences window and the widgets on them. A page's create_objects
 * places headings, labels and boxes at fixed coordinates and binds each editing widget by
 * reference to a field of the window's copy, so that copy has to outlive the page. Driver popups
 * and the boxes beside them work in pairs: PrefCodeMenu stores the chosen code, then its callback
 * has DeviceFields replace the old boxes with those for the new code. Limits and conversions come
 * from PreferenceRules. Deleting the index files runs in a separate thread, which shares the
 * question window and an abandoned flag with the button's destructor.
 */
#include "gui/preferencepages.h"
#include "core/audioconfig.h"
#include "core/fixedtext.h"
#include "core/mainwindow.h"
#include "core/preferences.h"
#include "core/videoconfig.h"
#include "gui/formattools.h"
#include "gui/preferencerules.h"
#include "gui/question.h"
#include "gxkit/button.h"
#include "gxkit/title.h"
#include "gxkit/windowlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace PreferenceRules;

// ----------------------------------------------------------------------------
// Widgets

PrefTextBox::PrefTextBox(int x, int y, int w, const char *text,
						 std::function<void(const char *)> store)
	: GX_TextBox(x, y, w, 1, text), store(std::move(store))
{
}

PrefTextBox::PrefTextBox(int x, int y, int w, long value, std::function<void(const char *)> store)
	: GX_TextBox(x, y, w, 1, value), store(std::move(store))
{
}

// Passes on half-typed text too. A rule inside store may limit the value that is kept, but nothing
// here writes that value back, so the box goes on showing what was typed.
int PrefTextBox::handle_event()
{
	store(get_text());
	return 0;
}

// Taking the target as a reference to an array keeps its length, so sizeof(target) is the full
// 1024 and not the size of a pointer. The lambda writes to that array for as long as the box
// lives.
PrefTextBox *new_path_box(int x, int y, int w, char (&target)[1024])
{
	return new PrefTextBox(x, y, w, target, [&target](const char *text) {
		copy_text(target, text, sizeof(target), "PrefTextBox::handle_event");
	});
}

// An emptied box stores 0 and "12ab" stores 12, as typed_number reads only the leading digits.
PrefTextBox *new_number_box(int x, int y, int w, int &target)
{
	return new PrefTextBox(x, y, w, static_cast<long>(target), [&target](const char *text) {
		target = static_cast<int>(typed_number(text));
	});
}

PrefTextBox *new_number_box(int x, int y, int w, long &target)
{
	return new PrefTextBox(x, y, w, target,
						   [&target](const char *text) { target = typed_number(text); });
}

// The flag is used twice: its value gives the box its first state, and the reference kept here is
// where handle_event writes later changes.
PrefCheckBox::PrefCheckBox(int x, int y, int &target, const char *caption)
	: GX_CheckBox(x, y, target, caption), target(target)
{
}

int PrefCheckBox::handle_event()
{
	target = get_value();
	return 0;
}

// Here value is the first on or off state, not the code the radio stands for; that code is held by
// the chosen callback. The radio adds itself to a vector owned by the page, so the vector must
// last as long as a radio can get events.
PrefRadio::PrefRadio(int x, int y, int value, const char *caption, std::vector<PrefRadio *> &group,
					 std::function<void()> chosen)
	: GX_Radial(x, y, value, caption), group(group), chosen(std::move(chosen))
{
	group.push_back(this);
}

int PrefRadio::handle_event()
{
	// Only the clicked radio compares equal to this, so it gets 1 and the others 0. Clicking a
	// radio that is already on leaves it on.
	for(PrefRadio *radio : group) radio->update(radio == this);
	chosen();
	return 0;
}

namespace {

// One line of the popup. It carries its code, so a click reaches the menu as a number and no text
// has to be matched.
class PrefCodeItem : public GX_PopupItem
{
public:
	PrefCodeItem(PrefCodeMenu *menu, const char *text, int code)
		: GX_PopupItem(text), menu(menu), code(code)
	{
	}
	int handle_event() override { return menu->choose(code); }

private:
	PrefCodeMenu *menu;
	int code;
};

} // namespace

// The shown text is passed apart from the entries, so a stored code that the popup does not offer
// can still be named: audio code 3 shows as ALSA although no entry has that code.
PrefCodeMenu::PrefCodeMenu(int x, int y, int w, const char *shown, std::vector<Entry> entries,
						   int &target, std::function<void()> changed)
	: GX_PopupMenu(x, y, w, shown),
	  entries(std::move(entries)),
	  target(target),
	  changed(std::move(changed))
{
}

int PrefCodeMenu::add_items()
{
	for(const Entry &entry : entries) add_item(new PrefCodeItem(this, entry.name, entry.code));
	return 0;
}

// Shows the name, stores the code and only then calls changed. The order matters for the driver
// popups: their callback makes DeviceFields read the code through its own reference to the same
// field, and an earlier call would rebuild the boxes of the old driver.
int PrefCodeMenu::choose(int code)
{
	for(const Entry &entry : entries)
		if(entry.code == code) update(entry.name);
	target = code;
	// The edit handle popups pass nullptr for changed, and calling an empty std::function throws.
	if(changed) changed();
	return 1;
}

// Only records its inputs; no box shows until initialize is called. The driver code is held by
// reference, so each later call sees what the popup has stored since.
DeviceFields::DeviceFields(PreferencesDialog *dialog, int x, int y,
						   std::function<std::vector<Field>(int driver)> fields, const int &driver)
	: dialog(dialog), x(x), y(y), fields(std::move(fields)), driver(driver)
{
}

// Pages delete their DeviceFields in their own destructors. These run before the base part of the
// page is destroyed, so the dialog still stands when these subwindows of it go.
DeviceFields::~DeviceFields() { delete_objects(); }

// Serves both for the first showing, when there is nothing to delete, and for each change of
// driver.
int DeviceFields::initialize()
{
	delete_objects();
	int column = x;
	for(const Field &field : fields(driver))
	{
		widgets.push_back(dialog->add_subwindow(new GX_Title(column, y, field.label, MEDIUMFONT)));
		widgets.push_back(dialog->add_subwindow(field.make(column, y + 20)));
		// The next column starts 5 pixels after this box. With x at 145 and OSS widths of 150, 50
		// and 50, the columns start at 145, 300 and 355.
		column += field.box_w + 5;
	}
	return 0;
}

// Emptying the list matters as much as the deletes: initialize and the destructor both come
// through here, and a pointer left behind would be deleted twice.
int DeviceFields::delete_objects()
{
	for(GX_WindowBase *widget : widgets) delete widget;
	widgets.clear();
	return 0;
}

// ----------------------------------------------------------------------------
// Audio Out and Audio In

namespace {

using Field = DeviceFields::Field;

// Returns a recipe, not a widget, because the position is known only when initialize lays out the
// row. The width is copied into the lambda; the target is held by reference, since the finished
// box writes to it.
Field path_field(const char *label, int w, char (&target)[1024])
{
	return { label, w, [w, &target](int x, int y) { return new_path_box(x, y, w, target); } };
}

Field number_field(const char *label, int w, int &target)
{
	return { label, w, [w, &target](int x, int y) { return new_number_box(x, y, w, target); } };
}

// Holds pointers to members instead of addresses, so one constant table serves whichever
// AudioConfig the window's copy has. The expression config.*s.oss_bits then picks the field.
struct AudioSection
{
	int AudioConfig::*driver;
	// Points to a whole 1024-byte array member, so the length stays in the type and path_field
	// accepts the result.
	char (AudioConfig::*oss_device)[1024];
	int AudioConfig::*oss_bits;
	int AudioConfig::*oss_channels;
	char (AudioConfig::*esound_server)[1024];
	int AudioConfig::*esound_port;
};

// Output, input and duplex.  Only the input section has IEEE 1394
// settings, so every section edits those.
const AudioSection audio_sections[3] = {
	{ &AudioConfig::audio_out_driver, &AudioConfig::oss_out_device, &AudioConfig::oss_out_bits,
	  &AudioConfig::oss_out_channels, &AudioConfig::esound_out_server,
	  &AudioConfig::esound_out_port },
	{ &AudioConfig::audio_in_driver, &AudioConfig::oss_in_device, &AudioConfig::oss_in_bits,
	  &AudioConfig::oss_in_channels, &AudioConfig::esound_in_server, &AudioConfig::esound_in_port },
	{ &AudioConfig::audio_duplex_driver, &AudioConfig::oss_duplex_device,
	  &AudioConfig::oss_duplex_bits, &AudioConfig::oss_duplex_channels,
	  &AudioConfig::esound_duplex_server, &AudioConfig::esound_duplex_port },
};

// The mode is an index into audio_sections: 0 output, 1 input, 2 duplex. The lambda holds
// references to the configuration and to a table entry, both of which outlast this call. The
// caller owns the result and has to call initialize on it.
DeviceFields *audio_fields(PreferencesDialog *dialog, int x, int y, int mode)
{
	AudioConfig &config = *dialog->pwindow->preferences->aconfig;
	const AudioSection &s = audio_sections[mode];
	auto fields = [&config, &s](int driver) -> std::vector<Field> {
		switch(driver)
		{
			case 0:
				return { path_field("Device path:", 150, config.*s.oss_device),
						 number_field("Bits:", 50, config.*s.oss_bits),
						 number_field("Channels:", 50, config.*s.oss_channels) };
			case 1:
				return { path_field("Server:", 150, config.*s.esound_server),
						 number_field("Port:", 50, config.*s.esound_port) };
			case 4:
				return { number_field("Port:", 50, config.afirewire_in_port),
						 number_field("Channel:", 50, config.afirewire_in_channel) };
		}
		// Codes without settings here, such as 2 and 3, give an empty list, so initialize removes
		// the old boxes and adds none.
		return {};
	};
	return new DeviceFields(dialog, x, y, fields, config.*s.driver);
}

// Entries carry codes, not positions: with esound 0 and firewire 1, IEEE1394 is second in the list
// and still stores 4.
std::vector<PrefCodeMenu::Entry> audio_driver_entries(int firewire, int esound)
{
	std::vector<PrefCodeMenu::Entry> entries{ { 0, "OSS" } };
	if(esound) entries.push_back({ 1, "ESound" });
	if(firewire) entries.push_back({ 4, "IEEE1394" });
	return entries;
}

// The driver passed here must be the same field that the DeviceFields object refers to, since the
// popup writes it and the callback reads it back. The callback keeps the bare fields pointer, so
// that object has to exist before the popup is made.
PrefCodeMenu *audio_driver_menu(int x, int y, DeviceFields *fields, int &driver, int firewire,
								int esound)
{
	return new PrefCodeMenu(x, y, 125, audio_driver_name(driver),
							audio_driver_entries(firewire, esound), driver,
							[fields] { fields->initialize(); });
}

} // namespace

PlaybackPrefs::PlaybackPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

PlaybackPrefs::~PlaybackPrefs() { delete out_device; }

// The device boxes come before their popup because audio_driver_menu copies the pointer. Given
// out_device while it is still null, the popup would call initialize on a null pointer at the
// first choice.
int PlaybackPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	add_heading("Audio Out");
	out_device = audio_fields(this, 145, 45, 0);
	out_device->initialize();
	add_label(10, 45, "Playback driver:");
	add_subwindow(audio_driver_menu(10, 65, out_device, p.aconfig->audio_out_driver, 0, 1));
	add_label(10, 115, "Samples to read from disk at a time:");
	add_subwindow(new_number_box(285, 115, 100, p.playback_read_length));
	add_label(10, 145, "Samples to send to console at a time:");
	add_subwindow(new_number_box(285, 145, 100, p.audio_module_fragment));
	add_label(10, 175, "Preload buffer for multiplexed streams:");
	add_subwindow(new_number_box(285, 175, 100, p.playback_preload));
	add_subwindow(
		new PrefCheckBox(10, 210, p.test_playback_edits, "Disable tracks when no edits."));
	add_subwindow(new PrefCheckBox(10, 230, p.view_follows_playback, "View follows playback"));
	add_subwindow(new PrefCheckBox(10, 250, p.playback_software_timer,
								   "Use software for positioning information"));
	add_subwindow(new PrefCheckBox(10, 270, p.playback_realtime,
								   "Audio playback in real time priority (root only)"));
	return 0;
}

RecordPrefs::RecordPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

RecordPrefs::~RecordPrefs()
{
	delete in_device;
	delete duplex_device;
}

// Two separate pairs of popup and boxes, input at y 45 and duplex at y 115. The section numbers 1
// and 2 have to match the driver field given to each popup; otherwise a choice would store one
// code and rebuild the boxes from another.
int RecordPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	add_heading("Audio In");
	in_device = audio_fields(this, 145, 45, 1);
	in_device->initialize();
	add_label(10, 45, "Record Driver");
	add_subwindow(audio_driver_menu(10, 65, in_device, p.aconfig->audio_in_driver, 1, 0));
	duplex_device = audio_fields(this, 145, 115, 2);
	duplex_device->initialize();
	add_label(10, 115, "Duplex Driver");
	add_subwindow(audio_driver_menu(10, 135, duplex_device, p.aconfig->audio_duplex_driver, 0, 1));
	add_label(10, 185, "Samples to write to disk at a time");
	add_subwindow(new_number_box(10, 205, 100, p.record_write_length));
	add_subwindow(new PrefCheckBox(10, 240, p.enable_duplex, "Enable full duplex"));
	add_subwindow(
		new PrefCheckBox(10, 260, p.realtime_record, "Record in realtime priority (root only)"));
	return 0;
}

// ----------------------------------------------------------------------------
// Performance

namespace {

// The numbers given to the buttons are the answers that DeleteAllIndexes::run tests: 0 for Yes
// deletes, 1 for No does not. 1 is also the answer used when the page goes away.
class ConfirmDeleteAllIndexes : public GX_Window
{
public:
	ConfirmDeleteAllIndexes(const char *display, const std::string &directory)
		: GX_Window(display, 0xAFAFAF, "Ostrel: Delete All Indexes", 340, 140, 340, 140),
		  question("Delete all indexes in " + directory + "?")
	{
	}
	int create_objects() override
	{
		add_subwindow(new GX_Title(5, 5, question.c_str(), MEDIUMFONT));
		add_subwindow(new AnswerKeyButton(this, 5, 30, "Yes", 0, 'y'));
		add_subwindow(new AnswerKeyButton(this, 105, 30, "No", 1, 'n'));
		return 0;
	}

private:
	std::string question;
};

// Asks in a thread of its own, so that the preferences window goes on
// drawing; the window stays disabled meanwhile.
class DeleteAllIndexes : public GX_BigButton, public Thread
{
public:
	explicit DeleteAllIndexes(PreferencesWindow *pwindow)
		: GX_BigButton(10, 155, "Delete all indexes"), Thread(1, 0), pwindow(pwindow)
	{
	}
	// The page goes while the question may be open: the question ends as
	// No, and the thread, which needs the window's lock to finish, gets it.
	~DeleteAllIndexes() override
	{
		// Also reached when the button was never clicked, so join is called even if no thread was
		// started.
		if(!running())
		{
			join();
			return;
		}
		{
			// The flag and the pointer are handled under one lock to match run. Either the
			// question is already published and is told to end here, or run finds abandoned set
			// and does not publish it.
			std::lock_guard<std::mutex> guard(question_lock);
			abandoned = 1;
			if(question) question->set_done(1);
		}
		// Inside the window's loop this thread holds the window's lock;
		// after the loop nobody does.
		const int in_loop = pwindow->is_running();
		if(in_loop) pwindow->unlock_window();
		join();
		// Taken again because the code that is deleting the page held this lock before and goes on
		// relying on it.
		if(in_loop) pwindow->lock_window();
	}
	int handle_event() override
	{
		if(running()) return 0;
		// Collects the thread of an earlier click before start is called for a new one.
		join();
		// Copied before the thread starts, so run works on a fixed path and does not read the
		// preferences.
		directory = pwindow->preferences->index_directory;
		// Has to come before start. The thread enables the window when it ends, and with a quick
		// answer that could happen first and leave the window disabled.
		pwindow->disable_window();
		start();
		return 0;
	}

protected:
	void run() override
	{
		// Only the question uses the expanded path; delete_index_files gets the plain one and
		// expands it itself.
		const std::string completed = complete_directory(directory.c_str());
		ConfirmDeleteAllIndexes window(pwindow->mwindow->display, completed);
		window.create_objects();
		{
			std::lock_guard<std::mutex> guard(question_lock);
			// From here until question is cleared, the destructor may reach this local window from
			// another thread.
			if(!abandoned) question = &window;
		}
		int answer = abandoned ? 1 : window.run_window();
		{
			std::lock_guard<std::mutex> guard(question_lock);
			// Cleared under the lock while the window still exists, so the destructor cannot call
			// set_done on a window that has gone out of scope.
			question = nullptr;
		}
		if(answer == 0) delete_index_files(directory.c_str());
		// Set for either answer. PreferencesThread::run reads it after the window's loop has ended
		// and then has the indexes built.
		pwindow->redraw_indexes = 1;
		// question_lock must not be held here. The destructor takes it while holding the window's
		// lock, so taking the two in the opposite order could deadlock.
		GX_WindowLock hold(pwindow);
		if(!abandoned) pwindow->enable_window();
	}

private:
	PreferencesWindow *pwindow;
	std::string directory;
	std::mutex question_lock;
	GX_Window *question = nullptr;
	// Atomic because run also reads it without holding question_lock.
	std::atomic<int> abandoned{ 0 };
};

} // namespace

IndexPrefs::IndexPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

// An open file box ends before its path box goes with the page.
IndexPrefs::~IndexPrefs()
{
	// Null if the page goes before create_objects has run.
	if(index_browse) index_browse->stop();
}

// The boxes for size, count and CPUs store through a rule, so the field can differ from the text:
// typing 1000 as the size stores 64000. The name p is itself a reference, so the lambdas that
// capture it reach the window's Preferences object after this method has returned.
int IndexPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	add_heading("Performance");
	add_label(10, 45, "Index files go here:");
	// The member is assigned within the call because the browse button on the next line needs the
	// box.
	add_subwindow(index_path = new_path_box(10, 65, 240, p.index_directory));
	add_subwindow(index_browse = new BrowseButton(260, 65, index_path, "Index Path",
												  "Select the directory for index files", 1));
	add_label(10, 100, "Size of index file:");
	add_subwindow(new PrefTextBox(240, 95, 100, p.index_size, [&p](const char *text) {
		p.index_size = index_size(typed_number(text));
	}));
	add_label(10, 130, "Number of index files to keep:");
	add_subwindow(
		new PrefTextBox(240, 125, 100, static_cast<long>(p.index_count), [&p](const char *text) {
			p.index_count = index_count(typed_number(text));
		}));
	add_subwindow(new DeleteAllIndexes(pwindow));
	add_label(10, 190, "Cache items:");
	add_subwindow(new_number_box(240, 185, 100, p.cache_size));
	add_label(10, 220, "Number of CPUs to use:");
	// Shows smp plus one and stores the typed number less one: an smp of 3 shows as 4, and typing
	// 1 stores 0.
	add_subwindow(
		new PrefTextBox(240, 215, 100, static_cast<long>(cpus_from_smp(p.smp)),
						[&p](const char *text) { p.smp = smp_from_cpus(typed_number(text)); }));
	return 0;
}

// ----------------------------------------------------------------------------
// Interface and Plugins

ViewPrefs::ViewPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

int ViewPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	// A lambda can capture a local but not a member, so this copy lets the callbacks hold the
	// window pointer without holding the page.
	PreferencesWindow *w = pwindow;
	add_heading("Interface");
	const char *formats[] = { "Use Hours:Minutes:Seconds.xxx",
							  "Use Hours:Minutes:Seconds:Frames",
							  "Use Samples",
							  "Use Hex Samples",
							  "Use Frames",
							  "Use Feet-frames" };
	// The position in formats is the code stored in time_format, so the texts cannot be reordered
	// freely. Each callback copies code, as the loop variable is gone by the time of a click.
	for(int code = 0; code < 6; code++)
		add_subwindow(new PrefRadio(10, 45 + 20 * code, p.time_format == code, formats[code],
									time_formats, [&p, w, code] {
										p.time_format = code;
										w->redraw_times = 1;
									}));
	char feet[64];
	snprintf(feet, sizeof(feet), "%0.2f", p.frames_per_foot);
	add_subwindow(new PrefTextBox(160, 140, 90, feet, [&p, w](const char *text) {
		// Text that is no number gives 0 from atof, which the rule turns into 1.
		p.frames_per_foot = frames_per_foot(static_cast<float>(atof(text)));
		w->redraw_times = 1;
	}));
	add_label(260, 145, "frames per foot");
	add_label(10, 180, "Clicking on in/out points does what:");
	for(int button = 0; button < 3; button++)
	{
		char label[32];
		snprintf(label, sizeof(label), "Button %d:", button + 1);
		add_label(10, 205 + 25 * button, label);
		// A reference to the array element, so each popup goes on writing to its own slot after
		// this pass of the loop ends.
		int &mode = p.edit_handle_mode[button];
		std::vector<PrefCodeMenu::Entry> modes;
		for(int code = 0; code < 4; code++) modes.push_back({ code, edit_handle_mode_name(code) });
		add_subwindow(new PrefCodeMenu(80, 200 + 25 * button, 200, edit_handle_mode_name(mode),
									   modes, mode, nullptr));
	}
	add_label(10, 295, "Min DB for meter");
	char floor[64];
	snprintf(floor, sizeof(floor), "%.0f", p.min_meter_db);
	add_subwindow(new PrefTextBox(145, 295, 50, floor, [&p, w](const char *text) {
		// Whole decibels only: typing -40.5 stores -40, and the box is first filled without
		// decimals as well.
		p.min_meter_db = static_cast<float>(typed_number(text));
		w->redraw_meters = 1;
	}));
	add_label(10, 325, "Format for meter");
	const char *meters[] = { "DB", "Percent of maximum" };
	for(int code = 0; code < 2; code++)
		add_subwindow(new PrefRadio(145 + 60 * code, 325, p.meter_format == code, meters[code],
									meter_formats, [&p, w, code] {
										p.meter_format = code;
										w->redraw_meters = 1;
									}));
	return 0;
}

PluginPrefs::PluginPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

PluginPrefs::~PluginPrefs()
{
	// Open file boxes are ended here, while the path boxes they were given still exist; the base
	// part of the page is destroyed later.
	for(BrowseButton *browse : { global_browse, local_browse })
		if(browse) browse->stop();
}

int PluginPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	add_heading("Plugins");
	add_label(10, 45, "Look for global plugins here");
	PrefTextBox *global = new_path_box(10, 65, 200, p.global_plugin_dir);
	add_subwindow(global);
	add_subwindow(global_browse = new BrowseButton(215, 65, global, "Global Plugin Path",
												   "Select the directory for plugins", 1));
	add_label(10, 100, "Look for personal plugins here");
	PrefTextBox *local = new_path_box(10, 120, 200, p.local_plugin_dir);
	add_subwindow(local);
	add_subwindow(local_browse = new BrowseButton(215, 120, local, "Personal Plugin Path",
												  "Select the directory for plugins", 1));
	return 0;
}

// ----------------------------------------------------------------------------
// Video

namespace {

// Mode 0 is playback and any other value recording. The two use different codes for the same
// device: LML is 1 for playback and 3 for recording. Both edit the same pair of vfirewire_in
// fields.
DeviceFields *video_fields(PreferencesDialog *dialog, int x, int y, int mode)
{
	VideoConfig &c = *dialog->pwindow->preferences->vconfig;
	// The field lambdas below copy this one, because it is a local that is gone by the time
	// initialize calls them.
	auto firewire = [&c]() -> std::vector<Field> {
		return { number_field("Port:", 60, c.vfirewire_in_port),
				 number_field("Channel:", 60, c.vfirewire_in_channel) };
	};
	if(mode == 0)
		return new DeviceFields(
			dialog, x, y,
			[&c, firewire](int driver) -> std::vector<Field> {
				if(driver == 1) return { path_field("Device path:", 200, c.lml_out_device) };
				if(driver == 2) return firewire();
				return {};
			},
			c.video_out_driver);
	return new DeviceFields(
		dialog, x, y,
		[&c, firewire](int driver) -> std::vector<Field> {
			switch(driver)
			{
				case 0: return { path_field("Device path:", 200, c.v4l_in_device) };
				case 2: return { path_field("Display:", 200, c.screencapture_display) };
				case 3: return { path_field("Device path:", 200, c.lml_in_device) };
				case 4: return firewire();
			}
			return {};
		},
		c.video_in_driver);
}

} // namespace

VideoPrefs::VideoPrefs(PreferencesWindow *pwindow) : PreferencesDialog(pwindow) {}

VideoPrefs::~VideoPrefs()
{
	delete rec_device;
	delete play_device;
}

int VideoPrefs::create_objects()
{
	Preferences &p = *pwindow->preferences;
	add_heading("Video");
	add_label(10, 40, "Actual framerate being achieved:");
	add_subwindow(framerate_title = new GX_Title(250, 40, "-", MEDIUMFONT, 0xFFFF00));
	// Replaces the "-" at once, and needs framerate_title to be set by the line before.
	draw_framerate();
	add_subwindow(new PrefCheckBox(10, 65, p.video_every_frame, "Play every frame"));
	const char *levels[] = { "Fastest rendering", "Alpha channels", "Floating point alpha channels",
							 "Bilinear interpolation" };
	// Read once from the three flags; the radio with this index starts on, and choosing radio i
	// writes the flags back.
	const int level = quality_level(p);
	for(int i = 0; i < 4; i++)
		add_subwindow(new PrefRadio(10, 85 + 20 * i, i == level, levels[i], quality,
									[&p, i] { set_quality_level(p, i); }));

	VideoConfig &c = *p.vconfig;
	play_device = video_fields(this, 145, 175, 0);
	play_device->initialize();
	add_label(10, 175, "Playback Driver:");
	DeviceFields *play = play_device;
	// Offers codes 0 and 1 only. A stored 2 is still named IEEE 1394 and gets its port and channel
	// boxes.
	add_subwindow(new PrefCodeMenu(10, 195, 125, video_playback_driver_name(c.video_out_driver),
								   { { 0, "X11" }, { 1, "LML 33" } }, c.video_out_driver,
								   [play] { play->initialize(); }));
	rec_device = video_fields(this, 145, 225, 1);
	rec_device->initialize();
	add_label(10, 225, "Record driver:");
	DeviceFields *rec = rec_device;
	add_subwindow(new PrefCodeMenu(
		10, 245, 125, video_capture_driver_name(c.video_in_driver),
		{ { 0, "Video4Linux" }, { 2, "Screencapture" }, { 3, "LML 33" }, { 4, "IEEE 1394" } },
		c.video_in_driver, [rec] { rec->initialize(); }));
	add_subwindow(new_number_box(10, 285, 100, p.video_write_length));
	add_label(120, 285, "Frames to record to disk at a time.");
	add_subwindow(new_number_box(10, 315, 100, c.capture_length));
	add_label(120, 315, "Frames to buffer in device.");
	return 0;
}

// Falls back to the main window's frame rate while the measured one is 0 or less. It is called
// while the page is built and again from PreferencesWindow::update_framerate.
int VideoPrefs::draw_framerate()
{
	const float measured = pwindow->preferences->actual_frame_rate;
	const float rate = measured > 0 ? measured : pwindow->mwindow->frame_rate;
	char text[64];
	snprintf(text, sizeof(text), "%.2f fps", rate);
	if(framerate_title) framerate_title->update(text);
	return 0;
}
