// DVD title sets: the IFO's cell address table becomes the regions of the
// title set's .vob files.
#include "dorv.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <string>
#include <vector>

namespace {
struct Cell
{
	double start, end;
	int program, vob_id, cell_id;
	uint32_t first_sector, last_sector;
};

uint32_t be32(const uint8_t *p)
{
	return ((uint32_t)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
} // namespace

int dorv_read_ifo_file(dorv_t *file)
{
	file->is_program = 1;
	dorvdemux_read_ifo(file, file->demuxer);
	return 0;
}

// Reads the cell address table; every length is bounded by the file.
static std::vector<Cell> read_cells(FILE *in, int64_t file_size)
{
	std::vector<Cell> cells;
	uint8_t header[2048];
	if(fseeko(in, 0, SEEK_SET) || fread(header, 1, sizeof(header), in) != sizeof(header))
		return cells;
	if(memcmp(header, "DVDVIDEO-VTS", 12) && memcmp(header, "DVDVIDEO-VMG", 12)) return cells;
	uint32_t sector = be32(header + 224);
	if(!sector || (int64_t)sector * 2048 + 8 > file_size) return cells;
	int64_t offset = (int64_t)sector * 2048;
	uint8_t head[8];
	if(fseeko(in, offset, SEEK_SET) || fread(head, 1, 8, in) != 8)
	{
		perror("dorv_ifo_table");
		return cells;
	}
	int64_t length = (int64_t)be32(head + 4) + 1;
	if(length > file_size - offset) length = file_size - offset;
	std::vector<uint8_t> table(length > 8 ? length : 8);
	if(fseeko(in, offset, SEEK_SET) || (int64_t)fread(table.data(), 1, length, in) != length)
	{
		perror("dorv_ifo_table");
		return cells;
	}
	int64_t entries = (length - 8) / 12;
	for(int64_t k = 0; k < entries; k++)
	{
		const uint8_t *e = table.data() + 8 + 12 * k;
		Cell cell{};
		cell.vob_id = (e[0] << 8) | e[1];
		cell.cell_id = e[2];
		cell.first_sector = be32(e + 4);
		cell.last_sector = be32(e + 8);
		if(cell.last_sector >= cell.first_sector) cells.push_back(cell);
	}
	return cells;
}

static void find_vobs(dorv_t *file, dorv_demuxer_t *demuxer)
{
	char complete[1024], directory[1024], name[1024];
	dorvio_complete_path(complete, file->fs->path);
	strcpy(directory, ".");
	dorvio_get_directory(directory, complete);
	dorvio_get_filename(name, complete);
	std::string prefix(name, strnlen(name, 6));
	std::vector<std::string> names;
	if(DIR *dir = opendir(directory))
	{
		while(dirent *entry = readdir(dir))
		{
			const char *n = entry->d_name;
			const char *dot = strrchr(n, '.');
			if(strlen(n) < 8 || strncasecmp(n, prefix.c_str(), prefix.size()) || !dot ||
			   strncasecmp(dot, ".vob", 4) || atoi(n + 7) <= 0)
				continue;
			names.push_back(n);
		}
		closedir(dir);
	}
	// The listing order of a directory means nothing: the files play by name.
	std::sort(names.begin(), names.end());
	for(const std::string &n : names)
	{
		if(demuxer->total_titles >= DORV_MAX_TITLES) break;
		char path[1024];
		snprintf(path, sizeof(path), "%s/%s", directory, n.c_str());
		dorv_title_t *title = dorv_new_title(file, path);
		title->total_bytes = dorvio_file_size(path);
		demuxer->titles[demuxer->total_titles++] = title;
	}
}

// Gives every region the clocks of its first and last pack, so that titles
// have a length and seek by time.
static void time_regions(dorv_demuxer_t *demuxer)
{
	for(int i = 0; i < demuxer->total_titles; i++)
	{
		dorv_title_t *title = demuxer->titles[i];
		if(!title->total_regions || dorvdemux_open_title(demuxer, i)) continue;
		for(int j = 0; j < title->total_regions; j++)
		{
			dorv_region_t *region = &title->regions[j];
			dorvdemux_seek_byte(demuxer, region->start_byte);
			int64_t count = demuxer->time_count;
			if(!dorvdemux_read_next_packet(demuxer) && demuxer->time_count != count)
				region->start_time = demuxer->time;
			int64_t last = region->end_byte - demuxer->packet_size;
			dorvdemux_seek_byte(demuxer, last > region->start_byte ? last : region->start_byte);
			count = demuxer->time_count;
			region->end_time = region->start_time;
			if(!dorvdemux_read_next_packet(demuxer) && demuxer->time_count != count &&
			   demuxer->time >= region->start_time)
				region->end_time = demuxer->time;
		}
	}
}

int dorvdemux_read_ifo(dorv_t *file, dorv_demuxer_t *demuxer)
{
	FILE *in = file->fs->file;
	// Read directly: the file layer no longer knows where the stream is.
	file->fs->stdio_byte = -1;
	uint8_t header[2048];
	if(!in || fseeko(in, 0, SEEK_SET) || fread(header, 1, sizeof(header), in) != sizeof(header))
	{
		fprintf(stderr, "dorvdemux_read_ifo: Error decoding ifo.\n");
		return 1;
	}
	demuxer->packet_size = 2048;
	demuxer->read_all = 1;
	find_vobs(file, demuxer);

	demuxer->vstream_table[0] = 1;
	if(demuxer->total_titles && !memcmp(header, "DVDVIDEO-VTS", 12) &&
	   !dorvdemux_open_title(demuxer, 0))
	{
		dorvdemux_seek_byte(demuxer, 0x600000);
		while(!dorvdemux_eof(demuxer) && dorvdemux_tell(demuxer) <= 0x6fffff)
			if(dorvdemux_read_next_packet(demuxer)) break;
		// Small title sets: the start of the first file shows the streams.
		dorvdemux_seek_byte(demuxer, 0);
		while(!dorvdemux_eof(demuxer) && dorvdemux_tell(demuxer) <= 0xfffff)
			if(dorvdemux_read_next_packet(demuxer)) break;
		dorvdemux_seek_byte(demuxer, 0);
	}
	demuxer->read_all = 0;

	std::vector<Cell> cells = read_cells(in, file->fs->total_bytes);
	std::stable_sort(cells.begin(), cells.end(),
					 [](const Cell &a, const Cell &b) { return a.first_sector < b.first_sector; });
	if(!cells.empty())
	{
		int m = cells.back().vob_id;
		for(int k = (int)cells.size() - 1; k >= 0; k--)
		{
			int v = cells[k].vob_id;
			if(v < m)
				m = v;
			else if(v > m)
			{
				cells[k].program = v - m;
				for(size_t j = k + 1; j < cells.size() && cells[j].cell_id == cells[k].cell_id; j++)
					if(cells[j].vob_id - m <= v - m) cells[j].program = cells[j].vob_id - m;
			}
		}
	}
	for(size_t k = 0; k < cells.size(); k++)
	{
		if(k + 1 < cells.size() && cells[k].first_sector == cells[k + 1].first_sector)
		{
			cells.erase(cells.begin() + k);
			k--;
			continue;
		}
		// The last sector belongs to the cell.
		cells[k].start = (double)cells[k].first_sector * 2048;
		cells[k].end = ((double)cells[k].last_sector + 1) * 2048;
	}

	int current = 0;
	double g = 0;
	for(size_t k = 0; k < cells.size() && current < demuxer->total_titles; k++)
	{
		Cell &cell = cells[k];
		while(cell.start < cell.end && current < demuxer->total_titles)
		{
			dorv_title_t *title = demuxer->titles[current];
			double f = cell.end - cell.start;
			if(cell.start + f > g + title->total_bytes) f = g + title->total_bytes - cell.start;
			if(f > 0)
			{
				dorv_append_region(title, (int64_t)(cell.start - g), 0,
								   (int64_t)(cell.start - g + f), 0, cell.program);
				cell.start += f;
			}
			if(cell.start - g >= title->total_bytes)
			{
				g += title->total_bytes;
				current++;
			}
			else if(f <= 0)
				break;
		}
	}
	time_regions(demuxer);
	dorvdemux_program_times(demuxer);
	if(demuxer->total_titles) dorvdemux_open_title(demuxer, 0);
	dorvdemux_seek_byte(demuxer, 0);
	return 0;
}
