// The automation points the host sends with a realtime fragment.
#include <gtest/gtest.h>

#include "render/pluginhost/pluginserver.h"

using plugin_protocol::AutomationPoint;

namespace {

// Runs automation_points over a table of keyframe lists and compares the returned points with
// values worked out by hand. A case's keys and default go into a PluginAutomation; position, size
// and reverse pick the fragment. A point carries an offset from the fragment's start, the value
// there and the change per unit, so a later value is intercept + slope * distance until the next
// point takes over.
struct AutomationCase
{
	const char *name;
	std::vector<PluginAutoKey> keys;
	float default_value;
	int64_t position, size;
	int reverse;
	// In the first case the fragment starts 60 units after the key at 940, which lies 100 before
	// the next one: 60 / 100 = 0.6, slope 0.01. A constant zero yields no points.
	std::vector<AutomationPoint> points;
};

TEST(AutomationPoints, OneTableOfFragments)
{
	const AutomationCase cases[] = {
		// A keyframe 40 units into a fragment of 100, its neighbours 60
		// before the fragment and 200 after the keyframe.
		{ "fade over a keyframe",
		  { { 940, 0 }, { 1040, 1 }, { 1240, 0.5 } },
		  0,
		  1000,
		  100,
		  0,
		  { { 0, 0.6f, 0.01f }, { 40, 1, -0.5f / 200 } } },
		{ "constant zero", { { 0, 0 }, { 5000, 0 } }, 0, 1000, 100, 0, {} },
		{ "empty list takes its default", {}, 0.25f, 1000, 100, 0, { { 0, 0.25f, 0 } } },
		{ "empty list with default zero", {}, 0, 1000, 100, 0, {} },
		{ "before the first keyframe",
		  { { 50, 2 }, { 150, 4 } },
		  0,
		  0,
		  100,
		  0,
		  { { 0, 2, 0 }, { 50, 2, 0.02f } } },
		{ "after the last keyframe", { { 0, 1 }, { 10, 3 } }, 0, 100, 50, 0, { { 0, 3, 0 } } },
		{ "keyframes at one position",
		  { { 0, 0 }, { 20, 1 }, { 20, 5 }, { 100, 5 } },
		  0,
		  0,
		  40,
		  0,
		  { { 0, 0, 0.05f }, { 20, 1, 0 }, { 20, 5, 0 } } },
		// Backwards from 100: offsets run from 100 down to 0.
		{ "reverse",
		  { { 0, 0 }, { 60, 1 }, { 200, 1 } },
		  0,
		  100,
		  100,
		  1,
		  { { 0, 1, 0 }, { 40, 1, -1.0f / 60 } } },
	};
	for(const AutomationCase &test : cases)
	{
		SCOPED_TRACE(test.name);
		PluginAutomation autos;
		autos.keys = test.keys;
		autos.default_value = test.default_value;
		std::vector<AutomationPoint> points =
			automation_points(autos, test.position, test.size, test.reverse);
		// Stops the test on a mismatch, since the loop indexes the expected points by the size of
		// the result.
		ASSERT_EQ(points.size(), test.points.size());
		for(size_t i = 0; i < points.size(); i++)
		{
			EXPECT_FLOAT_EQ(points[i].position, test.points[i].position) << i;
			EXPECT_FLOAT_EQ(points[i].intercept, test.points[i].intercept) << i;
			EXPECT_FLOAT_EQ(points[i].slope, test.points[i].slope) << i;
		}
	}
}

} // namespace
