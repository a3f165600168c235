/*
 * Gives effects a way to split rows over threads, to pass settings as bounded text and to open
 * their rc file. The functions are independent of each other and share no state.
 */
#include "plugins/client/effectshared.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "plugins/client/pluginclient.h"

BandEngines::BandEngines(int cpus) : cpus(cpus < 1 ? 1 : cpus) {}

void BandEngines::run(int h, const std::function<void(int, int)> &job) const
{
	// Keeps n between 1 and h, so no division by 0 and no empty extra band. With h = 10 and 4
	// processors the bands are 0-2, 2-4, 4-6 and 6-10.
	int n = cpus > h ? (h > 0 ? h : 1) : cpus;
	int band = h / n;
	std::vector<std::thread> workers;
	for(int i = 1; i < n; i++) workers.emplace_back(job, i * band, i == n - 1 ? h : (i + 1) * band);
	// The calling thread does the first band itself.
	job(0, n == 1 ? h : band);
	for(std::thread &worker : workers) worker.join();
}

void effect_settings_text(FileHTAL &output, char *text, const char *effect)
{
	output.terminate_string();
	const char *markup = output.string ? output.string : "";
	size_t length = strlen(markup);
	// One byte is kept for the closing zero.
	if(length >= (size_t)plugin_protocol::MESSAGE_MAX)
	{
		fprintf(stderr, "%s::save_data: settings of %zu bytes cut to %d\n", effect, length,
				plugin_protocol::MESSAGE_MAX - 1);
		length = plugin_protocol::MESSAGE_MAX - 1;
		// A cut tag would not read back: end at the last whole one.
		while(length > 0 && markup[length - 1] != '>') length--;
	}
	memcpy(text, markup, length);
	text[length] = 0;
}

void effect_read_settings(const char *text, const std::function<void(const HTALTag &)> &tag)
{
	FileHTAL input;
	input.read_from_string(text);
	while(!input.read_tag()) tag(input.tag);
}

std::unique_ptr<Defaults> effect_defaults(PluginClient *client, const char *name)
{
	std::string dir = client->get_defaultdir();
	// mkdir does not expand "~"; the shell does that.
	if(dir.compare(0, 1, "~") == 0)
	{
		const char *home = getenv("HOME");
		dir = std::string(home ? home : "") + dir.substr(1);
	}
	mkdir(dir.c_str(), 0700);
	// No separator is added, so the directory must end in a slash.
	auto defaults = std::make_unique<Defaults>((dir + name + ".rc").c_str());
	defaults->load();
	return defaults;
}
