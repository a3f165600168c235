// The rules of the output format tools and the asset info that need no
// window: the format check and its order, the lists of the popups by
// format, the audio values a file can be read with, and the grouped byte
// count.
#include <gtest/gtest.h>

#include "core/asset.h"
#include "gui/assetmanager.h"
#include "gui/formattools.h"
#include "media/file.h"

#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<const char *> &texts)
{
	std::string out;
	for(const char *text : texts) out += std::string(out.empty() ? "" : "|") + text;
	return out;
}

TEST(FormatCheck, FirstFailureByFormatMediaAndBits)
{
	const std::string video = "The format you selected doesn't support video.";
	const std::string audio = "The format you selected doesn't support audio.";
	const std::string ima4 = "IMA4 compression is only available in Quicktime movies.";
	const std::string ulaw = "ULAW compression is only available in";
	struct Case
	{
		int format, audio, video, bits;
		std::string text;
	};
	const Case cases[] = {
		{ FILE_WAV, 1, 0, 16, "" },
		{ FILE_WAV, 1, 1, 16, video },
		{ FILE_PCM, 0, 1, 16, video },
		// Only the first failure is told: video before the bits.
		{ FILE_PCM, 1, 1, BITS_IMA4, video },
		{ FILE_MOV, 1, 1, BITS_IMA4, "" },
		{ FILE_JPEG_LIST, 0, 1, 16, "" },
		{ FILE_JPEG_LIST, 1, 1, 16, audio },
		{ FILE_JPEG_LIST, 1, 0, BITS_IMA4, audio },
		{ FILE_WAV, 1, 0, BITS_IMA4, ima4 },
		{ FILE_PCM, 1, 0, BITS_IMA4, ima4 },
		// With audio off the sample format is not looked at.
		{ FILE_WAV, 0, 0, BITS_IMA4, "" },
		{ FILE_WAV, 1, 0, BITS_ULAW, ulaw },
		{ FILE_PCM, 1, 0, BITS_ULAW, "" },
		{ FILE_MOV, 1, 0, BITS_ULAW, "" },
		{ FILE_MOV, 1, 0, BITS_WMX2, "" },
		{ FILE_WAV, 1, 0, 24, "" },
	};
	for(const Case &c : cases)
	{
		Asset asset;
		asset.format = c.format;
		asset.audio_data = c.audio;
		asset.video_data = c.video;
		asset.bits = c.bits;
		const FormatCheck::Failure failure = FormatCheck::find_failure(&asset);
		EXPECT_EQ(failure.text, c.text) << c.format << " " << c.audio << c.video << " " << c.bits;
		EXPECT_EQ(failure.text2, c.text == ulaw ? "Quicktime Movies and PCM files." : "");
	}
}

TEST(FormatCheck, RecordedChannelCountsOutsideTheTenPlacesFail)
{
	struct Case
	{
		int channels;
		bool passes;
	};
	const Case cases[] = { { 0, false }, { 1, true }, { 10, true }, { 11, false }, { -2, false } };
	for(const Case &c : cases)
	{
		Asset asset;
		asset.format = FILE_WAV;
		asset.audio_data = 1;
		asset.bits = 16;
		asset.channels = c.channels;
		EXPECT_EQ(FormatCheck::find_failure(&asset, FORMAT_MAX_CHANNELS).text.empty(), c.passes)
			<< c.channels;
		// A render takes the project's channels and does not ask.
		EXPECT_TRUE(FormatCheck::find_failure(&asset).text.empty());
	}
}

TEST(FormatPopups, ItemsByFormatAndUse)
{
	struct BitsCase
	{
		int format;
		const char *items;
	};
	const BitsCase bits[] = {
		{ FILE_PCM, "8|16|24|ULAW" },
		{ FILE_WAV, "8|16|24" },
		{ FILE_JPEG_LIST, "8|16|24" },
		{ FILE_MOV, "8|16|24|ULAW|IMA4|WMX2" },
	};
	for(const BitsCase &c : bits) EXPECT_EQ(joined(BitsPopup::item_texts(c.format)), c.items);

	std::vector<const char *> titles;
	for(const char *code : CompressPopup::item_codes(0))
		titles.push_back(CompressPopup::compression_to_text(code));
	EXPECT_EQ(joined(titles),
			  "Direct copy DV|JPEG Photo|Motion JPEG A|PNG|PNG with Alpha|"
			  "Uncompressed RGB|Uncompressed RGBA|YUV 4:2:0 Planar|YUV 4:2:2 Packed");
	// A recording has no DV to copy; each title reads back as its code.
	const std::vector<const char *> recorded = CompressPopup::item_codes(1);
	EXPECT_STREQ(CompressPopup::compression_to_text(recorded.front()), "JPEG Photo");
	EXPECT_EQ(recorded.size(), 8u);
	for(const char *code : CompressPopup::item_codes(0))
		EXPECT_STREQ(File::strtocompression(CompressPopup::compression_to_text(code)), code);

	std::vector<const char *> formats;
	for(int code : FormatPopup::item_formats()) formats.push_back(File::formattostr(nullptr, code));
	EXPECT_EQ(joined(formats), "WAV|PCM|Quicktime|JPEG List");
}

TEST(AudioParameters, ImpossibleValuesAreRefused)
{
	struct Case
	{
		int channels, rate, header, max;
		const char *error;
	};
	const Case cases[] = {
		{ 2, 44100, 0, 10, "" },
		{ 1, 1, 0, 10, "" },
		{ 10, 8000, 44, 10, "" },
		{ 0, 44100, 0, 10, "The number of channels must be from 1 to 10." },
		{ 11, 44100, 0, 10, "The number of channels must be from 1 to 10." },
		{ 256, 44100, 0, 256, "" },
		{ -1, 44100, 0, 256, "The number of channels must be from 1 to 256." },
		{ 2, 0, 0, 10, "The sample rate must be above 0." },
		{ 2, -44100, 0, 10, "The sample rate must be above 0." },
		{ 2, 44100, -1, 10, "The header length can't be negative." },
	};
	for(const Case &c : cases)
		EXPECT_EQ(audio_parameters_error(c.channels, c.rate, c.header, c.max), c.error)
			<< c.channels << " " << c.rate << " " << c.header;
}

TEST(AssetInfo, ByteCountsGroupedInThrees)
{
	struct Case
	{
		int64_t bytes;
		const char *text;
	};
	const Case cases[] = {
		{ 0, "0" },
		{ 7, "7" },
		{ 999, "999" },
		{ 1000, "1,000" },
		{ 12345, "12,345" },
		{ 123456, "123,456" },
		{ 1234567, "1,234,567" },
		{ 1000000000000LL, "1,000,000,000,000" },
		// The sign stays in front of the groups.
		{ -1, "-1" },
		{ -1234, "-1,234" },
	};
	for(const Case &c : cases) EXPECT_EQ(grouped_bytes(c.bytes), c.text) << c.bytes;
}

} // namespace
