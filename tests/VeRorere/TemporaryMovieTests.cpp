#include "VeRorere/TemporaryMovie.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "support/TempHome.h"

using verorere::TemporaryMovie;
namespace fs = std::filesystem;

extern char** environ;

namespace {

// The movie writer and the photo library open and close descriptors of their own on a held file;
// with a lock of the process (F_SETLK) any such close would let go of it.
void openAndClose(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

} // namespace

TEST(TemporaryMovieTests, AMovieIsHeldFromItsMakingUntilItsHolderLetsGo)
{
    const fs::path path = testing_support::makeTempDir("movies") / "BV_0001.mov";
    auto movie = TemporaryMovie::create(path);
    ASSERT_TRUE(movie) << movie.error().localizedDescription();
    EXPECT_EQ(movie->path(), path);
    EXPECT_EQ(fs::path(movie->url().path()), path);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Held against everyone, this process included, whatever other descriptors come and go.
    openAndClose(path);
    EXPECT_TRUE(TemporaryMovie::isHeld(path));
    EXPECT_FALSE(TemporaryMovie::claim(path));
    auto again = TemporaryMovie::create(path);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code(), EEXIST);

    // Moved, it is still held; renamed, the hold goes along with the file.
    TemporaryMovie moved = std::move(*movie);
    const fs::path renamed = path.parent_path() / "elsewhere.mov";
    fs::rename(path, renamed);
    EXPECT_TRUE(TemporaryMovie::isHeld(renamed));
    fs::rename(renamed, path);

    // Let go of: another may take it, and only one at a time.
    { TemporaryMovie gone = std::move(moved); }
    EXPECT_FALSE(TemporaryMovie::isHeld(path));
    auto claimed = TemporaryMovie::claim(path);
    ASSERT_TRUE(claimed);
    EXPECT_TRUE(TemporaryMovie::isHeld(path));
    EXPECT_FALSE(TemporaryMovie::claim(path));

    // A discarded movie is gone before its hold is.
    claimed->discard();
    EXPECT_FALSE(fs::exists(path));
}

TEST(TemporaryMovieTests, OnlyRegularFilesOfTheirNameAreClaimed)
{
    const fs::path dir = testing_support::makeTempDir("movies");
    testing_support::writeFile(dir / "target.mov", "a movie");
    fs::create_symlink(dir / "target.mov", dir / "link.mov");
    fs::create_directory(dir / "folder.mov");
    ASSERT_EQ(::mkfifo((dir / "pipe.mov").c_str(), 0600), 0);
    for (const char* name : {"link.mov", "folder.mov", "pipe.mov", "missing.mov"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TemporaryMovie::claim(dir / name));
        EXPECT_FALSE(TemporaryMovie::isHeld(dir / name));
    }
    EXPECT_FALSE(TemporaryMovie::isHeld(dir / "target.mov")) << "a link is never followed";
}

// Real processes: a hold of another process counts and ends with it, however it ends; and a
// program started while a movie is held (the URL opener, say) does not keep the hold after its
// holder let go.
TEST(TemporaryMovieE2ETests, AHoldIsTheHoldersAloneAndEndsWithItsProcess)
{
    const fs::path dir = testing_support::makeTempDir("movies");
    const fs::path path = dir / "BV_0001.mov";
    testing_support::writeFile(path, "a movie");
    const std::string file = path.string();

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Only system calls between fork and the end.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int fd = ::open(file.c_str(), O_RDWR);
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0)
            ::_exit(1);
        char c = 'h';
        if (::write(ready[1], &c, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    EXPECT_TRUE(TemporaryMovie::isHeld(path));
    EXPECT_FALSE(TemporaryMovie::claim(path));
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
    EXPECT_FALSE(TemporaryMovie::isHeld(path));

    for (const char* how : {"made", "claimed"}) {
        SCOPED_TRACE(how);
        const fs::path movie = dir / (std::string(how) + ".mov");
        std::optional<TemporaryMovie> held;
        if (std::string(how) == "made") {
            auto made = TemporaryMovie::create(movie);
            ASSERT_TRUE(made);
            held = std::move(*made);
        } else {
            testing_support::writeFile(movie, "a leftover");
            held = TemporaryMovie::claim(movie);
            ASSERT_TRUE(held);
        }
        pid_t child = -1;
        const char* argv[] = {"sleep", "60", nullptr};
        ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        held.reset();
        EXPECT_FALSE(TemporaryMovie::isHeld(movie)) << "the child kept the hold";
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}
