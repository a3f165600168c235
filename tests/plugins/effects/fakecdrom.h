#ifndef OSTREL_TEST_FAKECDROM_H
#define OSTREL_TEST_FAKECDROM_H

#include <linux/cdrom.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/effects/cdripper/cdromio.h"

// A drive with a disc whose table of contents the test gives and whose
// audio says where it came from: sample s of frame f is L = (f x 588 + s) &
// 0x7fff on the left and -L on the right.  Failures are asked for; every
// request is logged.
struct FakeDisc
{
	int first_track = 1;
	// -1: the number of track positions given.
	int last_track = -1;
	// The start of tracks 1..n, then the leadout.
	std::vector<int32_t> lba;
	bool fail_open = false;
	bool fail_header = false;
	// A track whose entry cannot be read (0xAA the leadout), 0 none.
	int fail_entry = 0;
	// Frame -> how many more reads of it fail.
	std::map<int64_t, int> read_failures;

	// "tracks FIRST LAST", "lba A B C ...", "fail open", "fail header",
	// "fail entry T", "fail read LBA COUNT", one a line.
	static FakeDisc parse(const std::string &text)
	{
		FakeDisc disc;
		std::istringstream lines(text);
		std::string line;
		while(std::getline(lines, line))
		{
			std::istringstream words(line);
			std::string word, what;
			words >> word;
			if(word == "tracks") words >> disc.first_track >> disc.last_track;
			if(word == "lba")
				for(int32_t value; words >> value;) disc.lba.push_back(value);
			if(word != "fail") continue;
			words >> what;
			if(what == "open") disc.fail_open = true;
			if(what == "header") disc.fail_header = true;
			if(what == "entry") words >> disc.fail_entry;
			if(what == "read")
			{
				int64_t frame;
				int count;
				words >> frame >> count;
				disc.read_failures[frame] = count;
			}
		}
		return disc;
	}
};

class FakeCdrom : public CdromIo
{
public:
	static int16_t left(int64_t frame, int sample)
	{
		return (int16_t)((frame * 588 + sample) & 0x7fff);
	}

	int open_device(const char *path) override
	{
		calls.push_back(std::string("open ") + path);
		return disc.fail_open ? -1 : 7;
	}

	int control(int, unsigned long request, void *argument) override
	{
		switch(request)
		{
			case CDROMSTART: calls.push_back("start"); return 0;
			case CDROMSTOP: calls.push_back("stop"); return 0;
			case CDROMREADTOCHDR:
			{
				calls.push_back("header");
				if(disc.fail_header) return -1;
				cdrom_tochdr *header = (cdrom_tochdr *)argument;
				header->cdth_trk0 = disc.first_track;
				header->cdth_trk1 =
					disc.last_track >= 0 ? disc.last_track : (int)disc.lba.size() - 1;
				return 0;
			}
			case CDROMREADTOCENTRY:
			{
				cdrom_tocentry *entry = (cdrom_tocentry *)argument;
				calls.push_back("entry " + std::to_string(entry->cdte_track));
				if(entry->cdte_format != CDROM_LBA || entry->cdte_track == disc.fail_entry)
					return -1;
				size_t index = entry->cdte_track == CDROM_LEADOUT ? disc.lba.size() - 1
																  : (size_t)entry->cdte_track - 1;
				if(index >= disc.lba.size()) return -1;
				entry->cdte_addr.lba = disc.lba[index];
				return 0;
			}
			case CDROMREADAUDIO:
			{
				cdrom_read_audio *read = (cdrom_read_audio *)argument;
				int64_t frame = read->addr.lba;
				reads.push_back(frame);
				if(read->addr_format != CDROM_LBA || frame < 0) return -1;
				auto failing = disc.read_failures.find(frame);
				if(failing != disc.read_failures.end() && failing->second > 0)
				{
					failing->second--;
					return -1;
				}
				int16_t *samples = (int16_t *)read->buf;
				for(int f = 0; f < read->nframes; f++)
					for(int s = 0; s < 588; s++)
					{
						samples[(f * 588 + s) * 2] = left(frame + f, s);
						samples[(f * 588 + s) * 2 + 1] = (int16_t)-left(frame + f, s);
					}
				return 0;
			}
		}
		calls.push_back("request " + std::to_string(request));
		return -1;
	}

	void close_device(int) override { calls.push_back("close"); }

	FakeDisc disc;
	std::vector<std::string> calls;
	// The frame of every audio read asked for, failed ones too.
	std::vector<int64_t> reads;
};

#endif
