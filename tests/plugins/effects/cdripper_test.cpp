// The CD ripper: its range check and transfer over a stand-in drive, and the
// program built over that drive run through the editor's plug-in server.
#include "effect_host.h"
#include "fakecdrom.h"
#include "plugins/effects/cdripper/cdripengine.h"
#include "testhome.h"

namespace {

using testing_support::run_command;
using testing_support::test_home;
using testing_support::write_file;

// Tracks 1, 2, 3 at frames 0, 1000, 2500; the leadout at 4000.
FakeDisc test_disc()
{
	FakeDisc disc;
	disc.lba = { 0, 1000, 2500, 4000 };
	return disc;
}

// The members must stay in this order: the engine is built last, on a drive and a message list
// that exist by then. Its callback captures this, so a copied or moved Ripper would still report
// into the list of the old one. The disc is set only in the constructor's body, after the engine
// exists, which works because the tests open the drive later.
struct Ripper
{
	explicit Ripper(FakeDisc disc = test_disc()) { drive.disc = disc; }
	FakeCdrom drive;
	std::vector<std::string> messages;
	CDRipEngine engine{ drive, [this](const char *message) { messages.push_back(message); } };
};

// Only the six position fields are set; the rest keep their defaults. The start comes first:
// range(2, 0, 1, 3, 0, 0) runs from one second into track 2 to the beginning of track 3.
CDRipSettings range(int track1, int min1, int sec1, int track2, int min2, int sec2)
{
	CDRipSettings settings;
	settings.track1 = track1;
	settings.min1 = min1;
	settings.sec1 = sec1;
	settings.track2 = track2;
	settings.min2 = min2;
	settings.sec2 = sec2;
	return settings;
}

// A position is the track's first frame plus 75 frames for each second. One second into track 2 is
// 1000 + 75 = 1075, and 1:02 into track 1 is 62 * 75 = 4650. A refused range returns 1 with one
// message and both positions at 0.
TEST(CDRipRange, PositionsFromTheTableOfContents)
{
	struct Case
	{
		CDRipSettings settings;
		int64_t startlba, endlba;
		const char *message;
	} cases[] = {
		{ CDRipSettings(), 0, 1000, nullptr },
		{ range(2, 0, 1, 3, 0, 0), 1075, 2500, nullptr },
		{ range(1, 1, 2, 2, 0, 3), 4650, 1225, nullptr },
		// Track n + 1 is the end of the disc; its minutes and seconds count for nothing.
		{ range(1, 0, 0, 4, 1, 30), 0, 4000, nullptr },
		{ range(3, 0, 0, 3, 0, 0), 0, 0, "End position is out of range." },
		{ range(3, 0, 0, 3, 0, 1), 2500, 2575, nullptr },
		{ range(0, 0, 0, 2, 0, 0), 0, 0, "Start track is out of range." },
		{ range(5, 0, 0, 5, 0, 0), 0, 0, "Start track is out of range." },
		{ range(2, 0, 0, 1, 0, 0), 0, 0, "End track is out of range." },
		{ range(1, 0, 0, 5, 0, 0), 0, 0, "End track is out of range." },
	};
	for(Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.settings.track1) + " to " +
					 std::to_string(c.settings.track2));
		Ripper ripper;
		// 77 is neither an expected position nor 0, so a refused range passes only if the check
		// really clears both fields.
		c.settings.startlba = c.settings.endlba = 77;
		EXPECT_EQ(ripper.engine.check_range(c.settings), c.message ? 1 : 0);
		EXPECT_EQ(c.settings.startlba, c.startlba);
		EXPECT_EQ(c.settings.endlba, c.endlba);
		std::vector<std::string> expected;
		if(c.message) expected.push_back(c.message);
		EXPECT_EQ(ripper.messages, expected);
		// The drive is closed again even when the range is refused.
		EXPECT_EQ(ripper.drive.calls.front(), "open /dev/cdrom");
		EXPECT_EQ(ripper.drive.calls.back(), "close");
	}
}

TEST(CDRipRange, TheFirstFailureEndsTheCheckWithOneMessage)
{
	struct Case
	{
		const char *name;
		// Puts one fault into the disc; the lambdas capture nothing, so they convert to this plain
		// function pointer.
		void (*spoil)(FakeDisc &);
		const char *message;
		// The drive's log, from the request after START.
		std::vector<std::string> calls;
	} cases[] = {
		{ "open", [](FakeDisc &d) { d.fail_open = true; }, "Can't open cdrom drive.", {} },
		{ "header",
		  [](FakeDisc &d) { d.fail_header = true; },
		  "Can't get total from table of contents.",
		  { "header", "stop", "close" } },
		{ "header past 99 tracks",
		  [](FakeDisc &d) { d.last_track = 200; },
		  "Can't get total from table of contents.",
		  { "header", "stop", "close" } },
		{ "header with last before first",
		  [](FakeDisc &d) { d.first_track = 3, d.last_track = 2; },
		  "Can't get total from table of contents.",
		  { "header", "stop", "close" } },
		{ "entry",
		  [](FakeDisc &d) { d.fail_entry = 2; },
		  "Can't get table of contents entry.",
		  { "header", "entry 1", "entry 2", "stop", "close" } },
		{ "leadout",
		  [](FakeDisc &d) { d.fail_entry = CDROM_LEADOUT; },
		  "Can't get table of contents leadout.",
		  { "header", "entry 1", "entry 2", "entry 3", "entry 170", "stop", "close" } },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		FakeDisc disc = test_disc();
		// Each case spoils a fresh disc, so faults do not add up. It has to happen before the
		// Ripper is built, since the drive gets its own copy of the disc.
		c.spoil(disc);
		Ripper ripper(disc);
		// Even a range that is out of range on every count brings one message.
		CDRipSettings settings = range(9, 0, 0, 0, 0, 0);
		EXPECT_EQ(ripper.engine.check_range(settings), 1);
		EXPECT_EQ(ripper.messages, std::vector<std::string>{ c.message });
		std::vector<std::string> calls = ripper.drive.calls;
		// The open and start requests are checked and cut off here, so the table lists only what
		// follows. When the open fails it is the sole entry, and nothing may remain: no stop and
		// no close.
		if(!disc.fail_open)
		{
			ASSERT_GE(calls.size(), 2u);
			EXPECT_EQ(calls[1], "start");
			calls.erase(calls.begin(), calls.begin() + 2);
		}
		else
			calls.erase(calls.begin());
		EXPECT_EQ(calls, c.calls);
		EXPECT_EQ(settings.startlba, 0);
		EXPECT_EQ(settings.endlba, 0);
	}
}

// A transfer with tracks output tracks: every sample written, per track.
struct Transfer
{
	std::vector<std::vector<float>> written;
	int writes = 0;
	// Neither the 0 of success nor the 1 of failure, so a result that was never set cannot pass
	// for either.
	int result = -1;
};

// Runs the engine on settings whose startlba and endlba are already filled in, by check_range or
// by the test itself. The buffers are reused for each write, so the callback appends their
// contents to the result before it returns 0 to go on.
Transfer transfer(Ripper &ripper, CDRipSettings settings, int tracks = 2)
{
	const int64_t buffer = 64000;
	// 99 lies far outside the range of audio samples, so a part of the buffer that the engine
	// leaves unfilled shows up as a mismatch or as non-silence.
	std::vector<std::vector<float>> buffers(tracks, std::vector<float>(buffer, 99.0f));
	std::vector<float *> out;
	for(auto &b : buffers) out.push_back(b.data());
	Transfer result;
	result.written.resize(tracks);
	result.result = ripper.engine.transfer(
		settings, out.data(), tracks, buffer,
		[&](int64_t samples) {
			EXPECT_LE(samples, buffer);
			for(int t = 0; t < tracks; t++)
				result.written[t].insert(result.written[t].end(), buffers[t].begin(),
										 buffers[t].begin() + samples);
			result.writes++;
			return 0;
		},
		nullptr);
	return result;
}

// Frames first.. of the test disc as the ripper should write them;
// failed frames are silence.
int mismatches(const std::vector<float> &samples, int64_t first, int channel,
			   const std::vector<int64_t> &silent = {})
{
	// Counts the wrong samples, so that a bad transfer gives one number and not a failure for each
	// sample. Empty input counts as 0 wrong, which is why the callers check the size as well.
	int wrong = 0;
	for(size_t i = 0; i < samples.size(); i++)
	{
		// A CD frame holds 588 samples per channel, 44100 / 75, so sample 588 is the first one of
		// frame first + 1.
		int64_t frame = first + (int64_t)i / 588;
		int value = FakeCdrom::left(frame, i % 588) * (channel ? -1 : 1);
		for(int64_t s : silent)
			if(s == frame) value = 0;
		wrong += samples[i] != value / 32767.0f;
	}
	return wrong;
}

TEST(CDRipTransfer, TheRangeArrivesSampleForSample)
{
	Ripper ripper;
	CDRipSettings settings = range(2, 0, 1, 3, 0, 0);
	// This call has to come before the transfer: it turns the track positions into the startlba
	// and endlba that the transfer reads.
	ASSERT_EQ(ripper.engine.check_range(settings), 0);
	// 64000 / 588 is 108.8, and only whole frames go into a chunk.
	EXPECT_EQ(CDRipEngine::chunk_frames(64000), 108);
	Transfer t = transfer(ripper, settings);
	EXPECT_EQ(t.result, 0);
	// Frames 1075..2498: the odd last frame 2499 is not read.
	ASSERT_EQ(t.written[0].size(), 1424u * 588);
	EXPECT_EQ(mismatches(t.written[0], 1075, 0), 0);
	EXPECT_EQ(mismatches(t.written[1], 1075, 1), 0);
	// Three chunks of run-in before the range, read two frames at a time.
	ASSERT_FALSE(ripper.drive.reads.empty());
	// The run-in begins at 1075 - 324 = 751. Pairs from there end with the one at 2497, which
	// makes 874 reads, none of them repeated.
	EXPECT_EQ(ripper.drive.reads.front(), 1075 - 3 * 108);
	EXPECT_EQ(ripper.drive.reads.back(), 2497);
	EXPECT_EQ(ripper.drive.reads.size(), (size_t)(2499 - 751) / 2);
	EXPECT_TRUE(ripper.messages.empty());
	EXPECT_EQ(ripper.drive.calls.back(), "close");
}

// The positions are set directly, without check_range. A single frame is an odd one and is
// dropped, so nothing is written although the run-in from 1000 - 324 = 676 is still read. A start
// at 100 would put the run-in at -224, so it begins at 0.
TEST(CDRipTransfer, EdgesOfTheRange)
{
	struct Case
	{
		const char *name;
		int64_t startlba, endlba;
		// Frames expected written, the first frame read.
		int64_t frames, first_read;
	} cases[] = {
		{ "one frame", 1000, 1001, 0, 676 },
		// Near the start of the disc the run-in starts at frame 0, never before.
		{ "start of the disc", 0, 1000, 1000, 0 },
		{ "run-in cut short", 100, 300, 200, 0 },
		{ "end of the disc", 3900, 4000, 100, 3576 },
	};
	for(const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		Ripper ripper;
		CDRipSettings settings;
		settings.startlba = c.startlba;
		settings.endlba = c.endlba;
		Transfer t = transfer(ripper, settings);
		EXPECT_EQ(t.result, 0);
		EXPECT_EQ(t.written[0].size(), (size_t)c.frames * 588);
		EXPECT_EQ(mismatches(t.written[0], c.startlba, 0), 0);
		ASSERT_FALSE(ripper.drive.reads.empty());
		EXPECT_EQ(ripper.drive.reads.front(), c.first_read);
		for(int64_t frame : ripper.drive.reads) EXPECT_GE(frame, 0);
		EXPECT_TRUE(ripper.messages.empty());
	}
}

TEST(CDRipTransfer, FailedReadsAreSilenceAndCounted)
{
	FakeDisc disc = test_disc();
	// Frame pair 1100 fails three times: given up.  Pair 1200 fails twice:
	// the third try reads it.
	disc.read_failures = { { 1100, 3 }, { 1200, 2 } };
	Ripper ripper(disc);
	CDRipSettings settings;
	settings.startlba = 1000;
	settings.endlba = 1300;
	Transfer t = transfer(ripper, settings);
	EXPECT_EQ(t.result, 0);
	ASSERT_EQ(t.written[0].size(), 300u * 588);
	EXPECT_EQ(mismatches(t.written[0], 1000, 0, { 1100, 1101 }), 0);
	EXPECT_EQ(mismatches(t.written[1], 1000, 1, { 1100, 1101 }), 0);
	// Frames are counted, not pairs or attempts: the one lost pair makes 2, and the pair that was
	// read on its third try adds nothing. The transfer itself still succeeds.
	EXPECT_EQ(ripper.engine.failed_frames, 2);
	EXPECT_EQ(std::count(ripper.drive.reads.begin(), ripper.drive.reads.end(), 1100), 3);
	EXPECT_EQ(std::count(ripper.drive.reads.begin(), ripper.drive.reads.end(), 1200), 3);
	EXPECT_EQ(ripper.messages,
			  std::vector<std::string>{ "Can't read CD audio: 2 frames were written as silence." });
}

TEST(CDRipTransfer, TracksPastTheSecondAreSilence)
{
	Ripper ripper;
	CDRipSettings settings;
	settings.startlba = 2000;
	settings.endlba = 2240;
	Transfer t = transfer(ripper, settings, 4);
	ASSERT_EQ(t.written.size(), 4u);
	EXPECT_EQ(mismatches(t.written[0], 2000, 0), 0);
	EXPECT_EQ(mismatches(t.written[1], 2000, 1), 0);
	for(int track : { 2, 3 })
	{
		ASSERT_EQ(t.written[track].size(), 240u * 588);
		// The buffers start out at 99, so zeros here mean that the engine wrote the silence
		// itself.
		EXPECT_EQ(std::count(t.written[track].begin(), t.written[track].end(), 0.0f),
				  (long)t.written[track].size());
	}
}

TEST(CDRipTransfer, ADriveThatWillNotOpenEndsIt)
{
	FakeDisc disc = test_disc();
	disc.fail_open = true;
	Ripper ripper(disc);
	CDRipSettings settings;
	settings.endlba = 1000;
	Transfer t = transfer(ripper, settings);
	EXPECT_EQ(t.result, 1);
	EXPECT_EQ(t.writes, 0);
	EXPECT_EQ(ripper.messages, std::vector<std::string>{ "Can't open cdrom drive." });
}

// The program built over the stand-in drive: the range saved by an earlier
// dialog comes from the rc file, the disc from the file the device names.
TEST(CDRipperProgram, RipsTheSavedRangeIntoTheTracks)
{
	std::string disc = test_home() + "/disc.txt";
	ASSERT_TRUE(write_file(disc, "lba 0 1000 2500 4000\nfail read 1500 3\n"));
	run_command("mkdir -p " + test_home() + "/.ostrel");
	// The dialog is never run in this test, so the saved positions go to the transfer as they are.
	ASSERT_TRUE(write_file(test_home() + "/.ostrel/cdripper.rc",
						   "DEVICE " + disc + "\nSTARTLBA 1400\nENDLBA 1700\n"));
	PluginServer queried((std::string(OSTREL_EFFECT_TEST_DIR) + "/cdripper.plugin").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	EXPECT_EQ(std::string(queried.title), "CD Ripper");
	EXPECT_EQ(queried.realtime, 0);
	EXPECT_EQ(queried.multichannel, 1);
	EXPECT_EQ(queried.audio, 1);

	PluginServer server(queried);
	// One call for each track, before the plug-in is opened; the third track is there to come out
	// silent.
	for(int t = 0; t < 3; t++) server.set_track(nullptr);
	ASSERT_EQ(server.open_plugin(), 0);
	EXPECT_EQ(server.get_samplerate(), 44100);
	server.load_defaults();
	// The host asks for 1000 samples, and the plug-in settles on 64000 for both directions.
	ASSERT_EQ(server.negotiate_buffers(1000), 0);
	EXPECT_EQ(server.out_buffer_size, 64000);
	EXPECT_EQ(server.in_buffer_size, 64000);
	// The host's range does not limit the rip: 300 frames, or 176400 samples, arrive all the same.
	server.set_range(0, 1000);
	server.start_plugin();
	std::vector<std::vector<float>> written(3);
	int result;
	// 0 means carry on, 2 that a block of samples is waiting, and 1 that the plug-in has finished.
	// Other values end the loop too and fail the check after it.
	while((result = server.handle_plugin_command()) == 0 || result == 2)
	{
		if(result != 2) continue;
		// The block is copied out of the shared buffers before the write result is sent back.
		int64_t count = server.get_written_samples();
		for(int t = 0; t < 3; t++)
		{
			float *out = (float *)server.data_out.values[t]->get_data();
			written[t].insert(written[t].end(), out, out + count);
		}
		server.send_write_result(0);
	}
	EXPECT_EQ(result, 1);
	server.close_plugin();
	ASSERT_EQ(written[0].size(), 300u * 588);
	EXPECT_EQ(mismatches(written[0], 1400, 0, { 1500, 1501 }), 0);
	EXPECT_EQ(mismatches(written[1], 1400, 1, { 1500, 1501 }), 0);
	EXPECT_EQ(std::count(written[2].begin(), written[2].end(), 0.0f), (long)written[2].size());
}

} // namespace
