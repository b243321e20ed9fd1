/*
 * Checks that a view wrapping a view controller builds its controller once per place in the tree
 * and keeps one coordinator for it. It also checks that the controller is updated on each
 * re-evaluation and can close the sheet it is shown in through the presentation mode from the
 * environment. A probe shared with the test counts the controllers made and holds a weak reference
 * to the last one. A green background lets the test find the wrapped view inside the sheet.
 */
#include <gtest/gtest.h>

#include "Fixture.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"

using namespace swiftui;
using swiftui_testing::all;
using swiftui_testing::HostedWindow;
using swiftui_testing::windowFrame;

namespace {

// A screen that finishes when told, as a share sheet does when the user has chosen.
class FinishingScreen : public uikit::UIViewController {
public:
    std::function<void()> finished;
    int updates = 0;
};

struct Coordinator {
    int made = 0;
};

// What the test sees of the wrapped screens.
struct Probe {
    int made = 0;
    // Weak, so the probe does not keep the screen alive after the sheet closes.
    std::weak_ptr<FinishingScreen> screen;
};

struct FinishingView : UIViewControllerRepresentable<FinishingView, FinishingScreen, Coordinator> {
    Environment<Binding<PresentationMode>> presentationMode{&EnvironmentValues::presentationMode};
    std::shared_ptr<Probe> probe;

    explicit FinishingView(std::shared_ptr<Probe> probe) : probe(std::move(probe)) {}
    // Returns a fresh coordinator per call. The check in updateUIViewController shows whether the
    // one given when the screen was made is the one reused.
    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    std::shared_ptr<FinishingScreen> makeUIViewController(Context& context) const
    {
        ++probe->made;
        ++context.coordinator->made;
        auto screen = std::make_shared<FinishingScreen>();
        probe->screen = screen;
        screen->view()->setBackgroundColor({0, 0.5, 0, 1});
        // The closure captures the environment value rather than the view, so it can still run
        // later. Each call reads the current presentation mode and dismisses through it.
        screen->finished = [mode = presentationMode] {
            auto value = mode.get().get();
            value.dismiss();
        };
        return screen;
    }
    void updateUIViewController(FinishingScreen& screen, Context& context) const
    {
        // A count of 1 means the context carries the coordinator used to make the screen, not a
        // new one.
        EXPECT_EQ(context.coordinator->made, 1) << "the coordinator of the place";
        ++screen.updates;
    }
};

} // namespace

TEST(RepresentableTests, AWrappedScreenIsMadeOncePerPlaceAndEndsItsSheetThroughThePresentationMode)
{
    struct Screen : View<Screen> {
        explicit Screen(std::shared_ptr<Probe> probe) : probe(std::move(probe)) {}
        std::shared_ptr<Probe> probe;
        State<bool> showsSheet{false};
        AnyView body() const
        {
            // The button and the sheet share one state. The label text tells the test which way
            // the state is set.
            return Button([s = showsSheet] { s.set(true); }, Text(showsSheet.get() ? "shown" : "hidden"))
                .sheet(showsSheet.binding(), [probe = probe] { return FinishingView(probe); });
        }
    };
    auto probe = std::make_shared<Probe>();
    HostedWindow f{Screen(probe)};
    auto root = f.host().shared_from_this();
    // Clicks the centre of the first label with exactly this text, in window coordinates, then
    // settles. A missing label fails the test.
    auto clickText = [&](const uikit::UIViewPtr& in, const std::string& text) {
        for (auto& l : all<uikit::UILabel>(in))
            if (l->text() == text) {
                const auto frame = windowFrame(*l);
                pointer::click(*f.window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
                f.settle();
                return;
            }
        FAIL() << text;
    };
    clickText(root, "hidden");
    f.advance(0.5);
    // A presented hosting controller is the sign that the sheet is up.
    auto sheet = std::dynamic_pointer_cast<UIHostingController>(f.controller->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(probe->made, 1);
    auto screens = all<uikit::UIView>(sheet->view());
    std::shared_ptr<uikit::UIView> wrapped;
    for (auto& view : screens)
        if (view->backgroundColor() == UIColor{0, 0.5, 0, 1})
            wrapped = view;
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->bounds().size(), sheet->view()->bounds().size()) << "the wrapped screen fills the sheet";

    auto screen = probe->screen.lock();
    ASSERT_TRUE(screen);
    const int updates = screen->updates;
    // Forces the sheet's content to be evaluated again without any state change.
    sheet->hostingView()->updateNow();
    EXPECT_EQ(probe->made, 1) << "evaluated again, the place keeps its screen";
    EXPECT_EQ(screen->updates, updates + 1) << "and updates it";

    // The screen finishes: the sheet closes and its binding is cleared.
    screen->finished();
    f.advance(0.5);
    EXPECT_FALSE(f.controller->presentedViewController());
    bool hidden = false;
    for (auto& l : all<uikit::UILabel>(root))
        hidden = hidden || l->text() == "hidden";
    EXPECT_TRUE(hidden);
}
