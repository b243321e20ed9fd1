#pragma once
// The kit's keyboard accessory bar: previous arrow, 24 points, next arrow, 24 points, an optional
// grey title (the placeholder of the text field being edited), flexible space, Done. The arrows
// move the focus to the given neighbours; one without a neighbour is disabled, and when neither
// has one both turn invisible but keep their places. Done takes the focus from the input served.
// The items reflect the responders of the last configure(); changing a responder field later only
// changes where the arrows and Done act.
//
// Ownership: an input shows the bar as its accessory view and so holds it; the bar holds its
// three responders weakly, so an input and its bar are freed together. An action whose responder
// is gone does nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/interface/UIBarButtonItem.h"
#include "platform/uikit/interface/UIToolbar.h"

namespace uikit {
class UITextField;
class UITextView;
} // namespace uikit

namespace kykit {

class UIResponderToolbar : public uikit::UIToolbar {
public:
    // The arrows' images: chevrons of this size, black, line width 1, right-angled.
    static constexpr double kArrowWidth = 12;
    static constexpr double kArrowHeight = 21;
    static constexpr double kArrowSpacing = 24;

    // Sized to its content: the width the bar has, toolbarHeight high.
    static std::shared_ptr<UIResponderToolbar> make(const std::shared_ptr<uikit::UIView>& current,
        const std::shared_ptr<uikit::UIView>& previous, const std::shared_ptr<uikit::UIView>& next,
        std::optional<bool> showTitle = true);
    // No responders yet (configure() gives them).
    static std::shared_ptr<UIResponderToolbar> make(uikit::CGRect frame);
    UIResponderToolbar(Private, uikit::CGRect frame);

    // Rebuilds the items for these responders. An absent showTitle is recorded as true but adds
    // no title item.
    virtual void configure(const std::shared_ptr<uikit::UIView>& current, const std::shared_ptr<uikit::UIView>& previous,
        const std::shared_ptr<uikit::UIView>& next, std::optional<bool> showTitle = true);

    std::shared_ptr<uikit::UIView> current() const { return m_current.lock(); }
    void setCurrent(const std::shared_ptr<uikit::UIView>& view) { m_current = view; }
    std::shared_ptr<uikit::UIView> previous() const { return m_previous.lock(); }
    void setPrevious(const std::shared_ptr<uikit::UIView>& view) { m_previous = view; }
    std::shared_ptr<uikit::UIView> next_() const { return m_next.lock(); }
    void setNext(const std::shared_ptr<uikit::UIView>& view) { m_next = view; }
    double toolbarHeight() const { return m_toolbarHeight; }
    void setToolbarHeight(double height) { m_toolbarHeight = height; }
    bool showTitle() const { return m_showTitle; }
    void setShowTitle(bool show) { m_showTitle = show; }
    uikit::UIBarButtonItemPtr titleButton() const { return m_titleButton; }
    uikit::UIBarButtonItemPtr previousButton() const { return m_previousButton; }
    uikit::UIBarButtonItemPtr nextButton() const { return m_nextButton; }
    uikit::UIBarButtonItemPtr doneButton() const { return m_doneButton; }

    // The placeholder of the current input when it is a text field that has one.
    virtual std::optional<std::string> title() const;
    bool enableInputClicksWhenVisible() const { return true; }

    // Actions "done:", "gotoPrevious:", "gotoNext:"; each does nothing when its responder is gone.
    virtual void done();
    virtual void gotoPrevious();
    virtual void gotoNext();

    uikit::CGSize sizeThatFits(uikit::CGSize size) const override;
    uikit::CGSize intrinsicContentSize() const override;

private:
    static uikit::UIImagePtr arrowImage(bool pointsLeft);

    std::weak_ptr<uikit::UIView> m_current;
    std::weak_ptr<uikit::UIView> m_previous;
    std::weak_ptr<uikit::UIView> m_next;
    double m_toolbarHeight = 40;
    bool m_showTitle = true;
    uikit::UIBarButtonItemPtr m_titleButton;
    uikit::UIBarButtonItemPtr m_previousButton;
    uikit::UIBarButtonItemPtr m_nextButton;
    uikit::UIBarButtonItemPtr m_doneButton;
};

using UIResponderToolbarPtr = std::shared_ptr<UIResponderToolbar>;

// Makes a toolbar serving the input and sets it as the input's accessory view, replacing any.
void addResponderToolbar(uikit::UITextField& input, const std::shared_ptr<uikit::UIView>& previous,
    const std::shared_ptr<uikit::UIView>& next, std::optional<bool> showTitle = true);
void addResponderToolbar(uikit::UITextView& input, const std::shared_ptr<uikit::UIView>& previous,
    const std::shared_ptr<uikit::UIView>& next, std::optional<bool> showTitle = true);
// Leaves the input without accessory view.
void removeResponderToolbar(uikit::UITextField& input);
void removeResponderToolbar(uikit::UITextView& input);

} // namespace kykit
