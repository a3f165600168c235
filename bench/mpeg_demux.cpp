// libs: ostrel_mpegstream
// Demultiplexing a 1 GB program stream, next to `cat` and ffmpeg's stream
// copy of the same file.  The file is made at the first run in /tmp by
// concatenating a generated VOB, and stays there for later runs.
#include "dorv.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {

const char *big_file()
{
	static const char *path = "/tmp/ostrel_bench_mpeg_demux.vob";
	struct stat st;
	// A file shorter than 1 GiB, such as one left by an interrupted run, is built again; st is
	// only looked at when stat succeeded.
	if(stat(path, &st) || st.st_size < (1 << 30))
	{
		const char *piece = "/tmp/ostrel_bench_mpeg_piece.vob";
		std::string make =
			std::string("ffmpeg -y -loglevel error -f lavfi -i "
						"testsrc2=size=720x576:rate=25:duration=20 -f lavfi -i "
						"sine=r=48000:d=20 -c:v mpeg2video -b:v 8M -c:a mp2 -f vob ") +
			piece;
		if(std::system(make.c_str())) return 0;
		stat(piece, &st);
		// The division rounds down and one copy is added, so the result always passes the size
		// test above: a piece of 20,000,000 bytes gives 53 + 1 copies, or 1,080,000,000 bytes.
		int copies = (int)((1ll << 30) / st.st_size) + 1;
		// The redirection belongs to the whole loop, so the output is opened once and the copies
		// follow each other in it.
		std::string concat = "rm -f " + std::string(path) + "; for i in $(seq " +
							 std::to_string(copies) + "); do cat " + piece + "; done > " + path;
		if(std::system(concat.c_str())) return 0;
	}
	return path;
}

int64_t file_size(const char *path)
{
	struct stat st;
	return stat(path, &st) ? 0 : st.st_size;
}

void demux(benchmark::State &state, bool video)
{
	const char *path = big_file();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	// Sums the size of the whole file per pass, not the payload, so that the rate can be set
	// beside that of cat, which moves every byte.
	int64_t bytes = 0;
	for(auto _ : state)
	{
		dorv_t *file = dorv_open(path);
		// The count of the wanted kind is checked first because track 0 of that kind is used
		// below.
		if(!file || !(video ? file->total_vstreams : file->total_astreams))
		{
			state.SkipWithError("cannot open the stream");
			return;
		}
		dorv_demuxer_t *demuxer = video ? file->vtrack[0]->demuxer : file->atrack[0]->demuxer;
		// Starts from the beginning wherever opening the file left the demuxer, so that each pass
		// covers the whole stream.
		dorvdemux_seek_start(demuxer);
		// Packets are read until the first nonzero return; their sizes are added up only to give
		// the loop a result that is kept alive.
		int64_t payload = 0;
		while(!dorvdemux_read_next_packet(demuxer)) payload += demuxer->data_size;
		benchmark::DoNotOptimize(payload);
		dorv_close(file);
		bytes += file_size(path);
	}
	state.SetBytesProcessed(bytes);
}

// Wall time of an outside command over the same file, as bytes per second.
void command(benchmark::State &state, const char *format)
{
	const char *path = big_file();
	if(!path)
	{
		state.SkipWithError("cannot make the stream");
		return;
	}
	char line[2048];
	// The format must hold a single %s, which takes the path, and any other percent sign would
	// have to be doubled.
	snprintf(line, sizeof(line), format, path);
	int64_t bytes = 0;
	for(auto _ : state)
	{
		auto start = std::chrono::steady_clock::now();
		if(std::system(line))
		{
			state.SkipWithError(line);
			return;
		}
		// The benchmarks that call this are registered with UseManualTime, so this value is the
		// time they report.
		state.SetIterationTime(
			std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		bytes += file_size(path);
	}
	state.SetBytesProcessed(bytes);
}

void BM_DemuxVideo(benchmark::State &state) { demux(state, true); }
void BM_DemuxAudio(benchmark::State &state) { demux(state, false); }
void BM_Cat(benchmark::State &state) { command(state, "cat %s > /dev/null"); }
void BM_FfmpegCopy(benchmark::State &state)
{
	// Takes only the first video stream and copies its packets without decoding, the counterpart
	// of BM_DemuxVideo.
	command(state, "ffmpeg -loglevel error -threads 1 -i %s -map 0:v:0 -c copy -f null - ");
}

// The pass counts are fixed because one pass goes through more than 1 GiB.
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_DemuxVideo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DemuxAudio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
