// "Hue-Saturation": every pixel to hue, saturation and value, the hue
// turned by degrees, saturation and value scaled by percentages, and back.
#include <algorithm>
#include <cmath>

#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/threeparameffect.h"

namespace {

const ThreeParamInfo hue_info = { "Hue-Saturation",
								  "huesaturation",
								  { "HUE", "SATURATION", "VALUE" },
								  { "HUE", "SATURATION", "VALUE" },
								  { "Hue", "Saturation", "Value" },
								  { -180, -100, -100 },
								  { 180, 100, 100 },
								  { 180, 100, 100 } };

unsigned char to_byte(float channel)
{
	// Rounded to nearest, so that 0/0/0 gives every byte back.
	return (unsigned char)std::clamp((int)std::lround(channel * 255), 0, 255);
}

} // namespace

class HueMain : public ThreeParamEffect
{
public:
	HueMain(int argc, char *argv[]) : ThreeParamEffect(argc, argv, hue_info) {}

	void process_rows(VFrame *in, VFrame *out, int first, int end, const int *settings) override
	{
		float hue = settings[0];
		float s_factor = (settings[1] + 100) / 100.0f;
		float v_factor = (settings[2] + 100) / 100.0f;
		int w = in->get_w();
		for(int row = first; row < end; row++)
		{
			const unsigned char *src = in->get_rows()[row];
			unsigned char *dst = out->get_rows()[row];
			for(int x = 0; x < w; x++, src += 4, dst += 4)
			{
				float h, s, v, r, g, b;
				HSVConverter::rgb_to_hsv(src[0] / 255.0f, src[1] / 255.0f, src[2] / 255.0f, h, s,
										 v);
				h = HSVConverter::wrap_hue(h + hue);
				s = std::clamp(s * s_factor, 0.0f, 1.0f);
				v = std::clamp(v * v_factor, 0.0f, 1.0f);
				HSVConverter::hsv_to_rgb(r, g, b, h, s, v);
				unsigned char alpha = src[3];
				dst[0] = to_byte(r);
				dst[1] = to_byte(g);
				dst[2] = to_byte(b);
				dst[3] = alpha;
			}
		}
	}
};

int main(int argc, char *argv[])
{
	HueMain *plugin = new HueMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
