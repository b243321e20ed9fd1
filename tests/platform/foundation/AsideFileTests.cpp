/*
 * Tests AsideFile, which writes content to a temporary file in the target folder and then places
 * it under a final name. It places in one of three Placement modes: replace, ifAbsent (refusing
 * with EEXIST when the name is taken) or firstFreeName. Each case runs create, write and place in
 * that order through writeAndPlace. folderContents then compares everything left in the folder,
 * links included, against an expected map. The cases cover links planted at the final or the
 * temporary name, two writers racing for one name, a write cut short by a size limit, the file's
 * mode and a second place call.
 */
#include "platform/foundation/AsideFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/FileSizeLimit.h"
#include "support/TempHome.h"

using namespace foundation;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

std::span<const std::byte> bytes(const std::string& text)
{
    // The span refers into text, so the string must outlive the write that uses it.
    return std::as_bytes(std::span(text));
}

// Everything in the folder: a file by its content, a link as "-> <where it leads>". Whatever a
// writer left behind (a temporary file) shows here too.
std::map<std::string, std::string> folderContents(const fs::path& folder)
{
    // Keyed by file name, so the comparison does not depend on directory order. A link is read
    // with read_symlink rather than opened, so its target is never read here.
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found[entry.path().filename().string()] =
            entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string() : readFile(entry.path());
    return found;
}

// Writes `content` aside in `folder` and places it as `name`: the path it got, or the error.
std::expected<fs::path, int> writeAndPlace(const fs::path& folder, const std::string& content, const std::string& name,
    Placement placement, AsideFile::TemporaryNames names = {})
{
    // The prefix is the stem of the temporary name and 0600 the mode it is created with. names,
    // when given, supplies the suffixes tried after the prefix.
    auto file = AsideFile::create(folder, ".photo.png.new-", 0600, std::move(names));
    if (!file)
        return std::unexpected(file.error());
    // A failed write returns its errno without calling place, so the final name is not touched.
    if (auto written = file->write(bytes(content)); !written)
        return std::unexpected(written.error());
    return file->place(name, placement);
}

const char* nameOf(Placement placement)
{
    switch (placement) {
    case Placement::replace: return "replace";
    case Placement::ifAbsent: return "if absent";
    case Placement::firstFreeName: return "first free name";
    }
    // Reached only for a value outside the enum, since every listed case returns.
    return "?";
}

struct Case {
    Placement placement;
    std::optional<std::string> placedAs; // none: placing fails with EEXIST
    // The whole folder afterwards, so a leftover temporary file fails the case.
    std::map<std::string, std::string> after;
};

// Placed as `placedAs` in `folder`, or refused with EEXIST where it is none.
void expectPlacedAs(const std::expected<fs::path, int>& placed, const fs::path& folder,
    const std::optional<std::string>& placedAs)
{
    if (placedAs)
        EXPECT_EQ(placed, folder / *placedAs);
    else
        EXPECT_EQ(placed, std::unexpected(EEXIST));
}

} // namespace

TEST(AsideFileTests, AFileAtTheNameIsReplacedKeptOrNumberedPast)
{
    // With "theirs" already at photo.png, replace overwrites it and ifAbsent refuses and keeps it.
    // firstFreeName puts ours at "photo 2.png", with the number before the extension.
    const Case cases[] = {
        {Placement::replace, "photo.png", {{"photo.png", "ours"}}},
        {Placement::ifAbsent, std::nullopt, {{"photo.png", "theirs"}}},
        {Placement::firstFreeName, "photo 2.png", {{"photo.png", "theirs"}, {"photo 2.png", "ours"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.placement));
        // A fresh folder for each case, so one mode's leftovers cannot affect the next.
        const auto folder = testing_support::makeTempDir("aside");
        writeFile(folder / "photo.png", "theirs");
        auto placed = writeAndPlace(folder, "ours", "photo.png", c.placement);
        expectPlacedAs(placed, folder, c.placedAs);
        EXPECT_EQ(folderContents(folder), c.after);
    }
}

// A link at the name is a name that is taken, never a way to write somewhere else.
TEST(AsideFileTests, ALinkPlantedAtTheNameIsNeverFollowed)
{
    const auto victim = testing_support::makeTempDir("elsewhere") / "victim";
    writeFile(victim, "victim");
    const std::string link = "-> " + victim.string();
    // With a link at photo.png, replace swaps out the link itself for our file, and ifAbsent
    // treats the link as a taken name. firstFreeName numbers past it. In all three, the file the
    // link leads to keeps its content.
    const Case cases[] = {
        {Placement::replace, "photo.png", {{"photo.png", "ours"}}},
        {Placement::ifAbsent, std::nullopt, {{"photo.png", link}}},
        {Placement::firstFreeName, "photo 2.png", {{"photo.png", link}, {"photo 2.png", "ours"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.placement));
        const auto folder = testing_support::makeTempDir("aside");
        fs::create_symlink(victim, folder / "photo.png");
        auto placed = writeAndPlace(folder, "ours", "photo.png", c.placement);
        expectPlacedAs(placed, folder, c.placedAs);
        EXPECT_EQ(folderContents(folder), c.after);
        EXPECT_EQ(readFile(victim), "victim");
    }
}

// Someone who guesses the next temporary name and puts a link there gets nothing written through
// it: the name is passed over for the next, and their link stays as it was.
TEST(AsideFileTests, ALinkPlantedAtAGuessedTemporaryNameIsPassedOver)
{
    const auto victim = testing_support::makeTempDir("elsewhere") / "victim";
    writeFile(victim, "victim");
    const std::string link = "-> " + victim.string();
    for (auto placement : {Placement::replace, Placement::ifAbsent, Placement::firstFreeName}) {
        SCOPED_TRACE(nameOf(placement));
        const auto folder = testing_support::makeTempDir("aside");
        fs::create_symlink(victim, folder / ".photo.png.new-guessed");
        // The first suffix collides with the planted link, so the file is created under the second
        // one instead.
        std::vector<std::string> guesses {"guessed", "second"};
        auto names = [&guesses] {
            std::string next = guesses.front();
            guesses.erase(guesses.begin());
            return next;
        };
        EXPECT_EQ(writeAndPlace(folder, "ours", "photo.png", placement, names), folder / "photo.png");
        // Both suffixes used up shows that the planted name was tried and passed over.
        EXPECT_TRUE(guesses.empty()) << "the guessed name was tried first";
        // The planted link is left as it was. No temporary file remains, because the one made
        // under "second" became photo.png.
        EXPECT_EQ(folderContents(folder), (std::map<std::string, std::string> {{".photo.png.new-guessed", link}, {"photo.png", "ours"}}));
        EXPECT_EQ(readFile(victim), "victim");
    }
}

// Two writers of one name, as two processes would be, step by step: both write, then the first
// places its file and the second its own. Neither ever writes into the other's file.
TEST(AsideFileTests, TwoWritersOfOneNameEachKeepTheirOwnFile)
{
    // The folder starts empty, so the first writer always lands at photo.png; only the second
    // writer's outcome differs by mode.
    struct Race {
        Placement placement;
        std::optional<std::string> secondPlacedAs;
        std::map<std::string, std::string> after;
    } cases[] = {
        {Placement::replace, "photo.png", {{"photo.png", "second"}}},
        {Placement::ifAbsent, std::nullopt, {{"photo.png", "first"}}},
        {Placement::firstFreeName, "photo 2.png", {{"photo.png", "first"}, {"photo 2.png", "second"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(nameOf(c.placement));
        const auto folder = testing_support::makeTempDir("aside");
        std::expected<fs::path, int> placed;
        {
            auto first = AsideFile::create(folder, ".photo.png.new-");
            auto second = AsideFile::create(folder, ".photo.png.new-");
            ASSERT_TRUE(first && second);
            // Two creations with the same prefix get distinct temporary paths, which is what keeps
            // the writers out of each other's files.
            EXPECT_NE(first->path(), second->path());
            ASSERT_TRUE(first->write(bytes("first")));
            ASSERT_TRUE(second->write(bytes("second")));
            EXPECT_EQ(first->place("photo.png", c.placement), folder / "photo.png");
            // Placed after the first: under replace the second wins, under ifAbsent it gets
            // EEXIST, and under firstFreeName it goes to "photo 2.png".
            placed = second->place("photo.png", c.placement);
        }
        expectPlacedAs(placed, folder, c.secondPlacedAs);
        EXPECT_EQ(folderContents(folder), c.after);
    }
}

TEST(AsideFileTests, AFailedWriteLeavesNothingBehindAndTheNameAsItWas)
{
    for (auto placement : {Placement::replace, Placement::ifAbsent, Placement::firstFreeName}) {
        SCOPED_TRACE(nameOf(placement));
        const auto folder = testing_support::makeTempDir("aside");
        writeFile(folder / "photo.png", "theirs");
        {
            // The limit of 16 holds only in this scope and makes the 4096-byte write fail with
            // EFBIG. It is lifted before the folder is read.
            testing_support::FileSizeLimit limit(16);
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(writeAndPlace(folder, std::string(4096, 'x'), "photo.png", placement), std::unexpected(EFBIG));
        }
        // Whatever mode was asked for, the temporary file is gone and photo.png still holds
        // "theirs".
        EXPECT_EQ(folderContents(folder), (std::map<std::string, std::string> {{"photo.png", "theirs"}}));
    }
}

TEST(AsideFileTests, WrittenBesideItsNameForTheUserAloneAndPlacedOnce)
{
    const auto folder = testing_support::makeTempDir("aside");
    // The umask is changed only around create and restored at once. The placed file is then
    // expected to have mode exactly 0600, though no mode is passed here.
    const mode_t umaskBefore = ::umask(022);
    auto file = AsideFile::create(folder, ".photo.png.new-");
    ::umask(umaskBefore);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path().parent_path(), folder);
    EXPECT_TRUE(file->path().filename().string().starts_with(".photo.png.new-"));
    ASSERT_TRUE(file->write(bytes("ours")));
    auto placed = file->place("photo.png", Placement::ifAbsent);
    ASSERT_TRUE(placed);
    struct stat info {};
    ASSERT_EQ(::stat(placed->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // After a successful place, a second place fails with EBADF instead of writing again.
    EXPECT_EQ(file->place("photo.png", Placement::replace), std::unexpected(EBADF)) << "placed once only";
    // Creating in a folder that does not exist reports ENOENT.
    EXPECT_EQ(AsideFile::create(folder / "missing", ".x-").error(), ENOENT);
}
