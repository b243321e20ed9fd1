/*
 * Gives each bottom sheet the same chrome without a common base class. The panel gets a blur
 * layered behind everything it holds, with an empty vibrancy layer inside that blur. A handle is
 * pinned near its top, and the close button is returned unplaced for the caller to lay out.
 * Rounding is a separate step because it depends on the handle's laid-out size, so callers do it
 * from layoutSubviews rather than right after adding the handle.
 */
#include "Bivista_Pro/app/PanelChrome.h"

#include "Bivista_Pro/engine/Constants.h"
#include "Kykit2/interface/ViewExtensions.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/TextCase.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIVisualEffect.h"
#include "platform/uikit/interface/UIVisualEffectView.h"

namespace bivista {

void addPanelBackdrop(uikit::UIView& panel)
{
    panel.setTintColor(appAccent());
    panel.setBackgroundColor(uikit::UIColor::clear());

    // One blur effect serves both views: the vibrancy effect is made from it, so it matches the
    // blur beneath it.
    auto blur = uikit::UIBlurEffect::make(uikit::UIBlurEffectStyle::dark);
    auto blurView = uikit::UIVisualEffectView::make(blur);
    blurView->setFrame(panel.bounds());
    blurView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Index 0 puts the blur behind every existing subview, and later addSubview calls land above
    // it, so it never covers the panel's content.
    panel.insertSubview(blurView, 0);
    uikit::NSLayoutConstraint::activate({
        blurView->topAnchor().constraintEqualTo(panel.topAnchor()),
        blurView->leadingAnchor().constraintEqualTo(panel.leadingAnchor()),
        blurView->bottomAnchor().constraintEqualTo(panel.bottomAnchor()),
        blurView->trailingAnchor().constraintEqualTo(panel.trailingAnchor()),
    });

    auto vibrancyView = uikit::UIVisualEffectView::make(uikit::UIVibrancyEffect::make(blur));
    vibrancyView->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The vibrancy view goes into the blur's content view, not onto the blur itself, as
    // UIVisualEffectView requires.
    auto& content = *blurView->contentView();
    content.addSubview(vibrancyView);
    uikit::NSLayoutConstraint::activate({
        vibrancyView->topAnchor().constraintEqualTo(content.topAnchor()),
        vibrancyView->leadingAnchor().constraintEqualTo(content.leadingAnchor()),
        vibrancyView->bottomAnchor().constraintEqualTo(content.bottomAnchor()),
        vibrancyView->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
    });
}

std::shared_ptr<uikit::UIView> addDrawerIndicator(uikit::UIView& panel)
{
    auto indicator = uikit::UIView::make();
    indicator->setBackgroundColor(uikit::UIColor::lightGray());
    indicator->setTranslatesAutoresizingMaskIntoConstraints(false);
    panel.addSubview(indicator);
    uikit::NSLayoutConstraint::activate({
        indicator->centerXAnchor().constraintEqualTo(panel.centerXAnchor()),
        indicator->topAnchor().constraintEqualTo(panel.topAnchor(), 6),
        indicator->widthAnchor().constraintEqualToConstant(50),
        indicator->heightAnchor().constraintEqualToConstant(4),
    });
    // The panel already holds the handle; the return value lets the caller lay views out against
    // it and round it after layout.
    return indicator;
}

void roundDrawerIndicator(uikit::UIView& indicator)
{
    // A radius of 2 is half the handle's 4 pt height, so its ends become semicircles; change both
    // together.
    kykit::roundCorners(indicator, uikit::UIRectCorner::allCorners, 2);
}

std::shared_ptr<uikit::UIButton> makeCloseButton()
{
    auto button = uikit::UIButton::make(uikit::UIButtonType::custom);
    // The "close" text comes from the library's "Pack-1" table and is upper-cased after lookup, so
    // each language's own word is capitalised.
    button->setTitle(foundation::uppercased(kykit::libraryLocalizedString("close", "Pack-1")), uikit::UIControlState::normal);
    button->setTitleColor(uikit::UIColor::gray(), uikit::UIControlState::normal);
    // Left without a superview or position: the caller adds it and constrains it.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

} // namespace bivista
