// The atom tree of the MOV library: reading, writing and making the records
// of quicktime.h, and the atom header helpers.  Used inside media/mov/.
#ifndef OSTREL_MEDIA_MOV_ATOMS_H
#define OSTREL_MEDIA_MOV_ATOMS_H

#include <cstdint>

#include "media/mov/quicktime.h"

// Atom headers.
int quicktime_atom_read_header(quicktime_handle *file, quicktime_atom_record *atom);
int quicktime_atom_write_header(quicktime_handle *file, quicktime_atom_record *atom,
								const char *text);
int quicktime_atom_write_header64(quicktime_handle *file, quicktime_atom_record *atom,
								  const char *text);
int quicktime_atom_write_footer(quicktime_handle *file, quicktime_atom_record *atom);
int quicktime_atom_is(const quicktime_atom_record *atom, const char *type);
int quicktime_atom_skip(quicktime_handle *file, quicktime_atom_record *atom);
uint32_t quicktime_atom_read_size(const char *data);
uint64_t quicktime_atom_read_size64(const char *data);
int quicktime_atom_read_type(const char *data, char *type);
void quicktime_atom_reset(quicktime_atom_record *atom);

// The movie tree.
void quicktime_moov_init(quicktime_moov_record *moov);
void quicktime_moov_delete(quicktime_moov_record *moov);
void quicktime_moov_dump(quicktime_moov_record *moov);
// 0 when read; 1 when the tree is damaged beyond use.
int quicktime_read_moov(quicktime_handle *file, quicktime_moov_record *moov,
						quicktime_atom_record *parent_atom);
int quicktime_write_moov(quicktime_handle *file, quicktime_moov_record *moov);
int quicktime_read_mdat(quicktime_handle *file, quicktime_atom_record *mdat,
						quicktime_atom_record *parent_atom);
void quicktime_shift_offsets(quicktime_moov_record *moov, int64_t offset);
void quicktime_mhvd_init_video(quicktime_handle *file, quicktime_mvhd_record *mvhd,
							   float frame_rate);

int quicktime_read_udta(quicktime_handle *file, quicktime_udta_record *udta,
						quicktime_atom_record *udta_atom);
int quicktime_write_udta(quicktime_handle *file, quicktime_udta_record *udta);
void quicktime_udta_dump(quicktime_udta_record *udta);

// Tracks.
quicktime_trak_record *quicktime_add_trak(quicktime_moov_record *moov);
int quicktime_delete_trak(quicktime_moov_record *moov);
void quicktime_trak_init(quicktime_trak_record *trak);
int quicktime_trak_init_video(quicktime_handle *file, quicktime_trak_record *trak, int frame_w,
							  int frame_h, float frame_rate, const char *compressor);
int quicktime_trak_init_audio(quicktime_handle *file, quicktime_trak_record *trak, int channels,
							  long sample_rate, int bits, const char *compressor);
int quicktime_trak_fix_counts(quicktime_handle *file, quicktime_trak_record *trak);
void quicktime_trak_shift_offsets(quicktime_trak_record *trak, int64_t offset);
void quicktime_trak_dump(quicktime_trak_record *trak);
int quicktime_update_stco(quicktime_stco_record *stco, int64_t chunk, int64_t offset);
int quicktime_update_stsc(quicktime_stsc_record *stsc, int64_t chunk, int64_t samples);
int quicktime_update_stsz(quicktime_stsz_record *stsz, int64_t sample, int64_t sample_size);
void quicktime_compact_stsc(quicktime_stsc_record *stsc);

// Samples counted in the stsc and stts tables per sample frame: 64 for
// ima4 tracks whose tables count packets, else 1.
int64_t quicktime_table_unit(quicktime_trak_record *trak);

// The first sample description of a track (one always exists).
quicktime_stsd_entry *quicktime_first_stsd(quicktime_trak_record *trak);

#endif
