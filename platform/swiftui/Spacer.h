#pragma once
// The spacer takes the length a stack's other children leave along the stack (at least its
// minimum) and nothing across it. A plain value.

#include "platform/swiftui/View.h"

namespace swiftui {

class Spacer : public View<Spacer> {
public:
    explicit Spacer(double minLength = 0) : m_minLength(minLength) {}
    detail::ElementPtr element() const;

private:
    double m_minLength;
};

} // namespace swiftui
