/*
 * Provides the buttons and small modal windows that ask the user to confirm something. Each button
 * carries a value and a key, and a click or that key passes the value to the window's set_done,
 * which ends its loop. The meaning of 0 depends on the window: it is OK beside an OK button but No
 * in a question, where Yes is 2.
 */
#include "gui/question.h"
#include "gxkit/keys.h"
#include "gxkit/title.h"

AnswerKeyButton::AnswerKeyButton(GX_Window *window, int x, int y, const char *text, int value,
								 int key)
	: GX_BigButton(x, y, text), window(window), value(value), key(key)
{
}

int AnswerKeyButton::handle_event()
{
	window->set_done(value);
	return 1;
}

int AnswerKeyButton::keypress_event()
{
	// Other keys return 0, unhandled, so several buttons can each wait for their own.
	if(get_keypress() != key) return 0;
	window->set_done(value);
	return 1;
}

OKButton::OKButton(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "OK", 0, GX_RETURN)
{
}

CancelButton::CancelButton(GX_Window *window, int x, int y)
	: AnswerKeyButton(window, x, y, "Cancel", 1, GX_ESCAPE)
{
}

QuestionWindow::QuestionWindow(const char *display, const char *title)
	: GX_Window(display, 0xAFAFAF, title, 375, 160, 375, 160)
{
}

int QuestionWindow::create_objects(const char *text, const char *text2, int use_cancel)
{
	this->use_cancel = use_cancel;
	add_subwindow(new GX_Title(5, 5, text ? text : ""));
	if(text2) add_subwindow(new GX_Title(5, 25, text2));
	add_subwindow(new AnswerKeyButton(this, 30, 115, "Yes", 2, 'y'));
	add_subwindow(new AnswerKeyButton(this, 150, 115, "No", 0, 'n'));
	if(use_cancel) add_subwindow(new AnswerKeyButton(this, 250, 115, "Cancel", 1, GX_ESCAPE));
	return 0;
}

int QuestionWindow::close_event()
{
	// Without a Cancel button the close request is swallowed and the loop goes on.
	if(use_cancel) set_done(1);
	return 1;
}

ConfirmSaveWindow::ConfirmSaveWindow(const char *display, const char *path)
	: GX_Window(display, 0xAFAFAF, "Ostrel: File Exists", 375, 160, 375, 160),
	  path(path ? path : "")
{
}

int ConfirmSaveWindow::create_objects()
{
	// path was copied by the constructor, so the caller's string need not last until here.
	add_subwindow(new GX_Title(5, 5, ("Overwrite " + path + "?").c_str()));
	add_subwindow(new OKButton(this, 30, 115));
	add_subwindow(new CancelButton(this, 250, 115));
	return 0;
}

int ConfirmSaveWindow::close_event()
{
	set_done(1);
	return 1;
}

ConfirmQuitWindow::ConfirmQuitWindow(const char *display) : QuestionWindow(display) {}

int ConfirmQuitWindow::create_objects(const char *question)
{
	// No second text is passed, which leaves its line free for the note below.
	QuestionWindow::create_objects(question, nullptr, 1);
	add_subwindow(new GX_Title(25, 30, "( Answering No will destroy changes )"));
	return 0;
}
