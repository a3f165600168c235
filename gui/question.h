#ifndef OSTREL_QUESTION_H
#define OSTREL_QUESTION_H

#include "gxkit/button.h"
#include "gxkit/window.h"

#include <string>

// A dialog button that ends its window's loop with a value when clicked or
// when its key is typed in the window.
class AnswerKeyButton : public GX_BigButton
{
public:
	AnswerKeyButton(GX_Window *window, int x, int y, const char *text, int value, int key);
	int handle_event() override;
	int keypress_event() override;

private:
	GX_Window *window;
	int value;
	int key;
};

// "OK" (Return) ends the loop with 0.
class OKButton : public AnswerKeyButton
{
public:
	OKButton(GX_Window *window, int x, int y);
};

// "Cancel" (Escape) ends the loop with 1.
class CancelButton : public AnswerKeyButton
{
public:
	CancelButton(GX_Window *window, int x, int y);
};

// The modal "Ostrel: Question": run_window() gives 2 for Yes ("y"), 0 for
// No ("n") and 1 for Cancel (Escape, only with use_cancel).
class QuestionWindow : public GX_Window
{
public:
	explicit QuestionWindow(const char *display, const char *title = "Ostrel: Question");

	using GX_Window::create_objects;
	int create_objects(const char *text, const char *text2, int use_cancel);
	// The window manager's close answers Cancel when there is one, else
	// nothing: a question is not dismissed without an answer.
	int close_event() override;
	const char *gx_class() const override { return "QuestionWindow"; }

private:
	int use_cancel = 0;
};

// "Ostrel: File Exists": run_window() gives 0 to overwrite the path, 1 for
// Cancel.
class ConfirmSaveWindow : public GX_Window
{
public:
	ConfirmSaveWindow(const char *display, const char *path);

	int create_objects() override;
	int close_event() override;
	const char *gx_class() const override { return "ConfirmSaveWindow"; }

private:
	std::string path;
};

// The question of Quit about unsaved changes.
class ConfirmQuitWindow : public QuestionWindow
{
public:
	explicit ConfirmQuitWindow(const char *display);

	using QuestionWindow::create_objects;
	int create_objects(const char *question);
	const char *gx_class() const override { return "ConfirmQuitWindow"; }
};

#endif
