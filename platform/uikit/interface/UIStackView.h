#pragma once
// A row or column of arranged views, laid out with constraints of its own (so other views may be
// tied to the arranged ones): along the axis the first and last touch the stack's edges and the
// gaps are `spacing` (fill), or at least `spacing` and all equal (equal spacing); across it the
// views fill the stack or sit at its leading edge, centre or trailing edge, and then the stack is
// as thick as its thickest view. Hidden arranged views take no room. Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIStackView : public UIView {
public:
    enum class Alignment { fill, leading, top = leading, center, trailing, bottom = trailing };
    enum class Distribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };

    static std::shared_ptr<UIStackView> make(std::vector<std::shared_ptr<UIView>> arrangedSubviews = {});

    const std::vector<std::shared_ptr<UIView>>& arrangedSubviews() const { return m_arranged; }

    NSLayoutConstraintAxis axis() const { return m_axis; }
    void setAxis(NSLayoutConstraintAxis axis);
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment alignment);
    Distribution distribution() const { return m_distribution; }
    void setDistribution(Distribution distribution);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

    UIStackView(Private);

protected:
    void subviewVisibilityChanged(UIView& view) override;
    void willRemoveSubview(UIView& view) override;

private:
    void addArrangedSubview(const std::shared_ptr<UIView>& view);
    void insertArrangedSubview(const std::shared_ptr<UIView>& view, std::size_t index);
    void rebuild();

    std::vector<std::shared_ptr<UIView>> m_arranged;
    NSLayoutConstraintAxis m_axis = NSLayoutConstraintAxis::horizontal;
    Alignment m_alignment = Alignment::fill;
    Distribution m_distribution = Distribution::fill;
    double m_spacing = 0;
    bool m_marginsRelative = false;
    std::vector<NSLayoutConstraintPtr> m_generated;
    std::vector<std::shared_ptr<UILayoutGuide>> m_gaps;
    bool m_rebuilding = false;
};

using UIStackViewPtr = std::shared_ptr<UIStackView>;

} // namespace uikit
