/*
 * Tests how the Kykit2_Kykit2.bundle resource bundle is found. The main bundle's Resources folder
 * is searched first, and the main bundle folder itself is searched last. libraryBundle() keeps its
 * answer for the whole process and ends the program if no bundle is found, while
 * findLibraryBundle() searches again on each call. The helpers build temporary main bundles and
 * library bundles whose CFBundleName shows which copy was picked. BIVISTA_MAIN_BUNDLE chooses the
 * folder that acts as the main bundle, and unsetting it leaves the shipped one.
 */
#include <gtest/gtest.h>
#include <thread>

#include "FreshProcess.h"
#include "Kykit2/services/LibraryBundle.h"
#include "ScopedEnvironmentVariable.h"
#include "support/TempHome.h"

using foundation::Bundle;
using testing_support::expectPassesInFreshProcess;
using testing_support::makeTempDir;
using testing_support::ScopedEnvironmentVariable;
using testing_support::writeFile;

namespace {

// A main bundle folder of its own (to be made the main bundle through BIVISTA_MAIN_BUNDLE).
std::filesystem::path makeMainBundle(bool withResources)
{
    auto main = makeTempDir("Main");
    // The main bundle gets only an identifier and no CFBundleName, so nameOf never mistakes it for
    // a library bundle.
    writeFile(main / "Info.json", R"({"CFBundleIdentifier": "com.example.main"})");
    // Without Resources, the first candidate folder does not exist at all, which is a different
    // case from an empty Resources folder.
    if (withResources)
        std::filesystem::create_directories(main / "Resources");
    return main;
}

void makeLibraryBundle(const std::filesystem::path& folder, const std::string& name)
{
    // The folder name is always Kykit2_Kykit2.bundle; only CFBundleName varies, so two copies can
    // be told apart by name.
    writeFile(folder / "Kykit2_Kykit2.bundle/Info.json", R"({"CFBundleName": ")" + name + R"("})");
}

std::string nameOf(const Bundle& bundle)
{
    auto it = bundle.infoDictionary().find("CFBundleName");
    // An absent CFBundleName gives the empty string.
    return it == bundle.infoDictionary().end() ? "" : *it->second.text();
}

} // namespace

// libraryBundle() is found once per process: each test of it runs in a fresh process, where no
// earlier test can have fixed it already.

TEST(LibraryBundleTests, TheShippedBundleIsFoundInTheMainResourceFolder)
{
    expectPassesInFreshProcess([] {
        // Passing nullptr unsets the variable, so Bundle::main() is the shipped bundle and the
        // shipped library bundle must sit in its resource folder.
        ScopedEnvironmentVariable noMainBundle("BIVISTA_MAIN_BUNDLE", nullptr);
        const auto& bundle = kykit::libraryBundle();
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->bundlePath(), Bundle::main()->resourcePath() / "Kykit2_Kykit2.bundle");
        EXPECT_TRUE(bundle->pathForResource("en", "lproj"));
        // A second call returning the same address shows the bundle pointer is stored once and
        // handed out by reference.
        EXPECT_EQ(&kykit::libraryBundle(), &bundle);
    });
}

TEST(LibraryBundleTests, TheResourceFolderComesBeforeTheBundleFolder)
{
    auto main = makeMainBundle(true);
    ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", main.c_str());
    makeLibraryBundle(main / "Resources", "in resources");
    makeLibraryBundle(main, "beside");
    // Both copies exist, and the one in Resources must win.
    EXPECT_EQ(nameOf(*kykit::findLibraryBundle()), "in resources");
}

TEST(LibraryBundleTests, TheMainBundleFolderIsTheLastCandidate)
{
    expectPassesInFreshProcess([] {
        auto main = makeMainBundle(true);
        ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", main.c_str());
        makeLibraryBundle(main, "beside");
        // Resources exists but holds no library bundle, so the search falls through to the bundle
        // folder; libraryBundle() must agree with findLibraryBundle().
        EXPECT_EQ(nameOf(*kykit::findLibraryBundle()), "beside");
        EXPECT_EQ(nameOf(*kykit::libraryBundle()), "beside");
    });
}

TEST(LibraryBundleTests, ConcurrentFirstAccessesGetTheSameBundle)
{
    expectPassesInFreshProcess([] {
        // Each thread writes only its own slot, so the array needs no lock; the joins happen
        // before any slot is read.
        std::shared_ptr<Bundle> seen[8];
        std::vector<std::thread> threads;
        for (auto& slot : seen)
            threads.emplace_back([&slot] { slot = kykit::libraryBundle(); });
        for (auto& thread : threads)
            thread.join();
        for (auto& bundle : seen)
            EXPECT_EQ(bundle.get(), seen[0].get());
    });
}

TEST(LibraryBundleDeathTest, AMissingBundleStopsTheProgram)
{
    auto main = makeMainBundle(true);
    ScopedEnvironmentVariable mainBundle("BIVISTA_MAIN_BUNDLE", main.c_str());
    // Resources exists but holds no library bundle, and none sits beside it either, so the search
    // ends with nullptr.
    EXPECT_EQ(kykit::findLibraryBundle(), nullptr);
    // EXPECT_DEATH runs the call in a child, so this test can leave the process-wide bundle unset
    // without a fresh process.
    EXPECT_DEATH(kykit::libraryBundle(), "unable to find bundle named Kykit2_Kykit2");
}

TEST(LibraryBundleTests, NamedBundlesInsideAParent)
{
    auto parent = makeTempDir("Parent");
    // bundleNamed looks for "<name>.bundle" under the parent's Resources folder.
    writeFile(parent / "Resources/Inner.bundle/Info.json", R"({"CFBundleName": "inner"})");
    auto bundle = Bundle::atPath(parent);
    ASSERT_TRUE(kykit::bundleNamed("Inner", *bundle));
    EXPECT_EQ(nameOf(*kykit::bundleNamed("Inner", *bundle)), "inner");
    // A name with no matching folder gives nullptr rather than stopping the program.
    EXPECT_EQ(kykit::bundleNamed("Missing", *bundle), nullptr);

    ScopedEnvironmentVariable noMainBundle("BIVISTA_MAIN_BUNDLE", nullptr);
    // The overload taking a type must find the shipped library bundle even with
    // BIVISTA_MAIN_BUNDLE unset.
    EXPECT_TRUE(kykit::bundleNamed("Kykit2_Kykit2", typeid(kykit::BundleFinder)));
}
