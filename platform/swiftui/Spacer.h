#pragma once
// The spacer takes the length a stack's other children leave along the stack (at least its
// minimum) and nothing across it; the empty view takes no room and no spacing. Plain values.

#include "platform/swiftui/View.h"

namespace swiftui {

class Spacer : public View<Spacer> {
public:
    explicit Spacer(double minLength = 0) : m_minLength(minLength) {}
    detail::ElementPtr element() const;

private:
    double m_minLength;
};

class EmptyView : public View<EmptyView> {
public:
    detail::ElementPtr element() const { return AnyView().element(); }
};

} // namespace swiftui
