// "Hue-Saturation": every pixel to hue, saturation and value, the hue
// turned by degrees, saturation and value scaled by percentages, and back.
#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/threeparameffect.h"

namespace {

// Entries at the same place in the lists belong to one parameter, in the order hue, saturation,
// value. process_rows() relies on that order.
const ThreeParamInfo hue_info = { "Hue-Saturation",
								  "huesaturation",
								  { "HUE", "SATURATION", "VALUE" },
								  { "HUE", "SATURATION", "VALUE" },
								  { "Hue", "Saturation", "Value" },
								  { -180, -100, -100 },
								  { 180, 100, 100 },
								  { 180, 100, 100 } };

} // namespace

class HueMain : public ThreeParamEffect
{
public:
	HueMain(int argc, char *argv[]) : ThreeParamEffect(argc, argv, hue_info) {}

	void process_rows(VFrame *in, VFrame *out, int first, int end, const int *settings) override
	{
		float hue = settings[0];
		// A setting of -100 gives factor 0, 0 gives 1 and 100 gives 2, so 0 leaves saturation
		// unchanged and -100 removes it.
		float s_factor = (settings[1] + 100) / 100.0f;
		float v_factor = (settings[2] + 100) / 100.0f;
		int w = in->get_w();
		// Touches only its own band of rows, so calls for different bands do not write to the same
		// pixels.
		for(int row = first; row < end; row++)
			HSVConverter::adjust_pixels(in->get_rows()[row], out->get_rows()[row], w, hue, s_factor,
										v_factor);
	}
};

int main(int argc, char *argv[])
{
	HueMain *plugin = new HueMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
