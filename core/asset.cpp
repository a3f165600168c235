/*
 * Describes one media file, or silence, and carries that description to and from a project's
 * markup. set_path stores the path and decides the silence flag; read then fills the fields from
 * an ASSET block, and write puts out the same tags. The object owns two heap arrays for its index,
 * and assignment copies the offsets but not the buffer.
 */
#include "core/asset.h"
#include "core/assets.h"
#include "core/filehtal.h"
#include "core/fixedtext.h"
#include "core/mainwindow.h"
#include "gxkit/filesystem.h"
#include "media/file.h"

#include <cstring>

// The names are the file layer's, which also knows the titles of the
// file-format plug-ins.
const char *asset_format_to_name(MainWindow *mwindow, int format)
{
	return File::formattostr(mwindow ? mwindow->plugindb : nullptr, format);
}

int asset_name_to_format(MainWindow *mwindow, const char *name)
{
	return File::strtoformat(mwindow ? mwindow->plugindb : nullptr, name);
}

Asset::Asset()
{
	// reset leaves both arrays alone, so they are nulled first; otherwise the destructor and
	// operator= would delete wild pointers.
	index_offsets = nullptr;
	index_buffer = nullptr;
	reset();
}

Asset::Asset(const char *path) : Asset() { set_path(path); }

Asset::~Asset()
{
	delete[] index_offsets;
	delete[] index_buffer;
}

void Asset::reset()
{
	path[0] = 0;
	silence = 0;
	format = 0;
	audio_data = 0;
	channels = 0;
	sample_rate = 0;
	bits = 0;
	byte_order = 0;
	signed_ = 0;
	header = 0;
	video_data = 0;
	layers = 0;
	frame_rate = 0;
	width = 0;
	height = 0;
	strcpy(compression, "yuv2");
	quality = 100;
	index_status = INDEX_NOT_READ;
	index_zoom = 0;
	index_start = 0;
	index_bytes = 0;
	index_end = 0;
	old_index_end = 0;
}

void Asset::set_path(const char *new_path)
{
	copy_text(path, new_path, sizeof(path), "Asset::set_path");
	// The test is on the stored copy, so path and silence stay in step while changes of path go
	// through here.
	silence = !strcmp(path, "SILENCE");
}

// Leaves the object's place in its list alone, as the ListItem part is not assigned; Assets::load
// relies on this when it appends a new asset and then fills it. index_buffer is null afterwards.
Asset &Asset::operator=(const Asset &that)
{
	if(this == &that) return *this;
	delete[] index_offsets;
	index_offsets = nullptr;
	delete[] index_buffer;
	index_buffer = nullptr;

	set_path(that.path);
	index_status = that.index_status;
	index_start = that.index_start;
	index_end = that.index_end;
	index_zoom = that.index_zoom;
	index_bytes = that.index_bytes;
	old_index_end = that.old_index_end;
	audio_data = that.audio_data;
	format = that.format;
	channels = that.channels;
	sample_rate = that.sample_rate;
	bits = that.bits;
	byte_order = that.byte_order;
	signed_ = that.signed_;
	header = that.header;
	video_data = that.video_data;
	layers = that.layers;
	frame_rate = that.frame_rate;
	width = that.width;
	height = that.height;
	quality = that.quality;
	memcpy(compression, that.compression, sizeof(compression));

	// There is one offset per channel, so channels must be taken over first: 2 channels copy 2
	// ints. Without audio the pointer stays null.
	if(that.index_offsets && audio_data && channels > 0)
	{
		index_offsets = new int[channels];
		memcpy(index_offsets, that.index_offsets, sizeof(int) * channels);
	}
	return *this;
}

// Leaves out the index fields and the audio_data and video_data flags, so two assets that differ
// only in how far their index is built are equal.
int Asset::operator==(const Asset &that) const
{
	return !strcmp(path, that.path) && silence == that.silence && format == that.format &&
		   channels == that.channels && sample_rate == that.sample_rate && bits == that.bits &&
		   byte_order == that.byte_order && signed_ == that.signed_ && header == that.header &&
		   layers == that.layers && frame_rate == that.frame_rate && quality == that.quality &&
		   width == that.width && height == that.height && !strcmp(compression, that.compression);
}

int Asset::operator!=(const Asset &that) const { return !(*this == that); }

int Asset::update_path(const char *new_path)
{
	set_path(new_path);
	// Silence has no media, so write then leaves out the AUDIO and VIDEO tags. With another path
	// the format fields stay as they were.
	if(silence)
	{
		audio_data = 0;
		video_data = 0;
	}
	return 0;
}

bool Asset::test_path(const char *test) const { return !strcmp(path, test); }

void Asset::get_save_path(MainWindow *mwindow, int relative_path, char *out, int size) const
{
	if(relative_path && mwindow && !silence)
	{
		char asset_dir[GX_PATH_LENGTH];
		char project_dir[GX_PATH_LENGTH];
		FileSystem::extract_dir(asset_dir, path);
		FileSystem::extract_dir(project_dir, mwindow->filename);
		// With the project file in /a/b, the asset /a/b/x.wav is written as x.wav, while
		// /a/b/c/x.wav keeps its full path. read joins the bare name to the project's directory
		// again.
		if(asset_dir[0] && !strcmp(asset_dir, project_dir))
		{
			char name[GX_PATH_LENGTH];
			FileSystem::extract_name(name, path);
			copy_text(out, name, size, "Asset::write");
			return;
		}
	}
	copy_text(out, path, size, "Asset::write");
}

// Expects the ASSET tag to be taken and the path to be set already. Returns 0 for a whole block, 1
// for a damaged one or when the tags run out before /ASSET.
int Asset::read(MainWindow *mwindow, FileHTAL *file)
{
	char dir[GX_PATH_LENGTH];
	FileSystem::extract_dir(dir, path);
	// SILENCE has no directory either; joined to one it would become an ordinary file name and
	// lose its flag.
	if(!silence && !dir[0])
	{
		// A bare name is taken as beside the project file.
		FileSystem::extract_dir(dir, file->filename);
		if(dir[0])
		{
			char full[GX_PATH_LENGTH];
			FileSystem::join_names(full, dir, path);
			set_path(full);
		}
	}

	// A block that ends without /ASSET, or holds a tag cut short, is damaged:
	// the caller drops what was read.  The tag that ended it is left to the
	// caller.
	int damaged = 0;
	// start is the position before the tag being read, so setting the position back to it hands
	// that tag to the next reader.
	int64_t start = file->position;
	while(true)
	{
		if(file->read_tag()) return 1;
		HTALTag &tag = file->tag;
		if(tag_cut_short(file, start)) damaged = 1;
		if(tag.title_is("/ASSET")) break;
		if(tag.title_is("ASSET") || tag.title_is("/ASSETS"))
		{
			file->position = start;
			return 1;
		}
		start = file->position;
		if(tag.title_is("AUDIO"))
		{
			// Absent audio properties take fixed values, while absent video ones keep what the
			// asset had. A rate of 0 or less is refused and sample_rate stays, which is 0 after
			// reset.
			channels = tag.get_property("CHANNELS", 2);
			int rate = tag.get_property("RATE", 44100);
			if(rate > 0)
				sample_rate = rate;
			else
				fprintf(stderr, "Asset::read: refused sample rate %d of %s\n", rate, path);
			bits = tag.get_property("BITS", 16);
			byte_order = tag.get_property("BYTE_ORDER", 1);
			signed_ = tag.get_property("SIGNED", 1);
			header = tag.get_property_within("HEADER", (int64_t)0, 0, INT64_MAX / 2, 0);
			if(channels < 0) channels = 0;
			audio_data = 1;
		}
		else if(tag.title_is("FORMAT"))
		{
			const char *name = tag.get_property("TYPE");
			format = asset_name_to_format(mwindow, name ? name : "");
		}
		else if(tag.title_is("VIDEO"))
		{
			height = tag.get_property("HEIGHT", height);
			width = tag.get_property("WIDTH", width);
			layers = tag.get_property("LAYERS", layers);
			float rate = tag.get_property("FRAMERATE", frame_rate);
			if(rate > 0)
				frame_rate = rate;
			else if(tag.get_property("FRAMERATE"))
				fprintf(stderr, "Asset::read: refused frame rate %f of %s\n", rate, path);
			quality = tag.get_property("QUALITY", quality);
			// write omits COMPRESSION when it is empty, so a tag without it must read back as
			// empty and not as the yuv2 of reset.
			compression[0] = 0;
			const char *text = tag.get_property("COMPRESSION");
			if(text) copy_text(compression, text, sizeof(compression), "Asset::read");
			video_data = 1;
		}
		else if(tag.title_is("INDEX"))
		{
			// The array is sized by the channels known now, so AUDIO has to come before INDEX, as
			// write orders them.
			delete[] index_offsets;
			index_offsets = nullptr;
			if(channels > 0)
			{
				index_offsets = new int[channels];
				for(int i = 0; i < channels; i++) index_offsets[i] = 0;
			}
			index_zoom = tag.get_property("ZOOM", 1);
			index_bytes = tag.get_property("BYTES", (int64_t)0);
			// Offsets fill the channels in order: with 2 channels a third OFFSET is ignored, and
			// one that is missing leaves 0.
			int channel = 0;
			while(!file->read_tag())
			{
				HTALTag &inner = file->tag;
				if(inner.title_is("/INDEX")) break;
				if(inner.title_is("/ASSET") || inner.title_is("ASSET") || inner.title_is("/ASSETS"))
				{
					// INDEX was not closed. The tag is handed back so that the outer loop ends the
					// block on it, with damaged already set.
					file->position = start;
					damaged = 1;
					break;
				}
				start = file->position;
				if(inner.title_is("OFFSET") && channel < channels)
					index_offsets[channel++] = inner.get_property("FLOAT", 0);
			}
			start = file->position;
		}
	}
	return damaged;
}

int Asset::write(MainWindow *mwindow, FileHTAL *file, int include_index, int relative_path)
{
	char save_path[1024];
	get_save_path(mwindow, relative_path, save_path, sizeof(save_path));

	file->tag.set_title("ASSET");
	file->tag.set_property("SRC", save_path);
	file->append_tag();
	file->append_newline();

	file->tag.set_title("FORMAT");
	file->tag.set_property("TYPE", asset_format_to_name(mwindow, format));
	file->append_tag();
	file->append_newline();

	if(audio_data)
	{
		file->tag.set_title("AUDIO");
		file->tag.set_property("CHANNELS", channels);
		file->tag.set_property("RATE", sample_rate);
		file->tag.set_property("BITS", bits);
		file->tag.set_property("BYTE_ORDER", byte_order);
		file->tag.set_property("SIGNED", signed_);
		file->tag.set_property("HEADER", header);
		file->append_tag();
		file->append_newline();
	}

	if(video_data)
	{
		file->tag.set_title("VIDEO");
		file->tag.set_property("HEIGHT", height);
		file->tag.set_property("WIDTH", width);
		file->tag.set_property("LAYERS", layers);
		file->tag.set_property("FRAMERATE", frame_rate);
		if(compression[0]) file->tag.set_property("COMPRESSION", compression);
		file->tag.set_property("QUALITY", quality);
		file->append_tag();
		file->append_newline();
	}

	// An index goes out only when asked for and complete; Assets::save passes 0 and so keeps it
	// out of the project.
	if(include_index && index_status == INDEX_OK)
	{
		file->tag.set_title("INDEX");
		file->tag.set_property("ZOOM", index_zoom);
		file->tag.set_property("BYTES", index_bytes);
		file->append_tag();
		file->append_newline();
		if(index_offsets)
		{
			for(int i = 0; i < channels; i++)
			{
				file->tag.set_title("OFFSET");
				file->tag.set_property("FLOAT", index_offsets[i]);
				file->append_tag();
			}
		}
		file->append_newline();
		file->tag.set_title("/INDEX");
		file->append_tag();
		file->append_newline();
	}

	file->tag.set_title("/ASSET");
	file->append_tag();
	file->append_newline();
	return 0;
}

int Asset::write(MainWindow *mwindow, FILE *stream, int include_index, int relative_path)
{
	FileHTAL file('<', '>');
	write(mwindow, &file, include_index, relative_path);
	file.write_to_file(stream);
	return 0;
}
