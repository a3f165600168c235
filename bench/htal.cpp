// libs: ostrel_htal
// Markup write and parse of a project text of about 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "core/filehtal.h"

namespace {

// A project of a few tracks, each with many edits and keyframes, as the
// project writer lays it out.
void write_project(FileHTAL &file)
{
	// One tag object serves the whole text: each element sets its title, then its properties, and
	// append_tag() adds it to the text. Closing tags are made the same way with a slash in the
	// title, so this function must pair them itself.
	file.tag.set_title("HTAL");
	file.append_tag();
	file.append_newline();
	file.tag.set_title("ASSETS");
	file.append_tag();
	file.append_newline();
	for(int a = 0; a < 20; a++)
	{
		file.tag.set_title("ASSET");
		file.tag.set_property("SRC",
							  ("/home/user/media/take " + std::to_string(a) + ".mov").c_str());
		file.append_tag();
		file.append_newline();
		file.tag.set_title("AUDIO");
		file.tag.set_property("CHANNELS", 2);
		file.tag.set_property("RATE", 48000);
		file.tag.set_property("BITS", 16);
		file.append_tag();
		file.append_newline();
		file.tag.set_title("VIDEO");
		file.tag.set_property("FRAMERATE", 29.97f);
		file.tag.set_property("WIDTH", 720);
		file.tag.set_property("HEIGHT", 480);
		file.append_tag();
		file.append_newline();
		file.tag.set_title("/ASSET");
		file.append_tag();
		file.append_newline();
	}
	file.tag.set_title("/ASSETS");
	file.append_tag();
	file.append_newline();
	for(int t = 0; t < 8; t++)
	{
		file.tag.set_title("TRACK");
		file.tag.set_property("TYPE", t < 2 ? "VIDEO" : "AUDIO");
		file.append_tag();
		file.append_newline();
		file.tag.set_title("TITLE");
		file.append_tag();
		// The name goes between the tags as text and not as a property; the parsing case gets it
		// back with read_text().
		file.append_text(("Track " + std::to_string(t)).c_str());
		file.tag.set_title("/TITLE");
		file.append_tag();
		file.append_newline();
		file.tag.set_title("EDITS");
		file.append_tag();
		file.append_newline();
		// The edits make up most of the text: 8 tracks of 1100 edits with three tags each are
		// 26400 tags, against 3200 AUTO tags.
		for(int e = 0; e < 1100; e++)
		{
			file.tag.set_title("EDIT");
			// The cast widens e before the multiplication and passes the property as a 64-bit
			// value, the type the parser asks for when it reads SAMPLES.
			file.tag.set_property("STARTSOURCE", (int64_t)e * 4410);
			file.tag.set_property("SAMPLES", (int64_t)44100);
			file.tag.set_property("CHANNEL", (int64_t)(t % 2));
			file.append_tag();
			file.tag.set_title("FILE");
			// This names one of the twenty assets listed above, the one written with a = 3.
			file.tag.set_property("SRC", "/home/user/media/take 3.mov");
			file.append_tag();
			file.tag.set_title("/EDIT");
			file.append_tag();
			file.append_newline();
		}
		file.tag.set_title("/EDITS");
		file.append_tag();
		file.append_newline();
		file.tag.set_title("FADEAUTOS");
		file.append_tag();
		for(int k = 0; k < 400; k++)
		{
			file.tag.set_title("AUTO");
			file.tag.set_property("SAMPLE", (int64_t)k * 1000);
			// Quarter steps from 0 to 99.75 are exact in a float.
			file.tag.set_property("VALUE", k * 0.25f);
			file.append_tag();
		}
		file.tag.set_title("/FADEAUTOS");
		file.append_tag();
		file.append_newline();
		file.tag.set_title("/TRACK");
		file.append_tag();
		file.append_newline();
	}
	file.tag.set_title("/HTAL");
	file.append_tag();
	file.append_newline();
	// This comes last because the parsing case copies the text as a zero-terminated string.
	file.terminate_string();
}

void BM_WriteProject(benchmark::State &state)
{
	int64_t bytes = 0;
	for(auto _ : state)
	{
		// A fresh object for each iteration starts from an empty text, so the time includes its
		// construction, growth and destruction.
		FileHTAL file;
		write_project(file);
		// The length is saved while the object still exists; it is the same in every iteration
		// because the content is fixed.
		bytes = file.position;
		benchmark::DoNotOptimize(file.string);
	}
	state.SetBytesProcessed(state.iterations() * bytes);
	state.counters["text_bytes"] = (double)bytes;
}
BENCHMARK(BM_WriteProject)->Unit(benchmark::kMillisecond);

// The text is written and loaded once, and only the walk over its tags is timed. The sum makes use
// of each value looked up, so that the lookups cannot be dropped as unused.
void BM_ParseProject(benchmark::State &state)
{
	FileHTAL source;
	write_project(source);
	const std::string text = source.string;
	FileHTAL file;
	file.read_from_string(text.c_str());
	for(auto _ : state)
	{
		// Going back to the start lets each iteration parse the same loaded text again.
		file.position = 0;
		int64_t sum = 0;
		// A non-zero result from read_tag() ends the walk.
		while(!file.read_tag())
		{
			if(file.tag.title_is("EDIT"))
				sum += file.tag.get_property("SAMPLES", (int64_t)0);
			else if(file.tag.title_is("AUTO"))
				sum += (int64_t)file.tag.get_property("VALUE", 0.0f);
			else if(file.tag.title_is("TITLE"))
				sum += (int64_t)std::string(file.read_text()).size();
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ParseProject)->Unit(benchmark::kMillisecond);

} // namespace
