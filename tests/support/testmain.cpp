// The main of every test program: before each test case HOME is pointed at a
// fresh temporary folder, so "~/.ostrel/" and its rc files belong to that test
// alone; afterwards the folder is removed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testhome.h"

namespace testing_support {
void set_test_home(const std::string &home);
void remove_temp_dirs();
} // namespace testing_support

namespace {

class FreshHome : public testing::EmptyTestEventListener
{
	void OnTestStart(const testing::TestInfo &) override
	{
		std::string home = testing_support::make_temp_dir("home");
		setenv("HOME", home.c_str(), 1);
		testing_support::set_test_home(home);
	}

	void OnTestEnd(const testing::TestInfo &) override
	{
		testing_support::remove_temp_dirs();
		testing_support::set_test_home(std::string());
	}
};

} // namespace

int main(int argc, char **argv)
{
	testing::InitGoogleTest(&argc, argv);
	if(!getenv("GLOBAL_PLUGIN_DIR")) setenv("GLOBAL_PLUGIN_DIR", OSTREL_PLUGIN_BUILD_DIR, 1);
	testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
	return RUN_ALL_TESTS();
}
