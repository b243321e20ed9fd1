#pragma once
// Shows transient panels (any view: a sheet of controls, a message) over the edge of a screen and
// hides them again: one at a time, the others waiting in line in the order they were shown.
//
// Each show takes a configuration. The panel is placed in the presentation context's view (a given
// view controller's, a given view, or by default the view of the key window's top screen) as its
// front-most subview, across its full width, at its top (under the safe area), its bottom or its
// centre; its height is what its own constraints give it at that width (its frame's height when
// they give none). It slides in from its edge (fades in at the centre) over kAnimationDuration on
// the platform clock, optionally over a dimmed backdrop that hides it when tapped, and stays for
// its duration: 2 s by default, a given time, or until hidden. A view already shown or waiting is
// not shown again (ignoreDuplicates). `hide` hides the panel shown and lets the next come;
// `hideAll` also drops those waiting. A panel whose context is gone when its turn comes is dropped.
//
// The presenter keeps the panels it shows and those waiting; it never keeps their contexts alive.
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/uikit/interface/UIViewController.h"

namespace uikit {

class PanelPresenter {
public:
    static constexpr double kAnimationDuration = 0.3;
    static constexpr double kAutomaticDuration = 2;

    enum class PresentationStyle { top, bottom, center };
    enum class DimMode { none, gray };
    enum class Event { willShow, didShow, willHide, didHide };

    struct Duration {
        // No value: until hidden (not called `forever`, which Qt takes for a macro).
        std::optional<double> seconds;
        static Duration automatic() { return {kAutomaticDuration}; }
        static Duration untilHidden() { return {std::nullopt}; }
        static Duration of(double seconds) { return {seconds}; }
    };

    // Where the panel goes: automatic is the view of the key window's top screen.
    struct PresentationContext {
        enum class Kind { automatic, viewController, view };
        Kind kind = Kind::automatic;
        std::weak_ptr<UIViewController> viewController;
        std::weak_ptr<UIView> view;
        static PresentationContext automatic() { return {}; }
        static PresentationContext of(const std::shared_ptr<UIViewController>& controller)
        {
            return {Kind::viewController, controller, {}};
        }
        static PresentationContext of(const std::shared_ptr<UIView>& view) { return {Kind::view, {}, view}; }
    };

    struct Config {
        PresentationStyle presentationStyle = PresentationStyle::top;
        PresentationContext presentationContext;
        Duration duration = Duration::automatic();
        DimMode dimMode = DimMode::none;
        // A tap on the dimmed backdrop hides the panel.
        bool interactiveHide = true;
        bool ignoreDuplicates = true;
        // Called on the main thread as the panel moves.
        std::function<void(Event, UIView&)> eventListener;
    };

    static Config defaultConfig() { return {}; }
    static PanelPresenter& shared();

    void show(const Config& config, std::shared_ptr<UIView> view);
    void hide(Animated animated = Animated::yes);
    void hideAll(Animated animated = Animated::yes);

    // The panel shown now (also while it slides in or out), and those waiting.
    std::shared_ptr<UIView> current() const;
    // Whether the panel shown is sliding out, hidden already.
    bool isHiding() const { return m_shown && m_shown->hiding; }
    std::size_t waitingCount() const { return m_waiting.size(); }

private:
    bool isShowingOrWaiting(const UIView& view) const;
    struct Entry {
        Config config;
        std::shared_ptr<UIView> view;
    };
    struct Shown {
        Entry entry;
        std::shared_ptr<UIView> dim;
        std::vector<NSLayoutConstraintPtr> constraints;
        std::shared_ptr<foundation::Timer> timer;
        bool hiding = false;
        double height = 0;
    };

    void showNext();
    bool present(Entry entry);
    void finishHiding(const std::shared_ptr<Shown>& shown);
    CGAffineTransform awayTransform(const Shown& shown) const;

    std::vector<Entry> m_waiting;
    std::shared_ptr<Shown> m_shown;
};

} // namespace uikit
