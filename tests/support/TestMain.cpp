// The main of every test binary. Each start of a test binary works in a home of its own, a fresh
// BIVISTA_HOME (CTest runs every test in its own process), so no test sees another's preferences or
// files. A BIVISTA_HOME found in the environment is the user's: it is never used, and the programs
// and helpers a test starts get the test's home through the environment set here. The one start
// that keeps the home it finds is a death test's child, which GoogleTest starts from the binary
// again and which must work in its parent's files: it knows that home by BIVISTA_TEST_OWNER, its
// parent's process id, which the home's name carries too. The folder is removed at exit by the
// process that made it, unless BIVISTA_KEEP_TEST_HOME is set. Qt, where a test binary (or a program
// it starts) uses it, draws offscreen: tests need no display and open no window.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

constexpr char kHomePrefix[] = "/tmp/bivista-test-";

std::string g_home;
pid_t g_owner = 0;

void removeHome()
{
    // A child forked without exec runs this too: only the maker removes the home.
    if (getpid() == g_owner && !std::getenv("BIVISTA_KEEP_TEST_HOME")) {
        std::error_code ec;
        std::filesystem::remove_all(g_home, ec);
    }
}

// The parent's home, for a death test's child started by its parent with that home: the parent is
// the owner it names, and the home is one the owner made.
bool isDeathTestChildOfItsOwner(int argc, char** argv)
{
    bool deathTestChild = false;
    for (int i = 1; i < argc; ++i)
        deathTestChild |= std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0;
    const char* owner = std::getenv("BIVISTA_TEST_OWNER");
    const char* home = std::getenv("BIVISTA_HOME");
    if (!deathTestChild || !owner || !home || std::to_string(getppid()) != owner)
        return false;
    return std::string(home).starts_with(kHomePrefix + std::string(owner) + "-");
}

} // namespace

int main(int argc, char** argv)
{
    if (!isDeathTestChildOfItsOwner(argc, argv)) {
        std::string templ = kHomePrefix + std::to_string(getpid()) + "-XXXXXX";
        if (!mkdtemp(templ.data()))
            return 2;
        g_home = templ;
        g_owner = getpid();
        setenv("BIVISTA_HOME", g_home.c_str(), 1);
        setenv("BIVISTA_TEST_OWNER", std::to_string(g_owner).c_str(), 1);
        std::atexit(removeHome);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    testing::InitGoogleTest(&argc, argv);
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
