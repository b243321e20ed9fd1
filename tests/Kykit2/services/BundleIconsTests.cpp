/*
 * Checks loading of the icons listed under CFBundleIcons, CFBundlePrimaryIcon, CFBundleIconFiles.
 * The helpers build a throwaway bundle whose two icon files differ only in their single pixel's
 * blue value. A test can therefore tell from one pixel which file each loaded image came from, and
 * in what order.
 */
#include "Kykit2/services/BundleIcons.h"

#include <gtest/gtest.h>

#include "support/TempHome.h"

namespace {

// A bundle with the given Info.json and 1 × 1 icons "a" (blue 10), "b" (blue 20) at 2x.
std::shared_ptr<foundation::Bundle> bundleWithInfo(const std::string& info)
{
    auto dir = testing_support::makeTempDir("icons");
    testing_support::writeFile(dir / "Info.json", info);
    for (auto [name, blue] : {std::pair{"a", 10}, std::pair{"b", 20}}) {
        auto png = uikit::UIImage::make(1, 1, 1, {static_cast<std::uint8_t>(blue), 0, 0, 255})->pngData();
        testing_support::writeFile(dir / "Assets" / (std::string(name) + "@2x.png"), std::string(png->begin(), png->end()));
    }
    return foundation::Bundle::atPath(dir);
}

// Reads the blue value of each image's only pixel, giving 20 for "b" and 10 for "a".
std::vector<int> blues(const std::vector<std::shared_ptr<const uikit::UIImage>>& images)
{
    std::vector<int> out;
    for (const auto& image : images)
        out.push_back(image->pixelAt(0, 0).b);
    return out;
}

} // namespace

TEST(BundleIcons, LoadsTheDeclaredIconsInOrderSkippingWhatDoesNotLoad)
{
    // "missing" fails to load and 7 is not a string, so both are skipped while the listed order is
    // kept: [20, 10]. appIcon gives the last loadable entry, "a" (blue 10).
    auto bundle = bundleWithInfo(R"({"CFBundleIcons": {"CFBundlePrimaryIcon":
        {"CFBundleIconFiles": ["b", "missing", 7, "a"]}}})");
    EXPECT_EQ(blues(kykit::iconImages(*bundle)), (std::vector<int>{20, 10}));
    auto icon = kykit::appIcon(*bundle);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->pixelAt(0, 0).b, 10);
    EXPECT_EQ(icon->scale(), 2);
}

TEST(BundleIcons, NoUsableDeclarationGivesNoIcons)
{
    // Each text breaks the declaration at a different depth: no key, a non-dictionary, a list
    // instead of a dictionary, a string instead of a list, and a list naming only an unloadable
    // file.
    for (const char* info : {R"({})", R"({"CFBundleIcons": "a"})", R"({"CFBundleIcons": {"CFBundlePrimaryIcon": ["a"]}})",
             R"({"CFBundleIcons": {"CFBundlePrimaryIcon": {"CFBundleIconFiles": "a"}}})",
             R"({"CFBundleIcons": {"CFBundlePrimaryIcon": {"CFBundleIconFiles": ["missing"]}}})"}) {
        auto bundle = bundleWithInfo(info);
        EXPECT_TRUE(kykit::iconImages(*bundle).empty()) << info;
        EXPECT_FALSE(kykit::appIcon(*bundle)) << info;
    }
}

TEST(BundleIcons, TheApplicationDeclaresAnIconThatLoads)
{
    // Asking for scale 3 yields a 60-point-wide image. pixelAt counts pixels, so x = 30 * 3 is the
    // horizontal middle.
    auto icon = kykit::appIcon(*foundation::Bundle::main(), 3);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width(), 60.0);
    EXPECT_EQ(icon->scale(), 3.0);
    EXPECT_EQ(icon->pixelAt(30 * 3, 5).a, 255); // an opaque tile
}
