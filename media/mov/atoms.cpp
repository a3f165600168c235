// The atom tree of MOV files: the "moov" atom with its movie header, user
// data and tracks, read into the records of quicktime.h and written back at
// close.  Readers never trust the file: every child must lie inside its
// parent, every table count is bounded by the bytes its atom holds, and a
// reader always moves on at the end of the child it read.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"

namespace {

// Bytes left between the current position and the end of the atom. A reader that has already run
// past the end gets 0 rather than a negative number, so callers can divide the result or use it as
// a length.
int64_t remaining(quicktime_handle *file, const quicktime_atom_record *atom)
{
	return std::max<int64_t>(0, atom->end - quicktime_position(file));
}

// A table count from the file, cut to the entries the atom can hold.
int64_t read_count(quicktime_handle *file, const quicktime_atom_record *atom, int64_t entry_size)
{
	// The count is held in 64 bits, so the largest 32-bit value stays positive. The room is
	// measured after the count itself has been read. With a stated count of 1000000, 80 bytes left
	// and 8-byte entries, the result is 80 / 8 = 10. entry_size must not be 0.
	int64_t count = quicktime_read_uint32(file);
	return std::min(count, remaining(file, atom) / entry_size);
}

// Calls read(child) for each child of parent whose header lies inside it;
// afterwards the position is at the child's end.  Stops at a header that
// cannot be read or does not fit.
template <class Reader>
void read_children(quicktime_handle *file, const quicktime_atom_record *parent, Reader read)
{
	// The loop goes on only while 8 bytes, the smallest header, still fit before the parent's end,
	// so up to 7 stray bytes at the end are passed over.
	while(quicktime_position(file) + 8 <= parent->end)
	{
		quicktime_atom_record child;
		int64_t start = quicktime_position(file);
		quicktime_atom_read_header(file, &child);
		// Each test guards the loop: the end must lie past the start, or the loop would not
		// advance, and within the parent, or a child could read its neighbour's data. In a parent
		// that ends at 1000, a child at 900 with size 200 would end at 1100, so reading stops
		// there. The last test catches a header longer than the size it states.
		if(child.end == 0 || child.size < 8 || child.end <= start || child.end > parent->end ||
		   quicktime_position(file) > child.end)
			break;
		read(child);
		// The position is set from the child's end and not from what the reader consumed. A reader
		// may therefore ignore unknown atoms, stop early or read too far without upsetting its
		// siblings.
		quicktime_set_position(file, child.end);
	}
	// This also runs after a break, so a damaged child costs the rest of its parent but the caller
	// carries on at the right place.
	quicktime_set_position(file, parent->end);
}

// Takes 4 bytes, one for the version and three for the flags. Readers whose layout depends on the
// version must call this before anything else in the atom.
void read_version_flags(quicktime_handle *file, int *version, int *flags)
{
	*version = quicktime_read_char(file);
	*flags = (int)quicktime_read_int24(file);
}

void write_version_flags(quicktime_handle *file, int version, int flags)
{
	quicktime_write_char(file, (char)version);
	quicktime_write_int24(file, flags);
}

// A table atom: version and flags, an entry count, the entries.  Reading
// keeps as many entries as the count says and the atom can hold.
template <class Record, class Reader>
void read_table(quicktime_handle *file, Record *record, const quicktime_atom_record *atom,
				int64_t entry_size, Reader read_entry)
{
	using Entry = typename decltype(record->table)::value_type;
	// The version and flags must be consumed first, because read_count expects the position to be
	// on the entry count.
	read_version_flags(file, &record->version, &record->flags);
	// The table gets its final size before any entry is read, and the cut count keeps that
	// allocation in proportion to the atom. entry_size must equal the bytes read_entry consumes:
	// with a smaller value the loop would run past the atom, with a larger one it would lose
	// entries.
	record->table.assign(read_count(file, atom, entry_size), Entry{});
	for(Entry &entry : record->table) read_entry(entry);
}

// The table is taken by non-const reference so that write_entry may change entries as it writes
// them, as write_edts does. The count written is the table's size at this moment, so tables must
// be trimmed before the call.
template <class Table, class Writer>
void write_table(quicktime_handle *file, const char *type, int version, int flags, Table &table,
				 Writer write_entry)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, type);
	write_version_flags(file, version, flags);
	quicktime_write_int32(file, (int64_t)table.size());
	for(auto &entry : table) write_entry(entry);
	quicktime_atom_write_footer(file, &atom);
}

void read_matrix(quicktime_handle *file, quicktime_matrix_record *matrix)
{
	for(float &value : matrix->values) value = quicktime_read_fixed32(file);
}

void write_matrix(quicktime_handle *file, const quicktime_matrix_record *matrix)
{
	for(float value : matrix->values) quicktime_write_fixed32(file, value);
}

// The times that open a movie, track or media header: creation and
// modification time, the header's own 32-bit fields, then the duration.
// Version 1 stores the three times in 64 bits, version 0 in 32.
void read_header_times(quicktime_handle *file, int version, int64_t *creation,
					   int64_t *modification, std::initializer_list<int64_t *> fields,
					   int64_t *duration)
{
	// Only version 1 selects 64-bit times. Any other version number is read in the 32-bit layout,
	// where the values are taken as unsigned and so reach past 2^31 - 1.
	auto read_time = [&] {
		return version == 1 ? quicktime_read_int64(file) : quicktime_read_uint32(file);
	};
	*creation = read_time();
	*modification = read_time();
	// These fields stay 32 bits wide in both versions. The list must name them in file order: the
	// time scale for movie and media headers, the track id and a reserved field for track headers.
	for(int64_t *field : fields) *field = quicktime_read_uint32(file);
	*duration = read_time();
}

// Headers are always written as version 0.
void write_header_times(quicktime_handle *file, int flags, int64_t creation, int64_t modification,
						std::initializer_list<int64_t> fields, int64_t duration)
{
	// The literal 0 must go with the 32-bit times below. Passing on a version 1 that was read from
	// a file would make readers expect 64-bit times here.
	write_version_flags(file, 0, flags);
	quicktime_write_int32(file, creation);
	quicktime_write_int32(file, modification);
	for(int64_t field : fields) quicktime_write_int32(file, field);
	quicktime_write_int32(file, duration);
}

// ---------------------------------------------------------------- mvhd

void read_mvhd(quicktime_handle *file, quicktime_mvhd_record *mvhd)
{
	// The version has to be known before the times, since it decides their width and with it the
	// place of every later field. No atom is passed in, because read_children moves to the atom's
	// end whatever is consumed here.
	read_version_flags(file, &mvhd->version, &mvhd->flags);
	read_header_times(file, mvhd->version, &mvhd->creation_time, &mvhd->modification_time,
					  { &mvhd->time_scale }, &mvhd->duration);
	mvhd->preferred_rate = quicktime_read_fixed32(file);
	mvhd->preferred_volume = quicktime_read_fixed16(file);
	quicktime_read_data(file, mvhd->reserved, 10);
	read_matrix(file, &mvhd->matrix);
	mvhd->preview_time = quicktime_read_int32(file);
	mvhd->preview_duration = quicktime_read_int32(file);
	mvhd->poster_time = quicktime_read_int32(file);
	mvhd->selection_time = quicktime_read_int32(file);
	mvhd->selection_duration = quicktime_read_int32(file);
	mvhd->current_time = quicktime_read_int32(file);
	mvhd->next_track_id = quicktime_read_int32(file);
}

// Must mirror the field order of read_mvhd. quicktime_write_moov fills in the durations before it
// calls this, as the header goes out ahead of the tracks it sums up.
void write_mvhd(quicktime_handle *file, quicktime_mvhd_record *mvhd)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "mvhd");
	write_header_times(file, mvhd->flags, mvhd->creation_time, mvhd->modification_time,
					   { mvhd->time_scale }, mvhd->duration);
	quicktime_write_fixed32(file, mvhd->preferred_rate);
	quicktime_write_fixed16(file, mvhd->preferred_volume);
	quicktime_write_data(file, mvhd->reserved, 10);
	write_matrix(file, &mvhd->matrix);
	quicktime_write_int32(file, mvhd->preview_time);
	quicktime_write_int32(file, mvhd->preview_duration);
	quicktime_write_int32(file, mvhd->poster_time);
	quicktime_write_int32(file, mvhd->selection_time);
	quicktime_write_int32(file, mvhd->selection_duration);
	quicktime_write_int32(file, mvhd->current_time);
	quicktime_write_int32(file, mvhd->next_track_id);
	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- tkhd, elst

void read_tkhd(quicktime_handle *file, quicktime_tkhd_record *tkhd)
{
	read_version_flags(file, &tkhd->version, &tkhd->flags);
	read_header_times(file, tkhd->version, &tkhd->creation_time, &tkhd->modification_time,
					  { &tkhd->track_id, &tkhd->reserved1 }, &tkhd->duration);
	quicktime_read_data(file, tkhd->reserved2, 8);
	tkhd->layer = quicktime_read_int16(file);
	tkhd->alternate_group = quicktime_read_int16(file);
	tkhd->volume = quicktime_read_fixed16(file);
	tkhd->reserved3 = quicktime_read_int16(file);
	read_matrix(file, &tkhd->matrix);
	tkhd->track_width = quicktime_read_fixed32(file);
	tkhd->track_height = quicktime_read_fixed32(file);
}

// The duration here counts in movie units, unlike the one in the media header. write_trak sets it
// just before this call.
void write_tkhd(quicktime_handle *file, quicktime_tkhd_record *tkhd)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "tkhd");
	write_header_times(file, tkhd->flags, tkhd->creation_time, tkhd->modification_time,
					   { tkhd->track_id, tkhd->reserved1 }, tkhd->duration);
	quicktime_write_data(file, tkhd->reserved2, 8);
	quicktime_write_int16(file, tkhd->layer);
	quicktime_write_int16(file, tkhd->alternate_group);
	quicktime_write_fixed16(file, tkhd->volume);
	quicktime_write_int16(file, tkhd->reserved3);
	write_matrix(file, &tkhd->matrix);
	quicktime_write_fixed32(file, tkhd->track_width);
	quicktime_write_fixed32(file, tkhd->track_height);
	quicktime_atom_write_footer(file, &atom);
}

void read_elst(quicktime_handle *file, quicktime_elst_record *elst,
			   const quicktime_atom_record *atom)
{
	// read_table cannot serve here because the entry size depends on the version, which is known
	// only after this line.
	read_version_flags(file, &elst->version, &elst->flags);
	// Version 1 entries take 8 + 8 + 4 = 20 bytes and the others 4 + 4 + 4 = 12. With 60 bytes
	// left, that allows 3 entries or 5.
	int64_t count = read_count(file, atom, elst->version == 1 ? 20 : 12);
	elst->table.assign(count, quicktime_elst_entry{});
	for(quicktime_elst_entry &entry : elst->table)
	{
		if(elst->version == 1)
		{
			entry.duration = quicktime_read_int64(file);
			entry.time = quicktime_read_int64(file);
		}
		else
		{
			entry.duration = quicktime_read_uint32(file);
			// The start time is signed, unlike the duration: an edit list uses -1 to mark an empty
			// edit, which would turn into 4294967295 if read as unsigned.
			entry.time = quicktime_read_int32(file);
		}
		entry.rate = quicktime_read_fixed32(file);
	}
}

// The duration is the track's length in movie units, worked out by write_trak. It replaces
// whatever the records held, so the entry that the track init functions create can stay blank
// until the file is written.
void write_edts(quicktime_handle *file, quicktime_edts_record *edts, int64_t duration)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "edts");
	// The version is a fixed 0 because the entries below are written with 32-bit fields, even when
	// the list was read as version 1.
	write_table(file, "elst", 0, edts->elst.flags, edts->elst.table,
				[&](quicktime_elst_entry &entry) {
					entry.duration = duration;
					quicktime_write_int32(file, entry.duration);
					quicktime_write_int32(file, entry.time);
					quicktime_write_fixed32(file, entry.rate);
				});
	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- mdhd, hdlr

void read_mdhd(quicktime_handle *file, quicktime_mdhd_record *mdhd)
{
	read_version_flags(file, &mdhd->version, &mdhd->flags);
	read_header_times(file, mdhd->version, &mdhd->creation_time, &mdhd->modification_time,
					  { &mdhd->time_scale }, &mdhd->duration);
	mdhd->language = quicktime_read_int16(file);
	mdhd->quality = quicktime_read_int16(file);
}

// Mirrors read_mdhd. The duration and time scale are in the media's own units and are refreshed by
// write_trak first.
void write_mdhd(quicktime_handle *file, quicktime_mdhd_record *mdhd)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "mdhd");
	write_header_times(file, mdhd->flags, mdhd->creation_time, mdhd->modification_time,
					   { mdhd->time_scale }, mdhd->duration);
	quicktime_write_int16(file, mdhd->language);
	quicktime_write_int16(file, mdhd->quality);
	quicktime_atom_write_footer(file, &atom);
}

// type and subtype must each point to at least 4 characters. They are copied without a terminator,
// so they can only be compared or printed as four characters. The name is cut to the size of its
// field and is terminated.
void hdlr_set(quicktime_hdlr_record *hdlr, const char *type, const char *subtype, const char *name)
{
	memcpy(hdlr->component_type, type, 4);
	memcpy(hdlr->component_subtype, subtype, 4);
	snprintf(hdlr->component_name, sizeof(hdlr->component_name), "%s", name);
}

void read_hdlr(quicktime_handle *file, quicktime_hdlr_record *hdlr,
			   const quicktime_atom_record *atom)
{
	read_version_flags(file, &hdlr->version, &hdlr->flags);
	quicktime_read_char32(file, hdlr->component_type);
	quicktime_read_char32(file, hdlr->component_subtype);
	hdlr->component_manufacturer = quicktime_read_int32(file);
	hdlr->component_flags = quicktime_read_int32(file);
	hdlr->component_flag_mask = quicktime_read_int32(file);
	// The name is cleared first, so an atom that ends right after the fixed fields leaves an empty
	// name rather than an old one.
	hdlr->component_name[0] = 0;
	if(remaining(file, atom) > 0) quicktime_read_pascal(file, hdlr->component_name);
}

void write_hdlr(quicktime_handle *file, quicktime_hdlr_record *hdlr)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "hdlr");
	write_version_flags(file, hdlr->version, hdlr->flags);
	quicktime_write_char32(file, hdlr->component_type);
	quicktime_write_char32(file, hdlr->component_subtype);
	quicktime_write_int32(file, hdlr->component_manufacturer);
	quicktime_write_int32(file, hdlr->component_flags);
	quicktime_write_int32(file, hdlr->component_flag_mask);
	quicktime_write_pascal(file, hdlr->component_name);
	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- vmhd, smhd, dref

void read_vmhd(quicktime_handle *file, quicktime_vmhd_record *vmhd)
{
	read_version_flags(file, &vmhd->version, &vmhd->flags);
	vmhd->graphics_mode = quicktime_read_int16(file);
	for(int &value : vmhd->opcolor) value = quicktime_read_int16(file);
}

void write_vmhd(quicktime_handle *file, quicktime_vmhd_record *vmhd)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "vmhd");
	write_version_flags(file, vmhd->version, vmhd->flags);
	quicktime_write_int16(file, vmhd->graphics_mode);
	for(int value : vmhd->opcolor) quicktime_write_int16(file, value);
	quicktime_atom_write_footer(file, &atom);
}

void read_smhd(quicktime_handle *file, quicktime_smhd_record *smhd)
{
	read_version_flags(file, &smhd->version, &smhd->flags);
	smhd->balance = quicktime_read_int16(file);
	smhd->reserved = quicktime_read_int16(file);
}

void write_smhd(quicktime_handle *file, quicktime_smhd_record *smhd)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "smhd");
	write_version_flags(file, smhd->version, smhd->flags);
	quicktime_write_int16(file, smhd->balance);
	quicktime_write_int16(file, smhd->reserved);
	quicktime_atom_write_footer(file, &atom);
}

// Entries vary in length, so each one states its own size. The 12 given to read_count is the
// smallest entry: size 4, type 4, version 1 and flags 3 bytes. It gives the largest number of
// entries that could fit.
void read_dref(quicktime_handle *file, quicktime_dref_record *dref,
			   const quicktime_atom_record *atom)
{
	read_version_flags(file, &dref->version, &dref->flags);
	int64_t count = read_count(file, atom, 12);
	dref->table.assign(count, quicktime_dref_entry{});
	for(quicktime_dref_entry &entry : dref->table)
	{
		int64_t entry_start = quicktime_position(file);
		int64_t size = quicktime_read_uint32(file);
		quicktime_read_char32(file, entry.type);
		entry.version = quicktime_read_char(file);
		entry.flags = (int)quicktime_read_int24(file);
		// What the entry holds beyond its 12 fixed bytes, cut to what is left of the atom. A
		// stated size below 12 gives a negative length, and the data then stays empty.
		int64_t data_len = std::min(size - 12, remaining(file, atom));
		if(data_len > 0)
		{
			entry.data.assign((size_t)data_len, 0);
			quicktime_read_data(file, entry.data.data(), data_len);
			// The data is kept as text up to its first zero byte, so write_dinf writes the shorter
			// entry and computes its size from the shortened data.
			entry.data.resize(strnlen(entry.data.data(), entry.data.size()));
		}
		// Moves on by at least 12 bytes, so a stated size of 0 cannot make the loop read the same
		// entry again. An entry at 500 with size 0 is followed by one at 512.
		int64_t next = entry_start + std::max<int64_t>(size, 12);
		// If the next entry would start past the atom, the loop ends and the remaining entries
		// keep their blank values. The table is not shortened.
		if(next > atom->end) break;
		quicktime_set_position(file, next);
	}
}

void write_dinf(quicktime_handle *file, quicktime_dinf_record *dinf)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "dinf");
	write_table(file, "dref", dinf->dref.version, dinf->dref.flags, dinf->dref.table,
				[&](const quicktime_dref_entry &entry) {
					// The size counts the 12 fixed bytes as well as the data, just as read_dref
					// takes them off again. 20 bytes of data give a size of 32.
					quicktime_write_int32(file, 12 + (int64_t)entry.data.size());
					quicktime_write_char32(file, entry.type);
					quicktime_write_char(file, (char)entry.version);
					quicktime_write_int24(file, entry.flags);
					if(!entry.data.empty())
						quicktime_write_data(file, entry.data.data(), (int64_t)entry.data.size());
				});
	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- ctab

void read_ctab(quicktime_handle *file, quicktime_ctab_record *ctab,
			   const quicktime_atom_record *atom)
{
	ctab->seed = quicktime_read_int32(file);
	ctab->flags = quicktime_read_int16(file);
	// The file stores the index of the last colour, one less than the number of colours, so 255
	// stands for 256 entries. Each takes four 16-bit values, hence the division by 8 that limits
	// the count to the atom's room.
	int64_t size = quicktime_read_int16(file) + 1;
	size = std::min(size, remaining(file, atom) / 8);
	ctab->alpha.assign(size, 0);
	ctab->red.assign(size, 0);
	ctab->green.assign(size, 0);
	ctab->blue.assign(size, 0);
	for(int64_t i = 0; i < size; i++)
	{
		// Four parallel arrays hold one colour per index. The components are kept as signed 16-bit
		// numbers, so a file value of 65535 is stored as -1.
		ctab->alpha[i] = (int16_t)quicktime_read_int16(file);
		ctab->red[i] = (int16_t)quicktime_read_int16(file);
		ctab->green[i] = (int16_t)quicktime_read_int16(file);
		ctab->blue[i] = (int16_t)quicktime_read_int16(file);
	}
}

// ---------------------------------------------------------------- stsd

void read_sound_extensions(quicktime_handle *file, quicktime_stsd_entry *entry,
						   const quicktime_atom_record *atom, int depth = 0)
{
	// Looks for the byte order flag, which may sit directly in the sample entry or inside a "wave"
	// atom. Such atoms are opened at depth 0 and 1 only, which bounds the recursion however deeply
	// a file nests them.
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "wave") && depth < 2)
			read_sound_extensions(file, entry, &child, depth + 1);
		else if(quicktime_atom_is(&child, "enda") && remaining(file, &child) >= 2)
			entry->little_endian = quicktime_read_int16(file) != 0;
	});
}

// Reads the fields common to all sound entries, then the extra ones of version 1 or 2, then the
// child atoms behind them. The versions differ in length, so a wrong version would make the search
// for children start in the middle of a field.
void read_stsd_audio(quicktime_handle *file, quicktime_stsd_entry *entry,
					 const quicktime_atom_record *atom)
{
	entry->version = quicktime_read_int16(file);
	entry->revision = quicktime_read_int16(file);
	quicktime_read_char32(file, entry->vendor);
	entry->channels = quicktime_read_int16(file);
	entry->sample_size = quicktime_read_int16(file);
	entry->compression_id = quicktime_read_int16(file);
	entry->packet_size = quicktime_read_int16(file);
	entry->sample_rate = quicktime_read_fixed32(file);
	if(entry->version == 1)
	{
		entry->samples_per_packet = quicktime_read_uint32(file);
		entry->bytes_per_packet = quicktime_read_uint32(file);
		entry->bytes_per_frame = quicktime_read_uint32(file);
		entry->bytes_per_sample = quicktime_read_uint32(file);
	}
	else if(entry->version == 2)
	{
		quicktime_read_uint32(file); // size of the structure
		double rate = quicktime_read_double64(file);
		// Version 2 keeps the real rate in this double, and it replaces the fixed-point value read
		// above. Zero, negative, huge and not-a-number values all fail the comparison and become
		// 0.
		entry->sample_rate = (rate > 0 && rate < 1e7) ? rate : 0;
		// The limit is applied in 64 bits before the cast, since a count above 2^31 - 1 would not
		// fit an int. The channel count and the sample size of the common part are both replaced
		// in this version.
		entry->channels = (int)std::min<int64_t>(quicktime_read_uint32(file), 65535);
		quicktime_read_uint32(file);
		entry->sample_size = (int)std::min<int64_t>(quicktime_read_uint32(file), 64);
		entry->lpcm_flags = quicktime_read_uint32(file);
		entry->bytes_per_frame = quicktime_read_uint32(file);
		entry->samples_per_packet = quicktime_read_uint32(file);
	}
	// If the fixed fields already ran past the entry there are no children to look for. read_stsd
	// then puts the position back at the entry's end.
	if(quicktime_position(file) <= atom->end) read_sound_extensions(file, entry, atom);
}

void read_stsd_video(quicktime_handle *file, quicktime_stsd_entry *entry,
					 const quicktime_atom_record *atom)
{
	entry->version = quicktime_read_int16(file);
	entry->revision = quicktime_read_int16(file);
	quicktime_read_char32(file, entry->vendor);
	entry->temporal_quality = quicktime_read_uint32(file);
	entry->spatial_quality = quicktime_read_uint32(file);
	entry->width = quicktime_read_int16(file);
	entry->height = quicktime_read_int16(file);
	entry->dpi_horizontal = quicktime_read_fixed32(file);
	entry->dpi_vertical = quicktime_read_fixed32(file);
	entry->data_size = quicktime_read_int32(file);
	entry->frames_per_sample = quicktime_read_int16(file);
	// Skips the length byte of the compressor name. The name fills a fixed field of 31 bytes
	// whatever its length, and the zero put in the 32nd byte ends it even when all 31 are used.
	quicktime_read_char(file);
	memset(entry->compressor_name, 0, sizeof(entry->compressor_name));
	quicktime_read_data(file, entry->compressor_name, 31);
	entry->compressor_name[31] = 0;
	entry->depth = quicktime_read_int16(file);
	entry->ctab_id = quicktime_read_int16(file);
	// As for sound, children are searched only when the fixed part stayed inside the entry.
	if(quicktime_position(file) > atom->end) return;
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "ctab"))
			read_ctab(file, &entry->ctab, &child);
		else if(quicktime_atom_is(&child, "gama"))
			entry->gamma = quicktime_read_fixed32(file);
		else if(quicktime_atom_is(&child, "fiel"))
		{
			entry->fields = quicktime_read_char(file);
			entry->field_dominance = quicktime_read_char(file);
		}
	});
}

// The entry layout depends on is_audio and is_video, which must be set before this runs. When
// neither is set, only the format and data reference are kept and the rest of the entry is
// skipped.
void read_stsd(quicktime_handle *file, quicktime_minf_record *minf,
			   const quicktime_atom_record *atom)
{
	quicktime_stsd_record &stsd = minf->stbl.stsd;
	read_version_flags(file, &stsd.version, &stsd.flags);
	// 16 bytes is the smallest entry: an 8-byte atom header, 6 reserved bytes and a 2-byte data
	// reference.
	int64_t count = read_count(file, atom, 16);
	stsd.table.assign(count, quicktime_stsd_entry{});
	for(quicktime_stsd_entry &entry : stsd.table)
	{
		quicktime_atom_record entry_atom;
		int64_t start = quicktime_position(file);
		quicktime_atom_read_header(file, &entry_atom);
		// An entry is an atom whose type is the format code, so it gets the same checks as a child
		// atom. On failure the format is zeroed, and this entry and the ones after it keep blank
		// values, because the place of the next entry is unknown.
		if(entry_atom.end == 0 || entry_atom.size < 16 || entry_atom.end <= start ||
		   entry_atom.end > atom->end)
		{
			memset(entry.format, 0, 4);
			break;
		}
		memcpy(entry.format, entry_atom.type, 4);
		quicktime_read_data(file, entry.reserved, 6);
		entry.data_reference = quicktime_read_int16(file);
		if(minf->is_audio) read_stsd_audio(file, &entry, &entry_atom);
		if(minf->is_video) read_stsd_video(file, &entry, &entry_atom);
		quicktime_set_position(file, entry_atom.end);
	}
}

// Writes one sample description as an atom named after its format. The fields must follow the
// order that read_stsd and its two helpers read.
void write_stsd_entry(quicktime_handle *file, quicktime_minf_record *minf,
					  quicktime_stsd_entry *entry)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, entry->format);
	quicktime_write_data(file, entry->reserved, 6);
	quicktime_write_int16(file, entry->data_reference);
	if(minf->is_audio)
	{
		// Rates that do not fit 16.16 fixed point need the version 2 layout.
		bool version2 = entry->sample_rate > 65535;
		// The version comes from the rate alone, not from the one that was read: 48000 gives
		// version 0 and 96000 gives version 2.
		quicktime_write_int16(file, version2 ? 2 : 0);
		quicktime_write_int16(file, entry->revision);
		quicktime_write_char32(file, entry->vendor);
		if(version2)
		{
			// These five values stand where version 0 has its channels, sample size, compression
			// id, packet size and rate. read_stsd_audio reads them as such and then replaces
			// channels, sample size and rate with the version 2 fields that follow.
			quicktime_write_int16(file, 3);
			quicktime_write_int16(file, 16);
			quicktime_write_int16(file, -2);
			quicktime_write_int16(file, 0);
			quicktime_write_int32(file, 65536);
			// The size of the structure, counted from the start of the entry's atom: 16 bytes up
			// to the data reference, 8 for version, revision and vendor, 12 for the five values
			// above, 4 for this field and 32 for the rest make 72.
			quicktime_write_int32(file, 72);
			quicktime_write_double64(file, entry->sample_rate);
			quicktime_write_int32(file, entry->channels);
			quicktime_write_int32(file, 0x7f000000);
			quicktime_write_int32(file, entry->sample_size);
			quicktime_write_int32(file, 0);
			// Bytes in one frame over all channels: 2 channels of 24 bits give 2 * 24 / 8 = 6. The
			// product is formed in 64 bits so that it cannot overflow an int.
			quicktime_write_int32(file, (int64_t)entry->channels * entry->sample_size / 8);
			quicktime_write_int32(file, 1);
		}
		else
		{
			quicktime_write_int16(file, entry->channels);
			quicktime_write_int16(file, entry->sample_size);
			quicktime_write_int16(file, entry->compression_id);
			quicktime_write_int16(file, entry->packet_size);
			quicktime_write_fixed32(file, (float)entry->sample_rate);
		}
	}
	if(minf->is_video)
	{
		quicktime_write_int16(file, entry->version);
		quicktime_write_int16(file, entry->revision);
		quicktime_write_char32(file, entry->vendor);
		quicktime_write_int32(file, entry->temporal_quality);
		quicktime_write_int32(file, entry->spatial_quality);
		quicktime_write_int16(file, entry->width);
		quicktime_write_int16(file, entry->height);
		quicktime_write_fixed32(file, entry->dpi_horizontal);
		quicktime_write_fixed32(file, entry->dpi_vertical);
		quicktime_write_int32(file, entry->data_size);
		quicktime_write_int16(file, entry->frames_per_sample);
		// The length byte states how much of the name is used, at most 31, yet all 31 bytes are
		// written. The field thus always takes 32 bytes, and the depth behind it stays in place.
		size_t len = strnlen(entry->compressor_name, 31);
		quicktime_write_char(file, (char)len);
		quicktime_write_data(file, entry->compressor_name, 31);
		quicktime_write_int16(file, entry->depth);
		quicktime_write_int16(file, entry->ctab_id);
		// The field atom is written only when a field count is known. It lies inside the entry, so
		// its footer comes before the entry's.
		if(entry->fields)
		{
			quicktime_atom_record fiel;
			quicktime_atom_write_header(file, &fiel, "fiel");
			quicktime_write_char(file, (char)entry->fields);
			quicktime_write_char(file, (char)entry->field_dominance);
			quicktime_atom_write_footer(file, &fiel);
		}
	}
	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- tables

void read_stts(quicktime_handle *file, quicktime_stts_record *stts,
			   const quicktime_atom_record *atom)
{
	// Each entry is a run of samples that share one duration. The 8 is the two 32-bit values read
	// below and must change with them.
	read_table(file, stts, atom, 8, [&](quicktime_stts_entry &entry) {
		entry.count = quicktime_read_uint32(file);
		entry.duration = quicktime_read_uint32(file);
	});
}

void read_stss(quicktime_handle *file, quicktime_stss_record *stss,
			   const quicktime_atom_record *atom)
{
	read_table(file, stss, atom, 4, [&](int64_t &entry) { entry = quicktime_read_uint32(file); });
}

void read_stsc(quicktime_handle *file, quicktime_stsc_record *stsc,
			   const quicktime_atom_record *atom)
{
	read_table(file, stsc, atom, 12, [&](quicktime_stsc_entry &entry) {
		entry.chunk = quicktime_read_uint32(file);
		entry.samples = quicktime_read_uint32(file);
		entry.id = quicktime_read_uint32(file);
	});
}

void read_stsz(quicktime_handle *file, quicktime_stsz_record *stsz,
			   const quicktime_atom_record *atom)
{
	read_version_flags(file, &stsz->version, &stsz->flags);
	stsz->sample_size = quicktime_read_uint32(file);
	// A non-zero size means that all samples are equally large. The file then holds only their
	// number and no table follows, so the number is not limited by the atom's bytes.
	if(stsz->sample_size)
	{
		stsz->total_entries = quicktime_read_uint32(file);
		stsz->table.clear();
		return;
	}
	// With varying sizes the number of samples is the number of sizes that fit in the atom, so
	// total_entries and the table agree even when the file states more.
	int64_t count = read_count(file, atom, 4);
	stsz->total_entries = count;
	stsz->table.assign(count, 0);
	for(int64_t &entry : stsz->table) entry = quicktime_read_uint32(file);
}

void read_stco(quicktime_handle *file, quicktime_stco_record *stco,
			   const quicktime_atom_record *atom, bool wide)
{
	// "stco" holds 32-bit and "co64" 64-bit offsets, and both fill the same table. A 64-bit value
	// with its top bit set would be negative and becomes 0.
	read_table(file, stco, atom, wide ? 8 : 4, [&](int64_t &entry) {
		entry =
			std::max<int64_t>(wide ? quicktime_read_int64(file) : quicktime_read_uint32(file), 0);
	});
}

// Writes the sample tables, shortening the sample-to-chunk table on the way. The chunk and size
// tables must be final before this call.
void write_stbl(quicktime_handle *file, quicktime_minf_record *minf)
{
	quicktime_stbl_record &stbl = minf->stbl;
	quicktime_atom_record atom, child;
	quicktime_atom_write_header(file, &atom, "stbl");

	write_table(file, "stsd", stbl.stsd.version, stbl.stsd.flags, stbl.stsd.table,
				[&](quicktime_stsd_entry &entry) { write_stsd_entry(file, minf, &entry); });
	write_table(file, "stts", stbl.stts.version, stbl.stts.flags, stbl.stts.table,
				[&](const quicktime_stts_entry &entry) {
					quicktime_write_int32(file, entry.count);
					quicktime_write_int32(file, entry.duration);
				});
	// A track without an "stss" atom declares every sample a key frame. An empty table would say
	// that none is, so it is left out instead.
	if(!stbl.stss.table.empty())
		write_table(file, "stss", stbl.stss.version, stbl.stss.flags, stbl.stss.table,
					[&](int64_t sample) { quicktime_write_int32(file, sample); });

	// Other tools refuse a sample-to-chunk row that names no written chunk.
	if(stbl.stco.table.empty())
		stbl.stsc.table.clear();
	else
		quicktime_compact_stsc(&stbl.stsc);
	write_table(file, "stsc", stbl.stsc.version, stbl.stsc.flags, stbl.stsc.table,
				[&](const quicktime_stsc_entry &entry) {
					quicktime_write_int32(file, entry.chunk);
					quicktime_write_int32(file, entry.samples);
					quicktime_write_int32(file, entry.id);
				});

	// write_table does not fit this atom, since the common sample size stands between the flags
	// and the count.
	quicktime_atom_write_header(file, &child, "stsz");
	write_version_flags(file, stbl.stsz.version, stbl.stsz.flags);
	quicktime_write_int32(file, stbl.stsz.sample_size);
	if(stbl.stsz.sample_size)
		quicktime_write_int32(file, stbl.stsz.total_entries);
	else
	{
		// The number written is the table's own size rather than total_entries, so it cannot
		// differ from the entries that follow.
		quicktime_write_int32(file, (int64_t)stbl.stsz.table.size());
		for(int64_t size : stbl.stsz.table) quicktime_write_int32(file, size);
	}
	quicktime_atom_write_footer(file, &child);

	// Offsets are written in 64 bits even when they were read from a 32-bit "stco", so chunks
	// beyond 4 GiB can be reached.
	write_table(file, "co64", stbl.stco.version, stbl.stco.flags, stbl.stco.table,
				[&](int64_t offset) { quicktime_write_int64(file, offset); });

	quicktime_atom_write_footer(file, &atom);
}

// ---------------------------------------------------------------- minf, mdia, trak

void read_stbl(quicktime_handle *file, quicktime_minf_record *minf,
			   const quicktime_atom_record *atom)
{
	// The children may come in any order, since each fills its own record. An atom type that
	// occurs twice replaces the earlier table.
	quicktime_stbl_record &stbl = minf->stbl;
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "stsd"))
			read_stsd(file, minf, &child);
		else if(quicktime_atom_is(&child, "stts"))
			read_stts(file, &stbl.stts, &child);
		else if(quicktime_atom_is(&child, "stss"))
			read_stss(file, &stbl.stss, &child);
		else if(quicktime_atom_is(&child, "stsc"))
			read_stsc(file, &stbl.stsc, &child);
		else if(quicktime_atom_is(&child, "stsz"))
			read_stsz(file, &stbl.stsz, &child);
		else if(quicktime_atom_is(&child, "co64"))
			read_stco(file, &stbl.stco, &child, true);
		else if(quicktime_atom_is(&child, "stco"))
			read_stco(file, &stbl.stco, &child, false);
	});
}

void read_minf(quicktime_handle *file, quicktime_minf_record *minf,
			   const quicktime_atom_record *atom)
{
	// The kind flag is set as soon as a media header is met, because read_stsd under "stbl" needs
	// it to choose the entry layout. The handler found at this level is stored but does not set
	// the kind.
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "vmhd"))
		{
			minf->is_video = 1;
			read_vmhd(file, &minf->vmhd);
		}
		else if(quicktime_atom_is(&child, "smhd"))
		{
			minf->is_audio = 1;
			read_smhd(file, &minf->smhd);
		}
		else if(quicktime_atom_is(&child, "hdlr"))
			read_hdlr(file, &minf->hdlr, &child);
		else if(quicktime_atom_is(&child, "dinf"))
			read_children(file, &child, [&](quicktime_atom_record &grandchild) {
				if(quicktime_atom_is(&grandchild, "dref"))
					read_dref(file, &minf->dinf.dref, &grandchild);
			});
		else if(quicktime_atom_is(&child, "stbl"))
			read_stbl(file, minf, &child);
	});
}

// The handler counts only if it comes before "minf" in the file: its subtype sets the kind that
// read_stsd relies on further down.
void read_mdia(quicktime_handle *file, quicktime_mdia_record *mdia,
			   const quicktime_atom_record *atom)
{
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "mdhd"))
			read_mdhd(file, &mdia->mdhd);
		else if(quicktime_atom_is(&child, "hdlr"))
		{
			read_hdlr(file, &mdia->hdlr, &child);
			// The media handler tells the kind even when "vmhd" or "smhd" comes late.
			if(quicktime_match_32(mdia->hdlr.component_subtype, "vide")) mdia->minf.is_video = 1;
			if(quicktime_match_32(mdia->hdlr.component_subtype, "soun")) mdia->minf.is_audio = 1;
		}
		else if(quicktime_atom_is(&child, "minf"))
			read_minf(file, &mdia->minf, &child);
	});
}

void read_trak(quicktime_handle *file, quicktime_trak_record *trak,
			   const quicktime_atom_record *atom)
{
	read_children(file, atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "tkhd"))
			read_tkhd(file, &trak->tkhd);
		else if(quicktime_atom_is(&child, "mdia"))
			read_mdia(file, &trak->mdia, &child);
		else if(quicktime_atom_is(&child, "edts"))
			read_children(file, &child, [&](quicktime_atom_record &grandchild) {
				if(quicktime_atom_is(&grandchild, "elst"))
					read_elst(file, &trak->edts.elst, &grandchild);
			});
	});
	// A track that is both or neither is of no use to the library.
	quicktime_minf_record &minf = trak->mdia.minf;
	// When a track claims both kinds, sound wins. This happens after all children are read, so
	// their order does not matter for it.
	if(minf.is_audio && minf.is_video) minf.is_video = 0;
	quicktime_first_stsd(trak);
}

// A media duration in movie units, rounded up: an edit list cut short would
// make other tools drop the track's last samples.
int64_t movie_duration(int64_t duration, int64_t time_scale, int64_t movie_time_scale)
{
	// A missing time scale would mean a division by zero, so such a track counts as having no
	// length.
	if(time_scale <= 0 || duration <= 0) return 0;
	// 1001 units at 30000 per second in a movie of 600 units per second make 20.02, rounded up to
	// 21. The small amount taken off keeps an exact result such as 1800 from becoming 1801 through
	// floating-point error.
	return (int64_t)std::ceil((double)duration / time_scale * movie_time_scale - 1e-9);
}

void write_trak(quicktime_handle *file, quicktime_trak_record *trak, int64_t movie_time_scale)
{
	int64_t duration, time_scale;
	// Counts are settled before the duration is taken, and both before any writing, because the
	// headers that hold the durations precede the tables.
	quicktime_trak_fix_counts(file, trak);
	quicktime_trak_duration(trak, &duration, &time_scale);
	// The same length in two units: 96000 samples at 48000 per second in a movie of 600 units per
	// second give 1200 in the track header and 96000 in the media header.
	trak->tkhd.duration = movie_duration(duration, time_scale, movie_time_scale);
	trak->mdia.mdhd.duration = duration;
	trak->mdia.mdhd.time_scale = time_scale;

	quicktime_atom_record atom, mdia, minf;
	quicktime_atom_write_header(file, &atom, "trak");
	write_tkhd(file, &trak->tkhd);
	write_edts(file, &trak->edts, trak->tkhd.duration);
	quicktime_atom_write_header(file, &mdia, "mdia");
	write_mdhd(file, &trak->mdia.mdhd);
	write_hdlr(file, &trak->mdia.hdlr);
	quicktime_atom_write_header(file, &minf, "minf");
	if(trak->mdia.minf.is_video) write_vmhd(file, &trak->mdia.minf.vmhd);
	if(trak->mdia.minf.is_audio) write_smhd(file, &trak->mdia.minf.smhd);
	write_hdlr(file, &trak->mdia.minf.hdlr);
	write_dinf(file, &trak->mdia.minf.dinf);
	write_stbl(file, &trak->mdia.minf);
	// The nested atoms are closed from the inside out, so that each parent ends behind the last of
	// its children.
	quicktime_atom_write_footer(file, &minf);
	quicktime_atom_write_footer(file, &mdia);
	quicktime_atom_write_footer(file, &atom);
}

// Drops the chunks of a track that do not end before limit.
void drop_chunks_after(quicktime_handle *file, quicktime_trak_record *trak, int64_t limit)
{
	quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	int64_t keep = (int64_t)stbl.stco.table.size();
	// Walks back from the last chunk and stops at the first one that ends within the limit, which
	// relies on offsets that rise with the chunk number. Chunk numbers start at 1, hence the index
	// keep - 1. With 100-byte chunks at 100, 200 and 300 and a limit of 350, chunk 3 ends at 400
	// and goes, while chunk 2 ends at 300 and stays.
	while(keep > 0)
	{
		int64_t first = quicktime_sample_of_chunk(trak, keep);
		int64_t bytes =
			quicktime_sample_range_size(trak, first, first + quicktime_chunk_samples(trak, keep));
		if(stbl.stco.table[keep - 1] + bytes <= limit) break;
		keep--;
	}
	if(keep == (int64_t)stbl.stco.table.size()) return;
	// The number of samples up to the end of the last kept chunk: if it starts at sample 10 and
	// holds 10, 20 remain. It must be worked out before the tables are cut, since it is derived
	// from them.
	int64_t samples =
		keep ? quicktime_sample_of_chunk(trak, keep) + quicktime_chunk_samples(trak, keep) : 0;
	stbl.stco.table.resize(keep);
	stbl.stsc.table.resize(std::min<int64_t>(keep, (int64_t)stbl.stsc.table.size()));
	// Only tracks with varying sizes have a table to cut. For a constant size the sample number
	// below is all there is.
	if(!stbl.stsz.sample_size && (int64_t)stbl.stsz.table.size() > samples)
		stbl.stsz.table.resize(samples);
	stbl.stsz.total_entries = std::min(stbl.stsz.total_entries, samples);
	(void)file;
}

} // namespace

// ---------------------------------------------------------------- movie

void quicktime_mvhd_init(quicktime_mvhd_record *mvhd)
{
	*mvhd = quicktime_mvhd_record{};
	mvhd->creation_time = mvhd->modification_time = quicktime_current_time();
}

// Sets the time scale only. It has to follow quicktime_mvhd_init, which resets the whole header.
void quicktime_mhvd_init_video(quicktime_handle *, quicktime_mvhd_record *mvhd, float frame_rate)
{
	mvhd->time_scale = quicktime_get_timescale(frame_rate);
}

// Brings the record back to an empty movie, so it also serves to reuse one. Track pointers handed
// out earlier are invalid afterwards.
void quicktime_moov_init(quicktime_moov_record *moov)
{
	moov->trak.clear();
	quicktime_mvhd_init(&moov->mvhd);
	moov->udta = quicktime_udta_record{};
	moov->ctab = quicktime_ctab_record{};
}

void quicktime_moov_delete(quicktime_moov_record *moov)
{
	while(!moov->trak.empty()) moov->trak.pop_back();
	moov->udta = quicktime_udta_record{};
	moov->ctab = quicktime_ctab_record{};
}

// Returns null when the movie already holds QUICKTIME_MAX_TRACKS tracks, so callers must check.
// The movie owns the track. As each record is allocated on its own, the pointer stays valid when
// further tracks are added, until the track itself is deleted.
quicktime_trak_record *quicktime_add_trak(quicktime_moov_record *moov)
{
	if((int)moov->trak.size() >= QUICKTIME_MAX_TRACKS) return nullptr;
	moov->trak.push_back(std::make_unique<quicktime_trak_record>());
	quicktime_trak_init(moov->trak.back().get());
	return moov->trak.back().get();
}

// Removes the track added last, if there is one. The result is 0 in either case.
int quicktime_delete_trak(quicktime_moov_record *moov)
{
	if(!moov->trak.empty()) moov->trak.pop_back();
	return 0;
}

void quicktime_trak_init(quicktime_trak_record *trak)
{
	*trak = quicktime_trak_record{};
	trak->tkhd.creation_time = trak->tkhd.modification_time = quicktime_current_time();
	trak->mdia.mdhd.creation_time = trak->mdia.mdhd.modification_time = quicktime_current_time();
}

// Records where the media lies without reading it. Despite its name, parent_atom is the media atom
// itself, and the position then moves past it.
int quicktime_read_mdat(quicktime_handle *file, quicktime_atom_record *mdat,
						quicktime_atom_record *parent_atom)
{
	mdat->start = parent_atom->start;
	mdat->size = parent_atom->size;
	mdat->end = parent_atom->end;
	mdat->uses_64bit_size = parent_atom->uses_64bit_size;
	quicktime_atom_skip(file, parent_atom);
	return 0;
}

int quicktime_read_moov(quicktime_handle *file, quicktime_moov_record *moov,
						quicktime_atom_record *parent_atom)
{
	// Works on a copy, so the caller's atom keeps the end stated in the file. If that is 5000 in a
	// file of 4200 bytes, children are read up to 4200, and one that crosses this limit ends the
	// reading.
	quicktime_atom_record moov_atom = *parent_atom;
	// A movie atom that claims to run past the file is read up to its end.
	if(moov_atom.end > file->file_length) moov_atom.end = file->file_length;
	read_children(file, &moov_atom, [&](quicktime_atom_record &child) {
		if(quicktime_atom_is(&child, "mvhd"))
			read_mvhd(file, &moov->mvhd);
		else if(quicktime_atom_is(&child, "trak"))
		{
			quicktime_trak_record *trak = quicktime_add_trak(moov);
			// A track beyond the limit is left unread, and read_children still steps over it to
			// the atoms that follow.
			if(trak) read_trak(file, trak, &child);
		}
		else if(quicktime_atom_is(&child, "udta"))
			quicktime_read_udta(file, &moov->udta, &child);
		else if(quicktime_atom_is(&child, "ctab"))
			read_ctab(file, &moov->ctab, &child);
	});
	return 0;
}

int quicktime_write_moov(quicktime_handle *file, quicktime_moov_record *moov)
{
	int result = 0;
	// The movie atom is placed where writing stopped, and that position also marks the end of the
	// media.
	file->mdat.end = quicktime_position(file);
	quicktime_atom_record atom;
	// A non-zero result means that the header could not be written. The media end then moves back
	// by 1048576 bytes, but not closer than 16 bytes to the media atom's start. An end of 5000000
	// becomes 3951424; media shorter than a mebibyte is cut right down to that minimum.
	if(quicktime_atom_write_header(file, &atom, "moov"))
	{
		// No room after the media: give up its last mebibyte, never the header.
		int64_t start = std::max(file->mdat.start + 16, file->mdat.end - 1048576);
		fprintf(stderr,
				"quicktime_write_moov: no room for the movie header; media after %lld dropped\n",
				(long long)start);
		// The tracks must let go of their chunks past the new end before the movie atom overwrites
		// that part of the file.
		for(auto &trak : moov->trak) drop_chunks_after(file, trak.get(), start);
		file->mdat.end = start;
		quicktime_set_position(file, start);
		result = 1;
		// There is one retry only. If it fails too, the function returns at once with the tables
		// and the media end already cut back.
		if(quicktime_atom_write_header(file, &atom, "moov")) return 1;
	}

	// The movie header comes before the tracks in the file, so the longest track has to be found
	// in a pass of its own. Tracks are compared in movie units, since their own time scales may
	// differ.
	int64_t longest = 0;
	for(auto &trak : moov->trak)
	{
		int64_t duration, time_scale;
		quicktime_trak_fix_counts(file, trak.get());
		quicktime_trak_duration(trak.get(), &duration, &time_scale);
		int64_t movie = movie_duration(duration, time_scale, moov->mvhd.time_scale);
		longest = std::max(longest, movie);
	}
	moov->mvhd.duration = longest;
	moov->mvhd.selection_duration = longest;

	write_mvhd(file, &moov->mvhd);
	quicktime_write_udta(file, &moov->udta);
	for(auto &trak : moov->trak) write_trak(file, trak.get(), moov->mvhd.time_scale);
	if(quicktime_atom_write_footer(file, &atom)) result = 1;
	// Goes back to the end of the media. A second call would then take the same position as the
	// media end and write the movie atom over the previous one, instead of counting that atom as
	// media.
	quicktime_set_position(file, file->mdat.end);
	return result;
}

// Moves the chunk offsets of all tracks by the same distance, as is needed when the media changes
// its place in the file.
void quicktime_shift_offsets(quicktime_moov_record *moov, int64_t offset)
{
	for(auto &trak : moov->trak) quicktime_trak_shift_offsets(trak.get(), offset);
}

// ---------------------------------------------------------------- track kinds

int quicktime_trak_init_video(quicktime_handle *file, quicktime_trak_record *trak, int frame_w,
							  int frame_h, float frame_rate, const char *compressor)
{
	(void)file;
	int64_t time_scale = quicktime_get_timescale(frame_rate);
	trak->tkhd.track_width = (float)frame_w;
	trak->tkhd.track_height = (float)frame_h;
	trak->tkhd.volume = 0;
	trak->mdia.mdhd.time_scale = time_scale;
	trak->mdia.mdhd.duration = 0;
	hdlr_set(&trak->mdia.hdlr, "mhlr", "vide", "Linux Video Media Handler");
	hdlr_set(&trak->mdia.minf.hdlr, "dhlr", "alis", "Linux Alias Data Handler");
	trak->mdia.minf.is_video = 1;
	trak->mdia.minf.dinf.dref.table.assign(1, quicktime_dref_entry{});

	quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	quicktime_stsd_entry entry;
	memcpy(entry.format, compressor, 4);
	entry.width = frame_w;
	entry.height = frame_h;
	entry.frames_per_sample = 1;
	entry.depth = 24;
	entry.ctab_id = 65535;
	stbl.stsd.table.assign(1, entry);
	// One run with no samples yet; its duration is the length of a frame in time scale units, cut
	// to a whole number. A scale of 30000 at 29.97 frames per second gives 1001. A rate of 0 or
	// less falls back to 1 and avoids the division.
	stbl.stts.table.assign(
		1, quicktime_stts_entry{ 0, frame_rate > 0 ? (int64_t)(time_scale / frame_rate) : 1 });
	stbl.stsc.table.clear();
	// 0 says that frames differ in size, so each gets its own entry in the size table.
	stbl.stsz.sample_size = 0;
	stbl.stco.table.clear();
	trak->edts.elst.table.assign(1, quicktime_elst_entry{});
	return 0;
}

int quicktime_trak_init_audio(quicktime_handle *file, quicktime_trak_record *trak, int channels,
							  long sample_rate, int bits, const char *compressor)
{
	(void)file;
	// The time scale equals the sample rate, so one sample lasts one unit. The time table below
	// therefore needs a single entry with duration 1.
	trak->mdia.mdhd.time_scale = sample_rate;
	hdlr_set(&trak->mdia.hdlr, "mhlr", "soun", "Linux Sound Media Handler");
	hdlr_set(&trak->mdia.minf.hdlr, "dhlr", "alis", "Linux Alias Data Handler");
	trak->mdia.minf.is_audio = 1;
	trak->mdia.minf.dinf.dref.table.assign(1, quicktime_dref_entry{});

	quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	quicktime_stsd_entry entry;
	memcpy(entry.format, compressor, 4);
	entry.channels = channels;
	entry.sample_size = bits;
	entry.sample_rate = (double)sample_rate;
	stbl.stsd.table.assign(1, entry);
	stbl.stts.table.assign(1, quicktime_stts_entry{ 0, 1 });
	stbl.stsc.table.clear();
	// A non-zero size marks all samples as equal. The track then needs only a sample count, where
	// a table would hold one entry for each sound sample.
	stbl.stsz.sample_size = 1;
	stbl.stco.table.clear();
	trak->edts.elst.table.assign(1, quicktime_elst_entry{});
	return 0;
}

// ---------------------------------------------------------------- user data

namespace {

// These types start with byte 0xa9 and have no terminator, so they are only ever used as four
// characters. The cast is needed because 0xa9 does not fit a signed char in a braced list.
const char copyright_type[4] = { (char)0xa9, 'c', 'p', 'y' };
const char name_type[4] = { (char)0xa9, 'n', 'a', 'm' };
const char info_type[4] = { (char)0xa9, 'i', 'n', 'f' };

// Reads a 16-bit length, a 16-bit value that is ignored, and the text. Returns 1 on failure and 0
// on success, so that quicktime_read_udta can add up the failures.
int read_udta_string(quicktime_handle *file, std::string *text, const quicktime_atom_record *atom)
{
	int64_t len = quicktime_read_int16(file);
	quicktime_read_int16(file);
	// The length is cut to the atom after both leading fields are read. A string that states 300
	// bytes with 40 left yields 40.
	len = std::min(len, remaining(file, atom));
	std::string value((size_t)len, 0);
	// An empty string needs no read and counts as success. After a failed read the text is cleared
	// rather than left half filled.
	int result = len ? quicktime_read_data(file, value.data(), len) : 1;
	value.resize(strnlen(value.data(), value.size()));
	*text = result ? value : std::string();
	return !result;
}

void write_udta_string(quicktime_handle *file, const std::string &text, const char *type)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, type);
	// The length field has 16 bits, so longer text is cut at 65535 bytes. The data write below
	// must use the same limit, or the length would not match the text.
	quicktime_write_int16(file, (int)std::min<size_t>(text.size(), 65535));
	quicktime_write_int16(file, 0);
	quicktime_write_data(file, text.data(), (int64_t)std::min<size_t>(text.size(), 65535));
	quicktime_atom_write_footer(file, &atom);
}

} // namespace

int quicktime_read_udta(quicktime_handle *file, quicktime_udta_record *udta,
						quicktime_atom_record *udta_atom)
{
	int failed = 0;
	read_children(file, udta_atom, [&](quicktime_atom_record &child) {
		if(quicktime_match_32(child.type, copyright_type))
			failed += read_udta_string(file, &udta->copyright, &child);
		else if(quicktime_match_32(child.type, name_type))
			failed += read_udta_string(file, &udta->name, &child);
		else if(quicktime_match_32(child.type, info_type))
			failed += read_udta_string(file, &udta->info, &child);
	});
	// The number of strings that failed; the others are still stored. quicktime_read_moov does not
	// use it, so a bad string does not stop the movie from opening.
	return failed;
}

int quicktime_write_udta(quicktime_handle *file, quicktime_udta_record *udta)
{
	quicktime_atom_record atom;
	quicktime_atom_write_header(file, &atom, "udta");
	// Empty strings are left out, while the enclosing atom is written even when it has no
	// children.
	if(!udta->copyright.empty()) write_udta_string(file, udta->copyright, copyright_type);
	if(!udta->name.empty()) write_udta_string(file, udta->name, name_type);
	if(!udta->info.empty()) write_udta_string(file, udta->info, info_type);
	quicktime_atom_write_footer(file, &atom);
	return 0;
}

// ---------------------------------------------------------------- dumps

void quicktime_udta_dump(quicktime_udta_record *udta)
{
	printf(" user data (udta)\n");
	if(!udta->copyright.empty()) printf("  copyright -> %s\n", udta->copyright.c_str());
	if(!udta->name.empty()) printf("  name -> %s\n", udta->name.c_str());
	if(!udta->info.empty()) printf("  info -> %s\n", udta->info.c_str());
}

void quicktime_trak_dump(quicktime_trak_record *trak)
{
	const quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	printf(" track\n");
	printf("  track header\n   track_id %lld\n   duration %lld\n   track_width %f\n   track_height "
		   "%f\n",
		   (long long)trak->tkhd.track_id, (long long)trak->tkhd.duration, trak->tkhd.track_width,
		   trak->tkhd.track_height);
	printf("  media header\n   time_scale %lld\n   duration %lld\n",
		   (long long)trak->mdia.mdhd.time_scale, (long long)trak->mdia.mdhd.duration);
	printf("  media info\n   is_audio %d\n   is_video %d\n", trak->mdia.minf.is_audio,
		   trak->mdia.minf.is_video);
	for(const quicktime_stsd_entry &entry : stbl.stsd.table)
	{
		// The format has no terminator, so it is printed as exactly four characters and not as a
		// string.
		quicktime_print_chars("   format ", entry.format, 4);
		if(trak->mdia.minf.is_audio)
			printf("    channels %d\n    sample_size %d\n    sample_rate %f\n", entry.channels,
				   entry.sample_size, entry.sample_rate);
		if(trak->mdia.minf.is_video)
			printf("    width %d\n    height %d\n    depth %d\n", entry.width, entry.height,
				   entry.depth);
	}
	// Only the sizes of the tables are printed, as the tables themselves can be very long. The
	// chunk offsets are labelled "co64" even when they were read from an "stco" atom.
	printf("   time to sample (stts) %zu entries\n", stbl.stts.table.size());
	printf("   sample to chunk (stsc) %zu entries\n", stbl.stsc.table.size());
	printf("   sample size (stsz) sample_size %lld, %zu entries\n",
		   (long long)stbl.stsz.sample_size, stbl.stsz.table.size());
	printf("   chunk offsets (co64) %zu entries\n", stbl.stco.table.size());
}

// Prints to standard output from the top down: the movie header, the user data, then each track in
// file order.
void quicktime_moov_dump(quicktime_moov_record *moov)
{
	printf("movie\n");
	printf(" movie header\n  time_scale %lld\n  duration %lld\n  next_track_id %lld\n",
		   (long long)moov->mvhd.time_scale, (long long)moov->mvhd.duration,
		   (long long)moov->mvhd.next_track_id);
	quicktime_udta_dump(&moov->udta);
	for(auto &trak : moov->trak) quicktime_trak_dump(trak.get());
}
