// The frames of a video pass without devices, as render to file composes
// them: one RenderEngine, its VRender armed for every frame and fed one
// frame at a time through process_buffer.
#ifndef OSTREL_TESTS_RENDER_VIDEO_PASS_H
#define OSTREL_TESTS_RENDER_VIDEO_PASS_H

#include "core/mainwindow.h"
#include "gxkit/units.h"
#include "render/renderengine.h"

// Composes output[k] from frame first + k, for k below count, and answers
// the number of nodes in the console the pass began with.
inline int compose_frames(MainWindow &mw, VFrame **output, long first, long count)
{
	const long rate = mw.sample_rate > 0 ? mw.sample_rate : 48000;
	const float fps = mw.frame_rate > 0 ? mw.frame_rate : 1;
	RenderEngine engine(&mw, nullptr, nullptr, nullptr);
	engine.arm_playback_common(tosamples(first, rate, fps), tosamples(first + count, rate, fps),
							   tosamples(first, rate, fps), 0, 1.0f, 0, 0, 0);
	engine.arm_playback_video(1, 2, 1, mw.track_w, mw.track_h, mw.output_w, mw.output_h);
	VRender &video = engine.video_thread();
	const int nodes = video.thread ? video.thread->render_list.total : 0;
	for(long k = 0; k < count; k++) video.process_buffer(&output[k], 1, first + k, k == count - 1);
	engine.stop_playback();
	return nodes;
}

#endif
