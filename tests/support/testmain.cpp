// The main of every test program: before each test case HOME is pointed at a
// fresh temporary folder, so "~/.ostrel/" and its rc files belong to that test
// alone; afterwards the folder is removed.  What a case changes of the
// process's settings (the display, the toolkit's test hook variables, the
// working folder) is put back when it ends, so that the cases of one program
// run as one process exactly as they run one by one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testhome.h"

namespace testing_support {
void set_test_home(const std::string &home);
void remove_temp_dirs();
} // namespace testing_support

namespace {

// The variables a case may set for the windows and programs it starts.
const char *const restored_variables[] = { "DISPLAY", "GX_TEST_HOOK", "GX_TEST_DUMP" };

class FreshHome : public testing::EmptyTestEventListener
{
	void OnTestStart(const testing::TestInfo &) override
	{
		saved.clear();
		for(const char *name : restored_variables)
		{
			const char *value = getenv(name);
			saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
		}
		char *cwd = getcwd(nullptr, 0);
		saved_cwd = cwd ? cwd : "";
		free(cwd);
		std::string home = testing_support::make_temp_dir("home");
		setenv("HOME", home.c_str(), 1);
		testing_support::set_test_home(home);
	}

	void OnTestEnd(const testing::TestInfo &) override
	{
		for(const auto &[name, value] : saved)
		{
			if(value)
				setenv(name.c_str(), value->c_str(), 1);
			else
				unsetenv(name.c_str());
		}
		if(!saved_cwd.empty() && chdir(saved_cwd.c_str())) perror("FreshHome::OnTestEnd: chdir");
		testing_support::remove_temp_dirs();
		testing_support::set_test_home(std::string());
	}

	std::vector<std::pair<std::string, std::optional<std::string>>> saved;
	std::string saved_cwd;
};

} // namespace

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	if(!getenv("GLOBAL_PLUGIN_DIR")) setenv("GLOBAL_PLUGIN_DIR", OSTREL_PLUGIN_BUILD_DIR, 1);
	testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
	return RUN_ALL_TESTS();
}
