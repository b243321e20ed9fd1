#pragma once
// Inside the interface layer only: a plain view whose layoutSubviews is a closure (the containers'
// own views).

#include <functional>
#include <memory>

#include "platform/uikit/interface/UIView.h"

namespace uikit::detail {

class ClosureView : public UIView {
public:
    using Layout = std::function<void(UIView&)>;
    static std::shared_ptr<ClosureView> make(Layout layout) { return std::make_shared<ClosureView>(Private{}, std::move(layout)); }
    ClosureView(Private, Layout layout) : UIView(Private{}, CGRect{}), m_layout(std::move(layout)) {}
    void layoutSubviews() override
    {
        if (m_layout)
            m_layout(*this);
    }

private:
    Layout m_layout;
};

} // namespace uikit::detail
