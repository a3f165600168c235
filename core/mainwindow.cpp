#include "core/mainwindow.h"
#include "core/assets.h"
#include "core/tracks.h"
#include "render/console.h"
#include "render/patchbay.h"

MainWindow::MainWindow() = default;

MainWindow::~MainWindow()
{
	delete tracks;
	tracks = nullptr;
	delete patches;
	patches = nullptr;
	delete console;
	console = nullptr;
	delete assets;
	assets = nullptr;
}

float MainWindow::get_aspect_ratio()
{
	return aspect_h > 0 && aspect_w > 0 ? aspect_w / aspect_h : 1.0f;
}
