// DVD title sets from IFO files written here: the .vob files that become
// titles, the cells that become regions (split at file ends, duplicates
// dropped, angles numbered as programs), and the IFO reader's own record.
#include "mpegstream_support.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

using mpeg_test::dir;

struct CellEntry
{
	int vob_id, cell_id;
	uint32_t first_sector, last_sector;
};

void put32(std::string &s, size_t at, uint32_t v)
{
	for(int i = 0; i < 4; i++) s[at + i] = (char)(v >> (24 - 8 * i));
}

// A title set's IFO: the header sector, then the cell address table in
// sector 1.
std::string ifo_bytes(const std::vector<CellEntry> &cells)
{
	std::string ifo(4096, '\0');
	memcpy(&ifo[0], "DVDVIDEO-VTS", 12);
	put32(ifo, 224, 1);
	put32(ifo, 2048 + 4, (uint32_t)(8 + 12 * cells.size() - 1));
	for(size_t k = 0; k < cells.size(); k++)
	{
		const size_t e = 2048 + 8 + 12 * k;
		ifo[e] = (char)(cells[k].vob_id >> 8);
		ifo[e + 1] = (char)cells[k].vob_id;
		ifo[e + 2] = (char)cells[k].cell_id;
		put32(ifo, e + 4, cells[k].first_sector);
		put32(ifo, e + 8, cells[k].last_sector);
	}
	return ifo;
}

// A folder with VTS_01_0.IFO and the .vob files named, each of the given
// number of sectors.
std::string title_set(const std::string &name, const std::vector<CellEntry> &cells,
					  const std::vector<std::pair<std::string, int>> &vobs)
{
	const std::string set = dir() + "/" + name;
	testing_support::run_command("rm -rf '" + set + "' && mkdir -p '" + set + "'");
	for(const auto &vob : vobs)
		testing_support::write_file(set + "/" + vob.first, std::string(vob.second * 2048, '\0'));
	testing_support::write_file(set + "/VTS_01_0.IFO", ifo_bytes(cells));
	return set + "/VTS_01_0.IFO";
}

struct Region
{
	int title;
	int64_t start_byte, end_byte;
	int program;
	bool operator==(const Region &o) const
	{
		return title == o.title && start_byte == o.start_byte && end_byte == o.end_byte &&
			   program == o.program;
	}
};

void PrintTo(const Region &r, std::ostream *out)
{
	*out << "{title " << r.title << ", " << r.start_byte << ".." << r.end_byte << ", program "
		 << r.program << "}";
}

std::vector<Region> regions_of(dorv_t *file)
{
	std::vector<Region> out;
	dorv_demuxer_t *demuxer = file->demuxer;
	for(int i = 0; i < demuxer->total_titles; i++)
		for(int j = 0; j < demuxer->titles[i]->total_regions; j++)
		{
			const dorv_region_t &r = demuxer->titles[i]->regions[j];
			out.push_back({ i, r.start_byte, r.end_byte, r.program });
		}
	return out;
}

const int64_t S = 2048;

TEST(TitleSetCells, CellsBecomeRegionsOfTheVobFiles)
{
	struct Case
	{
		const char *name;
		std::vector<CellEntry> cells;
		std::vector<Region> regions;
	} cases[] = {
		// The last sector belongs to its cell.
		{ "one cell", { { 1, 1, 0, 9 } }, { { 0, 0, 10 * S, 0 } } },
		// A cell over the end of the first file goes on at byte 0 of the
		// next.
		{ "cell across two files",
		  { { 1, 1, 5, 14 } },
		  { { 0, 5 * S, 10 * S, 0 }, { 1, 0, 5 * S, 0 } } },
		// Entries with the same first sector: only the later one in sorted
		// order is kept.
		{ "same first sector", { { 1, 1, 0, 3 }, { 1, 2, 0, 5 } }, { { 0, 0, 6 * S, 0 } } },
		// Entries sort by first sector.
		{ "out of order",
		  { { 1, 2, 4, 7 }, { 1, 1, 0, 3 } },
		  { { 0, 0, 4 * S, 0 }, { 0, 4 * S, 8 * S, 0 } } },
		// Two angles of one cell interleaved from vob ids 1 and 2: programs
		// 0 and 1.
		{ "interleaved angles",
		  { { 1, 1, 0, 1 }, { 2, 1, 2, 3 }, { 1, 1, 4, 5 }, { 2, 1, 6, 7 } },
		  { { 0, 0, 2 * S, 0 },
			{ 0, 2 * S, 4 * S, 1 },
			{ 0, 4 * S, 6 * S, 0 },
			{ 0, 6 * S, 8 * S, 1 } } },
		// What lies past the last file is dropped.
		{ "past the last file", { { 1, 1, 18, 40 } }, { { 1, 8 * S, 10 * S, 0 } } },
	};
	for(const Case &c : cases)
	{
		const std::string path =
			title_set("cells", c.cells, { { "VTS_01_1.VOB", 10 }, { "VTS_01_2.VOB", 10 } });
		dorv_t *file = dorv_open(path.c_str());
		ASSERT_TRUE(file) << c.name;
		EXPECT_EQ(regions_of(file), c.regions) << c.name;
		dorv_close(file);
	}
}

// The menu file numbered 0 and the files of other title sets are no titles
// of this one.
TEST(TitleSetCells, TitlesAreTheSetsNumberedVobFiles)
{
	const std::string path = title_set("names", { { 1, 1, 0, 3 } },
									   { { "VTS_01_0.VOB", 2 },
										 { "VTS_01_2.VOB", 2 },
										 { "vts_01_1.vob", 2 },
										 { "VTS_02_1.VOB", 2 },
										 { "VTS_01_1.IFO.txt", 2 } });
	dorv_t *file = dorv_open(path.c_str());
	ASSERT_TRUE(file);
	dorv_demuxer_t *demuxer = file->demuxer;
	ASSERT_EQ(demuxer->total_titles, 2);
	EXPECT_NE(std::string(demuxer->titles[0]->fs->path).find("vts_01_1.vob"), std::string::npos);
	EXPECT_NE(std::string(demuxer->titles[1]->fs->path).find("VTS_01_2.VOB"), std::string::npos);
	EXPECT_EQ(demuxer->titles[0]->total_bytes, 2 * S);
	dorv_close(file);
}

// The IFO reader's record: the header and the tables it points to; a
// header that cannot be read gives none, a table at sector 0 or past the
// file is not read.
TEST(TitleSetCells, IfoRecordReadsTheHeaderAndItsTables)
{
	const std::string path = title_set("record", { { 1, 1, 0, 3 }, { 1, 2, 4, 7 } }, {});
	const int fd = open(path.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	dorv_ifo_t *ifo = dorv_ifo_open(fd, 0);
	ASSERT_TRUE(ifo);
	EXPECT_EQ(memcmp(ifo->header, "DVDVIDEO-VTS", 12), 0);
	// Eight bytes of table head and two entries of twelve.
	EXPECT_EQ(ifo->tables[DORV_IFO_CELL_ADDRESSES].size(), 32u);
	EXPECT_EQ(dorv_ifo_table(ifo, 0, DORV_IFO_CELL_ADDRESSES), -1);
	EXPECT_EQ(dorv_ifo_table(ifo, 1000, DORV_IFO_CELL_ADDRESSES), -1);
	EXPECT_EQ(dorv_ifo_table(ifo, 1, DORV_IFO_CELL_ADDRESSES), 0);
	EXPECT_EQ(ifo->tables[DORV_IFO_CELL_ADDRESSES].size(), 32u);
	dorv_ifo_close(ifo);
	close(fd);

	const std::string short_path = dir() + "/short.ifo";
	testing_support::write_file(short_path, "DVDVIDEO-VTS");
	const int short_fd = open(short_path.c_str(), O_RDONLY);
	ASSERT_GE(short_fd, 0);
	EXPECT_EQ(dorv_ifo_open(short_fd, 0), nullptr);
	close(short_fd);
}

} // namespace
