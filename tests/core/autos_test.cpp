/*
 * Checks keyframe lists on their own, with null passed for the objects around them and keys added
 * directly or read from markup text. Neighbour pointers travel through many of these calls by
 * address, so the tests set them to null before turning to another list or position. The slope
 * readers also need a fixed order: init_automation finds the neighbours and input range,
 * init_slope and get_slope build on them, and advance_slope steps on.
 */
#include "headless_project.h"

#include "core/bezierautos.h"
#include "core/floatautos.h"
#include "core/toggleautos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::markup_text;
using testing_support::start_reading;

namespace {

struct Key
{
	long position;
	float value;
};

void fill(Autos &autos, std::vector<Key> keys)
{
	for(Key key : keys) autos.add_auto(key.position, key.value);
}

// Follows the next links, so the text shows the stored order; an empty list gives an empty string.
std::string positions(Autos &autos)
{
	std::string text;
	for(Auto *a = autos.first; a; a = a->next)
		text += (text.empty() ? "" : " ") + std::to_string(a->position);
	return text;
}

TEST(Autos, MarkupOfTheListsIsExact)
{
	FloatAutos fade(nullptr, 0, -46, 46, 160, 0);
	fill(fade, { { 0, -3.5 }, { 44100, 2 } });
	FileHTAL file;
	fade.save(&file);
	EXPECT_EQ(markup_text(file),
			  "<AUTO SAMPLE=0 VALUE=-3.500000><AUTO SAMPLE=44100 VALUE=2.000000>");

	BezierAutos camera(nullptr, nullptr, 0xffffff, 0, 0, 1, 720, 480, 160, 160);
	BezierAuto *key = camera.add_auto(12, 10.5, -4, 2);
	key->control_out_x = 3;
	FileHTAL bezier;
	camera.save(&bezier);
	EXPECT_EQ(markup_text(bezier),
			  "<AUTO CENTER_X=10.500000 CENTER_Y=-4.000000 CENTER_Z=2.000000 "
			  "CONTROL_IN_X=0.000000 CONTROL_IN_Y=0.000000 CONTROL_IN_Z=0.000000 "
			  "CONTROL_OUT_X=3.000000 CONTROL_OUT_Y=0.000000 CONTROL_OUT_Z=0.000000 FRAME=12>\n");

	FileHTAL copy;
	// The copied position counts from the start of the range: 12 - 10 gives FRAME=2.
	camera.copy(10, 20, &copy, 1);
	EXPECT_NE(markup_text(copy).find("FRAME=2>"), std::string::npos);
	EXPECT_EQ(camera.copy(10, 20, &copy, 0), 1);
}

TEST(Autos, LoadKeepsOrderAndMatchesTitlesExactly)
{
	ToggleAutos play(nullptr, 0, 1, 0, 1);
	FileHTAL in;
	// Titles are case-sensitive: the lower-case key at 6 is skipped, and the lower-case end tag
	// does not stop the load, so 9 is still read. Key 2 stays behind 5 because loading does not
	// sort.
	start_reading(in, "<AUTO SAMPLE=5 VALUE=-1><auto SAMPLE=6 VALUE=1><AUTO SAMPLE=2 VALUE=1>"
					  "</playautos><AUTO SAMPLE=9 VALUE=1></PLAYAUTOS><AUTO SAMPLE=10>");
	play.load(&in, "/PLAYAUTOS");
	EXPECT_EQ(positions(play), "5 2 9");
	EXPECT_EQ(play.first->value, -1.0f);
}

// The Bezier zoom's neutral control is 0: two keyframes of zoom 1 stay at 1.
TEST(Autos, BezierCenters)
{
	struct Case
	{
		float out_x, in_x, frame, x, z;
	};
	// Controls are offsets from their own keyframe, so 30 and -30 put the curve's inner points at
	// 30 and 70. At frame 2 of 10, t is 0.2 and x is 0.384 * 30 + 0.096 * 70 + 0.008 * 100 =
	// 19.04. Frames -4 and 25 lie outside the keys and take the nearest key's centre.
	const Case cases[] = {
		{ 0, 0, 5, 50, 1 },      { 30, -30, 5, 50, 1 },   { 30, -30, 2, 19.04, 1 },
		{ 30, -30, 0, 0, 1 },    { 30, -30, 10, 100, 1 }, { 30, -30, -4, 0, 1 },
		{ 30, -30, 25, 100, 1 },
	};
	for(const Case &c : cases)
	{
		BezierAutos autos(nullptr, nullptr, 0, 7, 8, 1, 720, 480, 160, 160);
		BezierAuto *p = autos.add_auto(0, 0, 0, 1);
		BezierAuto *n = autos.add_auto(10, 100, 0, 1);
		p->control_out_x = c.out_x;
		n->control_in_x = c.in_x;
		float x, y, z;
		BezierAuto *previous = nullptr, *next = nullptr;
		autos.get_center(x, y, z, c.frame, 0, &previous, &next);
		EXPECT_NEAR(x, c.x, 1e-3) << c.frame;
		EXPECT_NEAR(y, 0, 1e-6);
		EXPECT_NEAR(z, c.z, 1e-6) << c.frame;
	}

	// Without keyframes the centre is the one given to the constructor.
	BezierAutos empty(nullptr, nullptr, 0, 7, 8, 1.5, 720, 480, 160, 160);
	float x, y, z;
	BezierAuto *previous = nullptr, *next = nullptr;
	empty.get_center(x, y, z, 3, 0, &previous, &next);
	EXPECT_EQ(x, 7);
	EXPECT_EQ(y, 8);
	EXPECT_EQ(z, 1.5f);

	// Loaded keyframes: zoom controls default to 0, the centre zoom to 1 and
	// never below the minimum.
	BezierAutos loaded(nullptr, nullptr, 0, 0, 0, 1, 720, 480, 160, 160);
	FileHTAL in;
	start_reading(in, "<AUTO FRAME=0><AUTO FRAME=10 CENTER_Z=0></CAMERAAUTOS>");
	loaded.load(&in, "/CAMERAAUTOS");
	BezierAuto *first = (BezierAuto *)loaded.first;
	EXPECT_EQ(first->center_z, 1.0f);
	EXPECT_EQ(first->control_in_z, 0.0f);
	EXPECT_EQ(first->control_out_z, 0.0f);
	EXPECT_GT(((BezierAuto *)loaded.last)->center_z, 0.0f);
	previous = next = nullptr;
	loaded.get_center(x, y, z, 5, 0, &previous, &next);
	EXPECT_GT(z, 0.0f);
}

TEST(Autos, ConstantAndNeighbours)
{
	FloatAutos empty(nullptr, 0, -1, 1, 160, 1);
	empty.default_value = 0.25;
	Auto *before = nullptr, *after = nullptr;
	EXPECT_EQ(empty.automation_is_constant(0, 100, &before, &after), 1);
	EXPECT_EQ(empty.get_automation_constant(0, 100, &before, &after), 0.25f);

	FloatAutos autos(nullptr, 0, -1, 1, 160, 1);
	fill(autos, { { 0, 0 }, { 100, 1 }, { 200, 1 } });
	struct Case
	{
		long start, end;
		int constant;
		float value;
		long before, after;
	};
	// The first range lies on the ramp from 0 to 1, so it is not constant. Past the last key there
	// is no neighbour after, written here as -1. An empty range on a key has that key on both
	// sides.
	const Case cases[] = {
		{ 0, 50, 0, 0, 0, 100 },
		{ 120, 180, 1, 1, 100, 200 },
		{ 250, 300, 1, 1, 200, -1 },
		{ 100, 100, 1, 1, 100, 100 },
	};
	for(const Case &c : cases)
	{
		before = after = nullptr;
		EXPECT_EQ(autos.automation_is_constant(c.start, c.end, &before, &after), c.constant)
			<< c.start;
		before = after = nullptr;
		EXPECT_EQ(autos.get_automation_constant(c.start, c.end, &before, &after), c.value);
		EXPECT_EQ(before ? before->position : -1, c.before) << c.start;
		EXPECT_EQ(after ? after->position : -1, c.after) << c.start;
	}
}

// The slope readers, forward and in reverse, walked over a whole range: the
// value at step i is slope value + slope * (slope position + i).
TEST(Autos, SlopesForwardAndReverse)
{
	FloatAutos autos(nullptr, 0, -100, 100, 160, 0);
	fill(autos, { { 0, 0 }, { 100, 1 }, { 200, -1 } });

	// Reads the value at one position by setting up a fragment of length 1 and evaluating its
	// slope at step 0.
	auto value_at = [&](long position, int reverse) {
		Auto *before = nullptr, *after = nullptr, *current = nullptr;
		long buffer_position, input_start, input_end;
		int automate = 1;
		float constant = 0;
		autos.init_automation(buffer_position, input_start, input_end, automate, constant, position,
							  1, &before, &after, reverse);
		float slope_start, slope_value, slope_position, segment, slope;
		autos.init_slope(&current, slope_start, slope_value, slope_position, input_start, input_end,
						 &before, &after, reverse);
		autos.get_slope(&current, slope_start, segment, slope_value, slope, input_start, input_end,
						reverse);
		return slope_value + slope * slope_position;
	};

	struct Case
	{
		long position;
		int reverse;
		float value;
	};
	// At 150 the slope is (-1 - 1) / 100 = -0.02, so the value is 1 - 0.02 * 50 = 0; past the last
	// key its value holds.
	const Case cases[] = {
		{ 50, 0, 0.5 }, { 150, 0, 0 }, { 100, 0, 1 },  { 250, 0, -1 },
		{ 50, 1, 0.5 }, { 150, 1, 0 }, { 250, 1, -1 }, { 100, 1, 1 },
	};
	for(const Case &c : cases)
		EXPECT_NEAR(value_at(c.position, c.reverse), c.value, 1e-5)
			<< c.position << " reverse " << c.reverse;

	// The documented fragment: start 50 over keyframes (0, 0) and (100, 1).
	FloatAutos two(nullptr, 0, -1, 1, 160, 1);
	fill(two, { { 0, 0 }, { 100, 1 } });
	Auto *before = nullptr, *after = nullptr, *current = nullptr;
	long buffer_position, input_start, input_end;
	int automate = 1;
	float constant = 0;
	two.init_automation(buffer_position, input_start, input_end, automate, constant, 50, 10,
						&before, &after, 0);
	EXPECT_EQ(automate, 1);
	float slope_start, slope_value, slope_position, segment, slope;
	two.init_slope(&current, slope_start, slope_value, slope_position, input_start, input_end,
				   &before, &after, 0);
	// The slope is (1 - 0) / 100 = 0.01 and is measured from the key at 0, not from the fragment,
	// so the first step reads 0 + 0.01 * 50 = 0.5.
	two.get_slope(&current, slope_start, segment, slope_value, slope, input_start, input_end, 0);
	EXPECT_EQ(slope_value, 0.0f);
	EXPECT_EQ(slope_start, 0.0f);
	EXPECT_EQ(slope_position, 50.0f);
	EXPECT_FLOAT_EQ(slope, 0.01f);
	two.advance_slope(&current, slope_start, slope_value, slope_position, 0);
	EXPECT_EQ(current, nullptr);
	// No key follows 100, so current is null: the slope is flat and the segment is the rest, 5 - 2
	// = 3.
	two.get_slope(&current, slope_start, segment, slope_value, slope, 5, 2, 0);
	EXPECT_EQ(slope, 0.0f);
	EXPECT_EQ(segment, 3.0f);

	// A constant fragment is folded into the constant.
	FloatAutos flat(nullptr, 0, -1, 1, 160, 1);
	fill(flat, { { 0, 0.5 } });
	before = after = nullptr;
	automate = 1;
	constant = 1;
	// The key's 0.5 is added to the incoming 1, and automate is cleared. In reverse the position
	// is the end of the input, so 20 with length 10 covers 10 to 20.
	flat.init_automation(buffer_position, input_start, input_end, automate, constant, 20, 10,
						 &before, &after, 1);
	EXPECT_EQ(automate, 0);
	EXPECT_EQ(constant, 1.5f);
	EXPECT_EQ(input_start, 10);
	EXPECT_EQ(input_end, 20);
}

TEST(Autos, ToggleSteps)
{
	ToggleAutos mute(nullptr, 0, -1, 0, 1);
	fill(mute, { { 10, 1 }, { 20, -1 } });
	Auto *before = nullptr, *after = nullptr;
	// A toggle holds its value until the next key, so 15 still reads the 1 set at 10 and no slope
	// applies between keys.
	EXPECT_EQ(mute.get_automation_constant(15, 15, &before, &after), 1.0f);
	EXPECT_EQ(mute.slope_adjustment(10, 0.5), 0);
	EXPECT_EQ(mute.get_testy(3, 50, 0, 7), 7);
}

TEST(Autos, FixValueTable)
{
	FloatAutos pan(nullptr, 0, -1, 1, 160, 1);
	FloatAutos fade(nullptr, 0, -46, 46, 160, 0);
	ToggleAutos toggle(nullptr, 0, 1, 0, 1);
	struct Case
	{
		Autos *autos;
		float in, out;
	};
	// Values are cut toward zero, not rounded, to hundredths for pan and whole numbers for fade,
	// and kept within the list's range. A toggle takes 0 and above as 1, the rest as -1.
	const Case cases[] = {
		{ &pan, 0.567, 0.56 },   { &pan, 1.5, 1.0 },      { &pan, -2, -1 },
		{ &pan, -0.255, -0.25 }, { &fade, 3.9, 3.0 },     { &fade, -3.9, -3.0 },
		{ &fade, 50, 46 },       { &fade, -47, -46 },     { &toggle, 0, 1 },
		{ &toggle, 0.2, 1 },     { &toggle, -0.001, -1 },
	};
	for(const Case &c : cases) EXPECT_NEAR(c.autos->fix_value(c.in), c.out, 1e-6) << c.in;
}

TEST(Autos, ValueToStrTable)
{
	FloatAuto value(nullptr);
	ToggleAuto toggle(nullptr);
	struct Case
	{
		Auto *key;
		float value;
		const char *text;
	};
	// Below one the text is a sign and two decimals without the leading zero; from one up it is
	// cut to three characters, which can leave a bare point as in "+1.". A toggle's 0 reads OFF
	// here, although fix_value turns 0 into 1.
	const Case cases[] = {
		{ &value, 0.5, "+.50" }, { &value, -0.25, "-.25" }, { &value, 0, "0" },
		{ &value, 12.5, "+12" }, { &value, -46, "-46" },    { &value, 1.25, "+1." },
		{ &value, -1, "-1." },   { &toggle, 1, "ON" },      { &toggle, -1, "OFF" },
		{ &toggle, 0, "OFF" },
	};
	for(const Case &c : cases)
	{
		char text[32] = "unset";
		c.key->value_to_str(text, c.value);
		EXPECT_STREQ(text, c.text) << c.value;
	}
}

TEST(Autos, EditingFollowsTheEdits)
{
	FloatAutos autos(nullptr, 0, -1, 1, 160, 1);
	fill(autos, { { 5, 0 }, { 10, 0 }, { 15, 0 }, { 20, 0 }, { 30, 0 } });
	// The end is exclusive: keys 10 and 15 go, while 20 and 30 move back by 10.
	autos.clear(10, 20, 1, 1);
	EXPECT_EQ(positions(autos), "5 10 20");
	// A key exactly at the insertion point moves too.
	autos.insert(10, 14);
	EXPECT_EQ(positions(autos), "5 14 24");
	autos.clear_auto(14);
	EXPECT_EQ(positions(autos), "5 24");
	// Positions scale about 4: 4 + (5 - 4) * 2 = 6 and 4 + (24 - 4) * 2 = 44.
	autos.scale_time(2, 0, 1, 4, 0);
	EXPECT_EQ(positions(autos), "6 44");
	EXPECT_EQ(autos.autoof(6)->position, 6);
	// Both searches are strict, so the key at 6 is not its own neighbour.
	EXPECT_EQ(autos.nearest_after(6)->position, 44);
	EXPECT_EQ(autos.nearest_before(6), nullptr);

	FileHTAL clip;
	start_reading(clip, "<AUTO SAMPLE=0 VALUE=0.5><AUTO SAMPLE=3 VALUE=-0.5></FADEAUTOS>");
	// With the second last argument 0 the call returns 1 but changes nothing, and the clip can
	// still be read by the next call. That one moves 44 to 49 to make room for 5 samples and puts
	// the clip's keys at 10 + 0 and 10 + 3.
	EXPECT_EQ(autos.paste(10, 10, 5, &clip, "/FADEAUTOS", 0, 1), 1);
	EXPECT_EQ(positions(autos), "6 44");
	autos.paste(10, 10, 5, &clip, "/FADEAUTOS", 1, 1);
	EXPECT_EQ(positions(autos), "6 10 13 49");

	// Clearing leaves one key at 0 with the default value, not an empty list.
	autos.clear_all();
	EXPECT_EQ(positions(autos), "0");
	EXPECT_EQ(autos.first->value, autos.default_value);
}

} // namespace
