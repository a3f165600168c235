#include "core/audioconfig.h"
#include "core/fixedtext.h"
#include "gxkit/defaults.h"

#include <algorithm>
#include <cstdio>

// The fields hold the rc defaults until load_defaults replaces them.
AudioConfig::AudioConfig()
{
	audio_in_driver = 0;
	set_text(oss_in_device, "/dev/dsp");
	oss_in_channels = 2;
	oss_in_bits = 16;
	afirewire_in_port = 0;
	afirewire_in_channel = 63;
	esound_in_server[0] = 0;
	esound_in_port = 0;

	audio_out_driver = 0;
	set_text(oss_out_device, "/dev/dsp");
	esound_out_server[0] = 0;
	esound_out_port = 0;
	oss_out_channels = 2;
	oss_out_bits = 16;

	audio_duplex_driver = 0;
	set_text(oss_duplex_device, "/dev/dsp");
	esound_duplex_server[0] = 0;
	esound_duplex_port = 0;
	oss_duplex_channels = 2;
	oss_duplex_bits = 16;
}

AudioConfig &AudioConfig::operator=(const AudioConfig &that)
{
	if(this == &that) return *this;
	audio_in_driver = that.audio_in_driver;
	set_text(oss_in_device, that.oss_in_device);
	oss_in_channels = std::clamp(that.oss_in_channels, 1, 10);
	oss_in_bits = std::clamp(that.oss_in_bits, 8, 32);
	afirewire_in_port = that.afirewire_in_port;
	afirewire_in_channel = that.afirewire_in_channel;
	set_text(esound_in_server, that.esound_in_server);
	esound_in_port = that.esound_in_port;

	audio_out_driver = that.audio_out_driver;
	set_text(oss_out_device, that.oss_out_device);
	set_text(esound_out_server, that.esound_out_server);
	esound_out_port = that.esound_out_port;
	oss_out_channels = that.oss_out_channels;
	oss_out_bits = that.oss_out_bits;

	audio_duplex_driver = that.audio_duplex_driver;
	set_text(oss_duplex_device, that.oss_duplex_device);
	set_text(esound_duplex_server, that.esound_duplex_server);
	esound_duplex_port = that.esound_duplex_port;
	oss_duplex_channels = std::clamp(that.oss_duplex_channels, 1, 10);
	oss_duplex_bits = std::clamp(that.oss_duplex_bits, 8, 32);
	return *this;
}

int AudioConfig::load_defaults(Defaults *defaults)
{
	audio_in_driver = defaults->get("AUDIOINDRIVER", 0);
	set_text(oss_in_device, "/dev/dsp");
	defaults->get("OSS_IN_DEVICE", oss_in_device);
	oss_in_channels = defaults->get("OSS_IN_CHANNELS", 2);
	oss_in_bits = defaults->get("OSS_IN_BITS", 16);
	afirewire_in_port = defaults->get("AFIREWIRE_IN_PORT", 0);
	afirewire_in_channel = defaults->get("AFIREWIRE_IN_CHANNEL", 63);
	esound_in_server[0] = 0;
	defaults->get("ESOUND_IN_SERVER", esound_in_server);
	esound_in_port = defaults->get("ESOUND_IN_PORT", 0);

	audio_out_driver = defaults->get("AUDIO_OUT_DRIVER", 0);
	set_text(oss_out_device, "/dev/dsp");
	defaults->get("OSS_OUT_DEVICE", oss_out_device);
	esound_out_server[0] = 0;
	defaults->get("ESOUND_OUT_SERVER", esound_out_server);
	esound_out_port = defaults->get("ESOUND_OUT_PORT", 0);
	oss_out_channels = defaults->get("OUT_CHANNELS", 2);
	oss_out_bits = defaults->get("OUT_BITS", 16);

	audio_duplex_driver = defaults->get("AUDIO_DUPLEX_DRIVER", 0);
	set_text(oss_duplex_device, "/dev/dsp");
	defaults->get("OSS_DUPLEX_DEVICE", oss_duplex_device);
	esound_duplex_server[0] = 0;
	defaults->get("ESOUND_DUPLEX_SERVER", esound_duplex_server);
	esound_duplex_port = defaults->get("ESOUND_DUPLEX_PORT", 0);
	oss_duplex_channels = defaults->get("OSS_DUPLEX_CHANNELS", 2);
	oss_duplex_bits = defaults->get("OSS_DUPLEX_BITS", 16);
	return 0;
}

int AudioConfig::save_defaults(Defaults *defaults)
{
	defaults->update("AUDIOINDRIVER", audio_in_driver);
	defaults->update("OSS_IN_DEVICE", oss_in_device);
	defaults->update("OSS_IN_CHANNELS", oss_in_channels);
	defaults->update("OSS_IN_BITS", oss_in_bits);
	defaults->update("AFIREWIRE_IN_PORT", afirewire_in_port);
	defaults->update("AFIREWIRE_IN_CHANNEL", afirewire_in_channel);
	defaults->update("ESOUND_IN_SERVER", esound_in_server);
	defaults->update("ESOUND_IN_PORT", esound_in_port);

	defaults->update("AUDIO_OUT_DRIVER", audio_out_driver);
	defaults->update("OSS_OUT_DEVICE", oss_out_device);
	defaults->update("ESOUND_OUT_SERVER", esound_out_server);
	defaults->update("ESOUND_OUT_PORT", esound_out_port);
	defaults->update("OUT_CHANNELS", oss_out_channels);
	defaults->update("OUT_BITS", oss_out_bits);

	defaults->update("AUDIO_DUPLEX_DRIVER", audio_duplex_driver);
	defaults->update("OSS_DUPLEX_DEVICE", oss_duplex_device);
	defaults->update("ESOUND_DUPLEX_SERVER", esound_duplex_server);
	defaults->update("ESOUND_DUPLEX_PORT", esound_duplex_port);
	defaults->update("OSS_DUPLEX_CHANNELS", oss_duplex_channels);
	defaults->update("OSS_DUPLEX_BITS", oss_duplex_bits);
	return 0;
}
