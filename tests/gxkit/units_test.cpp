/*
 * Checks the conversions between sample positions, frames and the six text formats for time. Fixed
 * tables pin down the exact texts and the short forms accepted on reading, while a round trip over
 * many positions checks that writing and reading agree. The remaining tests feed in garbage,
 * unusable rates and extreme values, which must give zero or a bounded text. Most expected numbers
 * use 48000 samples and 25 frames a second, where one frame is 1920 samples.
 */
#include "gxkit/units.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

std::string text_of(long samples, int rate, int format, float frame_rate,
					float frames_per_foot = 16)
{
	char text[GX_TIMETEXT_LENGTH];
	totext(text, samples, rate, format, frame_rate, frames_per_foot);
	return text;
}

// Samples one step of the format's text stands for (0: exact).
double resolution(int format, int rate, float frame_rate)
{
	// At 44100 a millisecond step is 44.1 samples; at 48000 and 25 frames a second a frame step is
	// 1920. The plain and hexadecimal sample counts fall through to 0.
	switch(format)
	{
		case TIME_HMS: return rate / 1000.0;
		case TIME_HMSF:
		case TIME_FRAMES:
		case TIME_FEET_FRAMES: return rate / frame_rate;
	}
	return 0;
}

} // namespace

TEST(Units, TextsOfEachFormat)
{
	struct Case
	{
		long samples;
		int rate;
		float frame_rate;
		// Indexed by the format's number, so the order of the texts must follow the format
		// constants.
		const char *texts[6];
	};
	// Parts of a step are cut off, not rounded: 161472150 / 44100 is 3661.5 s, or 91537.5 frames,
	// written as 91537. With 16 frames to the foot that is 5721 feet and 1 frame. A negative
	// position gets the text of its magnitude with a minus in front.
	const Case cases[] = {
		{ 0, 44100, 25, { "0:00:00.000", "0:00:00:00", "0", "0", "0", "0-00" } },
		{ 161472150,
		  44100,
		  25,
		  { "1:01:01.500", "1:01:01:12", "161472150", "99fde96", "91537", "5721-01" } },
		{ 175752000,
		  48000,
		  29.97f,
		  { "1:01:01.500", "1:01:01:14", "175752000", "a79c340", "109735", "6858-07" } },
		{ 47999, 48000, 25, { "0:00:00.999", "0:00:00:24", "47999", "bb7f", "24", "1-08" } },
		{ -44100, 44100, 25, { "-0:00:01.000", "-0:00:01:00", "-44100", "-ac44", "-25", "-1-09" } },
	};
	for(const Case &c : cases)
	{
		for(int format = 0; format < 6; format++)
		{
			SCOPED_TRACE(testing::Message() << c.samples << " format " << format);
			std::string text = text_of(c.samples, c.rate, format, c.frame_rate);
			EXPECT_EQ(text, c.texts[format]);
			// The status-bar boxes take at most 13 characters.
			EXPECT_LE(text.size(), 13u);
		}
	}
}

TEST(Units, RoundTripOfEveryFormatRateAndFrameRate)
{
	for(int rate : { 44100, 48000 })
	{
		for(float frame_rate : { 25.0f, 29.97f })
		{
			// The values sit on and beside a whole second and between steps. The last one, 30
			// hours and 17 samples, no longer fits in 32 bits at either rate.
			const long positions[] = { 0,       1,         rate - 1,
									   rate,    rate + 1,  7 * rate / 3,
									   1234567, 476543210, long(rate) * 3600 * 30 + 17 };
			for(int format = 0; format < 6; format++)
			{
				for(long samples : positions)
				{
					SCOPED_TRACE(testing::Message()
								 << rate << " Hz " << frame_rate << " fps format " << format
								 << " samples " << samples);
					std::string text = text_of(samples, rate, format, frame_rate);
					// A text names a whole step and reads back as its first sample. At 48000 and
					// 25 frames a second, sample 1234567 is written as frame 643, which reads back
					// as 643 * 1920 = 1234560, 7 samples earlier.
					long back = fromtext(text.c_str(), rate, format, frame_rate, 16);
					// The same text again, from the first sample that has it.
					EXPECT_EQ(text_of(back, rate, format, frame_rate), text);
					EXPECT_LE(back, samples);
					// The step need not be a whole number of samples, so its size is rounded up:
					// 48000 / 29.97 is about 1601.6, which allows 1602.
					EXPECT_LE(double(samples - back),
							  std::ceil(resolution(format, rate, frame_rate)));
					if(resolution(format, rate, frame_rate) == 0)
					{
						EXPECT_EQ(back, samples);
					}
				}
			}
		}
	}
}

TEST(Units, TolerantReadingOfShortTexts)
{
	struct Case
	{
		const char *text;
		int format;
		long samples;
	};
	// Missing fields are the leading ones, so a short text fills from the right: "1:12" with
	// frames is 1 second and 12 frames, or 48000 + 23040 samples. A lone number in feet and frames
	// counts frames, and "2-03" is 2 * 16 + 3 = 35 frames.
	const Case cases[] = {
		{ "5.5", TIME_HMS, 264000 },
		{ "1:00", TIME_HMS, 60 * 48000 },
		{ "1:0:0", TIME_HMS, 3600 * 48000 },
		{ " 0:00:01.25 ", TIME_HMS, 60000 },
		{ "2.", TIME_HMS, 96000 },
		{ "12", TIME_HMSF, 12 * 1920 },
		{ "1:12", TIME_HMSF, 48000 + 12 * 1920 },
		{ "0:0:1:0", TIME_HMSF, 48000 },
		{ "ff", TIME_SAMPLES_HEX, 255 },
		{ "0x10", TIME_SAMPLES_HEX, 16 },
		{ "FF", TIME_SAMPLES_HEX, 255 },
		{ "3", TIME_FEET_FRAMES, 3 * 1920 },
		{ "2-03", TIME_FEET_FRAMES, 35 * 1920 },
		{ "25", TIME_FRAMES, 48000 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		EXPECT_EQ(fromtext(c.text, 48000, c.format, 25, 16), c.samples);
	}
}

// Zero is also the value of a valid zero text, so a caller can't tell the two apart. Negative
// texts are refused although totext writes them, so negative positions do not survive a round
// trip.
TEST(Units, GarbageAndNegativeTextGiveZero)
{
	// Not a time text in any format, or a negative one.
	const char *texts[] = { "",
							"   ",
							"xyz",
							"12xyz",
							"1..2",
							"1:2:3:4:5",
							"-5",
							"-0:00:01.000",
							"- 3",
							"1:-2",
							"0x",
							"99999999999999999999999999",
							"9999999999999:00:00.000",
							":",
							"1-2-3",
							"+5",
							"0:00:00:-1",
							"1 2" };
	for(const char *text : texts)
	{
		for(int format = 0; format < 6; format++)
		{
			SCOPED_TRACE(testing::Message() << '"' << text << "\" format " << format);
			EXPECT_EQ(fromtext(text, 48000, format, 25, 16), 0);
		}
	}
	// A null text, a zero sample rate, a zero frame rate and an unknown format each give zero as
	// well.
	EXPECT_EQ(fromtext(nullptr, 48000, TIME_SAMPLES, 25, 16), 0);
	EXPECT_EQ(fromtext("100", 0, TIME_SAMPLES, 25, 16), 0);
	EXPECT_EQ(fromtext("100", 48000, TIME_FRAMES, 0, 16), 0);
	EXPECT_EQ(fromtext("100", 48000, 9, 25, 16), 0);
	// Text of one format is garbage in another.
	EXPECT_EQ(fromtext("0:00:01.000", 48000, TIME_SAMPLES, 25, 16), 0);
	EXPECT_EQ(fromtext("1:00:00:05", 48000, TIME_HMS, 25, 16), 0);
	EXPECT_EQ(fromtext("ff", 48000, TIME_SAMPLES, 25, 16), 0);
}

TEST(Units, UnusableRatesAndExtremesStayDefined)
{
	EXPECT_EQ(text_of(100, 0, TIME_HMS, 25), "0");
	EXPECT_EQ(text_of(100, 48000, TIME_FRAMES, 0), "0");
	EXPECT_EQ(text_of(100, 48000, 17, 25), "0");
	// The size must stay below the buffer length, because the terminating null needs a place too.
	std::string huge = text_of(LONG_MAX, 48000, TIME_HMS, 25);
	EXPECT_LT(huge.size(), size_t(GX_TIMETEXT_LENGTH));
	// LONG_MIN has no positive counterpart in a long, so its magnitude can't be had by simply
	// negating it. One frame to the foot makes the count of feet as large as possible.
	EXPECT_FALSE(text_of(LONG_MIN, 8000, TIME_FEET_FRAMES, 25, 1).empty());
}

TEST(Units, FrameAndSampleConversions)
{
	EXPECT_EQ(tosamples(25, 48000, 25), 48000);
	EXPECT_EQ(tosamples(3, 48000, 30), 4800);
	EXPECT_EQ(tosamples(1, 44100, 29.97f), 1471);
	EXPECT_EQ(tosamples(-1, 48000, 25), -1920);
	// The product is far beyond a long; the result must not wrap round to a negative position.
	EXPECT_EQ(tosamples(1e30f, 48000, 25) > 0, true);
	EXPECT_FLOAT_EQ(toframes(48000, 48000, 25), 25.0f);
	EXPECT_FLOAT_EQ(toframes(1920 * 7, 48000, 25), 7.0f);
	// Rounds to the nearest frame, with halves going away from zero: 959 / 1920 is just under a
	// half and gives 0, while 960 gives 1 and -960 gives -1.
	EXPECT_EQ(toframes_round(1000, 48000, 25), 1);
	EXPECT_EQ(toframes_round(959, 48000, 25), 0);
	EXPECT_EQ(toframes_round(960, 48000, 25), 1);
	EXPECT_EQ(toframes_round(-960, 48000, 25), -1);
	// At this rate a frame is about 1471.47 samples, so a whole sample count can fall just short
	// of its frame: 1471 is 0.9997 frames. Rounding recovers the number where cutting off would
	// give one less.
	for(long frame = 0; frame < 3000; frame += 7)
		EXPECT_EQ(toframes_round(tosamples(float(frame), 44100, 29.97f), 44100, 29.97f), frame);
	EXPECT_EQ(tosamples(5, 0, 25), 0);
	EXPECT_EQ(toframes(5, 48000, 0), 0.0f);
	EXPECT_EQ(toframes_round(5, -1, 25), 0);
}
