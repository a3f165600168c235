// The raw-format prompt as a real window: it opens on the asset and
// answers OK and Cancel.

#include <gtest/gtest.h>

#include "../gxkit/win_testutil.h"
#include "core/asset.h"
#include "gui/rawprompt.h"
#include "wait_until.h"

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
		testing_support::wait_until([&] { return prompt.is_running() && prompt.get_x_window(); });
		ASSERT_TRUE(prompt.is_running());
		EXPECT_EQ(loop.stop(answer), answer);
		// Nothing was typed: the asset keeps its values.
		EXPECT_EQ(asset.channels, 3);
		EXPECT_EQ(asset.sample_rate, 22050);
	}
}
