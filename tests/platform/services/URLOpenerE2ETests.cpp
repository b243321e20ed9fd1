// The desktop's URL opener starts a real program (a stand-in xdg-open first on PATH).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/ProcessSignals.h"
#include "platform/foundation/URL.h"
#include "platform/services/URLOpener.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

// Our programs ignore SIGXFSZ, and an ignored signal stays ignored across exec: the handler of a
// URL, and whatever it starts, used to inherit it. It starts with the default dispositions.
TEST(URLOpenerE2ETests, TheHandlerStartsWithTheDefaultSignalDispositions)
{
    const fs::path folder = testing_support::makeTempDir("opener");
    const fs::path seen = folder / "status";
    testing_support::writeFile(folder / "xdg-open", "#!/bin/sh\ncat /proc/self/status > \"" + seen.string() + ".part\"\nmv \""
            + seen.string() + ".part\" \"" + seen.string() + "\"\n");
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + path).c_str(), 1);

    foundation::ProcessSignals::ignoreFileSizeSignal();
    ASSERT_TRUE(services::URLOpener::openWithDesktop(*foundation::URL::parse("https://example.org/")));
    ASSERT_TRUE(testing_support::waitFor([&] { return fs::exists(seen); }, std::chrono::seconds(20)));
    const std::string status = testing_support::readFile(seen);
    const auto line = status.find("SigIgn:");
    ASSERT_NE(line, std::string::npos) << status;
    const auto ignored = std::stoull(status.substr(line + 7, status.find('\n', line) - line - 7), nullptr, 16);
    EXPECT_EQ((ignored >> (SIGXFSZ - 1)) & 1, 0u) << status;

    struct sigaction ours {};
    ::sigaction(SIGXFSZ, nullptr, &ours);
    EXPECT_EQ(ours.sa_handler, SIG_IGN) << "this process keeps ignoring it";
}
