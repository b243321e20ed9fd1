/*
 * A drawer panel for choosing the camera layout. make builds the views, attaches the layout model
 * and tracker, then subscribes to layout changes so the button tints follow the model. Seven
 * layout buttons in two rows carry the chosen mode in m_buttons; the first row also holds the
 * button that opens the window-position grid, which is enabled only for window layouts. Taps write
 * to the model and track the choice. Closing, and opening the grid, go out through m_onDismiss.
 */
#include "Bivista_Pro/app/LayoutPanel.h"

#include "Bivista_Pro/app/PanelChrome.h"
#include "Bivista_Pro/engine/Constants.h"
#include "Bivista_Pro/engine/LayoutManager.h"
#include "Kykit2/interface/ViewExtensions.h"
#include "Kykit2/services/Tracker.h"
#include "platform/combine/Scheduler.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UILayoutGuide.h"

namespace bivista {

namespace {

// The three layouts with a window over the other camera; only they have a position to choose.
bool hasWindow(LayoutMode mode)
{
    // For example, sbs1_1 or pipNone has no window, so the grid button is disabled for it.
    return mode == LayoutMode::pipSquare || mode == LayoutMode::pipRect || mode == LayoutMode::pipCircle;
}

std::shared_ptr<uikit::UIButton> makeImageButton(std::string_view imageName)
{
    // Template rendering lets the tint set later (white, accent or grey) colour the picture.
    auto button = uikit::UIButton::make(uikit::UIButtonType::custom);
    // A missing picture leaves the button blank; it still works.
    if (auto image = uikit::UIImage::named(imageName, *foundation::Bundle::main()))
        button->setImage(image->withRenderingMode(uikit::UIImage::RenderingMode::alwaysTemplate), uikit::UIControlState::normal);
    button->setImageEdgeInsets(uikit::UIEdgeInsets::all(8));
    kykit::setTouchableBackground(*button);
    return button;
}

} // namespace

std::shared_ptr<LayoutPanel> LayoutPanel::make(std::shared_ptr<LayoutManager> manager, std::shared_ptr<kykit::Tracker> tracker)
{
    auto panel = std::make_shared<LayoutPanel>(Private{}, uikit::CGRect{});
    // setupViews calls shared_from_this, so it can only run once make_shared has made the panel.
    panel->setupViews();
    panel->m_manager = std::move(manager);
    // With no tracker passed, the shared one is used, so m_tracker is never null after make.
    panel->m_tracker = tracker ? std::move(tracker) : kykit::Tracker::shared();
    // The handler reads the model, not the value: on the later turn it runs, the model holds
    // the newest layout, while the publisher announces a change before it is stored.
    panel->m_cancellable = panel->m_manager->layoutPublisher()
                               .removeDuplicates()
                               .receiveOn(combine::AnyScheduler::mainRunLoop())
                               .sink([weak = std::weak_ptr<LayoutPanel>(panel)](LayoutMode) {
                                   if (auto strong = weak.lock())
                                       strong->updateButtons();
                               });
    return panel;
}

LayoutPanel::LayoutPanel(Private, uikit::CGRect frame) : UIView(Private{}, frame) {}

std::shared_ptr<uikit::UIStackView> LayoutPanel::makeRow(std::initializer_list<LayoutMode> layouts, GridButton gridButton)
{
    auto self = shared_from_this();
    std::vector<std::shared_ptr<uikit::UIView>> arranged;
    for (LayoutMode mode : layouts) {
        auto button = makeImageButton(buttonImageName(mode));
        button->addTarget(self, uikit::Selector::make<&LayoutPanel::tapLayout>("tapLayout:"), uikit::UIControlEvents::touchUpInside);
        // The buttons are keyed by mode; a mode listed twice would keep only its last button.
        m_buttons[mode] = button;
        arranged.push_back(button);
    }
    // Only the first row asks for the grid button, so m_movePipButton is made exactly once;
    // setupViews and updateButtons rely on that.
    if (gridButton == GridButton::yes) {
        m_movePipButton = makeImageButton("pip-move");
        m_movePipButton->addTarget(self, uikit::Selector::make<&LayoutPanel::tapPipGrid>("tapPipGrid:"),
            uikit::UIControlEvents::touchUpInside);
        m_movePipButton->setTintColor(uikit::UIColor::white());
        arranged.push_back(m_movePipButton);
    }
    auto row = kykit::makeStackView(std::move(arranged), uikit::NSLayoutConstraintAxis::horizontal,
        uikit::UIStackView::Alignment::center, uikit::UIStackView::Distribution::equalSpacing, 0);
    row->setTranslatesAutoresizingMaskIntoConstraints(false);
    return row;
}

void LayoutPanel::setupViews()
{
    addPanelBackdrop(*this);
    m_drawerIndicator = addDrawerIndicator(*this);

    m_row1 = makeRow({LayoutMode::pipCircle, LayoutMode::pipSquare, LayoutMode::pipRect}, GridButton::yes);
    m_row2 = makeRow({LayoutMode::sbs1_2, LayoutMode::sbs1_1, LayoutMode::sbs2_1, LayoutMode::pipNone}, GridButton::no);
    addSubview(m_row1);
    addSubview(m_row2);

    auto self = shared_from_this();
    m_dismissButton = makeCloseButton();
    m_dismissButton->addTarget(self, uikit::Selector::make<&LayoutPanel::dismissPanel>("dismissPanel:"),
        uikit::UIControlEvents::touchUpInside);
    m_infoButton = makeImageButton("info");
    m_infoButton->setImageEdgeInsets(uikit::UIEdgeInsets::all(10));
    m_infoButton->setTintColor(uikit::UIColor::gray());
    m_infoButton->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_infoButton->addTarget(self, uikit::Selector::make<&LayoutPanel::showInfo>("showInfo:"), uikit::UIControlEvents::touchUpInside);
    addSubview(m_dismissButton);
    addSubview(m_infoButton);

    auto margins = layoutMarginsGuide();
    // The rows sit 20 points inside the margins, with row2 12 below row1. The 40-point close
    // button sits 20 below row2, down to the bottom margin. The 40-point info button overlaps its
    // right end.
    std::vector<uikit::NSLayoutConstraintPtr> constraints{
        m_row1->leftAnchor().constraintEqualTo(margins->leftAnchor(), 20),
        m_row1->rightAnchor().constraintEqualTo(margins->rightAnchor(), -20),
        m_row1->topAnchor().constraintEqualTo(m_drawerIndicator->bottomAnchor(), 20),
        m_row2->leftAnchor().constraintEqualTo(m_row1->leftAnchor()),
        m_row2->rightAnchor().constraintEqualTo(m_row1->rightAnchor()),
        m_row2->topAnchor().constraintEqualTo(m_row1->bottomAnchor(), 12),
        m_dismissButton->leftAnchor().constraintEqualTo(m_row2->leftAnchor()),
        m_dismissButton->rightAnchor().constraintEqualTo(m_row2->rightAnchor()),
        m_dismissButton->heightAnchor().constraintEqualToConstant(40),
        m_dismissButton->topAnchor().constraintEqualTo(m_row2->bottomAnchor(), 20),
        m_dismissButton->bottomAnchor().constraintEqualTo(margins->bottomAnchor()),
        m_infoButton->widthAnchor().constraintEqualToConstant(40),
        m_infoButton->heightAnchor().constraintEqualToConstant(40),
        m_infoButton->bottomAnchor().constraintEqualTo(m_dismissButton->bottomAnchor()),
        m_infoButton->rightAnchor().constraintEqualTo(m_dismissButton->rightAnchor()),
    };
    for (const auto& [mode, button] : m_buttons) {
        constraints.push_back(button->widthAnchor().constraintEqualToConstant(kButtonSize));
        constraints.push_back(button->heightAnchor().constraintEqualToConstant(kButtonSize));
    }
    // Sized outside the loop because the grid button is not in m_buttons.
    constraints.push_back(m_movePipButton->widthAnchor().constraintEqualToConstant(kButtonSize));
    constraints.push_back(m_movePipButton->heightAnchor().constraintEqualToConstant(kButtonSize));
    uikit::NSLayoutConstraint::activate(constraints);
}

void LayoutPanel::updateButtons()
{
    // A panel made without a model has nothing to show.
    if (!m_manager)
        return;
    // Read from the model, not the event, so the tints always match the stored layout.
    const LayoutMode current = m_manager->layout();
    for (const auto& [mode, button] : m_buttons)
        button->setTintColor(mode == current ? appAccent() : uikit::UIColor::white());
    m_movePipButton->setEnabled(hasWindow(current));
}

void LayoutPanel::layoutSubviews()
{
    UIView::layoutSubviews();
    roundDrawerIndicator(*m_drawerIndicator);
    // Tints are refreshed on each layout pass too, which also covers the first display before the
    // publisher has fired.
    updateButtons();
}

void LayoutPanel::tapLayout(uikit::UIButton& sender)
{
    if (!m_manager)
        return;
    for (const auto& [mode, button] : m_buttons) {
        // The tapped button is found by identity among the layout buttons; a sender not among them
        // changes nothing.
        if (button.get() != &sender)
            continue;
        m_manager->setLayout(mode);
        // The event's "layout" parameter is the mode's raw value.
        m_tracker->track(EventName::changeLayout, foundation::Dictionary{{"layout", std::string(rawValue(mode))}});
        return;
    }
}

void LayoutPanel::tapPipGrid()
{
    // The sheet goes first, so that the grid it would cover shows once it is gone.
    m_onDismiss.send();
    // The sheet is dismissed even without a model; only the grid request needs one.
    if (m_manager)
        m_manager->setShowPipGrid(true);
}

void LayoutPanel::showInfo()
{
    // Leaves the panel open while the guide opens.
    uikit::UIApplication::shared().open(guideURL());
}

void LayoutPanel::dismissPanel()
{
    // The panel does not remove itself; whoever listens to m_onDismiss closes it.
    m_onDismiss.send();
}

} // namespace bivista
