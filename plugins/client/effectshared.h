#ifndef OSTREL_EFFECTSHARED_H
#define OSTREL_EFFECTSHARED_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/filehtal.h"
#include "gxkit/defaults.h"

class PluginClient;

// What the effect programs share: the row bands over the processors, the
// bounded settings text and the rc file.

// Splits rows 0..h into n bands, band i from i x (h / n), the last one up to
// h, and runs job(first_row, end_row) on each, one thread per band beyond the
// first; returns once every band is done.
class BandEngines
{
public:
	explicit BandEngines(int cpus);
	void run(int h, const std::function<void(int, int)> &job) const;
	int total() const { return cpus; }

private:
	int cpus;
};

// Copies the settings markup into the client's text buffer of
// MESSAGE_MAX bytes; longer markup is cut at a tag boundary, with a message.
void effect_settings_text(FileHTAL &output, char *text, const char *effect);

// Parses the settings markup; calls tag(title, tag) for every tag.
void effect_read_settings(const char *text, const std::function<void(const HTALTag &)> &tag);

// The rc file "NAME.rc" in the client's defaults directory, loaded; the
// directory is made when missing so that a later save can succeed.
std::unique_ptr<Defaults> effect_defaults(PluginClient *client, const char *name);

#endif
