// The video console of a pass without devices, as render to file runs it:
// two tracks of ffmpeg-made movies composited with each transfer mode and a
// projector offset, against the integer Normal-with-alpha and mode formulas
// of the compositor.

#include "core/asset.h"
#include "core/assets.h"
#include "core/bezierautos.h"
#include "core/edits.h"
#include "core/vedits.h"
#include "core/vtrack.h"
#include "gxkit/vframe.h"
#include "headless_project.h"
#include "media/file.h"
#include "render/modules.h"
#include "render/vmodule.h"
#include "tests/media/mov/video_helpers.h"
#include "video_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace testing_support;
using namespace video_test;

namespace {

constexpr int W = 32, H = 24, FRAMES = 8;

// One channel of a track pixel s (alpha sa) over the output pixel o (alpha
// oa), integer with alpha: an opaque source weighs a = 255 x 255 >> 8 = 254.
int over(int mode, int s, int sa, int o, int oa)
{
	const int a = sa * 255 >> 8, b = (255 - a) * oa >> 8;
	switch(mode)
	{
		case TRANSFER_ADDITION: return std::min((a * (s + o) + b * o) >> 8, 255);
		case TRANSFER_SUBTRACT: return std::max((a * (s - o) + b * o) >> 8, 0);
		case TRANSFER_MULTIPLY: return (a * (s * o / 256) + b * o) >> 8;
		case TRANSFER_DIVIDE: return std::min((a * (s * 256 / (o + 1)) + b * o) >> 8, 255);
		default: return (b * o + a * s) >> 8;
	}
}

} // namespace

TEST(VideoConsole, TwoTracksCompositeWithEachTransferMode)
{
	const std::string dir = make_temp_dir("vconsole");
	HeadlessProject project;
	MainWindow &mw = project.mwindow;
	mw.frame_rate = 25;
	mw.track_w = mw.output_w = W;
	mw.track_h = mw.output_h = H;
	const char *sources[] = { "testsrc", "testsrc2" };
	std::vector<Bytes> pictures;
	std::vector<VTrack *> tracks;
	for(int i = 0; i < 2; i++)
	{
		const std::string path = dir + "/t" + std::to_string(i) + ".mov";
		ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i " + std::string(sources[i]) +
						"=size=" + std::to_string(W) + "x" + std::to_string(H) +
						":rate=25 -frames:v " + std::to_string(FRAMES) +
						" -c:v rawvideo -pix_fmt rgb24 " + shell_quote(path)));
		pictures.push_back(ffmpeg_decode(path, "rgb24"));
		ASSERT_EQ(pictures.back().size(), (size_t)W * H * 3 * FRAMES);
		Asset *asset = mw.assets->update(path.c_str());
		File file;
		ASSERT_EQ(file.try_to_open_file(nullptr, asset, 1, 0), TRY_OPEN_OK);
		mw.tracks->add_video_track(0);
		VTrack *track = (VTrack *)mw.tracks->last;
		VEdit *edit = (VEdit *)track->edits->append_new_edit();
		edit->asset = asset;
		edit->startproject = 0;
		// The lower track ends at frame 6, the upper one at frame 4.
		edit->length = i == 0 ? 6 : 4;
		edit->startsource = 0;
		tracks.push_back(track);
	}
	// The upper track is projected 8 pixels to the right: its right edge
	// falls off the output and the lower track shows in columns 0..7.
	BezierAuto *key = (BezierAuto *)tracks[1]->projector_autos->first;
	if(!key) key = tracks[1]->projector_autos->add_auto(0, 8, 0, 1);
	key->center_x = 8;
	key->center_y = 0;
	key->center_z = 1;
	VModule *upper = (VModule *)mw.console->modules->module_number(1);
	// The track frames as the edits compose them (through the camera): what
	// the console gets to composite.
	std::vector<Bytes> track_frames(2);
	for(int i = 0; i < 2; i++)
		for(int k = 0; k < FRAMES; k++)
		{
			VFrame frame(nullptr, W, H, VFRAME_VPIXEL, -1);
			VFrame *frames[1] = { &frame };
			tracks[i]->render(frames, nullptr, 0, 1, k, 0);
			track_frames[i].insert(track_frames[i].end(), frame.get_data(),
								   frame.get_data() + W * H * 4);
		}
	// The edits show the movies' frames, opaque, while they last.
	for(int c = 0; c < 3; c++)
	{
		EXPECT_NEAR(track_frames[1][c], pictures[1][c], 2);
		EXPECT_EQ(track_frames[1][3], 255);
		EXPECT_EQ(track_frames[1][(size_t)5 * W * H * 4 + 3], 0);
	}

	for(int mode : { TRANSFER_NORMAL, TRANSFER_ADDITION, TRANSFER_SUBTRACT, TRANSFER_MULTIPLY,
					 TRANSFER_DIVIDE, 9 })
	{
		SCOPED_TRACE("mode " + std::to_string(mode));
		upper->mode = mode;
		std::vector<std::unique_ptr<VFrame>> frames;
		std::vector<VFrame *> output;
		for(int k = 0; k < FRAMES; k++)
		{
			frames.push_back(std::make_unique<VFrame>(nullptr, W, H, VFRAME_VPIXEL, -1));
			output.push_back(frames.back().get());
		}
		ASSERT_EQ(compose_frames(mw, output.data(), 0, FRAMES), 2);
		// A mode the compositor has no operation for composites as Normal.
		const int used = mode > TRANSFER_DIVIDE ? TRANSFER_NORMAL : mode;
		int wrong = 0;
		for(int k = 0; k < FRAMES; k++)
			for(int y = 0; y < H; y++)
				for(int x = 0; x < W; x++)
				{
					const unsigned char *got = output[k]->get_rows()[y] + x * 4;
					// Both tracks are composited over the cleared output, also where
					// their edits have ended and their frames are transparent.
					int want[4] = { 0, 0, 0, 0 };
					const unsigned char *lower =
						&track_frames[0][(((size_t)k * H + y) * W + x) * 4];
					for(int c = 0; c < 3; c++)
						want[c] = over(TRANSFER_NORMAL, lower[c], lower[3], 0, 0);
					want[3] = lower[3];
					if(x >= 8)
					{
						const unsigned char *s =
							&track_frames[1][(((size_t)k * H + y) * W + x - 8) * 4];
						for(int c = 0; c < 3; c++)
							want[c] = over(used, s[c], s[3], want[c], want[3]);
						want[3] = std::max(want[3], (int)s[3]);
					}
					// Where neither edit plays the output stays transparent.
					if(k >= 6)
					{
						for(int c = 0; c < 4; c++) EXPECT_EQ(got[c], 0);
					}
					for(int c = 0; c < 4; c++)
						if(got[c] != want[c] && wrong++ < 5)
							ADD_FAILURE()
								<< "frame " << k << " pixel " << x << "," << y << " channel " << c
								<< ": " << (int)got[c] << " instead of " << want[c];
				}
		EXPECT_EQ(upper->mode, mode);
	}
	remove_tree(dir);
}
