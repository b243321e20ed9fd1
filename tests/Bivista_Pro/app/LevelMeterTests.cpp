#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Bivista_Pro/app/LevelMeter.h"
#include "PanelFixture.h"
#include "platform/swiftui/UIHostingView.h"

namespace {

using bivista::LevelMeter;
using bivista::MeteringModel;

// The meter ten times its size on the screen (80 × 320 pt), so that a probe well inside a bar
// never lands on an edge blended with its neighbour.
struct MeterFixture : testing_support::PanelFixture {
    static constexpr double kWidth = 80;
    static constexpr double kHeight = 320;
    static constexpr uikit::CGPoint kOrigin{100, 100};
    std::shared_ptr<MeteringModel> model = std::make_shared<MeteringModel>();
    std::shared_ptr<swiftui::UIHostingView> host = swiftui::UIHostingView::make(
        LevelMeter(model, 8).frame({.width = kWidth, .height = kHeight}).animation(swiftui::Animation::linear(0.1)));

    MeterFixture() { place(host, {kOrigin.x, kOrigin.y, kWidth, kHeight}); }

    // What a bar shows at its outer edge (only a bar at full size reaches it), and at its left
    // and right quarters: G/Y/R a colour, e the empty bar's white at 0.2, - the black window.
    std::string probe(const uikit::UIImage& image, int bar) const
    {
        const double barHeight = (kHeight - 7) / 8;
        const double y = kOrigin.y + (8 - bar) * (barHeight + 1) + barHeight / 2;
        std::string result;
        for (double x : {1.0, 16.0, kWidth - 16}) {
            const double s = image.scale();
            const auto p = image.pixelAt(static_cast<int>((kOrigin.x + x) * s), static_cast<int>(y * s));
            if (p.r < 20 && p.g < 20 && p.b < 20)
                result += '-';
            else if (std::abs(p.r - p.g) < 8 && std::abs(p.g - p.b) < 8 && p.r > 35 && p.r < 70)
                result += 'e';
            else if (p.g > 150 && p.r < 120)
                result += 'G';
            else if (p.r > 200 && p.g > 170 && p.b < 60)
                result += 'Y';
            else if (p.r > 200 && p.g < 100)
                result += 'R';
            else
                result += '?';
        }
        return result;
    }
    std::vector<std::string> probeAll()
    {
        // The new level is evaluated on the next turn, then animated over 0.1 s.
        testing_support::pumpEvents();
        auto image = grab();
        std::vector<std::string> bars;
        for (int bar = 1; bar <= 8; ++bar)
            bars.push_back(probe(*image, bar));
        return bars;
    }
};

TEST(LevelMeterTests, BarsShowTheLevelInPixels)
{
    const auto empty = std::vector<std::string>(8, "-ee");
    const std::vector<std::string> full{"GGG", "GGG", "GGG", "GGG", "YYY", "YYY", "RRR", "RRR"};
    struct Case {
        const char* name;
        float level;
        std::vector<std::string> bars; // bar 1 (bottom) first
    };
    const Case cases[] = {
        {"silence", 0, empty},
        {"full", 1, full},
        {"half", 0.5f, {"GGG", "GGG", "GGG", "GGG", "-ee", "-ee", "-ee", "-ee"}},
        // Bar 3 (odd) fills 0.4 of its width from the right, at 0.9 scale.
        {"0.3", 0.3f, {"GGG", "GGG", "-eG", "-ee", "-ee", "-ee", "-ee", "-ee"}},
        // Bar 4 (even) fills half its width from the left.
        {"0.4375", 0.4375f, {"GGG", "GGG", "GGG", "-Ge", "-ee", "-ee", "-ee", "-ee"}},
        {"above 1", 1.5f, full},
        {"below 0", -0.2f, empty},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), empty},
    };
    MeterFixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.model->percentage.set(c.level);
        EXPECT_EQ(f.probeAll(), c.bars);
    }
    f.model->percentage.set(0.8f);
    testing_support::pumpEvents();
    testing_support::saveScreenshot(*f.grab(), "level-meter-large.png");
}

TEST(LevelMeterTests, EveryWriteRedrawsAlsoAnUnchangedLevel)
{
    MeterFixture f;
    f.model->percentage.set(0.5f);
    testing_support::pumpEvents();
    const int before = f.host->evaluationCount();
    f.model->percentage.set(0.5f);
    testing_support::pumpEvents();
    EXPECT_EQ(f.host->evaluationCount(), before + 1);
}

TEST(LevelMeterTests, ScreenshotAtTheScreensSize)
{
    testing_support::PanelFixture f;
    auto model = std::make_shared<MeteringModel>();
    model->percentage.set(0.9f);
    auto host = swiftui::UIHostingView::make(LevelMeter(model, 8).frame({.width = 8, .height = 32}));
    f.window->setBackgroundColor(uikit::UIColor{0.15, 0.2, 0.25, 1});
    f.place(host, {20, 20, 8, 32});
    auto image = f.grab();
    // Bar 7 is full and red; bar 8 fills a fifth from the left, and is empty further right.
    const auto top = image->pixelAt(static_cast<int>(26 * image->scale()), static_cast<int>((20 + 1.5) * image->scale()));
    const auto seventh = image->pixelAt(static_cast<int>(24 * image->scale()), static_cast<int>((20 + 4.125 + 1.5) * image->scale()));
    EXPECT_LT(top.r, 120) << "bar 8 is empty";
    EXPECT_GT(seventh.r, 150) << "bar 7 is red";
    testing_support::saveScreenshot(*image, "level-meter.png");
}

} // namespace
