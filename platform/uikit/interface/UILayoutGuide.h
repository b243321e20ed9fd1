#pragma once
// A rectangle that takes part in layout without being a view: a gap between views, or one of a
// view's own guides (its layout margins, its safe area), whose place follows the view's bounds
// and insets. A guide belongs to one view (addLayoutGuide); its frame is in that view's space
// after the layout pass. Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/interface/NSLayoutAnchor.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

namespace detail {
struct ViewAccess;
}

class UILayoutGuide : public UILayoutItem, public std::enable_shared_from_this<UILayoutGuide> {
public:
    enum class Kind { free, layoutMargins, safeArea };

    static std::shared_ptr<UILayoutGuide> make() { return std::make_shared<UILayoutGuide>(Private{}, Kind::free); }

    Kind kind() const { return m_kind; }
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }
    // Where the last layout pass put it, in the owning view's space.
    CGRect layoutFrame() const;

    std::shared_ptr<UIView> owningView() const override { return m_owner.lock(); }
    std::shared_ptr<UILayoutItem> sharedItem() override { return shared_from_this(); }
    std::string layoutName() const override;

private:
    struct Private {};

public:
    UILayoutGuide(Private, Kind kind) : m_kind(kind) {}

private:
    friend class UIView;
    friend struct detail::ViewAccess;
    Kind m_kind;
    std::string m_identifier;
    std::weak_ptr<UIView> m_owner;
    CGRect m_frame;
};

} // namespace uikit
