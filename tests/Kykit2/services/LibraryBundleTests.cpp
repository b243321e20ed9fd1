#include <gtest/gtest.h>
#include <thread>

#include "Kykit2/services/LibraryBundle.h"
#include "support/TempHome.h"

using foundation::Bundle;
using testing_support::makeTempDir;
using testing_support::writeFile;

namespace {

// A main bundle folder of its own, made the main bundle for the rest of the test process.
std::filesystem::path useMainBundle(bool withResources)
{
    auto main = makeTempDir("Main");
    writeFile(main / "Info.json", R"({"CFBundleIdentifier": "com.example.main"})");
    if (withResources)
        std::filesystem::create_directories(main / "Resources");
    setenv("BIVISTA_MAIN_BUNDLE", main.c_str(), 1);
    return main;
}

void makeLibraryBundle(const std::filesystem::path& folder, const std::string& name)
{
    writeFile(folder / "Kykit2_Kykit2.bundle/Info.json", R"({"CFBundleName": ")" + name + R"("})");
}

std::string nameOf(const Bundle& bundle)
{
    auto it = bundle.infoDictionary().find("CFBundleName");
    return it == bundle.infoDictionary().end() ? "" : *it->second.text();
}

} // namespace

TEST(LibraryBundleTests, TheShippedBundleIsFoundInTheMainResourceFolder)
{
    unsetenv("BIVISTA_MAIN_BUNDLE");
    const auto& bundle = kykit::libraryBundle();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->bundlePath(), Bundle::main()->resourcePath() / "Kykit2_Kykit2.bundle");
    EXPECT_TRUE(bundle->pathForResource("en", "lproj"));
    EXPECT_EQ(&kykit::libraryBundle(), &bundle);
}

TEST(LibraryBundleTests, TheResourceFolderComesBeforeTheBundleFolder)
{
    auto main = useMainBundle(true);
    makeLibraryBundle(main / "Resources", "in resources");
    makeLibraryBundle(main, "beside");
    EXPECT_EQ(nameOf(*kykit::findLibraryBundle()), "in resources");
    unsetenv("BIVISTA_MAIN_BUNDLE");
}

TEST(LibraryBundleTests, TheMainBundleFolderIsTheLastCandidate)
{
    auto main = useMainBundle(true);
    makeLibraryBundle(main, "beside");
    EXPECT_EQ(nameOf(*kykit::findLibraryBundle()), "beside");
    EXPECT_EQ(nameOf(*kykit::libraryBundle()), "beside");
    unsetenv("BIVISTA_MAIN_BUNDLE");
}

TEST(LibraryBundleTests, ConcurrentFirstAccessesGetTheSameBundle)
{
    std::shared_ptr<Bundle> seen[8];
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = kykit::libraryBundle(); });
    for (auto& thread : threads)
        thread.join();
    for (auto& bundle : seen)
        EXPECT_EQ(bundle.get(), seen[0].get());
}

TEST(LibraryBundleDeathTest, AMissingBundleStopsTheProgram)
{
    useMainBundle(true);
    EXPECT_EQ(kykit::findLibraryBundle(), nullptr);
    EXPECT_DEATH(kykit::libraryBundle(), "unable to find bundle named Kykit2_Kykit2");
    unsetenv("BIVISTA_MAIN_BUNDLE");
}

TEST(LibraryBundleTests, NamedBundlesInsideAParent)
{
    auto parent = makeTempDir("Parent");
    writeFile(parent / "Resources/Inner.bundle/Info.json", R"({"CFBundleName": "inner"})");
    auto bundle = Bundle::atPath(parent);
    ASSERT_TRUE(kykit::bundleNamed("Inner", *bundle));
    EXPECT_EQ(nameOf(*kykit::bundleNamed("Inner", *bundle)), "inner");
    EXPECT_EQ(kykit::bundleNamed("Missing", *bundle), nullptr);

    unsetenv("BIVISTA_MAIN_BUNDLE");
    EXPECT_TRUE(kykit::bundleNamed("Kykit2_Kykit2", typeid(kykit::BundleFinder)));
}
