// The normalize effect through the editor's plug-in server: tracks of a
// sox-made WAV go through both passes, and sox measures the result.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "effect_host.h"
#include "own_x_server.h"
#include "plugins/effects/normalize/normalizegains.h"
#include "testhome.h"
#include "x_input.h"

namespace {

using testing_support::command_output;
using testing_support::read_file;
using testing_support::run_command;
using testing_support::test_home;
using testing_support::write_file;

// The channels of a 32-bit float WAV, one vector each.
std::vector<std::vector<float>> read_float_wav(const std::string &path)
{
	std::string data = read_file(path);
	std::vector<std::vector<float>> channels;
	if(data.size() < 12 || data.compare(0, 4, "RIFF")) return channels;
	uint16_t count = 0;
	for(size_t at = 12; at + 8 <= data.size();)
	{
		uint32_t size;
		memcpy(&size, &data[at + 4], 4);
		std::string id = data.substr(at, 4);
		if(id == "fmt ") memcpy(&count, &data[at + 10], 2);
		if(id == "data" && count)
		{
			size_t frames = std::min<size_t>(size, data.size() - at - 8) / 4 / count;
			channels.assign(count, std::vector<float>(frames));
			for(size_t i = 0; i < frames; i++)
				for(uint16_t c = 0; c < count; c++)
					memcpy(&channels[c][i], &data[at + 8 + (i * count + c) * 4], 4);
			break;
		}
		at += 8 + size + (size & 1);
	}
	return channels;
}

// sox's word on a track: its largest and smallest sample.
struct Measured
{
	double maximum = NAN, minimum = NAN;
};

Measured sox_stat(const std::vector<float> &samples)
{
	std::string path = test_home() + "/measured.raw";
	EXPECT_TRUE(write_file(path, std::string((const char *)samples.data(), samples.size() * 4)));
	std::string text = command_output("sox -t raw -r 44100 -e floating-point -b 32 -c 1 " + path +
									  " -n stat 2>&1");
	Measured measured;
	size_t at = text.find("Maximum amplitude:");
	if(at != std::string::npos) measured.maximum = atof(text.c_str() + at + 18);
	at = text.find("Minimum amplitude:");
	if(at != std::string::npos) measured.minimum = atof(text.c_str() + at + 18);
	return measured;
}

class WavTracks : public PluginTrackSource
{
public:
	explicit WavTracks(std::vector<std::vector<float>> channels) : channels(std::move(channels)) {}
	int render_samples(int index, Track *, PluginBuffer *buffer, int64_t offset, int64_t length,
					   int64_t position) override
	{
		float *out = (float *)buffer->get_data() + offset;
		for(int64_t i = 0; i < length; i++) out[i] = channels[index][position + i];
		reads++;
		return 0;
	}
	int render_frame(int, Track *, VFrame *, PluginBuffer *, int64_t, int64_t) override
	{
		return 0;
	}
	std::vector<std::vector<float>> channels;
	int reads = 0;
};

struct NormalizeRun
{
	std::vector<std::vector<float>> written;
	int writes = 0;
	int reads = 0;
};

// One run of the effect over [start, end) of the tracks, with the level and
// mode put in its rc file, in buffers of buffer samples.
NormalizeRun normalize(const std::vector<std::vector<float>> &tracks, float db, int separate,
					   int64_t start, int64_t end, int64_t buffer)
{
	run_command("mkdir -p " + test_home() + "/.ostrel");
	write_file(test_home() + "/.ostrel/normalize.rc", "DBOVER " + std::to_string(db) +
														  "\nSEPERATE_TRACKS " +
														  std::to_string(separate) + "\n");
	PluginServer queried(effect_path("normalize").c_str());
	EXPECT_EQ(queried.query_plugin(), 0);
	EXPECT_EQ(queried.realtime, 0);
	EXPECT_EQ(queried.multichannel, 1);
	WavTracks source(tracks);
	PluginServer server(queried);
	server.set_track_source(&source);
	for(size_t t = 0; t < tracks.size(); t++) server.set_track(nullptr);
	NormalizeRun run;
	run.written.resize(tracks.size());
	EXPECT_EQ(server.open_plugin(), 0);
	server.load_defaults();
	EXPECT_EQ(server.negotiate_buffers(buffer), 0);
	server.set_range(start, end);
	server.set_interactive();
	server.start_plugin();
	int result;
	while((result = server.handle_plugin_command()) == 0 || result == 2)
	{
		if(result != 2) continue;
		int64_t count = server.get_written_samples();
		for(size_t t = 0; t < tracks.size(); t++)
		{
			float *out = (float *)server.data_out.values[t]->get_data();
			run.written[t].insert(run.written[t].end(), out, out + count);
		}
		run.writes++;
		server.send_write_result(0);
	}
	EXPECT_EQ(result, 1);
	server.close_plugin();
	run.reads = source.reads;
	return run;
}

std::vector<std::vector<float>> sox_tracks(const std::string &remix)
{
	std::string path = test_home() + "/tracks.wav";
	EXPECT_EQ(run_command("sox -n -r 44100 -c 2 -e floating-point -b 32 " + path +
						  " synth 0.5 sine 440 sine 660 remix " + remix),
			  0);
	auto tracks = read_float_wav(path);
	EXPECT_EQ(tracks.size(), 2u);
	return tracks;
}

TEST(NormalizeEffect, PeaksReachTheLevelAsSoxMeasuresThem)
{
	auto tracks = sox_tracks("1v0.5 2v0.25");
	ASSERT_EQ(tracks.size(), 2u);
	const int64_t length = tracks[0].size();
	double ratio = sox_stat(tracks[1]).maximum / sox_stat(tracks[0]).maximum;
	struct Case
	{
		float db;
		int separate;
		// Expected peaks of the two tracks.
		double left, right;
	} cases[] = {
		{ 0, 1, 1.0, 1.0 },
		{ 0, 0, 1.0, ratio },
		{ -6, 1, pow(10, -6 / 20.0), pow(10, -6 / 20.0) },
		// At and below the -40 dB floor of the decibel converter, a level
		// still gives sound.
		{ -40, 1, 0.01, 0.01 },
		{ -60, 0, 0.001, 0.001 * ratio },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.db) + " dB, separate " + std::to_string(c.separate));
		NormalizeRun run = normalize(tracks, c.db, c.separate, 0, length, 4096);
		ASSERT_EQ(run.written[0].size(), (size_t)length);
		EXPECT_NEAR(sox_stat(run.written[0]).maximum, c.left, 2e-5 + c.left * 1e-4);
		EXPECT_NEAR(sox_stat(run.written[1]).maximum, c.right, 2e-5 + c.right * 1e-4);
		// Two passes, (length / 4096) + 1 fragments each.
		EXPECT_EQ(run.writes, length / 4096 + 1);
		EXPECT_EQ(run.reads, 2 * 2 * run.writes);
	}
}

TEST(NormalizeEffect, GainsPastFullScaleClipAtExactlyOne)
{
	auto tracks = sox_tracks("1v0.5 2v0.25");
	ASSERT_EQ(tracks.size(), 2u);
	// One gain for both: +6 dB takes the louder track past full scale.
	NormalizeRun run = normalize(tracks, 6, 0, 0, tracks[0].size(), 100000);
	EXPECT_EQ(run.writes, 1);
	float top = *std::max_element(run.written[0].begin(), run.written[0].end());
	float bottom = *std::min_element(run.written[0].begin(), run.written[0].end());
	EXPECT_EQ(top, 1.0f);
	EXPECT_EQ(bottom, -1.0f);
	EXPECT_NEAR(sox_stat(run.written[1]).maximum, pow(10, 6 / 20.0) / 2, 1e-3);
}

TEST(NormalizeEffect, ASilentTrackStaysSilentAndTheOtherIsScaled)
{
	auto tracks = sox_tracks("0 2v0.5");
	ASSERT_EQ(tracks.size(), 2u);
	for(int separate : { 0, 1 })
	{
		SCOPED_TRACE(separate);
		// Only part of the tracks, from a position past the start.
		NormalizeRun run = normalize(tracks, 0, separate, 1000, 11000, 4096);
		ASSERT_EQ(run.written[0].size(), 10000u);
		EXPECT_EQ(sox_stat(run.written[0]).maximum, 0.0);
		EXPECT_NEAR(sox_stat(run.written[1]).maximum, 1.0, 1e-4);
	}
}

TEST(NormalizeEffect, TheProgressWindowShowsTheGainAndCancels)
{
	// A server of its own, so that no window of a test running beside it
	// lies over the box where the click lands.
	testing_support::OwnXServer screen;
	ASSERT_FALSE(screen.name.empty());
	testing_support::ScopedEnv display_name("DISPLAY", screen.name);
	x_input::IgnoreXErrors ignore_x_errors;
	Display *display = XOpenDisplay(nullptr);
	ASSERT_NE(display, nullptr);
	auto tracks = sox_tracks("1v0.5 2v0.25");
	ASSERT_EQ(tracks.size(), 2u);
	run_command("mkdir -p " + test_home() + "/.ostrel");
	write_file(test_home() + "/.ostrel/normalize.rc", "DBOVER 0\nSEPERATE_TRACKS 1\n");
	PluginServer queried(effect_path("normalize").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	WavTracks source(tracks);
	PluginServer server(queried);
	server.set_track_source(&source);
	server.set_track(nullptr);
	server.set_track(nullptr);
	ASSERT_EQ(server.open_plugin(), 0);
	server.load_defaults();
	ASSERT_EQ(server.negotiate_buffers(1024), 0);
	server.set_range(0, tracks[0].size());
	server.set_interactive();
	server.start_plugin();
	int result, writes = 0, cancelled = 0;
	while((result = server.handle_plugin_command()) == 0 || result == 2 || result == 3)
	{
		if(result == 3) cancelled = 1;
		if(result != 2) continue;
		if(++writes == 1)
		{
			// The second pass shows the first track's gain; its Cancel asks
			// the host to stop.
			float peak = 0;
			for(float sample : tracks[0]) peak = std::max(peak, std::fabs(sample));
			std::string title = "Normalize " + std::to_string((int)(100 / peak)) + "%";
			Window window = x_input::wait_for_window(display, title.c_str());
			EXPECT_NE(window, 0u);
			if(window)
			{
				x_input::focus(display, window);
				x_input::click(display, window, 165, 95);
				// Cancel hides the box: once it is gone the plug-in has seen it.
				EXPECT_TRUE(testing_support::wait_until(
					[&] { return x_input::viewable_window(display, title.c_str()) == 0; }));
			}
		}
		// The host's stop answers the first write after the request.
		server.send_write_result(cancelled);
	}
	EXPECT_EQ(result, 1);
	EXPECT_EQ(cancelled, 1);
	EXPECT_LT(writes, (int)(tracks[0].size() / 1024));
	server.close_plugin();
	XCloseDisplay(display);
}

TEST(NormalizeGains, GainsAndProgressTitle)
{
	struct Case
	{
		std::vector<float> peaks;
		float db;
		int separate;
		std::vector<float> gains;
		const char *title;
	} cases[] = {
		{ { 0.5f, 0.25f }, 0, 1, { 2, 4 }, "Normalize 200%" },
		{ { 0.5f, 0.25f }, 0, 0, { 2, 2 }, "Normalize 200%" },
		{ { 0.5f, 0 }, 0, 0, { 2, 0 }, "Normalize 200%" },
		// A silent first track has no gain to show; the first sounding one is.
		{ { 0, 0.5f }, 0, 1, { 0, 2 }, "Normalize 200%" },
		{ { 0, 0 }, 0, 0, { 0, 0 }, "Normalize 0%" },
		{ { 0.5f }, -6, 1, { 1.002374f }, "Normalize 100%" },
	};
	for(const Case &c : cases)
	{
		std::vector<float> gains = normalize_gains(c.peaks, normalize_target(c.db), c.separate);
		ASSERT_EQ(gains.size(), c.gains.size());
		for(size_t i = 0; i < gains.size(); i++) EXPECT_NEAR(gains[i], c.gains[i], 1e-5) << i;
		EXPECT_EQ(normalize_title(gains), c.title);
	}
	EXPECT_GT(normalize_target(-80), 0);
}

} // namespace
