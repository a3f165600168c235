// Sample-table arithmetic of MOV tracks: from a sample to its chunk and file
// offset and back, samples in chunks and tracks, and the growth of the tables
// while media is written.  Every table index is checked: tables read from a
// file may be short, empty or contradict each other.
#include <algorithm>
#include <cstring>

#include "media/mov/atoms.h"
#include "media/mov/quicktime.h"

namespace {

// Products and sums of table values saturate: a damaged table must not wrap.
int64_t mul_sat(int64_t a, int64_t b)
{
	int64_t result;
	// After an overflow the result is unusable, so the sign comes from the operands. The limits
	// are half the 64-bit range so that two saturated values can still be added without wrapping.
	if(__builtin_mul_overflow(a, b, &result))
		return (a < 0) != (b < 0) ? INT64_MIN / 2 : INT64_MAX / 2;
	return std::clamp(result, INT64_MIN / 2, INT64_MAX / 2);
}

int64_t add_sat(int64_t a, int64_t b)
{
	int64_t result;
	// A sum overflows only when both operands have the same sign, so the sign of a is enough.
	if(__builtin_add_overflow(a, b, &result)) return a < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
	return std::clamp(result, INT64_MIN / 2, INT64_MAX / 2);
}

// Samples in one chunk of the run. A zero or negative count gives 0, which callers rely on to keep
// sums from going down. With a unit of 64, an entry of 34 stands for 2176 samples.
int64_t stsc_samples(const quicktime_stsc_entry &entry, int64_t unit)
{
	return entry.samples > 0 ? mul_sat(entry.samples, unit) : 0;
}

// The cache of first samples, built for the table and unit it is asked for.
const std::vector<int64_t> &first_samples(quicktime_stsc_record &stsc, int64_t unit)
{
	// Only the size and the unit are compared, so code that changes an entry in place has to clear
	// first_sample, as quicktime_update_stsc does. For runs of 10 samples from chunk 1 and 5 from
	// chunk 4 the cache becomes 0, 30.
	if(stsc.first_sample.size() != stsc.table.size() || stsc.first_sample_unit != unit)
	{
		const auto &table = stsc.table;
		stsc.first_sample.assign(table.size(), 0);
		stsc.sorted = true;
		for(size_t i = 1; i < table.size(); i++)
		{
			// A run that steps backwards counts as no chunks, so the first samples never decrease,
			// as the binary search in quicktime_chunk_of_sample requires.
			int64_t chunks = std::max<int64_t>(0, table[i].chunk - table[i - 1].chunk);
			if(table[i].chunk <= table[i - 1].chunk) stsc.sorted = false;
			stsc.first_sample[i] = add_sat(stsc.first_sample[i - 1],
										   mul_sat(chunks, stsc_samples(table[i - 1], unit)));
		}
		stsc.first_sample_unit = unit;
	}
	return stsc.first_sample;
}

// Index of the last entry whose first chunk is at most chunk, -1 when none.
int64_t entry_at_chunk(quicktime_stsc_record &stsc, int64_t unit, int64_t chunk)
{
	// Called for its effect: it brings stsc.sorted up to date before the flag is read.
	first_samples(stsc, unit);
	const auto &table = stsc.table;
	if(stsc.sorted)
	{
		// Finds the first entry that starts beyond the chunk; the one before it is the answer, or
		// -1 when even the first starts later.
		auto it = std::upper_bound(
			table.begin(), table.end(), chunk,
			[](int64_t value, const quicktime_stsc_entry &entry) { return value < entry.chunk; });
		return (it - table.begin()) - 1;
	}
	for(int64_t i = (int64_t)table.size() - 1; i >= 0; i--)
		if(table[i].chunk <= chunk) return i;
	return -1;
}

} // namespace

// Adds a blank entry to an empty table, so the result is never null. The pointer lasts only until
// the table is resized.
quicktime_stsd_entry *quicktime_first_stsd(quicktime_trak_record *trak)
{
	auto &table = trak->mdia.minf.stbl.stsd.table;
	if(table.empty()) table.emplace_back();
	return &table[0];
}

// How many samples one count in the tables stands for: the packet size for version 1 ima4 audio
// with 2 to 65536 samples per packet, otherwise 1.
int64_t quicktime_table_unit(quicktime_trak_record *trak)
{
	if(!trak->mdia.minf.is_audio) return 1;
	const auto &table = trak->mdia.minf.stbl.stsd.table;
	if(table.empty()) return 1;
	const quicktime_stsd_entry &entry = table[0];
	if(entry.version == 1 && entry.samples_per_packet > 1 && entry.samples_per_packet <= 65536 &&
	   quicktime_match_32(entry.format, "ima4"))
		return entry.samples_per_packet;
	return 1;
}

// Gives the chunk, counted from 1, and the first sample of that chunk. The result is 0 in every
// case; an empty table shows as chunk 0.
int quicktime_chunk_of_sample(int64_t *chunk_sample, int64_t *chunk, quicktime_trak_record *trak,
							  int64_t sample)
{
	const auto &table = trak->mdia.minf.stbl.stsc.table;
	const int64_t unit = quicktime_table_unit(trak);
	if(table.empty())
	{
		*chunk = 0;
		*chunk_sample = 0;
		return 0;
	}
	if(sample < 0)
	{
		*chunk = 1;
		*chunk_sample = 0;
		return 0;
	}

	// The run holding the sample: the last entry whose first sample is not
	// beyond it (runs of no samples hold nothing).
	const auto &first = first_samples(trak->mdia.minf.stbl.stsc, unit);
	// first[0] is 0 and sample is not negative, so the search ends past the beginning and the
	// subtraction cannot wrap. Among equal values it picks the last, which skips empty runs.
	size_t i = (size_t)(std::upper_bound(first.begin(), first.end(), sample) - first.begin()) - 1;
	int64_t total = first[i];

	// Sample 37 in the 0, 30 example falls in the second run: (37 - 30) / 5 = 1, so it is in chunk
	// 5, whose first sample is 35. A run of no samples leaves early, before the division.
	int64_t per_chunk = stsc_samples(table[i], unit);
	if(per_chunk == 0)
	{
		*chunk = 1;
		*chunk_sample = total;
		return 0;
	}
	*chunk = add_sat(table[i].chunk, (sample - total) / per_chunk);
	*chunk_sample = add_sat(total, mul_sat(*chunk - table[i].chunk, per_chunk));
	return 0;
}

int64_t quicktime_sample_of_chunk(quicktime_trak_record *trak, int64_t chunk)
{
	quicktime_stsc_record &stsc = trak->mdia.minf.stbl.stsc;
	const int64_t unit = quicktime_table_unit(trak);
	const auto &first = first_samples(stsc, unit);
	const auto &table = stsc.table;
	if(stsc.sorted)
	{
		// Looks up the chunk before the wanted one, since only the samples ahead of it count. With
		// the same runs, chunk 4 gives 0 + 3 * 10 = 30 and chunk 6 gives 30 + 2 * 5 = 40.
		int64_t i = entry_at_chunk(stsc, unit, chunk - 1);
		if(i < 0) return 0;
		return add_sat(first[i], mul_sat(chunk - table[i].chunk, stsc_samples(table[i], unit)));
	}
	int64_t total = 0;
	// For tables out of order, each run is counted from its own start to the next entry's start or
	// to the wanted chunk, whichever is lower; runs of negative length add nothing.
	for(int64_t i = (int64_t)table.size() - 1; i >= 0; i--)
	{
		if(table[i].chunk >= chunk) continue;
		int64_t run_end = chunk;
		if(i + 1 < (int64_t)table.size()) run_end = std::min(chunk, table[i + 1].chunk);
		if(run_end > table[i].chunk)
			total = add_sat(total, mul_sat(run_end - table[i].chunk, stsc_samples(table[i], unit)));
	}
	return total;
}

int64_t quicktime_chunk_samples(quicktime_trak_record *trak, int64_t chunk)
{
	quicktime_stsc_record &stsc = trak->mdia.minf.stbl.stsc;
	const int64_t unit = quicktime_table_unit(trak);
	if(stsc.table.empty()) return 0;
	int64_t i = entry_at_chunk(stsc, unit, chunk);
	// A chunk ahead of the first entry is given the first entry's count.
	return stsc_samples(stsc.table[std::max<int64_t>(i, 0)], unit);
}

// Chunks count from 1. Numbers past either end give the nearest entry's offset, so the index stays
// inside the table.
int64_t quicktime_chunk_to_offset(quicktime_trak_record *trak, int64_t chunk)
{
	const auto &table = trak->mdia.minf.stbl.stco.table;
	if(table.empty()) return 16;
	if(chunk > (int64_t)table.size()) return table.back();
	if(chunk < 1) return table[0];
	return table[chunk - 1];
}

int64_t quicktime_offset_to_chunk(int64_t *chunk_offset, quicktime_trak_record *trak,
								  int64_t offset)
{
	const auto &table = trak->mdia.minf.stbl.stco.table;
	// Goes from the back and takes the last listed chunk that starts at or before the offset.
	for(int64_t i = (int64_t)table.size() - 1; i >= 0; i--)
	{
		if(table[i] <= offset)
		{
			*chunk_offset = table[i];
			return i + 1;
		}
	}
	*chunk_offset = 16;
	return 1;
}

// Bytes from chunk_sample up to, but not including, sample. Audio is computed from its format, a
// constant size is multiplied, and otherwise the listed sizes are added, cut to the entries that
// exist.
int64_t quicktime_sample_range_size(quicktime_trak_record *trak, int64_t chunk_sample,
									int64_t sample)
{
	const quicktime_stsz_record &stsz = trak->mdia.minf.stbl.stsz;
	if(trak->mdia.minf.is_audio) return quicktime_samples_to_bytes(trak, sample - chunk_sample);
	if(stsz.sample_size) return mul_sat(sample - chunk_sample, stsz.sample_size);
	int64_t total = 0;
	int64_t first = std::max<int64_t>(chunk_sample, 0);
	int64_t last = std::min<int64_t>(sample, (int64_t)stsz.table.size());
	for(int64_t i = first; i < last; i++) total = add_sat(total, stsz.table[i]);
	return total;
}

int64_t quicktime_sample_to_offset(quicktime_trak_record *trak, int64_t sample)
{
	int64_t chunk, chunk_sample;
	quicktime_chunk_of_sample(&chunk_sample, &chunk, trak, sample);
	// The chunk's offset plus the samples ahead of this one in it: a chunk at 1000 with samples of
	// 200 and 300 bytes puts its third sample at 1500.
	return add_sat(quicktime_chunk_to_offset(trak, chunk),
				   quicktime_sample_range_size(trak, chunk_sample, sample));
}

int64_t quicktime_offset_to_sample(quicktime_trak_record *trak, int64_t offset)
{
	int64_t chunk_offset;
	int64_t chunk = quicktime_offset_to_chunk(&chunk_offset, trak, offset);
	int64_t sample = quicktime_sample_of_chunk(trak, chunk);
	const quicktime_stsz_record &stsz = trak->mdia.minf.stbl.stsz;
	if(stsz.sample_size) return add_sat(sample, (offset - chunk_offset) / stsz.sample_size);
	// Walks the sizes from the chunk's start until they reach the offset. With that chunk, offset
	// 1250 passes the first sample's end at 1200 and stops in the second.
	int64_t position = chunk_offset;
	while(position < offset && sample < (int64_t)stsz.table.size())
	{
		position += stsz.table[sample];
		if(position < offset) sample++;
	}
	return sample;
}

int64_t quicktime_track_samples(quicktime_handle *file, quicktime_trak_record *trak)
{
	const quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	if(file->writing)
	{
		int64_t chunks = (int64_t)stbl.stco.table.size();
		if(!chunks || stbl.stsc.table.empty()) return 0;
		// While writing, the total comes from the chunk tables, because quicktime_trak_fix_counts
		// sets the stts count from this very result: the samples ahead of the last chunk plus that
		// chunk's own.
		return add_sat(quicktime_sample_of_chunk(trak, chunks),
					   stsc_samples(stbl.stsc.table.back(), 1));
	}
	const int64_t unit = quicktime_table_unit(trak);
	int64_t total = 0;
	for(const quicktime_stts_entry &entry : stbl.stts.table)
		if(entry.count > 0) total = add_sat(total, mul_sat(entry.count, unit));
	return total;
}

// The offset just past the last chunk's data, taking the last entry of each table as describing
// that chunk.
int64_t quicktime_track_end(quicktime_trak_record *trak)
{
	const quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	if(stbl.stco.table.empty() || stbl.stsc.table.empty()) return 16;
	int64_t end = stbl.stco.table.back();
	int64_t k = stbl.stsc.table.back().samples;
	if(stbl.stsz.sample_size)
	{
		end += quicktime_samples_to_bytes(trak, k);
	}
	else
	{
		int64_t n = (int64_t)stbl.stsz.table.size();
		// The last k sizes belong to the last chunk: with 10 sizes and k = 3, entries 7 to 9 are
		// added. The lower bound of 0 covers a table shorter than k.
		for(int64_t i = std::max<int64_t>(0, n - k); i < n; i++) end += stbl.stsz.table[i];
	}
	return end;
}

// The duration is in ticks of the track's time scale; dividing it by timescale gives seconds.
int quicktime_trak_duration(quicktime_trak_record *trak, int64_t *duration, int64_t *timescale)
{
	*duration = 0;
	for(const quicktime_stts_entry &entry : trak->mdia.minf.stbl.stts.table)
		*duration = add_sat(*duration, mul_sat(entry.count, entry.duration));
	*timescale = trak->mdia.mdhd.time_scale;
	return 0;
}

// ---------------------------------------------------------------- growth while writing

int quicktime_update_stco(quicktime_stco_record *stco, int64_t chunk, int64_t offset)
{
	if(chunk < 1) return 1;
	// Chunks skipped over get offset 0 until they are set themselves.
	if((int64_t)stco->table.size() < chunk) stco->table.resize(chunk, 0);
	stco->table[chunk - 1] = offset;
	return 0;
}

int quicktime_update_stsc(quicktime_stsc_record *stsc, int64_t chunk, int64_t samples)
{
	if(chunk < 1) return 1;
	if((int64_t)stsc->table.size() < chunk) stsc->table.resize(chunk);
	// While writing there is one entry per chunk, at index chunk - 1. quicktime_compact_stsc
	// breaks that layout, so it belongs after the last update.
	stsc->table[chunk - 1] = quicktime_stsc_entry{ chunk, samples, 1 };
	// Rewriting an entry leaves the size the same, which the cache test would not notice.
	stsc->first_sample.clear();
	return 0;
}

int quicktime_update_stsz(quicktime_stsz_record *stsz, int64_t sample, int64_t sample_size)
{
	// Samples count from 0, unlike chunks, hence the different bound and index.
	if(sample < 0) return 1;
	if((int64_t)stsz->table.size() <= sample) stsz->table.resize(sample + 1, 0);
	stsz->table[sample] = sample_size;
	stsz->total_entries = std::max<int64_t>(stsz->total_entries, sample + 1);
	return 0;
}

int quicktime_update_tables(quicktime_handle *file, quicktime_trak_record *trak, int64_t offset,
							int64_t chunk, int64_t sample, int64_t samples, int64_t sample_size)
{
	// Grows to the furthest byte written and does not shrink when an earlier place is rewritten.
	if(offset + sample_size > file->mdat.size) file->mdat.size = offset + sample_size;
	quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	quicktime_update_stco(&stbl.stco, chunk, offset);
	// Sizes are listed only for tracks without a constant sample size; a sample_size of 0 means
	// the caller has none to list.
	if(sample_size && stbl.stsz.sample_size == 0)
		quicktime_update_stsz(&stbl.stsz, sample, sample_size);
	quicktime_update_stsc(&stbl.stsc, chunk, samples);
	return 0;
}

int quicktime_trak_fix_counts(quicktime_handle *file, quicktime_trak_record *trak)
{
	// Tables read from a file are right as they are.
	if(!file->writing) return 0;
	int64_t samples = quicktime_track_samples(file, trak);
	quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
	// All samples share one entry. A new one gets duration 1, while an existing entry keeps its
	// duration and only its count is replaced.
	if(stbl.stts.table.empty()) stbl.stts.table.push_back({ 0, 1 });
	stbl.stts.table[0].count = samples;
	if(stbl.stsz.sample_size) stbl.stsz.total_entries = samples;
	return 0;
}

void quicktime_trak_shift_offsets(quicktime_trak_record *trak, int64_t offset)
{
	for(int64_t &entry : trak->mdia.minf.stbl.stco.table) entry += offset;
}

// An entry holds for all chunks up to the next entry, so one that repeats the count before it can
// go. Counts 10, 10, 10, 5 become the entries for chunks 1 and 4.
void quicktime_compact_stsc(quicktime_stsc_record *stsc)
{
	auto &table = stsc->table;
	if(table.empty())
	{
		table.push_back({ 1, 1, 1 });
		return;
	}
	size_t kept = 1;
	for(size_t i = 1; i < table.size(); i++)
	{
		// Compared with the last entry kept, not with the neighbour in the old table. kept never
		// exceeds i, so packing in place overwrites nothing still to be read.
		if(table[i].samples == table[kept - 1].samples) continue;
		table[kept++] = table[i];
	}
	table.resize(kept);
	stsc->first_sample.clear();
}
