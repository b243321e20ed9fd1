#pragma once
// A view painted with a vertical gradient from beginColor at its top edge to endColor at its
// bottom edge (the end colour goes on past it), over its whole bounds whatever part a repaint
// covers. Without both colours it paints nothing. Settings are plain properties an interface file
// can set by name ("beginColor", "endColor"); changing one does not redraw (setNeedsDisplay).
// Main thread only.

#include <memory>
#include <optional>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {

class GradientView : public uikit::UIView, public uikit::NSKeyValueCoding {
public:
    static std::shared_ptr<GradientView> make(uikit::CGRect frame = {});
    GradientView(Private, uikit::CGRect frame);

    std::optional<uikit::UIColor> beginColor() const { return m_beginColor; }
    void setBeginColor(std::optional<uikit::UIColor> value) { m_beginColor = value; }
    std::optional<uikit::UIColor> endColor() const { return m_endColor; }
    void setEndColor(std::optional<uikit::UIColor> value) { m_endColor = value; }

    void draw(uikit::CGRect rect) override;
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override;

private:
    std::optional<uikit::UIColor> m_beginColor;
    std::optional<uikit::UIColor> m_endColor;
};

} // namespace kykit
