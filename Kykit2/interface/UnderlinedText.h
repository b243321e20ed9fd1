#pragma once
// A link inside a short text: the words to underline, an optional colour for them and an
// optional completion that a tap on them runs. Only the first occurrence of the words in the
// view's text counts, found unit by unit in UTF-16 (the platform's ranges). Words that do not
// occur in the text (a translation without them) are left out of both the underlining and the
// taps, never applied at a range that is not there.
//
// The helpers below are what the underlined views share. Main thread only, as the views.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/interface/NSAttributedString.h"

namespace kykit {

struct UnderlinedText {
    std::string text;
    // Absent: the words keep the colour they have.
    std::optional<uikit::UIColor> color;
    std::function<void()> tapCompletion;
};

// The text with each link's first occurrence, in list order, underlined with a single line and
// coloured when the link has a colour; attributes already there stay.
uikit::NSAttributedString underlined(uikit::NSAttributedString text, const std::vector<UnderlinedText>& links);

// The completions, in list order, of the links whose first occurrence in `text` holds the
// UTF-16 index (links without a completion are passed over). Copies, so that a completion may
// change the view's list while the others still run.
std::vector<std::function<void()>> completionsAt(const uikit::NSAttributedString& text,
    const std::vector<UnderlinedText>& links, std::size_t index);

} // namespace kykit
