// AC3 decoding: the state of one decoder's sync frames and audio blocks, the
// standard's tables and the steps of a frame.
#ifndef OSTREL_DORV_AC3_H
#define OSTREL_DORV_AC3_H

#include <array>
#include <cstdint>

struct dorvaudio_t;

// Rows of the per-channel arrays: five full-bandwidth channels, then the
// coupling channel and the low-frequency effects channel.
constexpr int AC3_MAX_FBW = 5;
constexpr int AC3_CPL = 5;
constexpr int AC3_LFE = 6;
constexpr int AC3_ROWS = 7;
// Largest sync frame: 640 kbit/s at 32 kHz.
constexpr int AC3_MAX_FRAME = 3840;

struct dorvaudio_ac3_delta_t
{
	int nseg;
	int offst[8];
	int len[8];
	int ba[8];
};

// Everything an audio block reads or derives; zeroed at the start of every
// sync frame, so that the reuse rules within a frame see the previous
// block's values.
struct dorvaudio_ac3_block_t
{
	int blksw[AC3_MAX_FBW];
	int dithflag[AC3_MAX_FBW];
	int dynrng, dynrng2;
	int cplinu;
	int chincpl[AC3_MAX_FBW];
	int phsflginu;
	int cplbegf, cplendf;
	int ncplsubnd, ncplbnd;
	int cplbndstrc[18];
	int cplstrtmant, cplendmant;
	int mstrcplco[AC3_MAX_FBW];
	float cplco[AC3_MAX_FBW][18];
	int phsflg[18];
	int rematflg[4];
	int cplexpstr;
	int chexpstr[AC3_MAX_FBW];
	int lfeexpstr;
	int chbwcod[AC3_MAX_FBW];
	// End bin of each row: full-bandwidth channels, coupling, LFE.
	int endmant[AC3_ROWS];
	int sdcycod, fdcycod, sgaincod, dbpbcod, floorcod;
	int csnroffst;
	// Fine SNR offsets and fast gain codes by row.
	int fsnroffst[AC3_ROWS];
	int fgaincod[AC3_ROWS];
	int cplfleak, cplsleak;
	// Delta bit allocation mode and segments by row (LFE has none).
	int deltbae[AC3_ROWS];
	dorvaudio_ac3_delta_t delta[AC3_ROWS];
	uint8_t exp[AC3_ROWS][256];
	uint8_t bap[AC3_ROWS][256];
	// Whether the last block parsed changed the allocation.
	int reallocate;
};

struct dorvaudio_ac3_t
{
	// Sync information and bit stream information of the last header.
	int fscod, frmsizecod, bsid, bsmod, acmod, lfeon, nfchans;
	int cmixlev, surmixlev, dsurmod, dialnorm, compre, compr;
	int bitrate;
	// The sync frame, with room past its end so that the bit reader may
	// load whole words there.
	std::array<uint8_t, AC3_MAX_FRAME + 8> frame;
	int frame_bytes;
	// Bit position in the frame after the bit stream information.
	int frame_bit;

	dorvaudio_ac3_block_t block;
	float coef[AC3_ROWS][256];
	// Second halves of each output channel's last transform.
	float delay[AC3_MAX_FBW][256];
	uint32_t dither = 1;
};

struct dorvaudio_ac3_deleter
{
	void operator()(dorvaudio_ac3_t *ac3) const;
};

// Words (16 bits) of a sync frame by fscod and frmsizecod; 0 outside the
// table.
int dorvaudio_ac3_frame_words(int fscod, int frmsizecod);
// Nominal bit rate in kbit/s by frmsizecod; 0 outside the table.
int dorvaudio_ac3_bitrate(int frmsizecod);

// The standard's tables.
struct dorvaudio_ac3_tables_t
{
	int slow_decay[4], fast_decay[4], slow_gain[4], db_per_bit[4];
	int floor[8], fast_gain[8];
	int band_start[50], band_size[50];
	uint8_t mask_band[256];
	uint8_t log_add[256];
	int hearing_threshold[3][50];
	uint8_t bap[64];
	float window[256];
	// Pre- and post-twiddles of the 512- and 256-sample transforms.
	float xcos1[128], xsin1[128], xcos2[64], xsin2[64];
	uint8_t bit_reverse128[128], bit_reverse64[64];
	// e^(-i 2 pi k / 128) for the complex transforms.
	float root_re[128], root_im[128];
};
const dorvaudio_ac3_tables_t &dorvaudio_ac3_tables();

int dorvaudio_read_ac3_header(dorvaudio_t *audio);
int dorvaudio_do_ac3(dorvaudio_t *audio);
void dorvaudio_reset_ac3(dorvaudio_t *audio);
// The inverse transform of one channel's 256 coefficients (destroyed) into
// 256 samples written stride floats apart, with the channel's overlap.
void dorvaudio_ac3_imdct(float *coef, float *delay, int short_blocks, float *out, int stride);

#endif
