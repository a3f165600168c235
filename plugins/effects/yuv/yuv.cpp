// "YUV": every pixel to Y, U and V through integer tables, each component
// scaled by a percentage, and back to RGB.  Automation drives one of the
// three percentages.
#include <algorithm>

#include "gxkit/vframe.h"
#include "plugins/client/colorhelpers.h"
#include "plugins/client/threeparameffect.h"

namespace {

const ThreeParamInfo yuv_info = { "YUV",
								  "yuv",
								  { "Y", "U", "V" },
								  { "Y", "U", "V" },
								  { "Y:", "U:", "V:" },
								  { -100, -100, -100 },
								  { 100, 100, 100 },
								  { 100, 100, 100 } };

}

class YUVMain : public ThreeParamEffect
{
public:
	YUVMain(int argc, char *argv[]) : ThreeParamEffect(argc, argv, yuv_info) {}

	void prepare(const int *settings) override
	{
		for(int i = 0; i < 3; i++) factor[i] = (int)((settings[i] + 100) / 100.0 * 256);
	}

	void process_rows(VFrame *in, VFrame *out, int first, int end, const int *) override
	{
		const YUVTables &t = tables;
		int w = in->get_w();
		for(int row = first; row < end; row++)
		{
			const unsigned char *src = in->get_rows()[row];
			unsigned char *dst = out->get_rows()[row];
			for(int x = 0; x < w; x++, src += 4, dst += 4)
			{
				int r = src[0], g = src[1], b = src[2];
				// Sums in 1/256 and products of two 1/256 factors are
				// rounded, not floored, so that 0/0/0 is an identity.
				int Y = (t.r_to_y[r] + t.g_to_y[g] + t.b_to_y[b] + 128) >> 8;
				int U = (t.r_to_u[r] + t.g_to_u[g] + t.b_to_u[b] + 128) >> 8;
				int V = (t.r_to_v[r] + t.g_to_v[g] + t.b_to_v[b] + 128) >> 8;
				Y = std::clamp((Y * factor[0] + 128) >> 8, 0, 255);
				U = std::clamp((U * factor[1] + 128) >> 8, -127, 127);
				V = std::clamp((V * factor[2] + 128) >> 8, -127, 127);
				int base = (Y << 8) + 128;
				dst[0] = (unsigned char)std::clamp((base + t.v_to_r[V]) >> 8, 0, 255);
				dst[1] = (unsigned char)std::clamp((base + t.u_to_g[U] + t.v_to_g[V]) >> 8, 0, 255);
				dst[2] = (unsigned char)std::clamp((base + t.u_to_b[U]) >> 8, 0, 255);
				dst[3] = src[3];
			}
		}
	}

	int factor[3] = { 256, 256, 256 };
	YUVTables tables;
};

int main(int argc, char *argv[])
{
	YUVMain *plugin = new YUVMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
