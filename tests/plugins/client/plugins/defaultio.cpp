// The test file-format plug-in "defaultio": a format that overrides nothing
// of the file-format client but its title and its open, so that every other
// code is answered by the client's defaults.

#include "plugins/client/pluginioclient.h"

class DefaultIO : public PluginIOClient
{
public:
	using PluginIOClient::PluginIOClient;
	const char *plugin_title() override { return "Default IO"; }
	int open_file(char *, int, int) override { return 0; }
};

int main(int argc, char *argv[])
{
	DefaultIO *plugin = new DefaultIO(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
