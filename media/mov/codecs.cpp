// The built-in codecs, registered in this order at the first use of the
// registry.  A codec unit adds its line here; nothing else is needed.
#include "media/mov/codecs.h"

const quicktime_builtin_codec quicktime_builtin_vcodecs[] = {
	{ "raw ", quicktime_init_codec_raw, nullptr },
	{ "dvc ", quicktime_init_codec_dv, nullptr },
	{ "jpeg", quicktime_init_codec_jpeg, nullptr },
	{ "mjpa", quicktime_init_codec_jpeg, nullptr },
	{ "png ", quicktime_init_codec_png, nullptr },
	{ "yuv2", quicktime_init_codec_yuv2, nullptr },
	{ "yuv4", quicktime_init_codec_yuv4, nullptr },
	{ "yv12", quicktime_init_codec_yv12, nullptr },
	{ nullptr, nullptr, nullptr },
};

const quicktime_builtin_codec quicktime_builtin_acodecs[] = {
	{ "twos", nullptr, quicktime_init_codec_twos },
	{ "raw ", nullptr, quicktime_init_codec_rawaudio },
	{ "ima4", nullptr, quicktime_init_codec_ima4 },
	{ "ulaw", nullptr, quicktime_init_codec_ulaw },
	{ "in24", nullptr, quicktime_init_codec_twos },
	{ "sowt", nullptr, quicktime_init_codec_twos },
	{ "lpcm", nullptr, quicktime_init_codec_twos },
	{ nullptr, nullptr, nullptr },
};
