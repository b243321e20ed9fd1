#pragma once
// A button whose background is a rounded rectangle of its own fill and border colour in each of
// the states normal, highlighted, selected and disabled. Each state's background is rendered once
// into a small image of side S = 2r + 2b + 1 (r the corner radius, b the border width; a negative
// value counts as 0) with cap insets (r + b, r + b, S − r − b, S − r − b); the button stretches
// it over its bounds keeping the caps. Where the caps leave no centre, the first row and column
// past the top and left caps stretch. A state without colours is transparent; it does not fall
// back to the normal background.
//
// Settings are plain properties an interface file can set by name; changing one shows after
// updateBackgroundImages() (which awakeFromNib runs). Main thread only.

#include <array>
#include <memory>
#include <optional>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIButton.h"

namespace kykit {

class RoundRectButton : public uikit::UIButton, public uikit::NSKeyValueCoding {
public:
    static std::shared_ptr<RoundRectButton> make(uikit::CGRect frame = {});
    // A borderless button of four state fills.
    static std::shared_ptr<RoundRectButton> make(std::optional<uikit::UIColor> fillColor,
        std::optional<uikit::UIColor> highlightedFillColor, std::optional<uikit::UIColor> selectedFillColor,
        std::optional<uikit::UIColor> disabledFillColor, double cornerRadius);
    RoundRectButton(Private, uikit::CGRect frame);

    double cornerRadius = 0;
    double borderWidth = 1;
    std::optional<uikit::UIColor> fillColor;
    std::optional<uikit::UIColor> borderColor;
    std::optional<uikit::UIColor> highlightedFillColor;
    std::optional<uikit::UIColor> highlightedBorderColor;
    std::optional<uikit::UIColor> selectedFillColor;
    std::optional<uikit::UIColor> selectedBorderColor;
    std::optional<uikit::UIColor> disabledFillColor;
    std::optional<uikit::UIColor> disabledBorderColor;

    void setup() { updateBackgroundImages(); }
    virtual void updateBackgroundImages();
    // The cap insets of the background image of a state (that of the last update).
    uikit::UIEdgeInsets capInsets(uikit::UIControlState state) const;

    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;
    void awakeFromNib() override { updateBackgroundImages(); }

protected:
    void drawContents(uikit::CGContext& context) override;

private:
    std::array<uikit::UIEdgeInsets, 4> m_capInsets{};
};

} // namespace kykit
