// DVD title sets: the IFO's cell address table becomes the regions of the
// title set's .vob files.
#include "dorv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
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

dorv_ifo_t *dorv_ifo_open(int fd, int64_t offset)
{
	dorv_ifo_t *ifo = new dorv_ifo_t();
	ifo->fd = fd;
	ifo->offset = offset;
	struct stat st;
	ifo->file_size = fstat(fd, &st) ? 0 : (int64_t)st.st_size;
	if(lseek(fd, offset, SEEK_SET) < 0)
	{
		perror("dorv_ifo_read");
		perror("dorv_ifo_open");
		delete ifo;
		return 0;
	}
	if(read(fd, ifo->header, sizeof(ifo->header)) != (ssize_t)sizeof(ifo->header))
	{
		// A short file sets no error of its own.
		errno = ENODATA;
		perror("dorv_ifo_open");
		delete ifo;
		return 0;
	}
	// Title sets and the video manager hold a cell address table.
	if(!memcmp(ifo->header, "DVDVIDEO-VTS", 12) || !memcmp(ifo->header, "DVDVIDEO-VMG", 12))
		dorv_ifo_table(ifo, be32(ifo->header + 224), DORV_IFO_CELL_ADDRESSES);
	return ifo;
}

int dorv_ifo_close(dorv_ifo_t *ifo)
{
	delete ifo;
	return 0;
}

int dorv_ifo_table(dorv_ifo_t *ifo, uint32_t sector, int index)
{
	if(!sector || index < 0 || index >= DORV_IFO_TABLES) return -1;
	std::vector<uint8_t> &table = ifo->tables[index];
	table.clear();
	const int64_t at = ifo->offset + (int64_t)sector * 2048;
	// The length word comes from the file: the table is cut at the file's
	// end, so that no number in it makes a larger read.
	auto load = [&](int64_t bytes) {
		if(bytes > ifo->file_size - at) bytes = ifo->file_size - at;
		errno = ENODATA;
		if(bytes < 8) return false;
		table.resize(bytes);
		return lseek(ifo->fd, at, SEEK_SET) >= 0 &&
			   read(ifo->fd, table.data(), bytes) == (ssize_t)bytes;
	};
	if(!load(2048))
	{
		perror("dorv_ifo_table");
		table.clear();
		return -1;
	}
	const int64_t length = (int64_t)be32(table.data() + 4) + 1;
	if(length > 2048 && !load(length))
	{
		perror("dorv_ifo_table");
		table.clear();
		return -1;
	}
	if(length < (int64_t)table.size()) table.resize(length < 8 ? 8 : length);
	return 0;
}

// The cell address table's entries, as the table holds them.
static std::vector<Cell> read_cells(const dorv_ifo_t *ifo)
{
	std::vector<Cell> cells;
	const std::vector<uint8_t> &table = ifo->tables[DORV_IFO_CELL_ADDRESSES];
	if(table.size() < 8) return cells;
	const int64_t entries = ((int64_t)table.size() - 8) / 12;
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
	// The listing order of a directory means nothing: the files play by
	// their number, whatever the case of their names.
	std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
		const int na = atoi(a.c_str() + 7), nb = atoi(b.c_str() + 7);
		return na != nb ? na < nb : a < b;
	});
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
	// Read through the descriptor: the file layer no longer knows where the
	// stream is.
	file->fs->stdio_byte = -1;
	dorv_ifo_t *ifo = in ? dorv_ifo_open(fileno(in), 0) : 0;
	if(!ifo)
	{
		fprintf(stderr, "dorvdemux_read_ifo: Error decoding ifo.\n");
		return 1;
	}
	const bool title_set = !memcmp(ifo->header, "DVDVIDEO-VTS", 12);
	demuxer->packet_size = 2048;
	demuxer->read_all = 1;
	find_vobs(file, demuxer);

	demuxer->vstream_table[0] = 1;
	if(demuxer->total_titles && title_set && !dorvdemux_open_title(demuxer, 0))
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

	std::vector<Cell> cells = read_cells(ifo);
	dorv_ifo_close(ifo);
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
