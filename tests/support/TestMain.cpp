// The main of every test binary. Each test process gets its own BIVISTA_HOME (CTest runs every
// test in its own process), so no test sees another's preferences or files, nor the real home.
// The folder is removed at exit unless BIVISTA_KEEP_TEST_HOME is set. Qt, where a test binary
// (or a program it starts) uses it, draws offscreen: tests need no display and open no window.

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

std::string g_home;
bool g_owned = false;

void removeHome()
{
    if (g_owned && !std::getenv("BIVISTA_KEEP_TEST_HOME") && getpid() == std::stoi(std::getenv("BIVISTA_TEST_OWNER"))) {
        std::error_code ec;
        std::filesystem::remove_all(g_home, ec);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("BIVISTA_HOME")) {
        char templ[] = "/tmp/bivista-test-XXXXXX";
        if (!mkdtemp(templ))
            return 2;
        g_home = templ;
        g_owned = true;
        setenv("BIVISTA_HOME", templ, 1);
        setenv("BIVISTA_TEST_OWNER", std::to_string(getpid()).c_str(), 1);
        std::atexit(removeHome);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
