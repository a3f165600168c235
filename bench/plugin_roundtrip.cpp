// libs: ostrel_pluginhost gxkit
// One realtime fragment host -> plug-in -> host, for an SD frame and for
// 4096 audio samples, against the time a simple per-pixel effect takes on
// the same frame in one process.  The plug-ins are the tests' gain and
// vgain programs (build the test targets first); with BYPASS=1 they leave
// the buffers alone, so that a fragment costs only its conversation.
#include <benchmark/benchmark.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/pluginhost/pluginserver.h"

namespace {

std::string test_plugin(const char *name)
{
	char self[PATH_MAX];
	ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
	if(length < 0) return name;
	self[length] = 0;
	std::string dir(self);
	dir = dir.substr(0, dir.rfind('/'));
	return dir + "/../test-plugins/" + name + ".plugin";
}

struct Instance
{
	Instance(const char *name, int64_t units, int unit_bytes, const PluginHostSettings &project)
	{
		server.reset(new PluginServer(test_plugin(name).c_str()));
		server->set_settings(project);
		ok = server->query_plugin() == 0;
		if(!ok) return;
		in[0] = new PluginBuffer(units, unit_bytes);
		out[0] = new PluginBuffer(units, unit_bytes);
		memset(in[0]->get_data(), 0x40, units * unit_bytes);
		server->open_plugin();
		server->attach_input_buffer(in, 1, units, units);
		server->attach_output_buffer(out, 1, units, units);
		ok = server->init_realtime(0) == 0;
		server->get_configuration_change("<GAIN VALUE=1.000000 BYPASS=1>");
		server->arm_buffer(0, 0, 0, 0, 0);
	}

	~Instance()
	{
		if(server)
		{
			server->realtime_stop();
			server->close_plugin();
		}
		delete in[0];
		delete out[0];
	}

	std::unique_ptr<PluginServer> server;
	PluginBuffer *in[1] = { nullptr };
	PluginBuffer *out[1] = { nullptr };
	bool ok = false;
};

void run_fragments(benchmark::State &state, Instance &instance, int64_t size)
{
	if(!instance.ok)
	{
		state.SkipWithError("the test plug-ins are not built");
		return;
	}
	for(auto _ : state)
	{
		if(instance.server->process_realtime(size, 0, size))
		{
			state.SkipWithError("the fragment failed");
			break;
		}
	}
}

void BM_RoundTripAudio4096(benchmark::State &state)
{
	PluginHostSettings project;
	Instance instance("gain", 4096, 4, project);
	run_fragments(state, instance, 4096);
	state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_RoundTripAudio4096)->UseRealTime();

PluginHostSettings sd_project()
{
	PluginHostSettings project;
	project.track_w = 720;
	project.track_h = 480;
	return project;
}

void BM_RoundTripVideoSD(benchmark::State &state)
{
	Instance instance("vgain", 1, 720 * 480 * 4, sd_project());
	run_fragments(state, instance, 1);
}
BENCHMARK(BM_RoundTripVideoSD)->UseRealTime();

// One message each way between two processes: the floor under any round
// trip of the protocol.
void BM_BareMessagePingPong(benchmark::State &state)
{
	Messages host(plugin_protocol::HOST_READS, plugin_protocol::HOST_WRITES, -1);
	int id = host.get_id();
	pid_t child = fork();
	if(child == 0)
	{
		Messages plugin(plugin_protocol::PLUGIN_READS, plugin_protocol::PLUGIN_WRITES, id);
		int value;
		while((value = plugin.read_message()) >= 0) plugin.write_message(value);
		_exit(0);
	}
	for(auto _ : state)
	{
		host.write_message(1);
		benchmark::DoNotOptimize(host.read_message());
	}
	host.write_message(-1);
	waitpid(child, nullptr, 0);
}
BENCHMARK(BM_BareMessagePingPong)->UseRealTime();

// A simple per-pixel effect on an SD frame, in place: the yardstick.
void BM_PixelGainSD(benchmark::State &state)
{
	std::vector<unsigned char> in(720 * 480 * 4, 0x40), out(in.size());
	const float gain = 1.5;
	for(auto _ : state)
	{
		for(size_t i = 0; i < in.size(); i += 4)
		{
			for(int c = 0; c < 3; c++)
			{
				float value = in[i + c] * gain;
				out[i + c] = value > 255 ? 255 : (unsigned char)value;
			}
			out[i + 3] = in[i + 3];
		}
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_PixelGainSD);

} // namespace
