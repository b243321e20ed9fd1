#pragma once
// The camera screen's bottom sheet for the back camera's lens and zoom factor, over a dark blur:
// a grab handle, a segment per lens of `lenses` ("0.5x", "1x", "2x"), a slider from 1 to 4 that
// reports while dragged, and a close button. It keeps no camera state: choices go to the
// delegate, which applies them. Choosing a lens reports it once and puts the slider back at 1
// without reporting a factor; a selected index outside `lenses` reports nothing. The panel
// never hides itself.
//
// Writing `lenses` does not rebuild the segments: the owner calls reloadSegments. The owner
// shows the lens in use through segmentedControl()->setSelectedSegmentIndex (which sends no
// action). The delegate is held weakly. Main thread only; made with `make`.

#include <memory>
#include <string_view>
#include <vector>

#include "Bivista_Pro/engine/ZoomLens.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UISegmentedControl.h"
#include "platform/uikit/interface/UISlider.h"
#include "platform/uikit/interface/UIView.h"

namespace bivista {

class ZoomPanelDelegate {
public:
    virtual ~ZoomPanelDelegate() = default;
    virtual void didSelectLens(ZoomLens lens) = 0;
    virtual void didChangeZoomFactor(double factor) = 0;
    virtual void didTapClose() = 0;
};

class ZoomPanel : public uikit::UIView {
public:
    static constexpr float kMinimumZoom = 1;
    static constexpr float kMaximumZoom = 4;

    static std::shared_ptr<ZoomPanel> make(uikit::CGRect frame = {});
    ZoomPanel(Private, uikit::CGRect frame);

    // The segment title of a lens.
    static std::string_view title(ZoomLens lens);

    std::shared_ptr<ZoomPanelDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZoomPanelDelegate>& delegate) { m_delegate = delegate; }
    const std::vector<ZoomLens>& lenses() const { return m_lenses; }
    void setLenses(std::vector<ZoomLens> lenses) { m_lenses = std::move(lenses); }
    // One segment per lens of `lenses`, in order, none selected.
    void reloadSegments();

    const std::shared_ptr<uikit::UIView>& drawerIndicator() const { return m_drawerIndicator; }
    const std::shared_ptr<uikit::UISegmentedControl>& segmentedControl() const { return m_segmentedControl; }
    const std::shared_ptr<uikit::UISlider>& slider() const { return m_slider; }
    const std::shared_ptr<uikit::UIButton>& dismissButton() const { return m_dismissButton; }

    void layoutSubviews() override;

    // The actions of the controls.
    void segmentedControlChanged(uikit::UISegmentedControl& sender);
    void sliderChanged(uikit::UISlider& sender);
    void dismissPanel();

private:
    void setupViews();

    std::weak_ptr<ZoomPanelDelegate> m_delegate;
    std::vector<ZoomLens> m_lenses;
    std::shared_ptr<uikit::UIView> m_drawerIndicator;
    std::shared_ptr<uikit::UISegmentedControl> m_segmentedControl;
    std::shared_ptr<uikit::UISlider> m_slider;
    std::shared_ptr<uikit::UIButton> m_dismissButton;
};

} // namespace bivista
