// The MOV library interface: opening, probing and closing files, setting up
// tracks for writing, queries, positioning and undecoded media I/O.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"
#include "media/mov/quicktime.h"

namespace {

// Takes the size from the open descriptor, so the stream's position stays where it is. On failure
// it prints the message and reports a length of 0, which makes walk_top_level find no atoms at
// all.
int64_t stream_length(FILE *stream, const char *message)
{
	struct stat status;
	if(fstat(fileno(stream), &status))
	{
		perror(message);
		return 0;
	}
	return (int64_t)status.st_size;
}

// Turns a caller's track number into a map, or null when it is out of range. The public functions
// below rely on that null to answer 0, 1 or null instead of indexing past the vector.
quicktime_audio_map *audio_map(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->audio_maps.size()) return nullptr;
	return &file->audio_maps[track];
}

quicktime_video_map *video_map(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return nullptr;
	return &file->video_maps[track];
}

int count_tracks(quicktime_handle *file, bool audio)
{
	int total = 0;
	for(auto &trak : file->moov.trak)
		if(audio ? trak->mdia.minf.is_audio : trak->mdia.minf.is_video) total++;
	return total;
}

// Rebuilds both map lists from the movie's tracks, in track order. Each map keeps a bare pointer
// to a track that the movie owns, so the maps must be dropped before the tracks are.
void make_maps(quicktime_handle *file)
{
	file->audio_maps.clear();
	file->video_maps.clear();
	// With room for all maps reserved first, emplace_back does not move the ones already made, so
	// the addresses given to the codec init functions hold while the list fills.
	file->audio_maps.reserve(count_tracks(file, true));
	file->video_maps.reserve(count_tracks(file, false));
	for(auto &trak : file->moov.trak)
	{
		if(!trak->mdia.minf.is_audio) continue;
		quicktime_audio_map &map = file->audio_maps.emplace_back();
		map.track = trak.get();
		map.channels = quicktime_first_stsd(trak.get())->channels;
		quicktime_init_acodec(&map);
	}
	for(auto &trak : file->moov.trak)
	{
		if(!trak->mdia.minf.is_video) continue;
		quicktime_video_map &map = file->video_maps.emplace_back();
		map.track = trak.get();
		quicktime_init_vcodec(&map);
	}
}

// The codecs get each map back before the lists are cleared, and the tracks the maps point to must
// still exist at that moment.
void delete_maps(quicktime_handle *file)
{
	for(quicktime_audio_map &map : file->audio_maps) quicktime_delete_acodec(&map);
	for(quicktime_video_map &map : file->video_maps) quicktime_delete_vcodec(&map);
	file->audio_maps.clear();
	file->video_maps.clear();
}

quicktime_trak_record *add_track(quicktime_handle *file)
{
	quicktime_trak_record *trak = quicktime_add_trak(&file->moov);
	if(!trak) return nullptr;
	trak->tkhd.track_id = file->moov.mvhd.next_track_id++;
	return trak;
}

// Walks the top-level atoms from offset 0 until a header fails or visit
// returns true.
template <class Visitor>
void walk_top_level(quicktime_handle *file, Visitor visit)
{
	quicktime_set_position(file, 0);
	while(quicktime_position(file) < file->file_length)
	{
		quicktime_atom_record atom;
		int64_t start = quicktime_position(file);
		if(quicktime_atom_read_header(file, &atom)) break;
		if(atom.size == 0) atom.end = file->file_length; // runs to the end of the file
		// An atom header takes at least 8 bytes. A smaller end comes from damaged data and would
		// keep the walk in place or send it backwards.
		if(atom.end < start + 8) break;
		if(visit(atom)) break;
		// The visitor receives the atom by reference and may have changed its end, so progress is
		// checked once more.
		if(atom.end <= start) break;
		// The next position comes from the atom and not from where the visitor stopped reading,
		// which leaves visitors free to move about in the file.
		quicktime_set_position(file, atom.end);
	}
}

// Readies a movie that this library wrote for more media: its media data
// atom with the 64-bit size comes right before the movie atom, which ends
// the file, and every track keeps one chunk per write.  New chunks then go
// where the movie atom was, and the movie atom is written after them.
bool prepare_append(quicktime_handle *file)
{
	quicktime_atom_record last, mdat;
	int mdat_count = 0;
	walk_top_level(file, [&](quicktime_atom_record &atom) {
		if(quicktime_atom_is(&atom, "mdat"))
		{
			mdat = atom;
			mdat_count++;
		}
		last = atom;
		return false;
	});
	// The last atom must be the movie atom, start exactly where the media atom ends and reach the
	// end of the file. With anything between or after them, new chunks written at mdat.end would
	// overwrite foreign data.
	if(mdat_count != 1 || !mdat.uses_64bit_size || !quicktime_atom_is(&last, "moov") ||
	   last.start != mdat.end || last.end != file->file_length)
		return false;
	for(auto &trak : file->moov.trak)
	{
		quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
		// At most one duration row and exactly one sample description are accepted, the shape that
		// quicktime_set_framerate and quicktime_first_stsd work with.
		if(stbl.stts.table.size() > 1 || stbl.stsd.table.size() != 1 ||
		   quicktime_table_unit(trak.get()) != 1)
			return false;
		// Chunks must lie in the payload, after the 16 bytes of an atom header with a 64-bit size.
		// For an atom from 0 to 1000, offsets 16 to 999 pass.
		for(int64_t offset : stbl.stco.table)
			if(offset < mdat.start + 16 || offset >= mdat.end) return false;
		if(!trak->mdia.minf.is_video && !trak->mdia.minf.is_audio) return false;
	}

	// All checks are done by now, so a refused movie leaves the handle as quicktime_read_info
	// filled it.
	file->writing = 1;
	file->appending = 1;
	// The header found by the walk replaces the earlier record, because quicktime_seek_end needs
	// its end as the place for the next chunk.
	file->mdat = mdat;
	file->mdat.size = mdat.end - mdat.start;
	for(auto &trak : file->moov.trak)
	{
		// One sample-to-chunk row per chunk, as a writer keeps them.
		quicktime_stbl_record &stbl = trak->mdia.minf.stbl;
		int64_t chunks = (int64_t)stbl.stco.table.size();
		// The new rows are collected apart from the table because quicktime_chunk_samples still
		// needs the old one. A single old row that covers three chunks of 100 samples becomes
		// three rows, for chunks 1, 2 and 3, with 100 samples each.
		std::vector<quicktime_stsc_entry> rows;
		rows.reserve(chunks);
		for(int64_t chunk = 1; chunk <= chunks; chunk++)
			rows.push_back({ chunk, quicktime_chunk_samples(trak.get(), chunk), 1 });
		stbl.stsc.table = std::move(rows);
		stbl.stsc.first_sample.clear();
	}
	// This comes after appending is set and the tables are rebuilt: the flag selects the branch
	// that goes to mdat.end and counts chunks and samples from those tables.
	quicktime_seek_end(file);
	return true;
}

} // namespace

// ---------------------------------------------------------------- opening and closing

int quicktime_init(quicktime_handle *file)
{
	// Destroys the object and builds a new one in the same storage, so the handle passed in must
	// already be constructed. Fields get their defaults back before the movie is set up.
	file->~quicktime_handle();
	new(file) quicktime_handle;
	quicktime_moov_init(&file->moov);
	return 0;
}

// Empties the handle but neither closes its stream nor frees the handle itself; callers do both.
// The maps go first because they point into the movie's tracks.
int quicktime_delete(quicktime_handle *file)
{
	delete_maps(file);
	file->preload_ring.clear();
	file->preload_ring.shrink_to_fit();
	file->preload_capacity = 0;
	quicktime_moov_delete(&file->moov);
	return 0;
}

// Scans the top-level atoms, loads the movie and builds the maps. It returns 0 only when a movie
// atom was found, and puts the file position back in either case. file_length must be set
// beforehand, since the walk stops there.
int quicktime_read_info(quicktime_handle *file)
{
	int64_t old_position = quicktime_position(file);
	bool found_moov = false;
	char data[4];

	quicktime_set_position(file, 0);
	if(quicktime_read_data(file, data, 4) && quicktime_match_32(data, "RIFF"))
	{
		// These four bytes, the RIFF size, are read only to get past them; the form type that
		// follows decides.
		quicktime_read_data(file, data, 4);
		if(quicktime_read_data(file, data, 4) && quicktime_match_32(data, "AVI "))
			file->avi_input = 1;
	}

	walk_top_level(file, [&](quicktime_atom_record &atom) {
		if(quicktime_atom_is(&atom, "mdat"))
		{
			quicktime_read_mdat(file, &file->mdat, &atom);
		}
		else if(quicktime_atom_is(&atom, "moov") && !found_moov)
		{
			// Only the first movie atom is loaded; later ones are passed over, so tracks are not
			// added twice.
			quicktime_read_moov(file, &file->moov, &atom);
			found_moov = true;
		}
		return false;
	});
	quicktime_set_position(file, old_position);

	// The maps need the finished track list, so they wait until the whole walk is over.
	if(found_moov) make_maps(file);
	return found_moov ? 0 : 1;
}

// Returns a handle that quicktime_close must free, or null after printing a message. The
// unique_ptr frees the handle on the early returns, while the stream is closed by hand.
quicktime_handle *quicktime_open(const char *path, int rd, int wr)
{
	auto file = std::make_unique<quicktime_handle>();
	quicktime_init(file.get());
	file->reading = rd ? 1 : 0;
	file->writing = wr ? 1 : 0;

	bool exists = false;
	// Existence matters only when reading is asked for. A file opened just for writing counts as
	// new, and its old content is cut off by the "wb" mode.
	if(rd)
	{
		if(FILE *test = fopen(path, "rb"))
		{
			exists = true;
			fclose(test);
		}
	}

	// Reading and writing together must use "rb+" on an existing file, since "wb+" would empty it
	// before its header could be read.
	const char *mode = rd && wr ? (exists ? "rb+" : "wb+") : rd ? "rb" : "wb";
	file->file = fopen(path, mode);
	if(!file->file)
	{
		perror("quicktime_open");
		return nullptr;
	}

	if(rd && exists)
	{
		file->file_length = stream_length(file->file, "get_file_length fstat:");
		if(quicktime_read_info(file.get()))
		{
			fclose(file->file);
			file->file = nullptr;
			delete_maps(file.get());
			fprintf(stderr, "quicktime_open: error in header\n");
			return nullptr;
		}
		if(wr && !prepare_append(file.get()))
		{
			fclose(file->file);
			file->file = nullptr;
			delete_maps(file.get());
			fprintf(stderr,
					"quicktime_open: %s: media can be added only to movies this library wrote\n",
					path);
			return nullptr;
		}
	}

	// A new file starts with the media atom's header, so that chunks can be written straight after
	// it and the movie atom once they are all known.
	if(wr && !exists)
	{
		quicktime_set_position(file.get(), 0);
		if(quicktime_atom_write_header64(file.get(), &file->mdat, "mdat"))
		{
			fprintf(stderr, "quicktime_open: %s: cannot write the media header\n", path);
			fclose(file->file);
			file->file = nullptr;
			return nullptr;
		}
		// Until media is written the atom is just its header: 8 bytes of size and type plus the
		// 8-byte size field, 16 in all.
		file->mdat.start = 0;
		file->mdat.size = 16;
	}
	return file.release();
}

// Finishes a written movie, then closes and frees the handle. A failed step sets the result to 1
// but does not stop the ones after it, so the pointer is dead after the call whatever it returns.
int quicktime_close(quicktime_handle *file)
{
	int result = 0;
	if(file->writing && file->file)
	{
		// The last partial IMA4 block would be lost otherwise.
		if(quicktime_codecs_flush(file)) result = 1;
		// What follows the media is rewritten: the file ends where the new movie atom does.
		if(file->appending) file->file_length = quicktime_position(file);
		if(quicktime_write_moov(file, &file->moov)) result = 1;
		if(quicktime_atom_write_footer(file, &file->mdat)) result = 1;
		// Flushing brings out write errors that stdio still holds back. It must also precede
		// ftruncate, which works on the descriptor and knows nothing of buffered bytes.
		if(fflush(file->file) || ferror(file->file)) result = 1;
		// A movie atom shorter than the one it replaced leaves no old bytes behind.
		if(file->appending && ftruncate(fileno(file->file), (off_t)file->file_length) != 0)
			result = 1;
		if(result) fprintf(stderr, "quicktime_close: the movie could not be written completely\n");
	}
	// fclose can report a late write error too, so its result counts.
	if(file->file && fclose(file->file)) result = 1;
	file->file = nullptr;
	quicktime_delete(file);
	delete file;
	return result;
}

// Answers 1 when a top-level movie atom is present and 0 when there is none or the file cannot be
// opened. The atom's content is not read, so a 1 does not promise that quicktime_open succeeds.
int quicktime_check_sig(const char *path)
{
	quicktime_handle file;
	quicktime_init(&file);
	file.file = fopen(path, "rb");
	if(!file.file)
	{
		perror("quicktime_check_sig");
		return 0;
	}
	file.file_length = stream_length(file.file, "get_file_length fstat:");
	bool found = false;
	walk_top_level(&file, [&](quicktime_atom_record &atom) {
		if(quicktime_atom_is(&atom, "moov")) found = true;
		// Returning true ends the walk at the first movie atom.
		return found;
	});
	fclose(file.file);
	file.file = nullptr;
	quicktime_delete(&file);
	return found ? 1 : 0;
}

int quicktime_dump(quicktime_handle *file)
{
	printf("quicktime_dump\n");
	printf("movie data\n");
	printf(" size %ld\n", (long)file->mdat.size);
	printf(" start %ld\n", (long)file->mdat.start);
	quicktime_moov_dump(&file->moov);
	return 0;
}

// ---------------------------------------------------------------- setting up a file for writing

int64_t quicktime_get_timescale(float frame_rate)
{
	// Written as a negated comparison so that NaN takes this way too, along with zero and negative
	// rates.
	if(!(frame_rate > 0)) return 600;
	// Whole rates use 600 when it divides evenly: 25 gives 24 units per frame. Otherwise they use
	// a hundred units per frame, so 29 gives 2900.
	if(frame_rate - (int64_t)frame_rate == 0)
	{
		double quotient = 600.0 / frame_rate;
		if(quotient - (int64_t)quotient == 0) return 600;
		return (int64_t)(frame_rate * 100 + 0.5);
	}
	// Fractional rates are taken as NTSC-style ones, with 1001 units per frame: 29.97 * 1001 is
	// about 29999.97 and rounds to 30000.
	return (int64_t)(frame_rate * 1001 + 0.5);
}

// The result counts the audio tracks made (or matched when appending): 1, or
// 0 when the track is refused.
int quicktime_set_audio(quicktime_handle *file, int channels, long sample_rate, int bits,
						const char *compressor)
{
	// No channels make no track; that is no failure.
	if(channels <= 0) return 1;
	if(file->appending)
	{
		// The movie's own track takes the new samples when it matches.
		char code[5] = {};
		// Exactly four bytes are copied, so compressor must have that many; the zeroed fifth byte
		// ends the string.
		memcpy(code, compressor, 4);
		// The same renaming as for a new track below, so that a 24-bit "twos" request matches the
		// "in24" track it made earlier.
		if(quicktime_match_32(code, "twos") && bits == 24) memcpy(code, "in24", 4);
		// The size test comes first: it guarantees that track 0 exists, without which
		// quicktime_audio_compressor would return null.
		if(file->audio_maps.size() != 1 || file->audio_maps[0].channels != channels ||
		   quicktime_sample_rate(file, 0) != sample_rate ||
		   !quicktime_match_32(quicktime_audio_compressor(file, 0), code))
		{
			fprintf(stderr, "quicktime_set_audio: the movie's audio track has other parameters\n");
			return 0;
		}
		return 1;
	}
	if(!file->audio_maps.empty())
	{
		fprintf(stderr, "quicktime_set_audio: the movie has its audio track already\n");
		return 0;
	}
	char code[5] = {};
	memcpy(code, compressor, 4);
	// Both are compressed from 16-bit samples, so the caller's bit count is replaced.
	if(quicktime_match_32(code, "ulaw") || quicktime_match_32(code, "ima4")) bits = 16;
	// 24-bit signed samples have their own code; other tools read "twos" as 16 bits.
	if(quicktime_match_32(code, "twos") && bits == 24) memcpy(code, "in24", 4);

	quicktime_trak_record *trak = add_track(file);
	if(!trak) return 0;
	quicktime_trak_init_audio(file, trak, channels, sample_rate, bits, code);
	// Without video the movie counts in samples, so that its length is exact.
	if(file->video_maps.empty() && sample_rate > 0) file->moov.mvhd.time_scale = sample_rate;
	file->audio_maps.reserve(1);
	quicktime_audio_map &map = file->audio_maps.emplace_back();
	map.track = trak;
	map.channels = channels;
	quicktime_init_acodec(&map);
	return 1;
}

// Returns 0 on success and 1 on refusal, the reverse of quicktime_set_audio. Asking for no tracks
// succeeds without doing anything.
int quicktime_set_video(quicktime_handle *file, int tracks, int frame_w, int frame_h,
						float frame_rate, const char *compressor)
{
	if(tracks <= 0) return 0;
	if(file->appending)
	{
		bool same = (int)file->video_maps.size() == tracks;
		// The loop stops at the first track that differs, and does not start when the track counts
		// disagree.
		for(int i = 0; same && i < tracks; i++)
			same = quicktime_video_width(file, i) == frame_w &&
				   quicktime_video_height(file, i) == frame_h &&
				   quicktime_match_32(quicktime_video_compressor(file, i), compressor);
		if(same) return 0;
		fprintf(stderr, "quicktime_set_video: the movie's video tracks have other parameters\n");
		return 1;
	}
	if(!file->video_maps.empty())
	{
		fprintf(stderr, "quicktime_set_video: the movie has its video tracks already\n");
		return 1;
	}
	quicktime_mhvd_init_video(file, &file->moov.mvhd, frame_rate);
	file->video_maps.reserve(tracks);
	for(int i = 0; i < tracks; i++)
	{
		quicktime_trak_record *trak = add_track(file);
		if(!trak) return 1;
		quicktime_trak_init_video(file, trak, frame_w, frame_h, frame_rate, compressor);
		quicktime_video_map &map = file->video_maps.emplace_back();
		map.track = trak;
		quicktime_init_vcodec(&map);
	}
	return 0;
}

// Changes the time scale and the first duration row of all video tracks together, as the rate is
// the quotient of the two. A rate that is not positive returns 1 and changes nothing.
int quicktime_set_framerate(quicktime_handle *file, float frame_rate)
{
	if(!(frame_rate > 0)) return 1;
	int64_t time_scale = quicktime_get_timescale(frame_rate);
	// Units per frame, rounded: 29.97 gives a scale of 30000 and a duration of 1001, while 25
	// gives 600 and 24.
	int64_t duration = (int64_t)(time_scale / frame_rate + 0.5);
	for(quicktime_video_map &map : file->video_maps)
	{
		map.track->mdia.mdhd.time_scale = time_scale;
		auto &stts = map.track->mdia.minf.stbl.stts.table;
		// A track without frames has no row yet; one with a zero count holds the duration.
		if(stts.empty()) stts.push_back({ 0, duration });
		stts[0].duration = duration;
	}
	return 0;
}

int quicktime_set_depth(quicktime_handle *file, int depth, int track)
{
	if(quicktime_video_map *map = video_map(file, track))
		quicktime_first_stsd(map->track)->depth = depth;
	return 0;
}

int quicktime_set_copyright(quicktime_handle *file, const char *string)
{
	// A null string stores an empty text instead of being passed on to the string assignment. The
	// name and info setters do the same.
	file->moov.udta.copyright = string ? string : "";
	return 0;
}

int quicktime_set_name(quicktime_handle *file, const char *string)
{
	file->moov.udta.name = string ? string : "";
	return 0;
}

int quicktime_set_info(quicktime_handle *file, const char *string)
{
	file->moov.udta.info = string ? string : "";
	return 0;
}

// The pointer leads into the handle's own text: it must not be freed, and it is not to be used
// after the text is set again or the file is closed.
char *quicktime_get_copyright(quicktime_handle *file) { return file->moov.udta.copyright.data(); }

char *quicktime_get_name(quicktime_handle *file) { return file->moov.udta.name.data(); }

char *quicktime_get_info(quicktime_handle *file) { return file->moov.udta.info.data(); }

int quicktime_set_cpus(quicktime_handle *file, int cpus)
{
	if(cpus > 0) file->cpu_count = cpus;
	return 0;
}

void quicktime_set_preload(quicktime_handle *file, int64_t preload)
{
	// The first positive size stays. Later calls are ignored until quicktime_delete sets the
	// capacity back to 0.
	if(preload <= 0 || file->preload_capacity) return;
	file->preload_ring.assign((size_t)preload, 0);
	file->preload_capacity = preload;
	file->preload_first = file->preload_limit = file->preload_ring_offset = 0;
}

void quicktime_set_cmodel(quicktime_handle *file, int colormodel)
{
	file->output_cmodel = colormodel;
}

// ---------------------------------------------------------------- queries

int quicktime_audio_tracks(quicktime_handle *file) { return count_tracks(file, true); }

int quicktime_video_tracks(quicktime_handle *file) { return count_tracks(file, false); }

int quicktime_has_audio(quicktime_handle *file) { return quicktime_audio_tracks(file) ? 1 : 0; }

int quicktime_has_video(quicktime_handle *file) { return quicktime_video_tracks(file) ? 1 : 0; }

// An unknown track yields 0, the same answer as for an empty one.
int64_t quicktime_audio_length(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	return map ? quicktime_track_samples(file, map->track) : 0;
}

int64_t quicktime_video_length(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? quicktime_track_samples(file, map->track) : 0;
}

int64_t quicktime_audio_position(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	return map ? map->current_sample : 0;
}

int64_t quicktime_video_position(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? map->current_frame : 0;
}

// Prefers the sample description's rate but falls back to the media time scale when the
// description cannot hold the true one. At 44100 the description is used; with a time scale of
// 96000 the scale is returned, whatever the description says.
long quicktime_sample_rate(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(!map) return 0;
	const quicktime_stsd_entry *entry = quicktime_first_stsd(map->track);
	int64_t media_rate = map->track->mdia.mdhd.time_scale;
	// 16.16 fixed point cannot hold rates above 65535; the media header can.
	if(entry->version < 2 && (entry->sample_rate < 1 || media_rate > 65535) && media_rate > 0)
		return (long)media_rate;
	return (long)entry->sample_rate;
}

int quicktime_audio_bits(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(!map) return 0;
	const quicktime_stsd_entry *entry = quicktime_first_stsd(map->track);
	// For these formats the code alone fixes the width, so sample_size is not consulted.
	if(quicktime_match_32(entry->format, "in24")) return 24;
	if(quicktime_match_32(entry->format, "in32") || quicktime_match_32(entry->format, "fl32"))
		return 32;
	if(quicktime_match_32(entry->format, "fl64")) return 64;
	return entry->sample_size;
}

int quicktime_track_channels(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	return map ? map->channels : 0;
}

// Gives the code inside the track's own sample description, not a copy, so writing through the
// pointer changes the track. It is null for an unknown track.
char *quicktime_audio_compressor(quicktime_handle *file, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	return map ? quicktime_first_stsd(map->track)->format : nullptr;
}

char *quicktime_video_compressor(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? quicktime_first_stsd(map->track)->format : nullptr;
}

int quicktime_video_width(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? (int)map->track->tkhd.track_width : 0;
}

int quicktime_video_height(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? (int)map->track->tkhd.track_height : 0;
}

int quicktime_video_depth(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	return map ? quicktime_first_stsd(map->track)->depth : 0;
}

// Time scale divided by the first row's duration, for instance 30000 / 1001 = 29.97. Later rows
// are not looked at, and a missing or non-positive duration gives 0 instead of a division by zero.
float quicktime_frame_rate(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 0;
	const auto &stts = map->track->mdia.minf.stbl.stts.table;
	if(stts.empty() || stts[0].duration <= 0) return 0;
	return (float)map->track->mdia.mdhd.time_scale / (float)stts[0].duration;
}

int64_t quicktime_frame_size(quicktime_handle *file, int64_t frame, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 0;
	const quicktime_stsz_record &stsz = map->track->mdia.minf.stbl.stsz;
	// A nonzero common size applies to all samples, and the table is then not used.
	if(stsz.sample_size) return stsz.sample_size;
	if(stsz.table.empty()) return 0;
	// Frames outside the table take the nearest entry: with 10 entries, frame 12 gets the size of
	// frame 9.
	frame = std::clamp<int64_t>(frame, 0, (int64_t)stsz.table.size() - 1);
	return stsz.table[frame];
}

int quicktime_channel_location(quicktime_handle *file, int *quicktime_track, int *quicktime_channel,
							   int channel)
{
	*quicktime_track = 0;
	*quicktime_channel = 0;
	// Counts the channels of the tracks before the current one; the last track that starts at or
	// below the wanted channel wins. With two stereo tracks, channel 3 first gives track 0, then
	// at sum 2 track 1 and its channel 1. The channel should be below the total of all tracks.
	int sum = 0;
	for(int i = 0; i < (int)file->audio_maps.size(); i++)
	{
		if(sum <= channel)
		{
			*quicktime_track = i;
			*quicktime_channel = channel - sum;
		}
		sum += file->audio_maps[i].channels;
	}
	return 0;
}

// ---------------------------------------------------------------- positioning

namespace {

// Puts a track's sample (a frame, for video) and its chunk into the map and
// the file at the sample's offset.
void place(quicktime_handle *file, quicktime_trak_record *trak, int64_t sample, int64_t *current,
		   int64_t *current_chunk)
{
	// Negative positions become the start before any table is searched.
	sample = std::max<int64_t>(sample, 0);
	int64_t chunk_sample, chunk;
	quicktime_chunk_of_sample(&chunk_sample, &chunk, trak, sample);
	*current = sample;
	*current_chunk = chunk;
	quicktime_set_position(file, quicktime_sample_to_offset(trak, sample));
}

} // namespace

int quicktime_set_audio_position(quicktime_handle *file, int64_t sample, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(map) place(file, map->track, sample, &map->current_sample, &map->current_chunk);
	return 0;
}

int quicktime_set_video_position(quicktime_handle *file, int64_t frame, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(map) place(file, map->track, frame, &map->current_frame, &map->current_chunk);
	return 0;
}

namespace {

// Every map of one kind at the sample (or frame) of its first track that
// holds the offset.
template <class Map>
void place_all(std::vector<Map> &maps, int64_t offset, int64_t Map::*current)
{
	// An empty list has no first track to search. The member pointer is there because audio maps
	// count in current_sample and video maps in current_frame, while both call the chunk
	// current_chunk.
	if(maps.empty()) return;
	quicktime_trak_record *trak = maps[0].track;
	int64_t chunk_offset;
	int64_t sample = quicktime_offset_to_sample(trak, offset);
	int64_t chunk = quicktime_offset_to_chunk(&chunk_offset, trak, offset);
	for(Map &map : maps)
	{
		map.*current = sample;
		map.current_chunk = chunk;
	}
}

} // namespace

// Brings the maps in line with the file's position and leaves that position as it is.
int quicktime_update_positions(quicktime_handle *file)
{
	int64_t offset = quicktime_position(file) - file->mdat.start;
	place_all(file->audio_maps, offset, &quicktime_audio_map::current_sample);
	place_all(file->video_maps, offset, &quicktime_video_map::current_frame);
	return 0;
}

int quicktime_seek_start(quicktime_handle *file)
{
	// The media begins after the 16-byte header that quicktime_open writes.
	quicktime_set_position(file, file->mdat.start + 16);
	quicktime_update_positions(file);
	return 0;
}

int quicktime_seek_end(quicktime_handle *file)
{
	if(file->appending)
	{
		// After every track's last chunk, where the movie atom was.
		quicktime_set_position(file, file->mdat.end);
		for(quicktime_audio_map &map : file->audio_maps)
		{
			// Chunks count from 1, so the next one to write is the table size plus 1: after 5
			// chunks it is chunk 6. The sample count, starting at 0, is already the next sample.
			map.current_chunk = (int64_t)map.track->mdia.minf.stbl.stco.table.size() + 1;
			map.current_sample = quicktime_track_samples(file, map.track);
		}
		for(quicktime_video_map &map : file->video_maps)
		{
			map.current_chunk = (int64_t)map.track->mdia.minf.stbl.stco.table.size() + 1;
			map.current_frame = quicktime_track_samples(file, map.track);
		}
		return 0;
	}
	quicktime_set_position(file, file->mdat.start + file->mdat.size + 16);
	quicktime_update_positions(file);
	return 0;
}

// ---------------------------------------------------------------- undecoded media

int64_t quicktime_read_audio(quicktime_handle *file, char *audio_buffer, int64_t samples, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(!map || samples <= 0) return 0;
	quicktime_trak_record *trak = map->track;
	const int64_t chunks = (int64_t)trak->mdia.minf.stbl.stco.table.size();
	int64_t current = map->current_sample;
	const int64_t end = current + samples;
	int64_t chunk_sample, chunk;
	int64_t bytes = 0;
	int result = 1;
	// Compressed chunks round up to whole blocks each, so their sum can
	// exceed what the caller sized the buffer for.
	const int64_t limit = quicktime_samples_to_bytes(trak, samples);

	// Finds the chunk that holds the current sample and that chunk's first sample; the loop then
	// steps both on itself, without another search.
	quicktime_chunk_of_sample(&chunk_sample, &chunk, trak, current);
	while(current < end && result)
	{
		int64_t in_chunk = quicktime_chunk_samples(trak, chunk);
		// Takes what is left in the chunk or what is still wanted, whichever is less. With chunks
		// of 1000 samples, reading 1000 from sample 1500 takes 500 from chunk 2, then 500 from
		// chunk 3.
		int64_t n = std::min(in_chunk - (current - chunk_sample), end - current);
		// Running past the last chunk makes the whole read fail, even if earlier chunks were
		// copied: the call then returns 0.
		if(n <= 0 || chunk < 1 || chunk > chunks)
		{
			result = 0;
			break;
		}
		quicktime_set_audio_position(file, current, track);
		// Two mono IMA4 chunks of 32 samples take 34 bytes each, but 64 samples allow only 34 in
		// all. The second length is therefore 0, and the loop ends with what it has.
		int64_t len = std::min(quicktime_samples_to_bytes(trak, n), limit - bytes);
		if(len <= 0) break;
		result = quicktime_read_data(file, audio_buffer + bytes, len);
		bytes += len;
		current += n;
		chunk_sample += in_chunk;
		chunk++;
	}
	// quicktime_set_audio_position left the map at the start of the last piece, so the position
	// after it is stored here.
	map->current_sample = current;
	return result ? bytes : 0;
}

// Writes the samples as one new chunk at the current file position. Returns 0 on success and 1 on
// failure, unlike quicktime_read_audio, which returns a byte count.
int quicktime_write_audio(quicktime_handle *file, char *audio_buffer, int64_t samples, int track)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(!map) return 1;
	int64_t bytes = samples * quicktime_first_stsd(map->track)->sample_size / 8 * map->channels;
	// The offset is noted before writing, because the write moves the position and the tables need
	// the chunk's start.
	int64_t offset = quicktime_position(file);
	int result = !quicktime_write_data(file, audio_buffer, bytes);
	if(!result)
	{
		// Tables and counters change only after a successful write, so they do not refer to data
		// that never reached the file. The tables get the old chunk and sample numbers, hence the
		// counters advance last.
		quicktime_update_tables(file, map->track, offset, map->current_chunk, map->current_sample,
								samples, 0);
		map->current_sample += samples;
		map->current_chunk++;
	}
	return result;
}

// Returns the frame's byte count, or 0 on failure. The buffer must hold at least
// quicktime_frame_size bytes for the frame.
int64_t quicktime_read_frame(quicktime_handle *file, unsigned char *video_buffer, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 0;
	int64_t frame = map->current_frame;
	int64_t bytes = quicktime_frame_size(file, frame, track);
	quicktime_set_video_position(file, frame, track);
	int result = bytes > 0 && quicktime_read_data(file, (char *)video_buffer, bytes);
	// Moves on even when the read failed, so the next call tries the following frame and not the
	// same one.
	map->current_frame = frame + 1;
	return result ? bytes : 0;
}

// Stores one frame as a chunk of its own, with its byte count for the size table. As in
// quicktime_write_audio, the offset is taken first and the counters move only on success.
int quicktime_write_frame(quicktime_handle *file, unsigned char *video_buffer, int64_t bytes,
						  int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 1;
	int64_t offset = quicktime_position(file);
	int result = !quicktime_write_data(file, (char *)video_buffer, bytes);
	if(!result)
	{
		quicktime_update_tables(file, map->track, offset, map->current_chunk, map->current_frame, 1,
								bytes);
		map->current_frame++;
		map->current_chunk++;
	}
	return result;
}

// Reads a byte range of one chunk without touching the map's position. Chunks count from 1,
// byte_start is relative to the chunk, and the caller must keep the range inside it. Returns 0 on
// success.
int quicktime_read_chunk(quicktime_handle *file, char *output, int track, int64_t chunk,
						 int64_t byte_start, int64_t byte_len)
{
	quicktime_audio_map *map = audio_map(file, track);
	if(!map) return 1;
	if(chunk < 1 || chunk > (int64_t)map->track->mdia.minf.stbl.stco.table.size()) return 1;
	quicktime_set_position(file, quicktime_chunk_to_offset(map->track, chunk) + byte_start);
	return !quicktime_read_data(file, output, byte_len);
}

int quicktime_read_frame_init(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 1;
	quicktime_set_video_position(file, map->current_frame, track);
	// The stream's own position can differ from the one the library keeps. Both must agree here
	// before a caller reads the frame directly from the stream.
	if(quicktime_ftell(file) != quicktime_position(file))
		quicktime_fseek(file, quicktime_position(file));
	return 0;
}

// The counterpart of quicktime_read_frame_init: it takes over the position that direct reads left
// in the stream and counts the frame as read.
int quicktime_read_frame_end(quicktime_handle *file, int track)
{
	quicktime_video_map *map = video_map(file, track);
	if(!map) return 1;
	quicktime_set_position(file, quicktime_ftell(file));
	map->current_frame++;
	return 0;
}

int64_t quicktime_samples_to_bytes(quicktime_trak_record *track, int64_t samples)
{
	const quicktime_stsd_entry *entry = quicktime_first_stsd(track);
	// Channels and bits are 16-bit values and counts of real tracks stay far
	// below 2^40, so products only overflow for damaged tables: refuse those.
	int64_t channels = std::clamp(entry->channels, 0, 65535);
	samples = std::clamp<int64_t>(samples, -((int64_t)1 << 40), (int64_t)1 << 40);
	// IMA4 packs 64 samples into 34 bytes per channel, and a started block counts in full: 100
	// stereo samples need 2 blocks per channel, so 2 * 34 * 2 = 136 bytes.
	if(quicktime_match_32(entry->format, "ima4")) return (samples + 63) / 64 * 34 * channels;
	if(quicktime_match_32(entry->format, "ulaw")) return samples * channels;
	int64_t bits = std::clamp(entry->sample_size, 0, 65535);
	if(quicktime_match_32(entry->format, "in24"))
		bits = 24;
	else if(quicktime_match_32(entry->format, "in32") || quicktime_match_32(entry->format, "fl32"))
		bits = 32;
	// Dividing last keeps widths that are not whole bytes: 1000 mono samples of 4 bits give 500
	// bytes. At 24 bits, 1000 stereo samples give 6000.
	return samples * channels * bits / 8;
}

// ---------------------------------------------------------------- moving the header first

int quicktime_make_streamable(const char *in_path, const char *out_path)
{
	quicktime_handle *source = quicktime_open(in_path, 1, 0);
	if(!source) return 1;
	bool moov_first = false, seen_mdat = false;
	int64_t mdat_start = 0, mdat_size = 0;
	walk_top_level(source, [&](quicktime_atom_record &atom) {
		if(quicktime_atom_is(&atom, "moov") && !seen_mdat) moov_first = true;
		// Only the first media atom is noted, and only its bytes are copied below, header
		// included.
		if(quicktime_atom_is(&atom, "mdat") && !seen_mdat)
		{
			seen_mdat = true;
			mdat_start = atom.start;
			mdat_size = atom.end - atom.start;
		}
		return false;
	});
	if(!seen_mdat)
	{
		printf("quicktime_make_streamable: no mdat atom\n");
		quicktime_close(source);
		return 1;
	}
	// With the movie atom already in front there is nothing to move: the call succeeds, but no
	// output file is made.
	if(moov_first)
	{
		printf("quicktime_make_streamable: header already at 0 offset\n");
		quicktime_close(source);
		return 0;
	}

	quicktime_handle out;
	quicktime_init(&out);
	out.file = fopen(out_path, "wb");
	if(!out.file)
	{
		perror("quicktime_make_streamable");
		quicktime_close(source);
		return 1;
	}
	// The new handle borrows the movie by swapping, which avoids copying the tables.
	std::swap(out.moov, source->moov);

	// The movie atom's size does not depend on the offsets: write it once to
	// learn it, then again with the offsets moved behind it.
	quicktime_write_moov(&out, &out.moov);
	int64_t moov_size = out.file_length;
	// Offsets move by the distance the media atom travels. If it started at 0 and the movie atom
	// takes 5000 bytes, a chunk at 16 is then found at 5016.
	quicktime_shift_offsets(&out.moov, moov_size - mdat_start);
	quicktime_set_position(&out, 0);
	int result = quicktime_write_moov(&out, &out.moov);

	std::vector<char> buffer(1000000);
	quicktime_set_position(source, mdat_start);
	quicktime_set_position(&out, moov_size);
	// Copies in pieces of at most 1000000 bytes, so 2500000 bytes take three rounds. A failed
	// header write skips the loop, and a failed piece ends it.
	for(int64_t done = 0; done < mdat_size && !result;)
	{
		int64_t len = std::min<int64_t>((int64_t)buffer.size(), mdat_size - done);
		if(!quicktime_read_data(source, buffer.data(), len) ||
		   !quicktime_write_data(&out, buffer.data(), len))
			result = 1;
		done += len;
	}
	if(fclose(out.file)) result = 1;
	out.file = nullptr;
	// The movie goes back before quicktime_delete clears the new handle, because the source's maps
	// still point to its tracks until quicktime_close drops them.
	std::swap(out.moov, source->moov);
	quicktime_delete(&out);
	quicktime_close(source);
	return result;
}
