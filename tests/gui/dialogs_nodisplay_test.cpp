// The editor's dialogs on a display that cannot be opened: each one's
// creation fails, building it still works, and its loop is Cancel at once,
// never an answer that overwrites, deletes or accepts.  One case after the
// other in one process, as the whole test binary runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/asset.h"
#include "gui/assetmanager.h"
#include "gui/formatoptions.h"
#include "gui/loadsave.h"
#include "gui/question.h"
#include "gui/rawprompt.h"
#include "gxkit/errorbox.h"
#include "headless_project.h"
#include "media/file.h"
#include "testhome.h"

using testing_support::HeadlessProject;
using testing_support::ScopedEnv;

namespace {

// No server listens there.
constexpr const char *nowhere = ":9999";

struct DialogCase
{
	const char *name;
	// Builds the dialog, checks its creation failed and returns its
	// run_window().
	std::function<int(MainWindow *, Asset *)> run;
};

template <class Window>
int failed_then_run(Window &window)
{
	EXPECT_EQ(window.create_failed(), 1);
	return window.run_window();
}

const DialogCase dialogs[] = {
	{ "Question",
	  [](MainWindow *m, Asset *) {
		  QuestionWindow window(m->display);
		  window.create_objects("Save changes?", "", 1);
		  return failed_then_run(window);
	  } },
	{ "ConfirmSave",
	  [](MainWindow *m, Asset *) {
		  ConfirmSaveWindow window(m->display, "/tmp/x.htal");
		  window.create_objects();
		  return failed_then_run(window);
	  } },
	{ "Error",
	  [](MainWindow *m, Asset *) {
		  ErrorBox window(m->display);
		  EXPECT_EQ(window.create_objects("Couldn't open /tmp/x.wav"), 1);
		  return failed_then_run(window);
	  } },
	{ "RawFormat",
	  [](MainWindow *m, Asset *asset) {
		  FileFormat window(m->display);
		  window.create_objects(asset, "x.raw's format couldn't be determined.");
		  return failed_then_run(window);
	  } },
	{ "Load",
	  [](MainWindow *m, Asset *) {
		  LoadFileWindow window(m, m->display, "/tmp/");
		  EXPECT_EQ(window.create_objects(), 1);
		  return failed_then_run(window);
	  } },
	{ "Save",
	  [](MainWindow *m, Asset *) {
		  SaveFileWindow window(m, m->display, "/tmp/");
		  EXPECT_EQ(window.create_objects(), 1);
		  return failed_then_run(window);
	  } },
	{ "Locate",
	  [](MainWindow *m, Asset *) {
		  LocateFileWindow window(m, m->display, "/tmp/", "Where is x.wav?");
		  EXPECT_EQ(window.create_objects(), 1);
		  return failed_then_run(window);
	  } },
	// These open on the default display.
	{ "AudioFormat",
	  [](MainWindow *, Asset *asset) {
		  ScopedEnv display("DISPLAY", nowhere);
		  int dither = 0;
		  FormatAWindow window(asset, &dither);
		  window.create_objects();
		  return failed_then_run(window);
	  } },
	{ "VideoFormat",
	  [](MainWindow *, Asset *asset) {
		  ScopedEnv display("DISPLAY", nowhere);
		  FormatVWindow window(asset, 0);
		  window.create_objects();
		  return failed_then_run(window);
	  } },
	{ "AssetInfo",
	  [](MainWindow *m, Asset *asset) {
		  ScopedEnv display("DISPLAY", nowhere);
		  AssetEditWindow window(m, asset);
		  window.create_objects();
		  return failed_then_run(window);
	  } },
};

} // namespace

TEST(DialogsWithoutDisplay, CreationFailsAndTheLoopIsCancel)
{
	HeadlessProject project;
	snprintf(project.mwindow.display, sizeof(project.mwindow.display), "%s", nowhere);
	Asset asset("/tmp/x.raw");
	asset.format = FILE_PCM;
	asset.audio_data = 1;
	asset.channels = 2;
	asset.sample_rate = 44100;
	asset.bits = 16;
	for(const DialogCase &c : dialogs)
	{
		SCOPED_TRACE(c.name);
		testing::internal::CaptureStderr();
		const int result = c.run(&project.mwindow, &asset);
		const std::string said = testing::internal::GetCapturedStderr();
		EXPECT_EQ(result, 1);
		EXPECT_NE(said.find("GX_Window::GX_Window: cannot open display \":9999\""),
				  std::string::npos)
			<< said;
	}
}
