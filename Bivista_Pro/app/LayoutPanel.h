#pragma once
// The camera screen's bottom sheet for choosing one of the seven layouts, over a dark blur: a row
// of the three window layouts and the position-grid button ("pip-move"), a row of the three
// side-by-side layouts and the single-camera one, a close button and the info button that opens
// the guide page. The button of the model's layout is drawn in the tint colour, the others white;
// the position-grid button is enabled only for the three window layouts. The highlight is read
// from the model on every layout pass and for every layout value the model publishes (duplicates
// removed, delivered on a later turn of the main run loop).
//
// A layout button sets the model's layout and sends "changeLayout" {"layout"}, also for the layout
// already chosen. The grid button fires `onDismiss`, then sets the model's showPipGrid; close
// fires `onDismiss` only. The panel never hides itself. Main thread only; made with `make`.

#include <map>
#include <memory>

#include "Bivista_Pro/engine/LayoutMode.h"
#include "platform/combine/AnyCancellable.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {
class Tracker;
}

namespace bivista {

class LayoutManager;

class LayoutPanel : public uikit::UIView {
public:
    static constexpr double kButtonSize = 60;

    // The program passes LayoutManager::shared() and the shared tracker (the default).
    static std::shared_ptr<LayoutPanel> make(std::shared_ptr<LayoutManager> manager,
        std::shared_ptr<kykit::Tracker> tracker = {});
    LayoutPanel(Private, uikit::CGRect frame);

    combine::PassthroughSubject<void>& onDismiss() { return m_onDismiss; }
    const std::shared_ptr<LayoutManager>& manager() const { return m_manager; }

    const std::map<LayoutMode, std::shared_ptr<uikit::UIButton>>& buttons() const { return m_buttons; }
    const std::shared_ptr<uikit::UIButton>& movePipButton() const { return m_movePipButton; }
    const std::shared_ptr<uikit::UIButton>& dismissButton() const { return m_dismissButton; }
    const std::shared_ptr<uikit::UIButton>& infoButton() const { return m_infoButton; }
    const std::shared_ptr<uikit::UIView>& drawerIndicator() const { return m_drawerIndicator; }
    const std::shared_ptr<uikit::UIStackView>& row1() const { return m_row1; }
    const std::shared_ptr<uikit::UIStackView>& row2() const { return m_row2; }

    // Highlights the model's layout and enables the grid button for the window layouts.
    void updateButtons();
    void layoutSubviews() override;

    // The actions of the buttons.
    void tapLayout(uikit::UIButton& sender);
    void tapPipGrid();
    void showInfo();
    void dismissPanel();

private:
    void setupViews();
    enum class GridButton { no, yes };
    std::shared_ptr<uikit::UIStackView> makeRow(std::initializer_list<LayoutMode> layouts, GridButton gridButton);

    combine::PassthroughSubject<void> m_onDismiss;
    std::shared_ptr<LayoutManager> m_manager;
    std::shared_ptr<kykit::Tracker> m_tracker;
    combine::AnyCancellable m_cancellable;
    std::shared_ptr<uikit::UIView> m_drawerIndicator;
    std::shared_ptr<uikit::UIButton> m_dismissButton;
    std::shared_ptr<uikit::UIButton> m_infoButton;
    std::shared_ptr<uikit::UIStackView> m_row1;
    std::shared_ptr<uikit::UIStackView> m_row2;
    std::shared_ptr<uikit::UIButton> m_movePipButton;
    std::map<LayoutMode, std::shared_ptr<uikit::UIButton>> m_buttons;
};

} // namespace bivista
