// The raw-format prompt as a real window: it opens on the asset and
// answers OK and Cancel.

#include <gtest/gtest.h>

#include "../gxkit/win_testutil.h"
#include "core/asset.h"
#include "gui/rawprompt.h"

#include <thread>

TEST(RawPrompt, OpensOnTheAssetAndAnswersOkAndCancel)
{
	for(int answer : { 0, 1 })
	{
		Asset asset("/tmp/unknown.bin");
		asset.channels = 3;
		asset.sample_rate = 22050;
		FileFormat prompt(nullptr);
		ASSERT_EQ(prompt.create_objects(&asset, "unknown.bin's format couldn't be determined."), 0);
		wintest::LoopThread loop(&prompt);
		long deadline = wintest::now_ms() + 5000;
		while((!prompt.is_running() || !prompt.get_x_window()) && wintest::now_ms() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_TRUE(prompt.is_running());
		EXPECT_EQ(loop.stop(answer), answer);
		// Nothing was typed: the asset keeps its values.
		EXPECT_EQ(asset.channels, 3);
		EXPECT_EQ(asset.sample_rate, 22050);
	}
}
