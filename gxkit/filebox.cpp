/*
 * Lets the user pick a path from a directory listing or type one. Each change of directory goes
 * through enter_directory, which rebuilds the rows and the title. Every way of confirming ends in
 * accept, which either enters a directory or stores filename and calls set_done(0); cancelling
 * calls set_done(1). rows and row_is_dir run in parallel, so both must be filled and emptied
 * together.
 */
#include "gxkit/filebox.h"

#include <algorithm>

#include "gxkit/button.h"
#include "gxkit/filesystem.h"
#include "gxkit/keys.h"
#include "gxkit/listbox.h"
#include "gxkit/textbox.h"
#include "gxkit/title.h"

namespace {

// Selecting a row only offers its name to the name box; activating it enters the directory or
// accepts the file. Returning 0 for Escape leaves the key unhandled here, while a double click
// activates whatever get_keypress() reports.
class GX_FileBoxList : public GX_ListBox
{
public:
	GX_FileBoxList(GX_FileBox *box, int x, int y, int w, int h, ArrayList<GX_ListBoxItem *> *rows)
		: GX_ListBox(x, y, w, h, rows), box(box)
	{
	}
	int selection_changed() override { return box->row_chosen(0); }
	int handle_event() override
	{
		if(get_keypress() == GX_ESCAPE && !get_double_click()) return 0;
		return box->row_chosen(1);
	}
	GX_FileBox *box;
};

class GX_FileBoxName : public GX_TextBox
{
public:
	GX_FileBoxName(GX_FileBox *box, int x, int y, int w, const char *text)
		: GX_TextBox(x, y, w, text), box(box)
	{
	}
	int handle_event() override
	{
		if(get_keypress() == GX_RETURN) box->accept();
		return 1;
	}
	GX_FileBox *box;
};

class GX_FileBoxUp : public GX_SmallButton
{
public:
	GX_FileBoxUp(GX_FileBox *box, int x, int y) : GX_SmallButton(x, y, "Up"), box(box) {}
	int handle_event() override { return box->go_up(); }
	GX_FileBox *box;
};

class GX_FileBoxOK : public GX_BigButton
{
public:
	GX_FileBoxOK(GX_FileBox *box, int x, int y) : GX_BigButton(x, y, "OK"), box(box) {}
	int handle_event() override { return box->accept(); }
	GX_FileBox *box;
};

class GX_FileBoxCancel : public GX_BigButton
{
public:
	GX_FileBoxCancel(GX_FileBox *box, int x, int y) : GX_BigButton(x, y, "Cancel"), box(box) {}
	int handle_event() override
	{
		box->set_done(1);
		return 1;
	}
	int keypress_event() override
	{
		if(get_keypress() != GX_ESCAPE) return 0;
		box->set_done(1);
		return 1;
	}
	GX_FileBox *box;
};

// "/a/b/" loses its trailing slash and gives "/a"; "/a" and "/" both give "/".
std::string parent_of(const std::string &dir)
{
	if(dir.size() <= 1) return "/";
	std::string path = dir;
	while(path.size() > 1 && path.back() == '/') path.pop_back();
	size_t slash = path.rfind('/');
	return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

} // namespace

GX_FileBox::GX_FileBox(const char *display, const char *init_path, const char *title,
					   const char *caption, int want_directory, const char *filter)
	: GX_Window(display, 0xAFAFAF, title, 420, 440, 300, 250, 0, 0),
	  caption_text(caption ? caption : ""),
	  filter(filter ? filter : ""),
	  want_directory(want_directory)
{
	std::string path =
		FileSystem::complete_path(std::string(init_path && init_path[0] ? init_path : "~/"));
	// is_dir returns 0 for a directory. Otherwise the path is split: "/data/song.wav" starts in
	// "/data" with "song.wav" as the name, and "/song.wav" starts in "/", since at least one
	// character is kept. If that directory does not exist either, the home directory is used and
	// the name kept.
	if(FileSystem::is_dir(path.c_str()) == 0)
		directory = path;
	else
	{
		size_t slash = path.rfind('/');
		directory = slash == std::string::npos ? "/" : path.substr(0, std::max<size_t>(slash, 1));
		initial_name = slash == std::string::npos ? path : path.substr(slash + 1);
		if(FileSystem::is_dir(directory.c_str()) != 0)
			directory = FileSystem::complete_path(std::string("~"));
	}
	while(directory.size() > 1 && directory.back() == '/') directory.pop_back();
}

GX_FileBox::~GX_FileBox()
{
	// The list box shows the rows: it goes first.
	destroy_children();
	clear_rows();
}

// The box owns the row items; the array holds bare pointers, so they are deleted before it is
// emptied.
void GX_FileBox::clear_rows()
{
	for(int i = 0; i < rows.total; i++) delete rows.values[i];
	rows.remove_all();
	row_is_dir.remove_all();
}

int GX_FileBox::create_objects()
{
	add_tool(caption = new GX_Title(10, 8, caption_text.c_str()));
	add_tool(dir_title = new GX_Title(10, 30, directory.c_str()));
	add_tool(up = new GX_FileBoxUp(this, 0, 26));
	add_tool(list = new GX_FileBoxList(this, 10, 52, 400, 280, &rows));
	add_tool(name_box = new GX_FileBoxName(this, 10, 340, 400, initial_name.c_str()));
	add_tool(ok = new GX_FileBoxOK(this, 10, 400));
	add_tool(cancel = new GX_FileBoxCancel(this, 300, 400));
	// Positions given above are provisional; layout needs the buttons' real widths.
	// enter_directory comes after it because it fills the title and list created here.
	layout();
	enter_directory(directory);
	set_focus(name_box);
	return create_failed();
}

// At 420 x 440 the list takes 288 rows from y = 52 to 340, the name box starts at 352 and the
// buttons at 400. In a low window the list keeps 40 pixels.
void GX_FileBox::layout()
{
	if(!list) return;
	int width = get_w(), height = get_h();
	up->reposition_window(width - up->get_w() - 10, 26);
	list->reposition_window(10, 52, width - 20, std::max(height - 52 - 100, 40));
	name_box->reposition_window(10, height - 88, width - 20);
	ok->reposition_window(10, height - 40);
	cancel->reposition_window(width - cancel->get_w() - 10, height - 40);
}

int GX_FileBox::resize_event(int, int)
{
	layout();
	return 1;
}

int GX_FileBox::keypress_event()
{
	if(get_keypress() == GX_ESCAPE)
	{
		set_done(1);
		return 1;
	}
	// The name box answers Return itself. If both acted on one press, the second accept would find
	// the name just emptied and, with want_directory, choose the directory only just entered.
	if(get_keypress() == GX_RETURN && get_focus() != name_box)
	{
		accept();
		return 1;
	}
	return 0;
}

int GX_FileBox::enter_directory(const std::string &dir)
{
	FileSystem fs;
	fs.set_filter(filter.c_str());
	std::string target = dir.empty() ? "/" : dir;
	int failed = fs.update(target.c_str());
	// Set even when reading fails, so the title names the unreadable directory and "Up" still
	// leads out of it.
	directory = target;
	clear_rows();
	if(!failed)
	{
		// Directories first, each group in the listing's name order.
		for(int pass = 0; pass < 2; pass++)
		{
			for(int i = 0; i < fs.total_files(); i++)
			{
				FileItem *item = fs.get_entry(i);
				int is_dir = item->get_is_dir() ? 1 : 0;
				if(is_dir != (pass == 0)) continue;
				std::string text = std::string(item->get_name()) + (is_dir ? "/" : "");
				rows.append(new GX_ListBoxItem(text.c_str(), is_dir ? 0x000080 : 0));
				row_is_dir.append(is_dir);
			}
		}
	}
	if(dir_title)
	{
		std::string shown = failed ? "Cannot read " + directory : directory;
		dir_title->update(shown.c_str());
	}
	if(list)
	{
		// The list box works on this same array, whose items have just been replaced, so an old
		// row number means nothing now.
		list->set_selection(-1);
		list->set_contents(&rows, 0, 0);
	}
	return failed;
}

int GX_FileBox::go_up()
{
	enter_directory(parent_of(directory));
	if(name_box) name_box->update("");
	return 1;
}

// In "/data" the name "a.wav" gives "/data/a.wav"; in "/" it gives "/a.wav" without a double
// slash. An empty name means the directory itself.
std::string GX_FileBox::resolve(const std::string &typed) const
{
	if(typed.empty()) return directory;
	if(typed[0] == '/' || typed[0] == '~') return FileSystem::complete_path(typed);
	return (directory == "/" ? "" : directory) + "/" + typed;
}

int GX_FileBox::row_chosen(int activate)
{
	int row = list->get_selection_number();
	if(row < 0 || row >= rows.total) return 0;
	// A copy, because enter_directory deletes the row it came from. The "/" shown after a
	// directory's name is taken off again below.
	std::string name = rows.values[row]->get_text();
	int is_dir = row_is_dir.values[row];
	if(is_dir) name.pop_back();
	if(activate && is_dir)
	{
		enter_directory(resolve(name));
		name_box->update("");
		return 1;
	}
	// Merely selecting a directory leaves a typed file name alone unless a directory is wanted.
	if(!is_dir || want_directory) name_box->update(name.c_str());
	if(activate) accept();
	return 1;
}

int GX_FileBox::accept()
{
	std::string typed = name_box ? name_box->get_text() : "";
	std::string path = resolve(typed);
	while(path.size() > 1 && path.back() == '/') path.pop_back();
	// When a directory is wanted, it is chosen only if the name is empty or names the current one.
	// In "/data", typing "mix" first enters "/data/mix"; a second OK, with the name now empty,
	// chooses it. A path that is no directory is taken as typed, so a new file can be named.
	if(FileSystem::is_dir(path.c_str()) == 0 &&
	   !(want_directory && (typed.empty() || path == directory)))
	{
		// A directory: go into it rather than choosing it.
		enter_directory(path);
		name_box->update("");
		return 1;
	}
	filename = path;
	set_done(0);
	return 1;
}
