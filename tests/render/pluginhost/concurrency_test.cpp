// Two host threads on one instance: settings changes and window-state
// messages never fall inside a fragment's conversation, and closing from
// two threads at once closes once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ipc_helpers.h"
#include "render/pluginhost/pluginserver.h"

namespace {

// Exercises one PluginServer from two threads with the gain plug-in as a probe. The first test
// streams realtime fragments while another thread keeps switching the gain between 2 and 3, then
// works the gain back out of the output to see that it held for a whole fragment. The second lets
// two threads close the same instance and checks that the instance and its queue are gone.
TEST(PluginServerThreads, SettingsChangesBetweenFragmentsOnly)
{
	PluginServer queried(test_plugin("gain").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	PluginServer server(queried);
	const int64_t units = 2048;
	PluginBuffer *in[1] = { new PluginBuffer(units, 4) };
	PluginBuffer *out[1] = { new PluginBuffer(units, 4) };
	float *input = (float *)in[0]->get_data();
	// Values run from 1 to 7: never zero, so the division below is valid, and small whole numbers,
	// so products with 2 or 3 are exact floats.
	for(int64_t i = 0; i < units; i++) input[i] = 1 + i % 7;
	ASSERT_EQ(server.open_plugin(), 0);
	server.attach_input_buffer(in, 1, units, units);
	server.attach_output_buffer(out, 1, units, units);
	ASSERT_EQ(server.init_realtime(0), 0);
	// Set before the other thread starts, so that the first fragment already has a gain of 2 or 3.
	server.get_configuration_change("<GAIN VALUE=2.000000>");
	server.arm_buffer(0, 0, 0, 0, 0);

	std::atomic<int> stop{ 0 };
	std::thread settings([&] {
		for(int n = 0; !stop; n++)
		{
			server.get_configuration_change(n % 2 ? "<GAIN VALUE=2.000000>"
												  : "<GAIN VALUE=3.000000>");
			server.send_gui_status(n % 2);
		}
	});
	int mixed = 0, failed = 0;
	for(int fragment = 0; fragment < 300; fragment++)
	{
		if(server.process_realtime(units, 0, units)) failed++;
		float *output = (float *)out[0]->get_data();
		float gain = output[0] / input[0];
		for(int64_t i = 0; i < units; i++)
			if(output[i] != input[i] * gain) mixed++;
		if(gain != 2 && gain != 3) mixed++;
	}
	stop = 1;
	settings.join();
	EXPECT_EQ(failed, 0);
	EXPECT_EQ(mixed, 0);
	EXPECT_TRUE(server.is_running());
	server.realtime_stop();
	server.close_plugin();
	delete in[0];
	delete out[0];
}

TEST(PluginServerThreads, ClosingFromTwoThreadsClosesOnce)
{
	PluginServer queried(test_plugin("gain").c_str());
	ASSERT_EQ(queried.query_plugin(), 0);
	for(int round = 0; round < 10; round++)
	{
		PluginServer server(queried);
		ASSERT_EQ(server.open_plugin(), 0);
		int queue = server.get_command_queue_id();
		std::thread other([&] { server.close_plugin(); });
		server.close_plugin();
		other.join();
		EXPECT_FALSE(server.is_running());
		EXPECT_FALSE(queue_exists(queue));
	}
}

} // namespace
