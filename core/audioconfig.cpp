/*
 * Describes the audio driver settings as one table of rows and lets that table do the work of
 * AudioConfig. Each row ties a key to a field, a default and, for channels and bits, a limit. The
 * constructor, assignment, loading and saving go through the same table, so a field without a row
 * would take part in none of them.
 */
#include "core/audioconfig.h"
#include "core/settingstable.h"

namespace {

using A = AudioConfig;

// Every section limits its channels and bits on assignment: the device
// code divides by them and loops over them.
const SettingRule CHANNELS{ .min = 1, .max = 10 };
const SettingRule BITS{ .min = 8, .max = 32 };

// Keys are matched as text, so renaming one makes a value saved under the old key fall back to the
// default. They don't follow the field names strictly: oss_out_channels is stored as OUT_CHANNELS.
const Setting<AudioConfig> rows[] = {
	{ "AUDIOINDRIVER", field<&A::audio_in_driver>, 0 },
	{ "OSS_IN_DEVICE", field<&A::oss_in_device>, "/dev/dsp" },
	{ "OSS_IN_CHANNELS", field<&A::oss_in_channels>, 2, CHANNELS },
	{ "OSS_IN_BITS", field<&A::oss_in_bits>, 16, BITS },
	{ "AFIREWIRE_IN_PORT", field<&A::afirewire_in_port>, 0 },
	{ "AFIREWIRE_IN_CHANNEL", field<&A::afirewire_in_channel>, 63 },
	{ "ESOUND_IN_SERVER", field<&A::esound_in_server>, "" },
	{ "ESOUND_IN_PORT", field<&A::esound_in_port>, 0 },

	{ "AUDIO_OUT_DRIVER", field<&A::audio_out_driver>, 0 },
	{ "OSS_OUT_DEVICE", field<&A::oss_out_device>, "/dev/dsp" },
	{ "ESOUND_OUT_SERVER", field<&A::esound_out_server>, "" },
	{ "ESOUND_OUT_PORT", field<&A::esound_out_port>, 0 },
	{ "OUT_CHANNELS", field<&A::oss_out_channels>, 2, CHANNELS },
	{ "OUT_BITS", field<&A::oss_out_bits>, 16, BITS },

	{ "AUDIO_DUPLEX_DRIVER", field<&A::audio_duplex_driver>, 0 },
	{ "OSS_DUPLEX_DEVICE", field<&A::oss_duplex_device>, "/dev/dsp" },
	{ "ESOUND_DUPLEX_SERVER", field<&A::esound_duplex_server>, "" },
	{ "ESOUND_DUPLEX_PORT", field<&A::esound_duplex_port>, 0 },
	{ "OSS_DUPLEX_CHANNELS", field<&A::oss_duplex_channels>, 2, CHANNELS },
	{ "OSS_DUPLEX_BITS", field<&A::oss_duplex_bits>, 16, BITS },
};

} // namespace

const SettingsTable<AudioConfig> &AudioConfig::settings()
{
	// Built on the first call and shared by every AudioConfig from then on.
	static const SettingsTable<AudioConfig> table{ rows };
	return table;
}

// The fields hold the rc defaults until load_defaults replaces them.
AudioConfig::AudioConfig() { settings().reset(*this); }

AudioConfig &AudioConfig::operator=(const AudioConfig &that)
{
	if(this != &that) settings().copy(*this, that);
	return *this;
}

int AudioConfig::load_defaults(Defaults *defaults)
{
	settings().load(*this, defaults);
	return 0;
}

int AudioConfig::save_defaults(Defaults *defaults)
{
	settings().save(*this, defaults);
	return 0;
}
