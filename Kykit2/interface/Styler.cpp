#include "Kykit2/interface/Styler.h"

#include <mutex>
#include <optional>

#include "platform/uikit/interface/UIView.h"

namespace kykit {

namespace {

struct Tint {
    std::mutex mutex;
    std::optional<uikit::UIColor> color;
};

Tint& tint()
{
    static Tint value;
    return value;
}

} // namespace

uikit::UIColor Styler::tintColor()
{
    auto& t = tint();
    {
        std::lock_guard lock(t.mutex);
        if (t.color)
            return *t.color;
    }
    // Made outside the lock: a view belongs to the main thread and calls nothing back here.
    const uikit::UIColor initial = uikit::UIView::make()->tintColor();
    std::lock_guard lock(t.mutex);
    if (!t.color)
        t.color = initial;
    return *t.color;
}

void Styler::setTintColor(uikit::UIColor color)
{
    std::lock_guard lock(tint().mutex);
    tint().color = color;
}

} // namespace kykit
