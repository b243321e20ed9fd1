/*
 * Tests UIApplication::shared(). canOpenURL asks an installed answerer, or else the desktop's
 * scheme handlers. open() turns the photos and settings URLs into folders before handing every URL
 * to the installed opener. Background tasks are counted, and a hand-over handler runs on the main
 * queue once the last one ends. All tests share one singleton: the answerer is cleared with
 * nullptr, and the fixture uninstalls its opener when destroyed.
 */
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/UIApplication.h"
#include "support/TempHome.h"
#include "support/RecordingURLOpener.h"
#include "support/FakeURLOpener.h"

using namespace uikit;
using testing_support::FakeURLOpener;
using testing_support::makeTempDir;
using testing_support::writeFile;

TEST(UIApplicationTests, CanOpenURLAsksTheInstalledAnswererOrTheDesktop)
{
    auto& app = UIApplication::shared();
    auto url = foundation::URL::parse("sketchbook-zz9://open?x=1");
    ASSERT_TRUE(url);
    EXPECT_FALSE(app.canOpenURL(*url)) << "no desktop has a handler for this scheme";
    // A relative URL has no scheme to look up.
    EXPECT_FALSE(app.canOpenURL(*foundation::URL::parse("relative/path")));

    // The process's own desktop: a handler in the test home's data folder counts.
    writeFile(testing_support::testHome() / ".local/share/applications/zz9.desktop", "[Desktop Entry]\nMimeType=x-scheme-handler/sketchbook-zz9;\n");
    // The .desktop file just written declares a handler through its x-scheme-handler MIME type.
    EXPECT_TRUE(app.canOpenURL(*url));

    FakeURLOpener fake;
    fake.allowScheme("Lumen");
    fake.allowURL("quill://");
    fake.install();
    EXPECT_TRUE(app.canOpenURL(*foundation::URL::parse("lumen://x")));
    EXPECT_TRUE(app.canOpenURL(*foundation::URL::parse("quill://")));
    EXPECT_FALSE(app.canOpenURL(*foundation::URL::parse("quill://other")));
    EXPECT_FALSE(app.canOpenURL(*url)) << "the fake replaces the desktop";
    // Every query since install reached the fake: four in all.
    EXPECT_EQ(fake.asked().size(), 4u);
    // Removing the answerer falls back to the desktop, which still has the handler written above.
    app.setCanOpenURLAnswerer(nullptr);
    EXPECT_TRUE(app.canOpenURL(*url));
}

namespace {

// Installs a recording URL opener for one test and takes it out again.
struct OpenerFixture {
    testing_support::RecordingURLOpener opener;
    foundation::ManualRunLoop loop;
    OpenerFixture() { opener.install(); }
    ~OpenerFixture() { opener.uninstall(); }

    // Opens the URL and returns what reached the opener.
    std::string open(const std::string& text)
    {
        // Comparing sizes makes a call that reaches no opener return an empty string rather than
        // an earlier entry.
        const auto before = opener.opened().size();
        UIApplication::shared().open(*foundation::URL::parse(text));
        auto opened = opener.opened();
        return opened.size() > before ? opened.back() : std::string();
    }
};

} // namespace

TEST(UIApplicationTests, OpenTurnsTheSystemsPlacesIntoFoldersAndHandsEverythingToTheOpener)
{
    OpenerFixture f;
    namespace fs = std::filesystem;
    const auto folders = photos::PHPhotoLibrary::userFolders();
    const auto settingsFolder = foundation::Paths::preferencesFolder(foundation::Paths::kBundleIdentifier);

    // Before the photos folder exists, the pictures directory is opened instead.
    EXPECT_EQ(f.open("photos-redirect://"), foundation::URL::fileURL(foundation::Paths::picturesDir()).absoluteString())
        << "an empty library opens the pictures folder";
    fs::create_directories(folders.photos);
    EXPECT_EQ(f.open("photos-redirect://"), foundation::URL::fileURL(folders.photos).absoluteString());

    // The newest asset wins, movies included; files being written (hidden names) do not count.
    writeFile(folders.photos / "Bivista 2026-01-01 10-00-00.png", "png");
    writeFile(folders.videos / "Bivista 2026-01-01 10-00-05.mov", "mov");
    // The hidden file gets the newest time, so it would win if hidden names counted.
    writeFile(folders.photos / ".Bivista reserving.png", "partial");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folders.photos / "Bivista 2026-01-01 10-00-00.png", now - std::chrono::seconds(60));
    fs::last_write_time(folders.videos / "Bivista 2026-01-01 10-00-05.mov", now - std::chrono::seconds(30));
    fs::last_write_time(folders.photos / ".Bivista reserving.png", now);
    // The movie, 30 s old, is newer than the png at 60 s, so its videos folder is opened.
    EXPECT_EQ(f.open("photos-redirect://"), foundation::URL::fileURL(folders.videos).absoluteString());

    EXPECT_EQ(f.open(std::string(UIApplication::openSettingsURLString)), foundation::URL::fileURL(settingsFolder).absoluteString());
    // open() creates the settings folder before handing it over.
    EXPECT_TRUE(fs::is_directory(settingsFolder)) << "the folder of platform.json is made to be shown";

    EXPECT_EQ(f.open("https://example.org/page?a=1"), "https://example.org/page?a=1");
    EXPECT_EQ(f.open("PHOTOS-REDIRECT://"), foundation::URL::fileURL(folders.videos).absoluteString())
        << "schemes are compared without regard to case";
}

TEST(UIApplicationTests, BackgroundTasksHandOverOnceTheLastOneEnds)
{
    foundation::ManualRunLoop loop;
    auto& app = UIApplication::shared();
    int handedOver = 0;
    auto first = app.beginBackgroundTask("save movie");
    auto second = app.beginBackgroundTask("save photo");
    EXPECT_NE(first, UIBackgroundTaskInvalid);
    EXPECT_NE(first, second);
    app.whenBackgroundTasksEnd([&] { ++handedOver; });
    // Ending a task twice, or ending an unknown id, is ignored; the count drops only once.
    app.endBackgroundTask(first);
    app.endBackgroundTask(first);
    app.endBackgroundTask(12345);
    // The handler is posted to the main queue, so the loop must run before it can be counted.
    loop.runUntilIdle();
    EXPECT_EQ(handedOver, 0) << "one task is still open";
    EXPECT_EQ(app.backgroundTaskCount(), 1u);
    // Ended from another thread, as a writer's completion does.
    std::thread([&] { app.endBackgroundTask(second); }).join();
    loop.runUntilIdle();
    EXPECT_EQ(handedOver, 1);

    app.whenBackgroundTasksEnd([&] { handedOver += 10; });
    loop.runUntilIdle();
    EXPECT_EQ(handedOver, 11) << "with no task open the handler runs at once, on the main queue";
}

TEST(UIApplicationTests, ExpiringCallsTheHandlerOfEveryOpenTask)
{
    auto& app = UIApplication::shared();
    std::vector<std::string> expired;
    auto ended = app.beginBackgroundTask("ended", [&] { expired.push_back("ended"); });
    app.beginBackgroundTask("a", [&] { expired.push_back("a"); });
    // A task without a handler is passed over silently on expiry.
    app.beginBackgroundTask("no handler");
    // A handler may end its own task (the usual thing to do) without deadlocking.
    UIBackgroundTaskIdentifier selfEnding = 0;
    // selfEnding is captured by reference, so the handler sees the id assigned once
    // beginBackgroundTask returns.
    selfEnding = app.beginBackgroundTask("b", [&] {
        expired.push_back("b");
        app.endBackgroundTask(selfEnding);
    });
    // A task that has already ended is not expired, so "ended" never appears.
    app.endBackgroundTask(ended);
    app.expireBackgroundTasks();
    EXPECT_EQ(expired, (std::vector<std::string>{"a", "b"}));
    // Expiry runs handlers but ends no task itself: "a" and "no handler" stay open, while "b"
    // ended itself.
    EXPECT_EQ(app.backgroundTaskCount(), 2u);
}
