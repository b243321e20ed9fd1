#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/OSLog.h"
#include "platform/services/InstallationIDs.h"
#include "support/TempHome.h"

using namespace services;

namespace {

struct Answer {
    std::optional<std::string> identifier;
    std::optional<foundation::NSError> error;
    bool onServiceQueue = false;
    int calls = 0;
};

Answer ask(InstallationIDs& ids)
{
    Answer answer;
    ids.installationID([&answer, queue = ids.queue()](std::optional<std::string> identifier, std::optional<foundation::NSError> error) {
        answer.identifier = std::move(identifier);
        answer.error = std::move(error);
        answer.onServiceQueue = queue->isCurrent();
        ++answer.calls;
    });
    ids.queue()->sync([] {});
    return answer;
}

} // namespace

TEST(InstallationIDsTests, MadeOnceKeptPrivateAndTheSameAfterARestart)
{
    auto file = testing_support::makeTempDir("ids") / "state" / "installation-id";
    std::string first;
    {
        auto ids = InstallationIDs::create(file);
        auto answer = ask(*ids);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_TRUE(answer.onServiceQueue);
        ASSERT_TRUE(answer.identifier);
        EXPECT_FALSE(answer.error);
        EXPECT_TRUE(InstallationIDs::isValidIdentifier(*answer.identifier));
        first = *answer.identifier;
        EXPECT_EQ(ask(*ids).identifier, first);
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing_support::readFile(file), first + "\n");

    auto restarted = InstallationIDs::create(file);
    EXPECT_EQ(ask(*restarted).identifier, first);
    EXPECT_NE(first, *ask(*InstallationIDs::create(testing_support::makeTempDir("ids") / "installation-id")).identifier);
}

TEST(InstallationIDsTests, AnUnusableStoredFileIsSetAsideAndReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    } cases[] = {
        {"garbled", [](const auto& file) { testing_support::writeFile(file, "not-an-identifier\n"); }},
        {"cut short", [](const auto& file) { testing_support::writeFile(file, "0F2C4A8E-1B3D-4E5F-9A7B"); }},
        {"empty", [](const auto& file) { testing_support::writeFile(file, ""); }},
        {"too large", [](const auto& file) { testing_support::writeFile(file, std::string(10000, '0')); }},
        {"a folder", [](const auto& file) { std::filesystem::create_directories(file / "inside"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = testing_support::makeTempDir("ids") / "installation-id";
        c.plant(file);
        auto capture = foundation::LogCapture::install();
        auto answer = ask(*InstallationIDs::create(file));
        capture->uninstall();
        ASSERT_TRUE(answer.identifier);
        EXPECT_TRUE(InstallationIDs::isValidIdentifier(*answer.identifier));
        EXPECT_TRUE(std::filesystem::exists(file.string() + ".corrupt"));
        EXPECT_EQ(capture->records().size(), 1u);
        EXPECT_EQ(ask(*InstallationIDs::create(file)).identifier, answer.identifier);
    }
}

TEST(InstallationIDsTests, AStoredIdentifierIsReadWhateverItsCaseAndLineEnd)
{
    auto file = testing_support::makeTempDir("ids") / "installation-id";
    testing_support::writeFile(file, "0f2c4a8e-1b3d-4e5f-9a7b-c0d1e2f3a4b5\r\n");
    EXPECT_EQ(ask(*InstallationIDs::create(file)).identifier, "0f2c4a8e-1b3d-4e5f-9a7b-c0d1e2f3a4b5");
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
}

// Two programs asking for the first time at once: whichever stores first, both answer the same.
TEST(InstallationIDsTests, TwoServicesMakingOneAtOnceAgree)
{
    auto file = testing_support::makeTempDir("ids") / "installation-id";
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    auto file = testing_support::makeTempDir("ids") / "installation-id";
    testing_support::writeFile(file, "0F2C4A8E-1B3D-4E5F-9A7B-C0D1E2F3A4B5\n");
    std::filesystem::permissions(file, std::filesystem::perms::none);
    auto answer = ask(*InstallationIDs::create(file));
    EXPECT_FALSE(answer.identifier);
    ASSERT_TRUE(answer.error);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
}

TEST(InstallationIDsTests, AnIdentifierThatCannotBeStoredIsAnErrorAndTriedAgain)
{
    auto dir = testing_support::makeTempDir("ids");
    testing_support::writeFile(dir / "blocker", "a file where the folder should be");
    auto ids = InstallationIDs::create(dir / "blocker" / "installation-id");
    auto answer = ask(*ids);
    EXPECT_FALSE(answer.identifier);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain(), "NSPOSIXErrorDomain");

    std::filesystem::remove(dir / "blocker");
    auto retried = ask(*ids);
    ASSERT_TRUE(retried.identifier);
    EXPECT_EQ(testing_support::readFile(dir / "blocker" / "installation-id"), *retried.identifier + "\n");
}
