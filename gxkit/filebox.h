#ifndef GXKIT_FILEBOX_H
#define GXKIT_FILEBOX_H

#include <string>

#include "core/arraylist.h"
#include "gxkit/window.h"

class GX_ListBox;
class GX_ListBoxItem;
class GX_TextBox;
class GX_Title;
class GX_BigButton;
class GX_SmallButton;

// A modal file chooser: the caption, the directory, a list of its entries
// (directories first, marked with "/"), a text box for a typed name, Up, OK
// and Cancel.  A typed name may be absolute, start with "~" or be relative
// to the directory shown; it need not exist (saving).  Typing a
// directory's name, or a double click on one, enters it; a directory that
// cannot be read shows an empty list and says so, without waiting.
// run_window() returns 0 for OK and 1 for Cancel; get_filename() is the
// full path of the chosen or typed entry, get_directory() the directory
// the user ended in.  With want_directory OK takes the directory itself when
// no name is typed.  create_objects() returns 1 when the box cannot be shown
// (its display did not open); run_window() is then Cancel at once.
class GX_FileBox : public GX_Window
{
public:
	GX_FileBox(const char *display, const char *init_path, const char *title, const char *caption,
			   int want_directory = 0, const char *filter = nullptr);
	~GX_FileBox() override;

	int create_objects() override;
	int resize_event(int w, int h) override;
	int keypress_event() override;

	const char *get_filename() const { return filename.c_str(); }
	const char *get_directory() const { return directory.c_str(); }
	const char *gx_class() const override { return "GX_FileBox"; }

	// Internal: the widgets' actions.
	int enter_directory(const std::string &dir);
	int go_up();
	int accept();
	int row_chosen(int activate);

private:
	std::string resolve(const std::string &typed) const;
	void layout();
	void clear_rows();

	std::string caption_text;
	std::string filter;
	std::string directory;
	std::string filename;
	std::string initial_name;
	int want_directory;
	ArrayList<GX_ListBoxItem *> rows;
	ArrayList<int> row_is_dir;
	GX_Title *caption = nullptr;
	GX_Title *dir_title = nullptr;
	GX_ListBox *list = nullptr;
	GX_TextBox *name_box = nullptr;
	GX_SmallButton *up = nullptr;
	GX_BigButton *ok = nullptr;
	GX_BigButton *cancel = nullptr;
};

#endif
