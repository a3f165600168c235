// The stream handle: probing, opening with one track per stream, queries.
#include "dorv.h"
#include "audio.h"
#include "video.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// Tells the kind of stream from the first four bytes of a file and builds a handle whose tracks
// each have a demuxer and decoder of their own. dorv_open probes with a demuxer that selects no
// stream, makes tracks from the entries in its stream tables, then closes the files it probed
// with. Later calls look up a track by index and use that track's position and decoder, so streams
// advance independently. dorv_close deletes the tracks before the handle.
static uint32_t read_signature(dorv_fs_t *fs)
{
	// Zeroed first, so a file shorter than four bytes gives zeros for the rest.
	uint8_t b[4] = { 0, 0, 0, 0 };
	dorvio_seek(fs, 0);
	dorvio_read_some(b, 4, fs);
	dorvio_seek(fs, 0);
	// The first byte of the file becomes the top byte, so signatures compare in file order on any
	// machine.
	return ((uint32_t)b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

static int is_toc(uint32_t w) { return w == 0x544f4356 || w == 0x746f6376; }

static int is_audio_sig(uint32_t w)
{
	// The signatures differ in length, so each is compared on its own number of leading bits: 12,
	// 16, 24 or 32.
	return (w & 0xfff00000) == 0xfff00000 || (w >> 16) == 0xffe3 || (w >> 8) == 0x494433 ||
		   w == 0x52494646 || (w >> 16) == 0x0b77;
}

// Returns 1 if the file looks playable. The signature has to match first and then the extension,
// but a table of contents passes on its signature alone, and so does a matching file whose name
// has no dot.
int dorv_check_sig(const char *path)
{
	dorv_fs_t *fs = dorvio_new(path);
	if(dorvio_open_file(fs))
	{
		dorvio_delete(fs);
		return 0;
	}
	uint32_t w = read_signature(fs);
	// A transport stream shows its sync byte again one packet on: a lone
	// 'G' at the start of a text file is no MPEG stream.
	if((w >> 24) == 0x47 && fs->total_bytes > 188)
	{
		uint8_t next = 0;
		dorvio_seek(fs, 188);
		dorvio_read_some(&next, 1, fs);
		if(next != DORV_SYNC_BYTE) w = 0;
	}
	dorvio_close_file(fs);
	dorvio_delete(fs);
	if(is_toc(w)) return 1;
	if(!((w >> 24) == 0x47 || w == DORV_PACK_START || is_audio_sig(w) || w == DORV_SEQUENCE_START ||
		 w == DORV_PICTURE_START || w == 0x44564456))
		return 0;
	// The extension is that of the file name, not of a directory on the way.
	const char *name = strrchr(path, '/');
	name = name ? name + 1 : path;
	const char *dot = strrchr(name, '.');
	if(!dot) return 1;
	static const char *extensions[] = { ".ifo", ".mp2", ".mp3",  ".m1v", ".m2v", ".m2s",
										".mpg", ".vob", ".mpeg", ".ac3", ".ts" };
	// Compares at most four characters, dot included and case ignored, so ".mpeg" is matched as
	// ".mpe" and longer extensions with the same beginning pass too.
	for(const char *e : extensions)
		if(!strncasecmp(dot, e, strlen(e) < 4 ? strlen(e) : 4)) return 1;
	return 0;
}

static void free_handle(dorv_t *file)
{
	if(file->fs) dorvio_delete(file->fs);
	if(file->demuxer) dorvdemux_delete(file->demuxer);
	free(file);
}

// Returns null when the file cannot be opened or is not recognised. Each failure path releases the
// handle, and those after a successful open close the file first.
dorv_t *dorv_open(const char *path)
{
	dorv_t *file = (dorv_t *)calloc(1, sizeof(dorv_t));
	file->cpus = 1;
	file->packet_size = 2048;
	file->fs = dorvio_new(path);
	// Selects neither audio nor video and no stream id; this demuxer serves only to find titles
	// and streams.
	file->demuxer = dorvdemux_new(file, 0, 0, -1);
	if(dorvio_open_file(file->fs))
	{
		free_handle(file);
		return 0;
	}
	uint32_t w = read_signature(file->fs);
	if(is_toc(w))
	{
		if(dorv_read_toc(file))
		{
			dorvio_close_file(file->fs);
			free_handle(file);
			return 0;
		}
	}
	else if(w == 0x44564456)
	{
		dorv_read_ifo_file(file);
		file->is_program = 1;
		file->is_ifo = 1;
	}
	else if((w >> 24) == 0x47)
	{
		file->packet_size = 188;
		file->is_transport = 1;
	}
	else if(w == DORV_PACK_START)
		file->is_program = 1;
	else if(is_audio_sig(w))
		file->is_audio_stream = 1;
	else if(w == DORV_SEQUENCE_START || w == DORV_PICTURE_START)
		file->is_video_stream = 1;
	else
	{
		fprintf(stderr, "dorv_open: not an MPEG 2 stream\n");
		dorvio_close_file(file->fs);
		free_handle(file);
		return 0;
	}
	if(!file->is_transport)
		file->demuxer->packet_size = file->packet_size;
	else
		file->demuxer->packet_size = 188;

	if(!file->demuxer->total_titles) dorv_create_title(file->demuxer);

	if(file->is_transport || file->is_program)
	{
		for(int i = 0; i < DORV_MAX_STREAMS; i++)
		{
			// The table index is the stream id, while tracks are numbered in the order they are
			// made. Ids 33 and 36 become tracks 0 and 1; if the decoder for 33 cannot be made, 36
			// becomes track 0.
			if(file->demuxer->vstream_table[i] && file->total_vstreams < DORV_MAX_STREAMS)
				if(dorv_vtrack_t *track = dorv_new_vtrack(file, i, file->demuxer))
					file->vtrack[file->total_vstreams++] = track;
			if(file->demuxer->astream_table[i] && file->total_astreams < DORV_MAX_STREAMS)
				if(dorv_atrack_t *track =
					   dorv_new_atrack(file, i, file->demuxer->astream_table[i], file->demuxer))
					file->atrack[file->total_astreams++] = track;
		}
	}
	else if(file->is_video_stream)
	{
		// An elementary stream has no stream id, so -1 is passed.
		if(dorv_vtrack_t *track = dorv_new_vtrack(file, -1, file->demuxer))
			file->vtrack[file->total_vstreams++] = track;
	}
	else if(file->is_audio_stream)
	{
		if(dorv_atrack_t *track = dorv_new_atrack(file, -1, AUDIO_UNKNOWN, file->demuxer))
			file->atrack[file->total_astreams++] = track;
	}
	file->has_audio = file->total_astreams > 0;
	file->has_video = file->total_vstreams > 0;
	dorvio_close_file(file->fs);
	if(file->demuxer->current_title >= 0)
		dorvio_close_file(file->demuxer->titles[file->demuxer->current_title]->fs);
	// Matches the closed file, so that a later dorvdemux_open_title does not close it again.
	file->demuxer->current_title = -1;
	return file;
}

int dorv_close(dorv_t *file)
{
	for(int i = 0; i < file->total_vstreams; i++) dorv_delete_vtrack(file, file->vtrack[i]);
	for(int i = 0; i < file->total_astreams; i++) dorv_delete_atrack(file, file->atrack[i]);
	free_handle(file);
	return 0;
}

int dorv_set_cpus(dorv_t *file, int cpus)
{
	// Keeps the count between 1 and 256.
	file->cpus = cpus < 1 ? 1 : cpus > 256 ? 256 : cpus;
	return 0;
}

int dorv_has_audio(dorv_t *file) { return file->has_audio; }
int dorv_has_video(dorv_t *file) { return file->has_video; }
int dorv_audio_streams(dorv_t *file) { return file->total_astreams; }
int dorv_video_streams(dorv_t *file) { return file->total_vstreams; }

static dorv_atrack_t *atrack(dorv_t *file, int stream)
{
	// Gives null for an index out of range, which the queries below turn into -1.
	return file->has_audio && stream >= 0 && stream < file->total_astreams ? file->atrack[stream]
																		   : 0;
}

static dorv_vtrack_t *vtrack(dorv_t *file, int stream)
{
	return file->has_video && stream >= 0 && stream < file->total_vstreams ? file->vtrack[stream]
																		   : 0;
}

int dorv_audio_channels(dorv_t *file, int stream)
{
	dorv_atrack_t *t = atrack(file, stream);
	return t ? t->channels : -1;
}
int dorv_sample_rate(dorv_t *file, int stream)
{
	dorv_atrack_t *t = atrack(file, stream);
	return t ? t->sample_rate : -1;
}
int64_t dorv_audio_length(dorv_t *file, int stream)
{
	dorv_atrack_t *t = atrack(file, stream);
	return t ? t->total_samples : -1;
}
int dorv_set_audio_position(dorv_t *file, int64_t sample, int stream)
{
	dorv_atrack_t *t = atrack(file, stream);
	if(!t) return -1;
	t->current_position = sample;
	// The decoder is told as well, since it keeps its own place in the stream.
	if(t->audio) dorvaudio_request_seek(t->audio, sample);
	return 0;
}
int dorv_read_audio(dorv_t *file, float *output, int channel, int64_t samples, int stream)
{
	dorv_atrack_t *t = atrack(file, stream);
	if(!t) return -1;
	if(!t->audio)
	{
		fprintf(stderr, "dorv_read_audio: no audio decoder for stream %d\n", stream);
		return 1;
	}
	int result = dorvaudio_decode(t->audio, output, channel, t->current_position, samples);
	// The position moves on whatever the result, and all channels of the track share it. To read
	// another channel of the same span, set the position back first.
	t->current_position += samples;
	return result;
}
int dorv_video_width(dorv_t *file, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	return t ? t->width : -1;
}
int dorv_video_height(dorv_t *file, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	return t ? t->height : -1;
}
int64_t dorv_video_length(dorv_t *file, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	return t ? t->total_frames : -1;
}
float dorv_frame_rate(dorv_t *file, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	return t ? t->frame_rate : -1.0f;
}
int dorv_set_video_position(dorv_t *file, int64_t frame, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	if(!t) return -1;
	t->current_position = frame;
	if(t->video) dorvvideo_seek_frame(t->video, (int)frame);
	return 0;
}
int dorv_read_frame(dorv_t *file, uint8_t **output_rows, int in_x, int in_y, int in_w, int in_h,
					int out_w, int out_h, int color_model, int stream)
{
	dorv_vtrack_t *t = vtrack(file, stream);
	if(!t) return -1;
	if(!t->video)
	{
		fprintf(stderr, "dorv_read_frame: no video decoder for stream %d\n", stream);
		return 1;
	}
	int result = dorvvideo_read_frame(t->video, (int)t->current_position, output_rows, in_x, in_y,
									  in_w, in_h, out_w, out_h, color_model);
	// Advances by one frame even when the read failed, so a bad frame does not hold up the caller.
	t->current_position++;
	return result;
}

// A track whose decoder cannot be made is none: the open leaves it out.
dorv_atrack_t *dorv_new_atrack(dorv_t *file, int stream_id, int format, dorv_demuxer_t *source)
{
	dorv_atrack_t *track = (dorv_atrack_t *)calloc(1, sizeof(dorv_atrack_t));
	track->format = format;
	// Each track gets its own demuxer, so reading one stream does not move the file position of
	// another.
	track->demuxer = dorvdemux_new(file, 1, 0, stream_id);
	dorvdemux_copy_titles(track->demuxer, source);
	if(track->demuxer->current_title < 0 && track->demuxer->total_titles)
		dorvdemux_open_title(track->demuxer, 0);
	// The probe names the format of an elementary stream from its first
	// frame header.
	dorv_probe_atrack(file, track);
	// Comes after the probe, because track->format may only be known by then.
	track->audio = dorvaudio_new(file, track, track->format);
	if(!track->audio)
	{
		dorv_delete_atrack(file, track);
		return 0;
	}
	// Probing and making the decoder may have read from the stream, so the track starts again from
	// its first byte.
	dorvdemux_seek_start(track->demuxer);
	return track;
}

// Built in the same order as an audio track: demuxer, titles, probe, decoder, rewind. Returns null
// without a decoder.
dorv_vtrack_t *dorv_new_vtrack(dorv_t *file, int stream_id, dorv_demuxer_t *source)
{
	dorv_vtrack_t *track = (dorv_vtrack_t *)calloc(1, sizeof(dorv_vtrack_t));
	track->demuxer = dorvdemux_new(file, 0, 1, stream_id);
	dorvdemux_copy_titles(track->demuxer, source);
	if(track->demuxer->current_title < 0 && track->demuxer->total_titles)
		dorvdemux_open_title(track->demuxer, 0);
	dorv_probe_vtrack(file, track);
	track->video = dorvvideo_new(file, track);
	if(!track->video)
	{
		dorv_delete_vtrack(file, track);
		return 0;
	}
	dorvdemux_seek_start(track->demuxer);
	return track;
}

int dorv_delete_atrack(dorv_t *, dorv_atrack_t *track)
{
	// The decoder may be missing here, as when dorv_new_atrack gives up. It goes before the
	// demuxer, the reverse of the order they were made in.
	if(track->audio) dorvaudio_delete(track->audio);
	dorvdemux_delete(track->demuxer);
	free(track);
	return 0;
}

int dorv_delete_vtrack(dorv_t *, dorv_vtrack_t *track)
{
	if(track->video) dorvvideo_delete(track->video);
	dorvdemux_delete(track->demuxer);
	free(track);
	return 0;
}
