// The macroblock layer's type and mode reading: every code of tables B-2 to
// B-8 to its type by the picture's kind and scalability, the forbidden codes,
// the spatial-temporal weight types and classes and the modes that follow
// from them.
#include "video.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

enum
{
	Q = DORV_MB_QUANT,
	F = DORV_MB_FORWARD,
	B = DORV_MB_BACKWARD,
	P = DORV_MB_PATTERN,
	I = DORV_MB_INTRA,
	W = DORV_MB_WEIGHT_CODE,
	C = DORV_MB_WEIGHT_CLASS_4
};

// A slice reading the bits given as a string of 0 and 1, zeros after them.
struct bit_slice_t
{
	std::vector<uint8_t> bytes;
	std::unique_ptr<dorv_slice_state_t> slice = std::make_unique<dorv_slice_state_t>();
	std::unique_ptr<dorvvideo_t> video = std::make_unique<dorvvideo_t>();

	explicit bit_slice_t(const std::string &bits) : bytes(bits.size() / 8 + 32, 0)
	{
		for(size_t i = 0; i < bits.size(); i++)
			if(bits[i] == '1') bytes[i / 8] |= (uint8_t)(0x80 >> (i % 8));
		slice->v = video.get();
		slice->bits.data = bytes.data();
		slice->bits.bits_total = bits.size() + 64;
		slice->bits.pos = 0;
		video->picture_structure = 3;
		video->frame_pred_frame_dct = 1;
	}
};

struct type_case_t
{
	int scalable_mode;
	int picture_coding_type;
	int spatial;
	const char *code;
	int type;
	int fault;
};

const type_case_t type_cases[] = {
	// I pictures (B-2); "00" is forbidden and still reads as intra + quant.
	{ 0, 1, 0, "1", I, 0 },
	{ 0, 1, 0, "01", Q | I, 0 },
	{ 0, 1, 0, "00", Q | I, 1 },
	// P pictures (B-3).
	{ 0, 2, 0, "1", F | P, 0 },
	{ 0, 2, 0, "01", P, 0 },
	{ 0, 2, 0, "001", F, 0 },
	{ 0, 2, 0, "00011", I, 0 },
	{ 0, 2, 0, "00010", Q | F | P, 0 },
	{ 0, 2, 0, "00001", Q | P, 0 },
	{ 0, 2, 0, "000001", Q | I, 0 },
	{ 0, 2, 0, "000000", 0, 1 },
	// B pictures (B-4).
	{ 0, 3, 0, "10", F | B, 0 },
	{ 0, 3, 0, "11", F | B | P, 0 },
	{ 0, 3, 0, "010", B, 0 },
	{ 0, 3, 0, "011", B | P, 0 },
	{ 0, 3, 0, "0010", F, 0 },
	{ 0, 3, 0, "0011", F | P, 0 },
	{ 0, 3, 0, "00011", I, 0 },
	{ 0, 3, 0, "00010", Q | F | B | P, 0 },
	{ 0, 3, 0, "000011", Q | F | P, 0 },
	{ 0, 3, 0, "000010", Q | B | P, 0 },
	{ 0, 3, 0, "000001", Q | I, 0 },
	{ 0, 3, 0, "000000", 0, 1 },
	// I pictures with spatial scalability (B-5).
	{ 2, 1, 1, "1", C | P, 0 },
	{ 2, 1, 1, "01", C | Q | P, 0 },
	{ 2, 1, 1, "0011", I, 0 },
	{ 2, 1, 1, "0010", Q | I, 0 },
	{ 2, 1, 1, "0001", C, 0 },
	{ 2, 1, 1, "0000", 0, 1 },
	// P pictures with spatial scalability (B-6).
	{ 2, 2, 1, "10", F | P, 0 },
	{ 2, 2, 1, "011", W | F | P, 0 },
	{ 2, 2, 1, "0000100", P, 0 },
	{ 2, 2, 1, "000111", W | P, 0 },
	{ 2, 2, 1, "0010", F, 0 },
	{ 2, 2, 1, "0000111", W, 0 },
	{ 2, 2, 1, "0011", W | F, 0 },
	{ 2, 2, 1, "010", Q | F | P, 0 },
	{ 2, 2, 1, "000100", Q | P, 0 },
	{ 2, 2, 1, "0000110", Q | I, 0 },
	{ 2, 2, 1, "11", W | Q | F | P, 0 },
	{ 2, 2, 1, "000101", W | Q | P, 0 },
	{ 2, 2, 1, "0000101", I, 0 },
	{ 2, 2, 1, "000110", C | P, 0 },
	{ 2, 2, 1, "0000010", C | Q | P, 0 },
	{ 2, 2, 1, "0000011", C, 0 },
	{ 2, 2, 1, "0000001", 0, 1 },
	// B pictures with spatial scalability (B-7).
	{ 2, 3, 1, "10", F | B, 0 },
	{ 2, 3, 1, "11", F | B | P, 0 },
	{ 2, 3, 1, "010", B, 0 },
	{ 2, 3, 1, "011", B | P, 0 },
	{ 2, 3, 1, "0010", F, 0 },
	{ 2, 3, 1, "0011", F | P, 0 },
	{ 2, 3, 1, "000110", W | B, 0 },
	{ 2, 3, 1, "000111", W | B | P, 0 },
	{ 2, 3, 1, "000100", W | F, 0 },
	{ 2, 3, 1, "000101", W | F | P, 0 },
	{ 2, 3, 1, "0000110", Q | B | P, 0 },
	{ 2, 3, 1, "0000111", I, 0 },
	{ 2, 3, 1, "0000100", Q | F | B | P, 0 },
	{ 2, 3, 1, "0000101", Q | F | P, 0 },
	{ 2, 3, 1, "00000100", Q | I, 0 },
	{ 2, 3, 1, "00000101", W | Q | F | P, 0 },
	{ 2, 3, 1, "000001100", W | Q | B | P, 0 },
	{ 2, 3, 1, "000001101", C | Q | P, 0 },
	{ 2, 3, 1, "000001110", C, 0 },
	{ 2, 3, 1, "000001111", C | P, 0 },
	{ 2, 3, 1, "000000111", 0, 1 },
	// SNR scalability (B-8), whatever the picture's kind.
	{ 3, 1, 0, "1", P, 0 },
	{ 3, 2, 0, "01", Q | P, 0 },
	{ 3, 3, 0, "001", 0, 0 },
	{ 3, 3, 0, "000", 0, 1 },
	// D pictures: a 1 bit; a 0 bit is forbidden and still reads as intra.
	{ 0, 4, 0, "1", I, 0 },
	{ 0, 4, 0, "0", I, 1 },
	// Any other kind codes no type.
	{ 0, 5, 0, "", 0, 0 },
};

TEST(MacroblockType, EveryCodeGivesItsTypeByPictureKind)
{
	for(const type_case_t &c : type_cases)
	{
		SCOPED_TRACE(std::string("mode ") + std::to_string(c.scalable_mode) + " picture " +
					 std::to_string(c.picture_coding_type) + " code " + c.code);
		// The code, then a bit pattern no table starts with a 1.
		bit_slice_t s(std::string(c.code) + "1");
		s.video->scalable_mode = c.scalable_mode;
		s.video->picture_coding_type = c.picture_coding_type;
		s.video->picture_spatial_scalable = c.spatial;
		EXPECT_EQ(dorvvideo_macroblock_type(s.slice.get(), s.video.get()), c.type);
		EXPECT_EQ(s.slice->fault, c.fault);
		// A code read leaves the reader just after it.
		if(!c.fault)
		{
			EXPECT_EQ(s.slice->bits.pos, std::string(c.code).size());
		}
	}
}

struct weight_case_t
{
	int table_index;
	const char *code;
	int weight_type;
	int weight_class;
};

TEST(MacroblockModes, WeightTypesAndClasses)
{
	// P picture with spatial scalability, "0011": forward motion, weight
	// code present, not coded.
	const weight_case_t cases[] = {
		{ 0, "", 4, 1 },   { 1, "00", 6, 3 }, { 1, "01", 3, 1 }, { 1, "10", 7, 3 },
		{ 1, "11", 4, 1 }, { 2, "00", 2, 2 }, { 2, "01", 1, 1 }, { 2, "10", 5, 2 },
		{ 2, "11", 4, 1 }, { 3, "00", 2, 2 }, { 3, "01", 5, 2 }, { 3, "10", 7, 3 },
		{ 3, "11", 4, 1 },
	};
	for(const weight_case_t &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.table_index) + " " + c.code);
		bit_slice_t s(std::string("0011") + c.code + "01");
		s.video->scalable_mode = 2;
		s.video->picture_coding_type = 2;
		s.video->picture_spatial_scalable = 1;
		s.video->spatial_temporal_weight_code_table_index = c.table_index;
		s.video->frame_pred_frame_dct = 0;
		int type, weight, klass, motion, count, format, dmv, mvscale, dct;
		EXPECT_EQ(dorvvideo_read_macroblock_modes(s.slice.get(), s.video.get(), &type, &weight,
												  &klass, &motion, &count, &format, &dmv, &mvscale,
												  &dct),
				  0);
		EXPECT_EQ(type, W | F);
		EXPECT_EQ(weight, c.weight_type);
		EXPECT_EQ(klass, c.weight_class);
		// Field motion ("01") in a frame picture: two vectors below class 2,
		// one from class 2 on.
		EXPECT_EQ(motion, 1);
		EXPECT_EQ(count, c.weight_class < 2 ? 2 : 1);
		EXPECT_EQ(format, 0);
		EXPECT_EQ(mvscale, 1);
		EXPECT_EQ(dct, 0);
	}
}

struct modes_case_t
{
	const char *what;
	int picture_coding_type, picture_structure, frame_pred_frame_dct, concealment;
	const char *bits;
	int type, weight_type, weight_class, motion_type, count, mv_format, dmv, mvscale, dct_type;
	size_t consumed;
};

TEST(MacroblockModes, MotionTypeVectorsAndDctType)
{
	const modes_case_t cases[] = {
		// Frame pictures with frame prediction only: frame motion, no bits.
		{ "frame only", 3, 3, 1, 0, "11", F | B | P, 0, 0, 2, 1, 1, 0, 0, 0, 2 },
		// Frame motion type then the DCT type bit.
		{ "frame motion", 3, 3, 0, 0,
		  "11"
		  "10"
		  "1",
		  F | B | P, 0, 0, 2, 1, 1, 0, 0, 1, 5 },
		{ "field motion", 3, 3, 0, 0,
		  "11"
		  "01"
		  "0",
		  F | B | P, 0, 0, 1, 2, 0, 0, 1, 0, 5 },
		{ "dual prime", 2, 3, 0, 0,
		  "1"
		  "11"
		  "1",
		  F | P, 0, 0, 3, 1, 0, 1, 1, 1, 4 },
		// Not coded: no DCT type.
		{ "not coded", 2, 3, 0, 0,
		  "001"
		  "10",
		  F, 0, 0, 2, 1, 1, 0, 0, 0, 5 },
		// Field pictures: the field motion type, no DCT type.
		{ "16x8", 3, 1, 0, 0,
		  "11"
		  "10",
		  F | B | P, 0, 0, 2, 2, 0, 0, 0, 0, 4 },
		{ "field", 3, 2, 0, 0,
		  "11"
		  "01",
		  F | B | P, 0, 0, 1, 1, 0, 0, 0, 0, 4 },
		// Intra with concealment vectors: frame motion in frame pictures,
		// field motion in field pictures.
		{ "concealment frame", 1, 3, 0, 1,
		  "1"
		  "0",
		  I, 0, 0, 2, 1, 1, 0, 0, 0, 2 },
		{ "concealment field", 1, 1, 0, 1, "1", I, 0, 0, 1, 1, 0, 0, 0, 0, 1 },
		{ "intra", 1, 3, 0, 0,
		  "1"
		  "1",
		  I, 0, 0, 0, 1, 0, 0, 1, 1, 2 },
	};
	for(const modes_case_t &c : cases)
	{
		SCOPED_TRACE(c.what);
		bit_slice_t s(c.bits);
		s.video->picture_coding_type = c.picture_coding_type;
		s.video->picture_structure = c.picture_structure;
		s.video->frame_pred_frame_dct = c.frame_pred_frame_dct;
		s.video->concealment_motion_vectors = c.concealment;
		int type, weight, klass, motion, count, format, dmv, mvscale, dct;
		ASSERT_EQ(dorvvideo_read_macroblock_modes(s.slice.get(), s.video.get(), &type, &weight,
												  &klass, &motion, &count, &format, &dmv, &mvscale,
												  &dct),
				  0);
		EXPECT_EQ(type, c.type);
		EXPECT_EQ(weight, c.weight_type);
		EXPECT_EQ(klass, c.weight_class);
		EXPECT_EQ(motion, c.motion_type);
		EXPECT_EQ(count, c.count);
		EXPECT_EQ(format, c.mv_format);
		EXPECT_EQ(dmv, c.dmv);
		EXPECT_EQ(mvscale, c.mvscale);
		EXPECT_EQ(dct, c.dct_type);
		EXPECT_EQ(s.slice->bits.pos, c.consumed);
	}
}

TEST(MacroblockModes, ClassFourWithoutCodeAndForbiddenType)
{
	// I picture with spatial scalability, "0001": class 4 permitted, no
	// weight code: weight type 8, class 4.
	bit_slice_t s("0001");
	s.video->picture_coding_type = 1;
	s.video->picture_spatial_scalable = 1;
	int type, weight, klass, motion, count, format, dmv, mvscale, dct;
	EXPECT_EQ(dorvvideo_read_macroblock_modes(s.slice.get(), s.video.get(), &type, &weight, &klass,
											  &motion, &count, &format, &dmv, &mvscale, &dct),
			  0);
	EXPECT_EQ(type, C);
	EXPECT_EQ(weight, 8);
	EXPECT_EQ(klass, 4);
	EXPECT_EQ(motion, 0);
	// A forbidden code: 1 and fault, the modes after the type unread.
	bit_slice_t bad("0000");
	bad.video->picture_coding_type = 1;
	bad.video->picture_spatial_scalable = 1;
	EXPECT_EQ(dorvvideo_read_macroblock_modes(bad.slice.get(), bad.video.get(), &type, &weight,
											  &klass, &motion, &count, &format, &dmv, &mvscale,
											  &dct),
			  1);
	EXPECT_EQ(bad.slice->fault, 1);
	EXPECT_EQ(bad.slice->bits.pos, 0u);
}

} // namespace

namespace {

TEST(SliceHeader, QuantiserScaleAndExtraInformation)
{
	struct case_t
	{
		const char *what;
		int mpeg2, q_scale_type, vertical_size, scalable_mode;
		const char *bits;
		int extension, quantiser_scale, priority_breakpoint;
		size_t consumed;
	};
	const case_t cases[] = {
		// MPEG-1: the code itself (doubled here, for the dequantiser's
		// common form), then extra information bytes until a 0 bit.
		{ "mpeg1", 0, 0, 288, 0,
		  "00100"
		  "1"
		  "10101010"
		  "1"
		  "11111111"
		  "0",
		  0, 8, 0, 24 },
		// MPEG-2: intra_slice_flag, intra_slice and 7 reserved bits, then
		// the extra information loop.
		{ "intra slice", 1, 0, 576, 0,
		  "00011"
		  "1"
		  "1"
		  "0000000"
		  "0",
		  0, 6, 0, 15 },
		{ "extra information", 1, 0, 576, 0,
		  "00011"
		  "1"
		  "0"
		  "0000000"
		  "1"
		  "00000001"
		  "0",
		  0, 6, 0, 24 },
		{ "plain", 1, 1, 576, 0,
		  "11111"
		  "0",
		  0, 112, 0, 6 },
		// Taller than 2800 lines: a 3-bit extension first.
		{ "tall", 1, 0, 2808, 0,
		  "101"
		  "00001"
		  "0",
		  5, 2, 0, 9 },
		// Data partitioning: the 7-bit breakpoint before the scale.
		{ "partitioned", 1, 0, 576, 1,
		  "1000001"
		  "00010"
		  "0",
		  0, 4, 65, 13 },
	};
	for(const case_t &c : cases)
	{
		SCOPED_TRACE(c.what);
		bit_slice_t s(c.bits);
		s.video->mpeg2 = c.mpeg2;
		s.video->q_scale_type = c.q_scale_type;
		s.video->vertical_size = c.vertical_size;
		s.video->scalable_mode = c.scalable_mode;
		EXPECT_EQ(dorvvideo_slice_header(s.slice.get(), s.video.get()), c.extension);
		EXPECT_EQ(s.slice->quantiser_scale, c.quantiser_scale);
		EXPECT_EQ(s.slice->priority_breakpoint, c.priority_breakpoint);
		EXPECT_EQ(s.slice->bits.pos, c.consumed);
	}
}

TEST(MacroblockAddress, EscapesStuffingAndBadCodes)
{
	struct case_t
	{
		const char *bits;
		int increment, fault;
	};
	const case_t cases[] = {
		{ "1", 1, 0 },
		{ "011", 2, 0 },
		{ "00000011000", 33, 0 },
		// Two escapes and the code for 1.
		{ "00000001000"
		  "00000001000"
		  "1",
		  67, 0 },
		// Stuffing between escapes changes nothing.
		{ "00000001111"
		  "00000001000"
		  "00000001111"
		  "00000001000"
		  "1",
		  67, 0 },
		// An 11-bit value of 23 or less other than stuffing and escape.
		{ "00000000001", 1, 1 },
	};
	for(const case_t &c : cases)
	{
		SCOPED_TRACE(c.bits);
		bit_slice_t s(std::string(c.bits) + "1");
		EXPECT_EQ(dorvvideo_address_increment(s.slice.get()), c.increment);
		EXPECT_EQ(s.slice->fault, c.fault);
	}
}

TEST(CodedBlockPattern, CodesAndTheCodeOfZero)
{
	struct case_t
	{
		const char *bits;
		int pattern, fault;
	};
	const case_t cases[] = {
		{ "111", 60, 0 },
		{ "1101", 4, 0 },
		// The 9-bit code of the pattern 0.
		{ "000000001", 0, 0 },
		{ "000000000", 0, 1 },
	};
	for(const case_t &c : cases)
	{
		SCOPED_TRACE(c.bits);
		bit_slice_t s(c.bits);
		EXPECT_EQ(dorvvideo_coded_block_pattern(s.slice.get()), c.pattern);
		EXPECT_EQ(s.slice->fault, c.fault);
	}
}

TEST(DualPrime, DerivedVectors)
{
	auto video = std::make_unique<dorvvideo_t>();
	const int dmvector[2] = { 1, 0 };
	int DMV[2][2];
	// Frame picture, top field first.
	video->picture_structure = 3;
	video->top_field_first = 1;
	dorvvideo_dual_prime_vectors(video.get(), DMV, dmvector, 3, -2);
	EXPECT_EQ(DMV[0][0], 3);
	EXPECT_EQ(DMV[0][1], -2);
	EXPECT_EQ(DMV[1][0], 6);
	EXPECT_EQ(DMV[1][1], -2);
	// Bottom field first: the scalings change places.
	video->top_field_first = 0;
	dorvvideo_dual_prime_vectors(video.get(), DMV, dmvector, 3, -2);
	EXPECT_EQ(DMV[0][0], 6);
	EXPECT_EQ(DMV[0][1], -4);
	EXPECT_EQ(DMV[1][0], 3);
	EXPECT_EQ(DMV[1][1], 0);
	// Field pictures: half the vector, one row towards the other field.
	video->picture_structure = 1;
	dorvvideo_dual_prime_vectors(video.get(), DMV, dmvector, -3, 5);
	EXPECT_EQ(DMV[0][0], -2 + 1);
	EXPECT_EQ(DMV[0][1], 3 - 1);
	video->picture_structure = 2;
	dorvvideo_dual_prime_vectors(video.get(), DMV, dmvector, -3, 5);
	EXPECT_EQ(DMV[0][1], 3 + 1);
}

} // namespace

namespace {

// An MPEG-2 non-intra block of the bits given, quantiser scale 2 and flat
// weights of 16.
struct block_case_t
{
	const char *what;
	const char *bits;
	int fault;
	// Raster index and value of the coefficients expected, the rest zero.
	std::vector<std::pair<int, int>> coefficients;
};

TEST(BlockDecoders, Mpeg2NonIntraCodesEscapesAndFaults)
{
	const block_case_t cases[] = {
		// The first coefficient's short code "1s": run 0, level 1 at 0;
		// ((2 + 1) x 2 x 16) >> 5 = 3.  Then "10" ends the block.
		{ "first",
		  "1"
		  "0"
		  "10",
		  0,
		  { { 0, 3 } } },
		// Later, "11s" is run 0 level 1 and "10" the end (an odd sum of
		// coefficients throughout, which leaves the last coefficient alone).
		{ "later",
		  "1"
		  "1"
		  "11"
		  "0"
		  "11"
		  "0"
		  "10",
		  0,
		  { { 0, -3 }, { 1, 3 }, { 8, 3 } } },
		// Escape: run 5, 12 bits 0xfff = level -1 at scan position 6
		// (raster 3) after the first at 0.
		{ "escape",
		  "1"
		  "0"
		  "000001"
		  "000101"
		  "111111111111"
		  "11"
		  "0"
		  "10",
		  0,
		  { { 0, 3 }, { 3, -3 }, { 10, 3 } } },
		{ "escape 0x800",
		  "000001"
		  "000000"
		  "100000000000",
		  1,
		  {} },
		{ "escape 0",
		  "000001"
		  "000000"
		  "000000000000",
		  1,
		  {} },
		// A run to position 63, then one more: beyond the block.
		{ "past 63",
		  "000001"
		  "111111"
		  "000000000001"
		  "11"
		  "0",
		  1,
		  { { 63, 3 } } },
	};
	for(const block_case_t &c : cases)
	{
		SCOPED_TRACE(c.what);
		bit_slice_t s(c.bits);
		s.video->mpeg2 = 1;
		s.video->chroma_format = 1;
		for(int i = 0; i < 64; i++) s.video->non_intra_quantiser_matrix[i] = 16;
		s.slice->quantiser_scale = 2;
		EXPECT_EQ(dorvvideo_mpeg2_nonintra_block(s.slice.get(), s.video.get(), 0), c.fault);
		EXPECT_EQ(s.slice->fault, c.fault);
		if(c.fault) continue;
		int16_t expected[64] = {};
		for(auto [at, value] : c.coefficients) expected[at] = (int16_t)value;
		for(int i = 0; i < 64; i++) EXPECT_EQ(s.slice->block[0][i], expected[i]) << i;
	}
}

TEST(BlockDecoders, IntraDcByPrecisionAndPredictor)
{
	// MPEG-2 intra luma: DC size 2 ("01"), differential "11" = 3, then the
	// end of block "10"; predictor 100 becomes 103.
	for(int precision : { 0, 1, 2, 3 })
	{
		SCOPED_TRACE(precision);
		bit_slice_t s("01"
					  "11"
					  "10");
		s.video->mpeg2 = 1;
		s.video->intra_dc_precision = precision;
		int dc[3] = { 100, 0, 0 };
		EXPECT_EQ(dorvvideo_mpeg2_intra_block(s.slice.get(), s.video.get(), 0, dc), 0);
		EXPECT_EQ(dc[0], 103);
		EXPECT_EQ(s.slice->block[0][0], 103 << (3 - precision));
	}
	// Chroma: size 1 ("01" in B-13), bit 0: differential -1.
	bit_slice_t s("01"
				  "0");
	EXPECT_EQ(dorvvideo_chroma_dc_difference(&s.slice->bits), -1);
	EXPECT_EQ(s.slice->bits.pos, 3u);
}

} // namespace

namespace {

// The code of a motion_code magnitude in table B-10, then its sign bit.
std::string motion_code(int value)
{
	for(int i = 0; i < dorv_table_b10_size; i++)
		if(dorv_table_b10[i].value == (value < 0 ? -value : value))
			return std::string(dorv_table_b10[i].code) + (value ? (value < 0 ? "1" : "0") : "");
	return "";
}

TEST(MotionVectors, WrapFullSamplesAndFieldScaling)
{
	int dmvector[2] = {};
	{
		// +16 with r_size 0 from 15: 31 wraps by 32 to -1.
		bit_slice_t s(motion_code(16) + motion_code(0));
		int PMV[2] = { 15, 0 };
		dorvvideo_decode_vector(s.slice.get(), s.video.get(), PMV, dmvector, 0, 0, 0, 0, 0);
		EXPECT_EQ(PMV[0], -1);
		EXPECT_EQ(PMV[1], 0);
	}
	{
		// Full samples: +3 is stored as 6, and the next vector predicts
		// from 3.
		bit_slice_t s(motion_code(3) + motion_code(-1) + motion_code(1) + motion_code(0));
		int PMV[2] = { 0, 0 };
		dorvvideo_decode_vector(s.slice.get(), s.video.get(), PMV, dmvector, 0, 0, 0, 0, 1);
		EXPECT_EQ(PMV[0], 6);
		EXPECT_EQ(PMV[1], -2);
		dorvvideo_decode_vector(s.slice.get(), s.video.get(), PMV, dmvector, 0, 0, 0, 0, 1);
		EXPECT_EQ(PMV[0], 8);
		EXPECT_EQ(PMV[1], -2);
	}
	{
		// A field vector of a frame picture: the vertical predictor 7 is
		// halved to 3 and the result doubled, so it stays even; then the
		// dual prime differentials "11" (-1) and "0".
		bit_slice_t s(motion_code(0) + "11" + motion_code(0) + "0");
		int PMV[2] = { 5, 7 };
		dorvvideo_decode_vector(s.slice.get(), s.video.get(), PMV, dmvector, 0, 0, 1, 1, 0);
		EXPECT_EQ(PMV[0], 5);
		EXPECT_EQ(PMV[1], 6);
		EXPECT_EQ(dmvector[0], -1);
		EXPECT_EQ(dmvector[1], 0);
	}
	{
		// r_size 2: code +2 and residual 1 give ((2 - 1) << 2) + 1 + 1 = 6.
		bit_slice_t s(motion_code(2) + "01" + motion_code(0));
		int PMV[2] = { 0, 0 };
		dorvvideo_decode_vector(s.slice.get(), s.video.get(), PMV, dmvector, 2, 2, 0, 0, 0);
		EXPECT_EQ(PMV[0], 6);
	}
}

TEST(MotionVectors, OneOrTwoVectorsWithFieldSelects)
{
	int dmvector[2] = {};
	{
		// One field vector: its select serves both, and the second
		// predictor follows the first.
		bit_slice_t s("1" + motion_code(1) + motion_code(-1));
		s.video->mpeg2 = 1;
		int PMV[2][2][2] = {}, select[2][2] = {};
		EXPECT_EQ(dorvvideo_decode_vectors(s.slice.get(), s.video.get(), PMV, dmvector, select, 1,
										   1, 0, 0, 0, 0, 0),
				  0);
		EXPECT_EQ(select[0][1], 1);
		EXPECT_EQ(select[1][1], 1);
		EXPECT_EQ(PMV[0][1][0], 1);
		EXPECT_EQ(PMV[0][1][1], -1);
		EXPECT_EQ(PMV[1][1][0], 1);
		EXPECT_EQ(PMV[1][1][1], -1);
	}
	{
		// Two vectors, each after its select.
		bit_slice_t s("0" + motion_code(2) + motion_code(0) + "1" + motion_code(-2) +
					  motion_code(1));
		int PMV[2][2][2] = {}, select[2][2] = {};
		EXPECT_EQ(dorvvideo_decode_vectors(s.slice.get(), s.video.get(), PMV, dmvector, select, 0,
										   2, 0, 0, 0, 0, 0),
				  0);
		EXPECT_EQ(select[0][0], 0);
		EXPECT_EQ(select[1][0], 1);
		EXPECT_EQ(PMV[0][0][0], 2);
		EXPECT_EQ(PMV[1][0][0], -2);
		EXPECT_EQ(PMV[1][0][1], 1);
	}
	{
		// A motion code prefix of no code: fault, 1.
		bit_slice_t s("1"
					  "000000000000");
		int PMV[2][2][2] = {}, select[2][2] = {};
		EXPECT_EQ(dorvvideo_decode_vectors(s.slice.get(), s.video.get(), PMV, dmvector, select, 0,
										   1, 0, 0, 0, 0, 0),
				  1);
		EXPECT_EQ(s.slice->fault, 1);
	}
}

} // namespace
