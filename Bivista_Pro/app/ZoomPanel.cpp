/*
 * Builds and drives the lens-and-zoom sheet. make() constructs the view and only then runs
 * setupViews, because the controls' targets come from shared_from_this, which needs the panel
 * already owned by a shared pointer. The segments are rebuilt from m_lenses only by
 * reloadSegments, so segment indices match the lenses set at that moment. Each control action
 * looks up the weak delegate and forwards the choice, and a lens choice also resets the slider.
 */
#include "Bivista_Pro/app/ZoomPanel.h"

#include "Bivista_Pro/app/PanelChrome.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UILayoutGuide.h"

namespace bivista {

std::shared_ptr<ZoomPanel> ZoomPanel::make(uikit::CGRect frame)
{
    auto panel = std::make_shared<ZoomPanel>(Private{}, frame);
    panel->setupViews();
    return panel;
}

ZoomPanel::ZoomPanel(Private, uikit::CGRect frame) : UIView(Private{}, frame) {}

std::string_view ZoomPanel::title(ZoomLens lens)
{
    switch (lens) {
    case ZoomLens::ultrawide:
        return "0.5x";
    case ZoomLens::wide:
        return "1x";
    case ZoomLens::telephoto:
        return "2x";
    }
    // Reached only for a value outside the three named lenses, such as one cast from a stored
    // number; it gets the wide lens's title.
    return "1x";
}

void ZoomPanel::setupViews()
{
    addPanelBackdrop(*this);
    // The indicator is kept so the segmented control can hang below it and layoutSubviews can
    // reach it.
    m_drawerIndicator = addDrawerIndicator(*this);

    auto self = shared_from_this();
    m_segmentedControl = uikit::UISegmentedControl::make();
    m_segmentedControl->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_segmentedControl->addTarget(self, uikit::Selector::make<&ZoomPanel::segmentedControlChanged>("segmentedControlChanged:"),
        uikit::UIControlEvents::valueChanged);
    addSubview(m_segmentedControl);

    m_slider = uikit::UISlider::make();
    m_slider->setMinimumValue(kMinimumZoom);
    m_slider->setMaximumValue(kMaximumZoom);
    m_slider->setContinuous(true);
    m_slider->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_slider->addTarget(self, uikit::Selector::make<&ZoomPanel::sliderChanged>("sliderChanged:"),
        uikit::UIControlEvents::valueChanged);

    m_dismissButton = makeCloseButton();
    m_dismissButton->addTarget(self, uikit::Selector::make<&ZoomPanel::dismissPanel>("dismissPanel:"),
        uikit::UIControlEvents::touchUpInside);
    addSubview(m_slider);
    addSubview(m_dismissButton);

    auto margins = layoutMarginsGuide();
    // The vertical chain runs: handle, 20 points, segments, 20, slider, 20, a 40-point close
    // button, then the bottom margin. The slider and the button take the segments' width, which is
    // the margins less 20 on each side.
    uikit::NSLayoutConstraint::activate({
        m_segmentedControl->leftAnchor().constraintEqualTo(margins->leftAnchor(), 20),
        m_segmentedControl->rightAnchor().constraintEqualTo(margins->rightAnchor(), -20),
        m_segmentedControl->topAnchor().constraintEqualTo(m_drawerIndicator->bottomAnchor(), 20),
        m_slider->leftAnchor().constraintEqualTo(m_segmentedControl->leftAnchor()),
        m_slider->rightAnchor().constraintEqualTo(m_segmentedControl->rightAnchor()),
        m_slider->topAnchor().constraintEqualTo(m_segmentedControl->bottomAnchor(), 20),
        m_dismissButton->leftAnchor().constraintEqualTo(m_segmentedControl->leftAnchor()),
        m_dismissButton->rightAnchor().constraintEqualTo(m_segmentedControl->rightAnchor()),
        m_dismissButton->heightAnchor().constraintEqualToConstant(40),
        m_dismissButton->topAnchor().constraintEqualTo(m_slider->bottomAnchor(), 20),
        m_dismissButton->bottomAnchor().constraintEqualTo(margins->bottomAnchor()),
    });
}

void ZoomPanel::reloadSegments()
{
    m_segmentedControl->removeAllSegments();
    // Segment i corresponds to m_lenses[i], which segmentedControlChanged relies on when it maps
    // the selected index back to a lens.
    for (std::size_t i = 0; i < m_lenses.size(); ++i)
        m_segmentedControl->insertSegment(std::string(title(m_lenses[i])), static_cast<int>(i), uikit::Animated::no);
}

void ZoomPanel::layoutSubviews()
{
    UIView::layoutSubviews();
    roundDrawerIndicator(*m_drawerIndicator);
}

void ZoomPanel::segmentedControlChanged(uikit::UISegmentedControl& sender)
{
    // The segments may have been built from other lenses than those set since: an index outside
    // them names no lens, and reporting one would switch the camera to a lens nobody chose.
    const int index = sender.selectedSegmentIndex();
    // This also catches -1, the index when no segment is selected.
    if (index < 0 || static_cast<std::size_t>(index) >= m_lenses.size())
        return;
    if (auto delegate = m_delegate.lock())
        delegate->didSelectLens(m_lenses[static_cast<std::size_t>(index)]);
    // Below the minimum: the slider settles at 1 and, set in code, sends no action.
    m_slider->setValue(0);
}

void ZoomPanel::sliderChanged(uikit::UISlider& sender)
{
    // Fires repeatedly while dragging, since the slider is continuous, with values kept within 1
    // to 4 by its range.
    if (auto delegate = m_delegate.lock())
        delegate->didChangeZoomFactor(static_cast<double>(sender.value()));
}

void ZoomPanel::dismissPanel()
{
    // Without a live delegate, the tap does nothing.
    if (auto delegate = m_delegate.lock())
        delegate->didTapClose();
}

} // namespace bivista
