// A project's labels through MainWindow::load and save.

#include "core/labels.h"
#include "headless_project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

// An application object with a time bar but no main window.
struct Project : HeadlessProject
{
	Project() { add_timebar(); }

	std::vector<long> labels()
	{
		std::vector<long> result;
		for(Label *label = mwindow.timebar->labels->first; label; label = label->next)
			result.push_back(label->position);
		return result;
	}
};

const char *const block =
	"<LABELS>\n<LABEL SAMPLE=0><LABEL SAMPLE=48000><LABEL SAMPLE=96000></LABELS>\n\n";

} // namespace

TEST(ProjectLabels, AProjectWithLabelsLoadsAndSavesBackByteForByte)
{
	const std::string dir = make_temp_dir("project");
	const std::string path = dir + "/labels.htal";
	std::string saved;
	{
		Project project;
		project.mwindow.tracks->add_audio_track(0);
		project.mwindow.timebar->toggle_label(96000);
		project.mwindow.timebar->toggle_label(0);
		project.mwindow.timebar->toggle_label(48000);
		saved = project.text();
		ASSERT_NE(saved.find(block), std::string::npos) << saved;
		FileHTAL file('<', '>');
		project.mwindow.save(&file, 1);
		ASSERT_EQ(file.write_to_file(path.c_str()), 0);
	}

	Project loaded;
	// Labels of the project before go with it.
	loaded.mwindow.timebar->toggle_label(5);
	ASSERT_EQ(loaded.mwindow.load(path.c_str(), 0), 0);
	EXPECT_EQ(loaded.labels(), (std::vector<long>{ 0, 48000, 96000 }));
	EXPECT_EQ(loaded.text(), saved);

	// Loading it once more over itself gives the same project.
	ASSERT_EQ(loaded.mwindow.load(path.c_str(), 0), 0);
	EXPECT_EQ(loaded.text(), saved);
}

TEST(ProjectLabels, UndoStepsOfTheTimeBarAndEditsReplaceTheLabels)
{
	Project project;
	project.mwindow.timebar->toggle_label(100);
	const std::string step = project.text();

	for(int edits = 0; edits < 2; edits++)
	{
		SCOPED_TRACE(edits);
		project.mwindow.timebar->toggle_label(100);
		project.mwindow.timebar->toggle_label(300);
		FileHTAL file('<', '>');
		file.read_from_string(step.c_str());
		if(edits)
			project.mwindow.load_edits(&file);
		else
			project.mwindow.load_timebar(&file);
		EXPECT_EQ(project.labels(), std::vector<long>{ 100 });
		EXPECT_EQ(project.text(), step);
	}

	// Other kinds of step leave the labels alone.
	project.mwindow.timebar->toggle_label(300);
	FileHTAL file('<', '>');
	file.read_from_string(step.c_str());
	project.mwindow.load_patches(&file);
	EXPECT_EQ(project.labels(), (std::vector<long>{ 100, 300 }));
}
