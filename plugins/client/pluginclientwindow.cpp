/*
 * Opens an effect's settings window with the client's title and initial visibility, and reports
 * its closing to the host.
 */
#include "plugins/client/pluginclientwindow.h"

PluginClientWindow::PluginClientWindow(PluginClient *client, int w, int h, int min_w, int min_h)
	: GX_Window("", BACKGROUND, client->gui_string, w, h, min_w, min_h, 0, !client->show_initially),
	  client(client)
{
}

int PluginClientWindow::close_event()
{
	hide_window();
	client->send_hide_gui();
	return 1;
}
