// A non-realtime video plug-in program for the tests: "Reverse Frames"
// writes the frames of its range in the opposite order, frame k of the
// output being frame end - 1 - k of the input, each frame untouched.  It
// reads its input frame by frame from the far end, so that a run also
// proves the host serves reads anywhere in the range.
#include <cstdint>
#include <cstring>

#include "gxkit/vframe.h"
#include "plugins/client/pluginvclient.h"

class ReverseFrames : public PluginVClient
{
public:
	ReverseFrames(int argc, char *argv[]) : PluginVClient(argc, argv) {}

	const char *plugin_title() override { return "Reverse Frames"; }
	int is_realtime() override { return 0; }

	int process_plugin() override
	{
		for(int64_t written = 0; written < end - start; written++)
		{
			if(read_frames(end - 1 - written, 1)) return 1;
			for(int track = 0; track < total_in_buffers; track++)
			{
				VFrame *in = video_in[track][0];
				VFrame *out = video_out[track][0];
				memcpy(out->get_data(), in->get_data(), (size_t)in->get_w() * in->get_h() * 4);
			}
			if(write_frames(1)) return 1;
		}
		return 0;
	}
};

int main(int argc, char *argv[])
{
	ReverseFrames *plugin = new ReverseFrames(argc, argv);
	plugin->plugin_run();
	delete plugin;
	return 0;
}
