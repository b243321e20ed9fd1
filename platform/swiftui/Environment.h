#pragma once
// What a view inherits from the place where it is shown: the font and foreground colour set on an
// enclosing view, the animation of changes, and the presentation mode of the sheet or screen that
// shows it. Modifiers change the values for their subtree; a view reads them through
// `Environment` (State.h):
//
//   Environment<Binding<PresentationMode>> presentationMode{&EnvironmentValues::presentationMode};
//   ... [mode = presentationMode] { auto m = mode.get().get(); m.dismiss(); mode.get().set(m); }
//
// Plain values; main thread only.

#include <functional>
#include <optional>

#include "platform/swiftui/Binding.h"
#include "platform/swiftui/Geometry.h"

namespace swiftui {

// Whether the view is presented (in a sheet) and how to end that presentation. Dismissing a view
// that is not presented does nothing.
class PresentationMode {
public:
    PresentationMode() = default;
    explicit PresentationMode(std::function<void()> dismiss) : m_dismiss(std::move(dismiss)) {}

    bool isPresented() const { return static_cast<bool>(m_dismiss); }
    void dismiss()
    {
        if (m_dismiss)
            m_dismiss();
    }

private:
    std::function<void()> m_dismiss;
};

struct EnvironmentValues {
    std::optional<UIFont> font;
    std::optional<UIFont::Weight> fontWeight;
    std::optional<UIColor> foregroundColor;
    std::optional<Animation> animation;
    Binding<PresentationMode> presentationMode = Binding<PresentationMode>::constant(PresentationMode());
};

} // namespace swiftui
