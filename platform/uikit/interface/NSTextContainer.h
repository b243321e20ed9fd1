#pragma once
// A box that a layout manager fills with lines of text: its size, the padding at both ends of
// each line (5 points, as on the phone), how lines break and how many there may be at most. A
// width or height that is not positive sets no limit on that side. A plain settings object,
// shared by the layout manager that lays text in it and by whoever made it. Main thread only.

#include <memory>

#include "platform/uikit/interface/NSAttributedString.h"
#include "platform/uikit/interface/UIGeometry.h"

namespace uikit {

class NSLayoutManager;

class NSTextContainer {
public:
    static constexpr double kDefaultLineFragmentPadding = 5;

    static std::shared_ptr<NSTextContainer> make(CGSize size) { return std::make_shared<NSTextContainer>(size); }
    explicit NSTextContainer(CGSize size) : m_size(size) {}

    CGSize size() const { return m_size; }
    void setSize(CGSize size) { m_size = size; }
    double lineFragmentPadding() const { return m_padding; }
    void setLineFragmentPadding(double padding) { m_padding = padding; }
    NSLineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode) { m_lineBreakMode = mode; }
    // 0: no limit.
    int maximumNumberOfLines() const { return m_maximumLines; }
    void setMaximumNumberOfLines(int lines) { m_maximumLines = lines < 0 ? 0 : lines; }

    // The layout manager the container was added to (kept weakly: the manager holds the container).
    std::shared_ptr<NSLayoutManager> layoutManager() const { return m_layoutManager.lock(); }

private:
    friend class NSLayoutManager;
    CGSize m_size;
    double m_padding = kDefaultLineFragmentPadding;
    NSLineBreakMode m_lineBreakMode = NSLineBreakMode::byWordWrapping;
    int m_maximumLines = 0;
    std::weak_ptr<NSLayoutManager> m_layoutManager;
};

using NSTextContainerPtr = std::shared_ptr<NSTextContainer>;

} // namespace uikit
