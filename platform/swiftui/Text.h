#pragma once
// Text: a string shown in as many lines as the width offered needs (unless limited), in the
// environment's font and foreground colour unless the text sets its own. Texts join with `+`,
// each part keeping its own look: `Text("Try ") + Text("our apps").underline().foregroundColor(blue)`.
// It takes the width it needs up to the width offered and the height of its lines. Main thread
// only, like every view.

#include <optional>
#include <string>
#include <vector>

#include "platform/swiftui/View.h"

namespace swiftui {

class Text : public View<Text> {
public:
    explicit Text(std::string string);

    // These change every part of this text and return the text (so that texts still join).
    Text font(UIFont font) const;
    Text fontWeight(UIFont::Weight weight) const;
    Text foregroundColor(UIColor color) const;
    // Underlined in `color`, by default in the text's own colour.
    Text underline(bool active = true, std::optional<UIColor> color = std::nullopt) const;
    // At most `lines` lines (none: no limit, the default).
    Text lineLimit(std::optional<int> lines) const;
    Text operator+(const Text& other) const;

    // The whole string, all parts joined.
    std::string string() const;

    struct Run {
        std::string string;
        std::optional<UIFont> font = std::nullopt;
        std::optional<UIFont::Weight> weight = std::nullopt;
        std::optional<UIColor> color = std::nullopt;
        bool underline = false;
        std::optional<UIColor> underlineColor = std::nullopt;
    };
    const std::vector<Run>& runs() const { return m_runs; }

    detail::ElementPtr element() const;

private:
    std::vector<Run> m_runs;
    std::optional<int> m_lineLimit;
};

} // namespace swiftui
