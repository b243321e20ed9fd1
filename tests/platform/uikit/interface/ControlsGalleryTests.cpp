// A gallery of the controls and of a dark-blur panel over colourful content, saved for a person to
// look at, with a few pixel probes where the look is the behaviour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UISegmentedControl.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UISwitch.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

constexpr UIColor kOrange{1, 149.0 / 255, 0, 1};

// Into screenshots/ beside bin/ in the build tree.
void save(const UIImage& picture, const std::string& name)
{
    const auto folder = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(folder);
    auto png = picture.pngData();
    ASSERT_TRUE(png);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    std::cout << "screenshot: " << (folder / name).string() << "\n";
}

// Stripes of strong colours, so that a blur over them shows.
class Stripes : public UIView {
public:
    explicit Stripes(Private p) : UIView(p, CGRect{}) {}
    void draw(CGRect rect) override
    {
        auto* context = UIGraphicsGetCurrentContext();
        const UIColor colors[] = {{0.9, 0.1, 0.2, 1}, {1, 0.75, 0, 1}, {0.1, 0.7, 0.3, 1}, {0.1, 0.4, 0.95, 1}, {0.6, 0.2, 0.8, 1}};
        const double band = 40;
        for (int i = 0; i * band < rect.maxY() + rect.width; ++i) {
            context->setFillColor(colors[i % 5]);
            context->fill({0, i * band, rect.maxX(), band});
        }
    }
};

} // namespace

TEST(ControlsGalleryTests, TheControlsOnALightScreen)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto window = UIWindow::make(UIWindowScene::make({}, nullptr));
    window->setFrame({0, 0, 390, 300});
    auto screen = std::make_shared<UIViewController>();
    screen->view()->setBackgroundColor(UIColor::white());
    screen->view()->setTintColor(kOrange);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();

    auto off = UISwitch::make({20, 20, 0, 0});
    auto on = UISwitch::make({90, 20, 0, 0});
    on->setOn(true);
    auto slider = UISlider::make({20, 80, 350, UISlider::kHeight});
    slider->setMinimumValue(1);
    slider->setMaximumValue(4);
    slider->setValue(2);
    auto segments = UISegmentedControl::make({"0.5x", "1x", "2x"});
    segments->setFrame({20, 140, 350, UISegmentedControl::kHeight});
    segments->setSelectedSegmentIndex(1);
    for (UIViewPtr view : std::initializer_list<UIViewPtr>{off, on, slider, segments})
        screen->view()->addSubview(view);
    window->layoutIfNeeded();
    testing_support::pumpEvents();
    save(*window->snapshot(), "controls-light.png");
}
