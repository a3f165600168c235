// The codec registry: the built-in codecs of codecs.cpp and external codec
// modules, found by four-character code, and the codec calls of the library
// that dispatch through each track's table.  Each registry has its own lock;
// entries never move once added.  No lock is held while another is taken, and
// none while a module is loaded or its register call runs, so that a module
// may register codecs itself.
#include <dlfcn.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "media/mov/atoms.h"
#include "media/mov/codecs.h"
#include "media/mov/rawvideo.h"

namespace {

// The one colour model that the stub slots accept and that quicktime_decode_video asks for.
constexpr int kRgb888 = 9;

// One table of codecs with what guards it. The lock covers entries and is not recursive, so a
// function that takes it must not be called with it held. Entries are appended and not removed
// here, so an index handed out once keeps naming the same codec. The once flag sits outside the
// lock, because the call it guards takes the lock itself.
struct Registry
{
	std::mutex lock;
	std::deque<quicktime_codec_entry> entries;
	std::once_flag builtins;
};

// A function-local static is built on the first call, under the language's own guard against
// races, so registration from another file's static initialiser or from a module still finds a
// constructed registry.
Registry &video_registry()
{
	static Registry registry;
	return registry;
}

Registry &audio_registry()
{
	static Registry registry;
	return registry;
}

// Guards codec_dir alone. Readers copy the string out under it and work on the copy, so the lock
// is not held across a module load.
std::mutex codec_dir_lock;
std::string codec_dir;

// Takes exactly four bytes, since a code inside a sample description need not end in a zero.
std::string code_of(const char *fourcc) { return std::string(fourcc, 4); }

// The caller holds registry.lock. The four bytes are compared as they are, so case and trailing
// spaces count: "raw " and "RAW " are different codes.
int find_locked(Registry &registry, const char *fourcc)
{
	for(size_t i = 0; i < registry.entries.size(); i++)
		if(!memcmp(registry.entries[i].fourcc, fourcc, 4)) return (int)i;
	return -1;
}

// The caller holds registry.lock. The first registration of a code wins: a later one gets the
// existing index back and its init functions are dropped, so a codec cannot be replaced this way.
int register_locked(Registry &registry, const char *fourcc, quicktime_vcodec_init video,
					quicktime_acodec_init audio)
{
	int index = find_locked(registry, fourcc);
	if(index >= 0) return index;
	quicktime_codec_entry &entry = registry.entries.emplace_back();
	memcpy(entry.fourcc, fourcc, 4);
	entry.init_video = video;
	entry.init_audio = audio;
	return (int)registry.entries.size() - 1;
}

// The table ends at the entry whose fourcc is null. Running it twice adds nothing, because
// register_locked finds each code already present.
int register_builtins(Registry &registry, const quicktime_builtin_codec *table)
{
	std::lock_guard<std::mutex> guard(registry.lock);
	for(const quicktime_builtin_codec *codec = table; codec->fourcc; codec++)
		register_locked(registry, codec->fourcc, codec->init_video, codec->init_audio);
	return 0;
}

// Fills the chosen registry once; other threads arriving meanwhile wait in call_once until the
// built-ins are in. The registering functions take the registry lock, so this must be called
// before that lock is taken, as the callers below do.
void ensure_builtins(bool video)
{
	Registry &registry = video ? video_registry() : audio_registry();
	std::call_once(registry.builtins, [&] {
		if(video)
			quicktime_register_internal_vcodec();
		else
			quicktime_register_internal_acodec();
	});
}

// Accepts ASCII letters, digits and the space, by explicit ranges so that the locale has no say. A
// '/', a '.' or a zero byte fails the code, and with it the load.
bool safe_code(const char *fourcc)
{
	for(int i = 0; i < 4; i++)
	{
		char c = fourcc[i];
		if(!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
			 c == ' '))
			return false;
	}
	return true;
}

// Hands out a copy made under the lock, so the caller can call through the entry's pointers with
// no lock held. An index of -1 from a failed search is refused here, which lets callers pass a
// search result straight in.
bool get_entry(Registry &registry, int index, quicktime_codec_entry *entry)
{
	std::lock_guard<std::mutex> guard(registry.lock);
	if(index < 0 || index >= (int)registry.entries.size()) return false;
	*entry = registry.entries[index];
	return true;
}

// ---------------------------------------------------------------- stubs

int delete_vcodec_stub(quicktime_video_map *)
{
	// Besides answering the call, this function's address is a mark: quicktime_supported_video
	// takes a track whose delete slot still points here as having no codec.
	printf("quicktime_delete_vcodec_stub called\n");
	return 0;
}

int delete_acodec_stub(quicktime_audio_map *)
{
	printf("quicktime_delete_acodec_stub called\n");
	return 0;
}

int decode_video_stub(quicktime_handle *, unsigned char **, int)
{
	// The result 1 reports failure to the caller; the rows are left untouched.
	printf("quicktime_decode_video_stub called\n");
	return 1;
}

int encode_video_stub(quicktime_handle *, unsigned char **, int)
{
	printf("quicktime_encode_video_stub called\n");
	return 1;
}

int decode_audio_stub(quicktime_handle *, int16_t *, float *, int64_t, int, int)
{
	printf("quicktime_decode_audio_stub called\n");
	return 1;
}

int encode_audio_stub(quicktime_handle *, int16_t **, float **, int, int64_t)
{
	printf("quicktime_encode_audio_stub called\n");
	return 1;
}

// Without a codec's own answer, only the 8-bit RGB model is claimed.
int reads_colormodel_stub(quicktime_handle *, int colormodel, int) { return colormodel == kRgb888; }

int writes_colormodel_stub(quicktime_handle *, int colormodel, int)
{
	return colormodel == kRgb888;
}

// ---------------------------------------------------------------- external modules

void *load_module(const char *fourcc, const char *caller,
				  quicktime_codec_register_function *function)
{
	std::string dir;
	{
		// The inner block ends the lock before the loader runs, since a module's constructors may
		// call back into this library.
		std::lock_guard<std::mutex> guard(codec_dir_lock);
		dir = codec_dir;
	}
	// Codes that could name another file never reach the loader.
	if(!safe_code(fourcc)) return nullptr;
	// Without a directory the name alone: the library search path.
	std::string name = "quicktime_codec_" + code_of(fourcc) + ".so";
	// With the directory "/x" and the code "abcd" this gives "/x/quicktime_codec_abcd.so".
	std::string path = dir.empty() ? name : dir + "/" + name;
	fprintf(stderr, "Trying to load external codec %s\n", path.c_str());
	// RTLD_NOW resolves all the module's functions at once, so a missing one fails here and not in
	// the middle of a decode. RTLD_LOCAL keeps its symbols out of the lookup of later modules,
	// which all export the same register function name.
	void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
	if(!module)
	{
		// dlerror may return null, and a null must not reach the %s.
		const char *error = dlerror();
		fprintf(stderr, "Can't load the codec\n%s\n", error ? error : "");
		return nullptr;
	}
	fprintf(stderr, "External codec %s loaded\n", path.c_str());
	// Clears any older error, so that the dlerror after dlsym speaks of that lookup alone.
	dlerror();
	void *symbol = dlsym(module, "quicktime_codec_register");
	const char *error = dlerror();
	if(error || !symbol)
	{
		// The module stays loaded: its constructors have run.
		fprintf(stderr, "%s: %s\n", caller, error ? error : "no quicktime_codec_register");
		return nullptr;
	}
	*function = reinterpret_cast<quicktime_codec_register_function>(symbol);
	// The caller uses the handle only as a sign of success. It is not closed, because the registry
	// entry will hold pointers into the module.
	return module;
}

// Declared ahead because register_external puts their addresses into the entry.
int delete_vcodec_external(quicktime_video_map *vtrack);
int decode_video_external(quicktime_handle *file, unsigned char **row_pointers, int track);
int encode_video_external(quicktime_handle *file, unsigned char **row_pointers, int track);
int delete_acodec_external(quicktime_audio_map *atrack);
// The audio slots given to an external entry only report failure; within this file external_decode
// and external_encode are reached from the video slots alone.
int decode_audio_external(quicktime_handle *, int16_t *, float *, int64_t, int, int) { return -1; }
int encode_audio_external(quicktime_handle *, int16_t **, float **, int, int64_t) { return -1; }

// Works in three steps: search under the lock, load and question the module without it, then lock
// again to add the entry. Returns the index, or -1 when no usable module was found.
int register_external(bool video, const char *fourcc)
{
	Registry &registry = video ? video_registry() : audio_registry();
	const char *caller =
		video ? "quicktime_register_external_vcodec" : "quicktime_register_external_acodec";
	{
		// This lock ends with the block; the module's register function may take the same mutex
		// through quicktime_register_vcodec.
		std::lock_guard<std::mutex> guard(registry.lock);
		int index = find_locked(registry, fourcc);
		if(index >= 0) return index;
	}

	quicktime_codec_register_function function = nullptr;
	void *module = load_module(fourcc, caller, &function);
	quicktime_codec_entry entry;
	bool filled = false;
	if(module)
	{
		// The module must report success with a non-zero result, name the very code that was asked
		// for, and supply the matching init function and a delete function. The fourcc test keeps
		// a module from being entered under a code other than its file name's.
		filled = function(&entry) != 0 && !memcmp(entry.fourcc, fourcc, 4) &&
				 (video ? entry.init_video != nullptr : entry.init_audio != nullptr) &&
				 entry.external_delete;
		// Video needs both transfer functions, because the video slots call them directly.
		// external_entry tests only external_decode later, so encode_video_external relies on this
		// check for external_encode.
		if(filled && video && (!entry.external_decode || !entry.external_encode)) filled = false;
		if(!filled)
			fprintf(stderr, "%s: the module did not register %s\n", caller,
					code_of(fourcc).c_str());
	}
	// Held to the end of the function, so that the second search and the push_back are one step
	// and no code is entered twice.
	std::lock_guard<std::mutex> guard(registry.lock);
	// A code that did not load is tried again, with its messages, the next
	// time it is asked for; the module stays loaded, since its code may have
	// run.
	if(!filled) return -1;
	// Another thread may have loaded the same code meanwhile.
	int index = find_locked(registry, fourcc);
	// The entry filled by this thread is dropped and the one already there is shared.
	if(index >= 0) return index;
	// These fields belong to the library and overwrite whatever the module left in them. The zero
	// after the four code bytes makes fourcc a printable string.
	entry.version = QUICKTIME_CODEC_ENTRY_VERSION;
	entry.size = sizeof(quicktime_codec_entry);
	entry.fourcc[4] = 0;
	// Starts from empty slots so that only the wrappers set below count. Slots left null here do
	// not disturb the stubs when copy_ops runs.
	entry.ops = quicktime_track_codec{};
	if(video)
	{
		entry.ops.delete_vcodec = delete_vcodec_external;
		entry.ops.decode_video = decode_video_external;
		entry.ops.encode_video = encode_video_external;
	}
	else
	{
		entry.ops.delete_acodec = delete_acodec_external;
		entry.ops.decode_audio = decode_audio_external;
		entry.ops.encode_audio = encode_audio_external;
	}
	registry.entries.push_back(entry);
	return (int)registry.entries.size() - 1;
}

// Finds the entry again from the track's format code on each call, since a slot receives only the
// handle and track number. Searches the video registry only and fills in a copy, so no lock is
// held when the module is called.
bool external_entry(quicktime_trak_record *trak, quicktime_codec_entry *entry, const char *caller)
{
	const char *code = quicktime_first_stsd(trak)->format;
	int index = quicktime_find_vcodec(code);
	if(index < 0 || !quicktime_get_vcodec(index, entry) || !entry->external_decode)
	{
		fprintf(stderr, "%s: Can't find the corresponding codec: %s\n", caller,
				code_of(code).c_str());
		return false;
	}
	return true;
}

// Quietly returns 0 when the code is no longer found or has no delete function: a search result of
// -1 is refused by quicktime_get_vcodec.
int delete_vcodec_external(quicktime_video_map *vtrack)
{
	quicktime_codec_entry entry;
	const char *code = quicktime_first_stsd(vtrack->track)->format;
	if(quicktime_get_vcodec(quicktime_find_vcodec(code), &entry) && entry.external_delete)
		return entry.external_delete(vtrack);
	return 0;
}

int delete_acodec_external(quicktime_audio_map *atrack)
{
	quicktime_codec_entry entry;
	const char *code = quicktime_first_stsd(atrack->track)->format;
	if(quicktime_get_acodec(quicktime_find_acodec(code), &entry) && entry.external_delete)
		return entry.external_delete(atrack);
	return 0;
}

// Reads the current frame whole into memory and passes it to the module, whose result is returned
// unchanged. The frame counter is not moved here; the dispatching function does that.
int decode_video_external(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &vtrack = file->video_maps[track];
	quicktime_codec_entry entry;
	if(!external_entry(vtrack.track, &entry, "decode_video_external")) return -1;
	// Sets the file position that the read below starts from.
	quicktime_set_video_position(file, vtrack.current_frame, track);
	int64_t size = quicktime_frame_size(file, vtrack.current_frame, track);
	// The size comes from the file's tables, so it is held to the file's length before a buffer of
	// that size is allocated.
	if(size <= 0 || size > file->file_length)
	{
		fprintf(stderr, "decode_video_external: frame size equal %lld\n", (long long)size);
		return -1;
	}
	std::vector<unsigned char> buffer(size);
	if(!quicktime_read_data(file, (char *)buffer.data(), size))
	{
		fprintf(stderr, "decode_video_external: can't read data from file\n");
		return -1;
	}
	return entry.external_decode(file, track, size, buffer.data(), row_pointers);
}

// Lets the module compress one frame into a buffer the size of the uncompressed picture, then
// writes the result as a chunk of its own.
int encode_video_external(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	quicktime_video_map &vtrack = file->video_maps[track];
	// Taken before anything is written, as this is the offset that the chunk table must record for
	// the frame.
	int64_t offset = quicktime_position(file);
	quicktime_codec_entry entry;
	if(!external_entry(vtrack.track, &entry, "encode_video_external")) return -1;
	int64_t width = (int64_t)vtrack.track->tkhd.track_width;
	int64_t height = (int64_t)vtrack.track->tkhd.track_height;
	int64_t depth = quicktime_first_stsd(vtrack.track)->depth;
	// A 320 x 240 picture of depth 24 gives 320 * 240 * 24 / 8 = 230400 bytes. Dividing last keeps
	// depths below 8 from turning into zero.
	int64_t bytes = width * height * depth / 8;
	if(bytes <= 0 || width > 65535 || height > 65535)
	{
		fprintf(stderr, "encode_video_external: Can't allocate encoding buffer\n");
		return -1;
	}
	std::vector<unsigned char> buffer(bytes);
	int64_t size = entry.external_encode(file, track, row_pointers, buffer.data(), bytes);
	// The module is told the capacity and returns the bytes it used; a larger answer would make
	// the write below run past the buffer.
	if(size <= 0 || size > bytes)
	{
		fprintf(stderr, "encode_video_external: Error in external encoding function\n");
		return -1;
	}
	// quicktime_write_data returns non-zero on success, while a codec slot returns 0 for it, hence
	// the negation.
	int result = !quicktime_write_data(file, (char *)buffer.data(), size);
	// One sample per chunk, so the chunk number goes up with each frame. current_frame is still
	// the number of this frame, because quicktime_encode_video raises it only after the slot
	// returns.
	quicktime_update_tables(file, vtrack.track, offset, vtrack.current_chunk, vtrack.current_frame,
							1, size);
	vtrack.current_chunk++;
	return result;
}

} // namespace

// ---------------------------------------------------------------- settings

void quicktime_set_codec_dir(const char *path)
{
	// Stays empty for a null, empty or relative path, so each of these clears an earlier setting
	// and returns loading to the library search path. Trailing slashes go, "/a/b//" becoming
	// "/a/b", but a lone "/" is kept.
	std::string dir;
	if(path && path[0] == '/')
	{
		dir = path;
		while(dir.size() > 1 && dir.back() == '/') dir.pop_back();
	}
	else if(path && path[0])
		fprintf(stderr, "quicktime_set_codec_dir: %s is not an absolute path\n", path);
	{
		std::lock_guard<std::mutex> guard(codec_dir_lock);
		codec_dir = dir;
	}
}

const char *quicktime_get_codec_dir()
{
	// One copy per thread: the returned pointer holds until the same thread calls again, whatever
	// other threads set in the meantime.
	static thread_local std::string copy;
	std::lock_guard<std::mutex> guard(codec_dir_lock);
	copy = codec_dir;
	return copy.c_str();
}

// ---------------------------------------------------------------- registry

int quicktime_register_internal_vcodec()
{
	return register_builtins(video_registry(), quicktime_builtin_vcodecs);
}

int quicktime_register_internal_acodec()
{
	return register_builtins(audio_registry(), quicktime_builtin_acodecs);
}

// The built-ins go in first, so their codes are already taken when an outside codec arrives.
// Returns the index, which is that of the older entry when the code was known.
int quicktime_register_vcodec(const char *fourcc, quicktime_vcodec_init init)
{
	ensure_builtins(true);
	std::lock_guard<std::mutex> guard(video_registry().lock);
	return register_locked(video_registry(), fourcc, init, nullptr);
}

int quicktime_register_acodec(const char *fourcc, quicktime_acodec_init init)
{
	ensure_builtins(false);
	std::lock_guard<std::mutex> guard(audio_registry().lock);
	return register_locked(audio_registry(), fourcc, nullptr, init);
}

// Does not bring in the built-ins by itself: before the first registration or track initialisation
// the registry can be empty and the answer -1.
int quicktime_find_vcodec(const char *fourcc)
{
	std::lock_guard<std::mutex> guard(video_registry().lock);
	return find_locked(video_registry(), fourcc);
}

int quicktime_find_acodec(const char *fourcc)
{
	std::lock_guard<std::mutex> guard(audio_registry().lock);
	return find_locked(audio_registry(), fourcc);
}

// Valid indexes run from 0 to one below this. The count may grow right after the lock is released,
// but it does not shrink.
int quicktime_vcodec_size()
{
	std::lock_guard<std::mutex> guard(video_registry().lock);
	return (int)video_registry().entries.size();
}

int quicktime_acodec_size()
{
	std::lock_guard<std::mutex> guard(audio_registry().lock);
	return (int)audio_registry().entries.size();
}

int quicktime_register_external_vcodec(const char *fourcc)
{
	return register_external(true, fourcc);
}

int quicktime_register_external_acodec(const char *fourcc)
{
	return register_external(false, fourcc);
}

bool quicktime_get_vcodec(int index, quicktime_codec_entry *entry)
{
	return get_entry(video_registry(), index, entry);
}

bool quicktime_get_acodec(int index, quicktime_codec_entry *entry)
{
	return get_entry(audio_registry(), index, entry);
}

// Fills the function slots, so the dispatch functions can call through them without testing for
// null.
int quicktime_codec_defaults(quicktime_track_codec *codec)
{
	codec->delete_vcodec = delete_vcodec_stub;
	codec->delete_acodec = delete_acodec_stub;
	codec->decode_video = decode_video_stub;
	codec->encode_video = encode_video_stub;
	codec->decode_audio = decode_audio_stub;
	codec->encode_audio = encode_audio_stub;
	codec->reads_colormodel = reads_colormodel_stub;
	codec->writes_colormodel = writes_colormodel_stub;
	return 0;
}

namespace {

// Copies only the slots that are set, so a null one in the entry leaves the stub that is already
// in the track.
void copy_ops(quicktime_track_codec *codec, const quicktime_track_codec &ops)
{
	if(ops.delete_vcodec) codec->delete_vcodec = ops.delete_vcodec;
	if(ops.delete_acodec) codec->delete_acodec = ops.delete_acodec;
	if(ops.decode_video) codec->decode_video = ops.decode_video;
	if(ops.encode_video) codec->encode_video = ops.encode_video;
	if(ops.decode_audio) codec->decode_audio = ops.decode_audio;
	if(ops.encode_audio) codec->encode_audio = ops.encode_audio;
	if(ops.reads_colormodel) codec->reads_colormodel = ops.reads_colormodel;
	if(ops.writes_colormodel) codec->writes_colormodel = ops.writes_colormodel;
}

// Slots a codec set to null mean "not served": they fall back to the stubs.
void fill_empty_slots(quicktime_track_codec *codec)
{
	quicktime_track_codec stubs;
	quicktime_codec_defaults(&stubs);
	if(!codec->delete_vcodec) codec->delete_vcodec = stubs.delete_vcodec;
	if(!codec->delete_acodec) codec->delete_acodec = stubs.delete_acodec;
	if(!codec->decode_video) codec->decode_video = stubs.decode_video;
	if(!codec->encode_video) codec->encode_video = stubs.encode_video;
	if(!codec->decode_audio) codec->decode_audio = stubs.decode_audio;
	if(!codec->encode_audio) codec->encode_audio = stubs.encode_audio;
	if(!codec->reads_colormodel) codec->reads_colormodel = stubs.reads_colormodel;
	if(!codec->writes_colormodel) codec->writes_colormodel = stubs.writes_colormodel;
}

} // namespace

// Needs vtrack->codec to be allocated. The entry's slots go in before the init function runs, so
// that init can replace them, and the empty ones are filled last, after init has had its chance to
// clear some.
int quicktime_init_vcodec_core(int index, quicktime_video_map *vtrack)
{
	quicktime_codec_entry entry;
	if(!quicktime_get_vcodec(index, &entry) || !entry.init_video) return -1;
	copy_ops(vtrack->codec.get(), entry.ops);
	// A non-zero result means the codec refused the track. The whole table is then reset and given
	// the stubs, so the track counts as unsupported and the codec's delete slot is not called for
	// a setup that did not finish.
	if(entry.init_video(vtrack))
	{
		*vtrack->codec = quicktime_track_codec{};
		quicktime_codec_defaults(vtrack->codec.get());
		return -1;
	}
	fill_empty_slots(vtrack->codec.get());
	return 0;
}

// The same order as for video: entry slots, init function, then stubs for what is still empty.
int quicktime_init_acodec_core(int index, quicktime_audio_map *atrack)
{
	quicktime_codec_entry entry;
	if(!quicktime_get_acodec(index, &entry) || !entry.init_audio) return -1;
	copy_ops(atrack->codec.get(), entry.ops);
	if(entry.init_audio(atrack))
	{
		*atrack->codec = quicktime_track_codec{};
		quicktime_codec_defaults(atrack->codec.get());
		return -1;
	}
	fill_empty_slots(atrack->codec.get());
	return 0;
}

// Tries the registry first and an external module second. On failure the track keeps a table of
// stubs and not a null pointer, so decode and encode calls on it report failure in the ordinary
// way.
int quicktime_init_vcodec(quicktime_video_map *vtrack)
{
	vtrack->codec = std::make_unique<quicktime_track_codec>();
	quicktime_codec_defaults(vtrack->codec.get());
	// Must come before the search, or a built-in code would be missed and looked for as an
	// external module.
	ensure_builtins(true);
	const char *code = quicktime_first_stsd(vtrack->track)->format;
	int index = quicktime_find_vcodec(code);
	if(index < 0) index = quicktime_register_external_vcodec(code);
	if(index < 0) return -1;
	return quicktime_init_vcodec_core(index, vtrack);
}

int quicktime_init_acodec(quicktime_audio_map *atrack)
{
	atrack->codec = std::make_unique<quicktime_track_codec>();
	quicktime_codec_defaults(atrack->codec.get());
	ensure_builtins(false);
	const char *code = quicktime_first_stsd(atrack->track)->format;
	int index = quicktime_find_acodec(code);
	if(index < 0) index = quicktime_register_external_acodec(code);
	if(index < 0) return -1;
	return quicktime_init_acodec_core(index, atrack);
}

// The slot runs while the table is still attached, since the codec may need its state there.
// Afterwards codec is null: a second call does nothing, but the dispatch functions, which do not
// test for null, must not be used on the track until it is initialised again.
int quicktime_delete_vcodec(quicktime_video_map *vtrack)
{
	if(vtrack->codec)
	{
		if(vtrack->codec->delete_vcodec) vtrack->codec->delete_vcodec(vtrack);
		vtrack->codec.reset();
	}
	return 0;
}

int quicktime_delete_acodec(quicktime_audio_map *atrack)
{
	if(atrack->codec)
	{
		if(atrack->codec->delete_acodec) atrack->codec->delete_acodec(atrack);
		atrack->codec.reset();
	}
	return 0;
}

// ---------------------------------------------------------------- what a track can do

int quicktime_supported_video(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return 0;
	quicktime_video_map &map = file->video_maps[track];
	// A codec that took the track replaced the stub delete slot.
	return map.codec && map.codec->delete_vcodec != delete_vcodec_stub;
}

int quicktime_supported_audio(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->audio_maps.size()) return 0;
	quicktime_audio_map &map = file->audio_maps[track];
	// A track whose initialisation failed still has the stub here and so gives 0.
	return map.codec && map.codec->delete_acodec != delete_acodec_stub;
}

// ---------------------------------------------------------------- dispatch

int quicktime_decode_video(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	// A bad track number returns before any counter or request field is touched.
	if(track < 0 || track >= (int)file->video_maps.size()) return 1;
	quicktime_video_map &map = file->video_maps[track];
	// The caller's rows hold the coded picture, which the track header's
	// display size need not match.
	int width, height;
	int result = 1;
	if(quicktime_video_geometry(map.track, &width, &height, nullptr))
	{
		// The request is kept in the handle and survives a call, so it is written afresh each
		// time; otherwise the crop and scale of an earlier quicktime_decode_scaled would apply.
		// Crop and scale are both the full picture, meaning no cutting and no resizing.
		file->scaled = 0;
		file->output_cmodel = kRgb888;
		file->crop_x = file->crop_y = 0;
		file->crop_w = file->scale_w = width;
		file->crop_h = file->scale_h = height;
		result = map.codec->decode_video(file, row_pointers, track);
	}
	// Moves on even after a failure, so one damaged frame does not hold up the ones behind it.
	map.current_frame++;
	return result;
}

int quicktime_decode_scaled(quicktime_handle *file, int in_x, int in_y, int in_w, int in_h,
							int out_w, int out_h, int color_model, unsigned char **row_pointers,
							int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return 1;
	quicktime_video_map &map = file->video_maps[track];
	// Stored as given, with no range check here. The fields are shared by all tracks of the
	// handle, so two decodes on one handle must not overlap.
	file->scaled = 1;
	file->crop_x = in_x;
	file->crop_y = in_y;
	file->crop_w = in_w;
	file->crop_h = in_h;
	file->scale_w = out_w;
	file->scale_h = out_h;
	file->output_cmodel = color_model;
	int result = map.codec->decode_video(file, row_pointers, track);
	map.current_frame++;
	return result;
}

int quicktime_encode_video(quicktime_handle *file, unsigned char **row_pointers, int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return 1;
	quicktime_video_map &map = file->video_maps[track];
	int result = map.codec->encode_video(file, row_pointers, track);
	// Raised after the slot returns, because the codec uses the old value as the number of the
	// frame being written.
	map.current_frame++;
	return result;
}

int quicktime_decode_audio(quicktime_handle *file, int16_t *output_i, float *output_f,
						   int64_t samples, int channel)
{
	if(file->audio_maps.empty() || samples < 0) return 1;
	int track, track_channel;
	// Turns a channel number counted over the whole file into a track and a channel within that
	// track.
	quicktime_channel_location(file, &track, &track_channel, channel);
	quicktime_audio_map &map = file->audio_maps[track];
	if(track_channel < 0 || track_channel >= map.channels) return 1;
	int result = map.codec->decode_audio(file, output_i, output_f, samples, track, track_channel);
	// Unlike video, the position moves only on success. It belongs to the track, so a read of one
	// channel moves it for the track's other channels too.
	if(!result) map.current_sample += samples;
	return result;
}

int quicktime_encode_audio(quicktime_handle *file, int16_t **input_i, float **input_f,
						   int64_t samples)
{
	if(file->audio_maps.empty() || samples < 0) return 1;
	// Writing goes to the first audio track alone.
	quicktime_audio_map &map = file->audio_maps[0];
	int result = map.codec->encode_audio(file, input_i, input_f, 0, samples);
	map.current_sample += samples;
	return result;
}

// The answer comes from the codec's slot; a track number out of range reads as "not supported".
int quicktime_reads_cmodel(quicktime_handle *file, int colormodel, int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return 0;
	return file->video_maps[track].codec->reads_colormodel(file, colormodel, track);
}

int quicktime_writes_cmodel(quicktime_handle *file, int colormodel, int track)
{
	if(track < 0 || track >= (int)file->video_maps.size()) return 0;
	return file->video_maps[track].codec->writes_colormodel(file, colormodel, track);
}

int quicktime_flush_acodec(quicktime_handle *file, int track)
{
	if(track < 0 || track >= (int)file->audio_maps.size()) return 0;
	// Only ima4 has a flush step here; other codes report success at once.
	if(quicktime_match_32(quicktime_first_stsd(file->audio_maps[track].track)->format, "ima4"))
		return quicktime_flush_ima4(file, track);
	return 0;
}

void quicktime_flush_vcodec() {}

int quicktime_codecs_flush(quicktime_handle *file)
{
	if(!file->writing) return 0;
	int result = 0;
	// Stops at the first track that fails and returns its result, leaving later tracks unflushed.
	for(int i = 0; i < (int)file->audio_maps.size() && !result; i++)
		result = quicktime_flush_acodec(file, i);
	return result;
}
