/*
 * Exercises the shared panel presenter against a real window on a manual run loop, so slide
 * animations and timed dismissals advance only when a test moves the clock. Each test builds a
 * Fixture, which shows one screen controller in a 390-by-844 key window. It then asks
 * PanelPresenter::shared() for panels whose configs log every lifecycle event into the fixture's
 * events list. The presenter is one object for the whole process, so the fixture's destructor
 * hides everything without animation and no panel or queue carries over into the next test.
 */
#include <gtest/gtest.h>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/PanelPresenter.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Views need the QApplication before any of them is made, fixture members too.
struct QtFirst {
    QtFirst() { testing_support::ensureQtApplication(); }
};

// Fixture inherits QtFirst rather than calling ensureQtApplication in its constructor body,
// because bases are built before members, and the member initialiser of screen below runs before
// that body.
struct Fixture : QtFirst {
    // Each test drives every animation and timer by calling loop.advance with seconds of this
    // manual clock.
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::vector<std::string> events;

    Fixture()
    {
        window = UIWindow::make(UIWindowScene::make({}, nullptr));
        window->setFrame({0, 0, 390, 844});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Pumping events once the window is key and visible lets it settle before any panel is
        // shown.
        testing_support::pumpEvents();
    }
    // This runs before the members are destroyed, so no shown or waiting panel outlives this
    // fixture's screen or the listener that captures this.
    ~Fixture() { PanelPresenter::shared().hideAll(Animated::no); }

    // A panel whose own constraints give it its height, as the camera screen's panels do.
    std::shared_ptr<UIView> panel(double height)
    {
        // The outer view has no height constraint of its own. Its height comes only from the inner
        // view pinned to its top and bottom with a fixed height, so the presenter must size the
        // panel from its constraints: 200 here gives the origin 644, which is 844 minus 200.
        auto view = UIView::make();
        auto inner = UIView::make();
        inner->setTranslatesAutoresizingMaskIntoConstraints(false);
        view->addSubview(inner);
        NSLayoutConstraint::activate({inner->topAnchor().constraintEqualTo(view->topAnchor()),
            inner->bottomAnchor().constraintEqualTo(view->bottomAnchor()), inner->leftAnchor().constraintEqualTo(view->leftAnchor()),
            inner->heightAnchor().constraintEqualToConstant(height)});
        return view;
    }
    PanelPresenter::Config bottomUntilHidden(const std::string& name)
    {
        auto config = PanelPresenter::defaultConfig();
        config.presentationStyle = PanelPresenter::PresentationStyle::bottom;
        config.presentationContext = PanelPresenter::PresentationContext::of(screen);
        config.duration = PanelPresenter::Duration::untilHidden();
        // Event is used as an index into names, so the four names must stay in the order of the
        // enum's values. The second test's listener logs those raw values, 0 to 3, instead.
        config.eventListener = [this, name](PanelPresenter::Event event, UIView&) {
            static const char* names[] = {"willShow", "didShow", "willHide", "didHide"};
            events.push_back(name + " " + names[static_cast<int>(event)]);
        };
        return config;
    }
};

} // namespace

TEST(PanelPresenterTests, APanelSlidesInAtTheBottomOfItsScreenAndStaysUntilAllAreHidden)
{
    Fixture f;
    auto& presenter = PanelPresenter::shared();
    auto zoom = f.panel(200);
    auto layout = f.panel(150);
    presenter.show(f.bottomUntilHidden("zoom"), zoom);
    ASSERT_EQ(zoom->superview(), f.screen->view());
    EXPECT_EQ(f.screen->view()->subviews().back(), zoom) << "in front of the screen's own views";
    zoom->setBackgroundColor({1, 0, 0, 1});
    // Samples the window snapshot at x 195, the middle of the 390-point width, scaling points to
    // pixels. Only full red counts, as set on the panel.
    auto redAt = [&](double y) {
        auto picture = f.window->snapshot();
        return picture->pixelAt(int(195 * picture->scale()), int(y * picture->scale())).r == 255;
    };
    EXPECT_FALSE(redAt(700)) << "it starts below the screen";
    // Half an animation in, the panel's top lies between 700 and 800: red at y 800 but not yet at
    // 700.
    f.loop.advance(PanelPresenter::kAnimationDuration / 2);
    EXPECT_TRUE(redAt(800));
    EXPECT_FALSE(redAt(700)) << "halfway in";
    f.loop.advance(PanelPresenter::kAnimationDuration);
    EXPECT_EQ(zoom->frame(), (CGRect{0, 644, 390, 200}));

    // Six hundred seconds on the clock show that untilHidden never times out.
    f.loop.advance(600);
    EXPECT_EQ(presenter.current(), zoom) << "no time limit";
    presenter.show(f.bottomUntilHidden("zoom"), zoom); // already shown: ignored
    presenter.show(f.bottomUntilHidden("layout"), layout);
    EXPECT_EQ(presenter.waitingCount(), 1u) << "one panel at a time";

    // hideAll animates by default, so the panel leaves its superview only after one more animation
    // duration. The waiting layout panel was never shown, which is why the log holds only zoom's
    // four events.
    presenter.hideAll();
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    EXPECT_EQ(zoom->superview(), nullptr);
    EXPECT_EQ(layout->superview(), nullptr) << "the waiting panel went with hideAll";
    EXPECT_EQ(presenter.current(), nullptr);
    EXPECT_EQ(f.events, (std::vector<std::string>{"zoom willShow", "zoom didShow", "zoom willHide", "zoom didHide"}));

    // Shown again later, it comes back at the same place.
    presenter.show(f.bottomUntilHidden("zoom"), zoom);
    // A second show from scratch must compute the same 644 origin, not reuse the off-screen start
    // of the slide.
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    EXPECT_EQ(zoom->frame(), (CGRect{0, 644, 390, 200}));
}

TEST(PanelPresenterTests, PanelsTakeTurnsAndLeaveAfterTheirTime)
{
    Fixture f;
    auto& presenter = PanelPresenter::shared();
    auto first = f.panel(80);
    auto second = f.panel(80);
    auto config = f.bottomUntilHidden("first");
    config.presentationStyle = PanelPresenter::PresentationStyle::top;
    // With the automatic context the panel goes into the key window's screen, where top style puts
    // it at y 0.
    config.presentationContext = PanelPresenter::PresentationContext::automatic();
    config.duration = PanelPresenter::Duration::automatic();
    presenter.show(config, first);
    auto secondConfig = config;
    secondConfig.eventListener = [&](PanelPresenter::Event event, UIView&) {
        f.events.push_back("second " + std::to_string(static_cast<int>(event)));
    };
    presenter.show(secondConfig, second);
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    EXPECT_EQ(first->frame(), (CGRect{0, 0, 390, 80})) << "at the top of the key window's screen";
    // After anim + 0.01 and then auto - 0.02, the clock stands 0.01 s short of anim + auto and
    // first is still current. The next step passes that point plus one hide animation, by which
    // time second has taken first's place.
    f.loop.advance(PanelPresenter::kAutomaticDuration - 0.02);
    EXPECT_EQ(presenter.current(), first);
    f.loop.advance(0.02 + PanelPresenter::kAnimationDuration + 0.01);
    EXPECT_EQ(presenter.current(), second);
    EXPECT_EQ(first->superview(), nullptr);
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    // Hiding without animation removes second at once, so its events 2 and 3 are already logged
    // when the list is checked.
    presenter.hide(Animated::no);
    EXPECT_EQ(f.events, (std::vector<std::string>{"first willShow", "first didShow", "first willHide", "first didHide", "second 0",
                            "second 1", "second 2", "second 3"}));
}

TEST(PanelPresenterTests, ATapOnTheDimmedBackdropHidesThePanel)
{
    Fixture f;
    auto panel = f.panel(100);
    auto config = f.bottomUntilHidden("panel");
    // Gray dim mode adds a backdrop behind the panel; taps on the backdrop hide the panel.
    config.dimMode = PanelPresenter::DimMode::gray;
    PanelPresenter::shared().show(config, panel);
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    pointer::click(*f.window, {195, 800}); // on the panel: it stays
    testing_support::pumpEvents();
    EXPECT_EQ(PanelPresenter::shared().current(), panel);
    // y 300 lies well above the 100-point panel, which spans 744 to 844, so this tap hits the
    // backdrop.
    pointer::click(*f.window, {195, 300});
    f.loop.advance(PanelPresenter::kAnimationDuration + 0.01);
    EXPECT_EQ(PanelPresenter::shared().current(), nullptr);
    // Zero subviews means the presenter removed both the panel and its backdrop from the screen's
    // view.
    EXPECT_EQ(f.screen->view()->subviews().size(), 0u) << "the backdrop went too";
}

TEST(PanelPresenterTests, APanelWhoseScreenIsGoneIsDropped)
{
    Fixture f;
    auto other = std::make_shared<UIViewController>();
    auto config = f.bottomUntilHidden("gone");
    config.presentationContext = PanelPresenter::PresentationContext::of(other);
    // The controller is released before show, so the context no longer has a screen. The presenter
    // drops the panel at once, without showing it or sending any event.
    other.reset();
    auto panel = f.panel(100);
    PanelPresenter::shared().show(config, panel);
    EXPECT_EQ(PanelPresenter::shared().current(), nullptr);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_TRUE(f.events.empty());
}
