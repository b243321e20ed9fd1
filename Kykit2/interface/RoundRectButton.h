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

    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double value) { m_cornerRadius = value; }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double value) { m_borderWidth = value; }
    std::optional<uikit::UIColor> fillColor() const { return m_fillColor; }
    void setFillColor(std::optional<uikit::UIColor> value) { m_fillColor = value; }
    std::optional<uikit::UIColor> borderColor() const { return m_borderColor; }
    void setBorderColor(std::optional<uikit::UIColor> value) { m_borderColor = value; }
    std::optional<uikit::UIColor> highlightedFillColor() const { return m_highlightedFillColor; }
    void setHighlightedFillColor(std::optional<uikit::UIColor> value) { m_highlightedFillColor = value; }
    std::optional<uikit::UIColor> highlightedBorderColor() const { return m_highlightedBorderColor; }
    void setHighlightedBorderColor(std::optional<uikit::UIColor> value) { m_highlightedBorderColor = value; }
    std::optional<uikit::UIColor> selectedFillColor() const { return m_selectedFillColor; }
    void setSelectedFillColor(std::optional<uikit::UIColor> value) { m_selectedFillColor = value; }
    std::optional<uikit::UIColor> selectedBorderColor() const { return m_selectedBorderColor; }
    void setSelectedBorderColor(std::optional<uikit::UIColor> value) { m_selectedBorderColor = value; }
    std::optional<uikit::UIColor> disabledFillColor() const { return m_disabledFillColor; }
    void setDisabledFillColor(std::optional<uikit::UIColor> value) { m_disabledFillColor = value; }
    std::optional<uikit::UIColor> disabledBorderColor() const { return m_disabledBorderColor; }
    void setDisabledBorderColor(std::optional<uikit::UIColor> value) { m_disabledBorderColor = value; }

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
    double m_cornerRadius = 0;
    double m_borderWidth = 1;
    std::optional<uikit::UIColor> m_fillColor;
    std::optional<uikit::UIColor> m_borderColor;
    std::optional<uikit::UIColor> m_highlightedFillColor;
    std::optional<uikit::UIColor> m_highlightedBorderColor;
    std::optional<uikit::UIColor> m_selectedFillColor;
    std::optional<uikit::UIColor> m_selectedBorderColor;
    std::optional<uikit::UIColor> m_disabledFillColor;
    std::optional<uikit::UIColor> m_disabledBorderColor;
};

} // namespace kykit
