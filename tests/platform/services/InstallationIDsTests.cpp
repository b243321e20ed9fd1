/*
 * Checks InstallationIDs, which hands out one identifier per installation through a callback on
 * its own queue, making it on first request and storing it in a file as a UUID line. ask requests
 * once and then waits on the service queue, so the callback has run by the time it returns. The
 * tests cover file mode and persistence across restarts, and the setting aside of unusable files
 * under a timestamped name. They also cover lenient reading of case and line end, two services
 * agreeing on first creation, and errors when the file cannot be read or written.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "platform/foundation/OSLog.h"
#include "platform/foundation/UUID.h"
#include "platform/services/InstallationIDs.h"
#include "support/TempHome.h"
#include "support/LogCapture.h"

using namespace services;

namespace {

// What one installationID callback delivered; calls counts how often it ran, so a second answer
// would show.
struct Answer {
    std::optional<std::string> identifier;
    std::optional<foundation::NSError> error;
    bool onServiceQueue = false;
    int calls = 0;
};

Answer ask(InstallationIDs& ids)
{
    Answer answer;
    // The queue is captured so the callback can report whether it ran on the service's own queue.
    ids.installationID([&answer, queue = ids.queue()](std::optional<std::string> identifier, std::optional<foundation::NSError> error) {
        answer.identifier = std::move(identifier);
        answer.error = std::move(error);
        answer.onServiceQueue = queue->isCurrent();
        ++answer.calls;
    });
    ids.queue()->sync([] {});
    return answer;
}

// What the service set aside beside `file` (a name without regular-expression characters), under
// the system's one naming rule for damaged files.
std::vector<std::filesystem::path> setAside(const std::filesystem::path& file)
{
    // The name, then ".corrupt-", eight digits, T, six digits and Z, then an optional dash and
    // number; regex_match requires the whole name to match.
    const std::regex rule(file.filename().string() + "\\.corrupt-[0-9]{8}T[0-9]{6}Z(-[0-9]+)?");
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (std::regex_match(entry.path().filename().string(), rule))
            found.push_back(entry.path());
    return found;
}

} // namespace

TEST(InstallationIDsTests, MadeOnceKeptPrivateAndTheSameAfterARestart)
{
    // The state folder does not exist yet, so the service must create the missing parent folders.
    auto file = testing_support::makeTempDir("ids") / "state" / "installation-id";
    std::string first;
    {
        auto ids = InstallationIDs::create(file);
        auto answer = ask(*ids);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.onServiceQueue);
        ASSERT_TRUE(answer.identifier);
        EXPECT_FALSE(answer.error);
        EXPECT_TRUE(foundation::isUUIDString(*answer.identifier));
        first = *answer.identifier;
        // A second ask returns the stored identifier, not a new one.
        EXPECT_EQ(ask(*ids).identifier, first);
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file holds the identifier and one newline.
    EXPECT_EQ(testing_support::readFile(file), first + "\n");

    auto restarted = InstallationIDs::create(file);
    EXPECT_EQ(ask(*restarted).identifier, first);
    // A different file yields a different identifier.
    EXPECT_NE(first, *ask(*InstallationIDs::create(testing_support::makeTempDir("ids") / "installation-id")).identifier);
}

TEST(InstallationIDsTests, AnUnusableStoredFileIsSetAsideAndReplaced)
{
    struct Case {
        const char* name;
        std::optional<std::string> content; // none: a folder stands at the file's place
    } cases[] = {
        {"garbled", "not-an-identifier\n"},
        {"cut short", "0F2C4A8E-1B3D-4E5F-9A7B"},
        {"empty", ""},
        {"too large", std::string(10000, '0')},
        {"a folder", std::nullopt},
    };
    // Each unusable file, including the 10000-byte one and the folder with content, must be
    // renamed aside with its content kept, not deleted, and replaced by a new identifier.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = testing_support::makeTempDir("ids") / "installation-id";
        if (c.content)
            testing_support::writeFile(file, *c.content);
        else
            std::filesystem::create_directories(file / "inside");
        auto capture = testing_support::LogCapture::install();
        auto answer = ask(*InstallationIDs::create(file));
        capture->uninstall();
        ASSERT_TRUE(answer.identifier);
        EXPECT_TRUE(foundation::isUUIDString(*answer.identifier));
        auto aside = setAside(file);
        ASSERT_EQ(aside.size(), 1u);
        if (c.content)
            EXPECT_EQ(testing_support::readFile(aside[0]), *c.content);
        else
            EXPECT_TRUE(std::filesystem::is_directory(aside[0] / "inside"));
        // The one log record names the set-aside file, so it can be found again.
        ASSERT_EQ(capture->records().size(), 1u);
        EXPECT_NE(capture->records()[0].message.find(aside[0].filename().string()), std::string::npos);
        // A new service on the same file returns the replacement, so it was stored.
        EXPECT_EQ(ask(*InstallationIDs::create(file)).identifier, answer.identifier);
    }
}

TEST(InstallationIDsTests, AStoredIdentifierIsReadWhateverItsCaseAndLineEnd)
{
    auto file = testing_support::makeTempDir("ids") / "installation-id";
    // A lowercase identifier with a CRLF end is accepted and returned in its stored case.
    testing_support::writeFile(file, "0f2c4a8e-1b3d-4e5f-9a7b-c0d1e2f3a4b5\r\n");
    EXPECT_EQ(ask(*InstallationIDs::create(file)).identifier, "0f2c4a8e-1b3d-4e5f-9a7b-c0d1e2f3a4b5");
    // Nothing was set aside, so the file counted as usable.
    EXPECT_TRUE(setAside(file).empty());
}

// Two programs asking for the first time at once: whichever stores first, both answer the same.
TEST(InstallationIDsTests, TwoServicesMakingOneAtOnceAgree)
{
    auto file = testing_support::makeTempDir("ids") / "installation-id";
    // Both services exist before either asks; the test requires both answers to equal the single
    // stored line.
    auto a = InstallationIDs::create(file);
    auto b = InstallationIDs::create(file);
    std::optional<std::string> fromA, fromB;
    a->installationID([&](auto identifier, auto) { fromA = identifier; });
    b->installationID([&](auto identifier, auto) { fromB = identifier; });
    a->queue()->sync([] {});
    b->queue()->sync([] {});
    ASSERT_TRUE(fromA);
    EXPECT_EQ(fromA, fromB);
    EXPECT_EQ(testing_support::readFile(file), *fromA + "\n");
}

TEST(InstallationIDsTests, AFileThatCannotBeReadGivesAnErrorAndIsLeftAlone)
{
    // Root ignores the permission bits, so the file would still be read.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    auto file = testing_support::makeTempDir("ids") / "installation-id";
    testing_support::writeFile(file, "0F2C4A8E-1B3D-4E5F-9A7B-C0D1E2F3A4B5\n");
    // With no permissions the file exists but cannot be opened.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    auto answer = ask(*InstallationIDs::create(file));
    EXPECT_FALSE(answer.identifier);
    ASSERT_TRUE(answer.error);
    // An unreadable file is not treated as damaged: it is neither replaced nor set aside.
    EXPECT_TRUE(setAside(file).empty());
}

TEST(InstallationIDsTests, AnIdentifierThatCannotBeStoredIsAnErrorAndTriedAgain)
{
    auto dir = testing_support::makeTempDir("ids");
    testing_support::writeFile(dir / "blocker", "a file where the folder should be");
    // A regular file stands where the parent folder should be, so creating that folder fails.
    auto ids = InstallationIDs::create(dir / "blocker" / "installation-id");
    auto answer = ask(*ids);
    EXPECT_FALSE(answer.identifier);
    ASSERT_TRUE(answer.error);
    // The failure comes from the system and carries the POSIX error domain.
    EXPECT_EQ(answer.error->domain(), "NSPOSIXErrorDomain");

    // With the blocker gone, the same service tries again instead of keeping the first failure.
    std::filesystem::remove(dir / "blocker");
    auto retried = ask(*ids);
    ASSERT_TRUE(retried.identifier);
    EXPECT_EQ(testing_support::readFile(dir / "blocker" / "installation-id"), *retried.identifier + "\n");
}
