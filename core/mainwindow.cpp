#include "core/mainwindow.h"
#include "core/assets.h"
#include "core/tracks.h"
#include "render/console.h"
#include "render/patchbay.h"

MainWindow::MainWindow() = default;

// The destructor, with the order in which the main objects go, is in
// mainwindow_startup.cpp beside create_objects.

float MainWindow::get_aspect_ratio()
{
	return aspect_h > 0 && aspect_w > 0 ? aspect_w / aspect_h : 1.0f;
}
