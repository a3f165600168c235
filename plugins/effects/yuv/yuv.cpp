// "YUV": every pixel to Y, U and V through integer tables, each component
// scaled by a percentage, and back to RGB.  Automation drives one of the
// three percentages.
#include <algorithm>
#include <cstdint>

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
		const Packed &p = packed;
		int w = in->get_w();
		for(int row = first; row < end; row++)
		{
			const unsigned char *src = in->get_rows()[row];
			unsigned char *dst = out->get_rows()[row];
			for(int x = 0; x < w; x++, src += 4, dst += 4)
			{
				// The three sums of the tables' entries in one addition.
				const uint64_t sums = p.r[src[0]] + p.g[src[1]] + p.b[src[2]];
				// Sums in 1/256 and products of two 1/256 factors are
				// rounded, not floored, so that 0/0/0 is an identity.
				int Y = ((int)(sums & Packed::field) + 128) >> 8;
				int U =
					((int)((sums >> Packed::u_shift) & Packed::field) - 3 * Packed::bias + 128) >>
					8;
				int V = ((int)(sums >> Packed::v_shift) - 3 * Packed::bias + 128) >> 8;
				Y = std::clamp((Y * factor[0] + 128) >> 8, 0, 255);
				U = std::clamp((U * factor[1] + 128) >> 8, -127, 127);
				V = std::clamp((V * factor[2] + 128) >> 8, -127, 127);
				const int base = (Y << 8) + 128;
				const Packed::FromU &from_u = p.u[U + 128];
				const Packed::FromV &from_v = p.v[V + 128];
				dst[0] = (unsigned char)std::clamp((base + from_v.r) >> 8, 0, 255);
				dst[1] = (unsigned char)std::clamp((base + from_u.g + from_v.g) >> 8, 0, 255);
				dst[2] = (unsigned char)std::clamp((base + from_u.b) >> 8, 0, 255);
				dst[3] = src[3];
			}
		}
	}

	int factor[3] = { 256, 256, 256 };
	YUVTables tables;

	// The tables' entries regrouped so that a pixel reads five entries, not
	// thirteen: per input channel its Y, U and V terms in one 64-bit word
	// (21 bits each, U and V raised by a bias so that every field stays
	// positive: three terms never carry into the next field), and per U
	// and per V value both of its terms side by side.
	struct Packed
	{
		static constexpr int u_shift = 21, v_shift = 42;
		static constexpr uint64_t field = (1u << 21) - 1;
		static constexpr int bias = 1 << 16;
		struct FromU
		{
			int32_t g, b;
		};
		struct FromV
		{
			int32_t r, g;
		};
		uint64_t r[256], g[256], b[256];
		FromU u[256];
		FromV v[256];

		explicit Packed(const YUVTables &t)
		{
			auto pack = [](int32_t y, int32_t u, int32_t v) {
				return (uint64_t)y | (uint64_t)(u + bias) << u_shift |
					   (uint64_t)(v + bias) << v_shift;
			};
			for(int i = 0; i < 256; i++)
			{
				r[i] = pack(t.r_to_y[i], t.r_to_u[i], t.r_to_v[i]);
				g[i] = pack(t.g_to_y[i], t.g_to_u[i], t.g_to_v[i]);
				b[i] = pack(t.b_to_y[i], t.b_to_u[i], t.b_to_v[i]);
				u[i] = { t.u_to_g[i - 128], t.u_to_b[i - 128] };
				v[i] = { t.v_to_r[i - 128], t.v_to_g[i - 128] };
			}
		}
	} packed{ tables };
};

int main(int argc, char *argv[])
{
	YUVMain *plugin = new YUVMain(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
