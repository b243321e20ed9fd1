#pragma once
// Inside the interface layer only: what a first responder shows at the bottom of its window, its
// input view with its input accessory view above it, each as wide as the window and as tall as
// it asks to be (its height, else what it finds fitting). The dock fills the window but takes no
// touch itself: touches outside the docked views go to the views below.

#include <memory>

#include "platform/uikit/interface/UIView.h"

namespace uikit {
class UIWindow;
}

namespace uikit::detail {

class InputDock : public UIView {
public:
    static std::shared_ptr<InputDock> make();
    InputDock(Private, CGRect frame) : UIView(Private{}, frame) {}

    void setViews(std::shared_ptr<UIView> inputView, std::shared_ptr<UIView> accessoryView);
    bool isEmpty() const { return !m_inputView && !m_accessoryView; }

    std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event) override;
    void layoutSubviews() override;

private:
    static double heightOf(const UIView& view, double width);

    std::shared_ptr<UIView> m_inputView;
    std::shared_ptr<UIView> m_accessoryView;
    // The heights the views had when docked, before the dock sized them.
    double m_inputHeight = 0;
    double m_accessoryHeight = 0;
};

// A first responder's docked input views: shown in a dock of its window while it edits, taken
// away when it ends (or is destroyed).
class DockedInputViews {
public:
    DockedInputViews() = default;
    ~DockedInputViews() { hide(); }
    DockedInputViews(const DockedInputViews&) = delete;
    DockedInputViews& operator=(const DockedInputViews&) = delete;

    // Shows the views (either may be none; with neither nothing shows), replacing what was shown.
    void show(UIWindow& window, std::shared_ptr<UIView> inputView, std::shared_ptr<UIView> accessoryView);
    void hide();

private:
    std::shared_ptr<InputDock> m_dock;
    std::weak_ptr<UIWindow> m_window;
};

} // namespace uikit::detail
