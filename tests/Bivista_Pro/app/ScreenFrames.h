#pragma once
// The camera screen's layout as a person would judge it, read from the views' frames after a
// layout pass: each group of controls that can show together (idle with the capture-mode switch,
// recording with the small photo button and the duration label, the teleprompter on in both)
// lies inside the window and inside the column, and no two of a group overlap. The preview, and
// the picture-in-picture window drawn inside it, are not controls: the meter, the microphone's
// name and the teleprompter lie over the preview on purpose.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "platform/uikit/interface/UIView.h"

namespace testing_support {

inline uikit::CGRect inWindow(const uikit::UIView& view)
{
    return view.convertRect(view.bounds(), nullptr);
}

inline bool overlap(const uikit::CGRect& a, const uikit::CGRect& b)
{
    constexpr double e = 0.01; // touching edges do not overlap
    return a.x < b.x + b.width - e && b.x < a.x + a.width - e && a.y < b.y + b.height - e && b.y < a.y + a.height - e;
}

inline bool inside(const uikit::CGRect& inner, const uikit::CGRect& outer)
{
    constexpr double e = 1e-6;
    return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.width <= outer.x + outer.width + e
        && inner.y + inner.height <= outer.y + outer.height + e;
}

inline std::string describe(const uikit::CGRect& r)
{
    auto n = [](double v) {
        std::string text = std::to_string(std::round(v * 10) / 10);
        return text.substr(0, text.find('.') + 2);
    };
    return n(r.x) + "," + n(r.y) + " " + n(r.width) + "x" + n(r.height);
}

struct NamedView {
    std::string name;
    std::shared_ptr<uikit::UIView> view;
};

inline std::vector<std::vector<NamedView>> controlsShownTogether(const bivista::MainViewController& screen)
{
    const auto& c = screen.controls();
    std::vector<NamedView> always{{"record", c.recordButton}, {"switchLayout", c.switchLayoutButton}, {"layout", c.layoutButton},
        {"zoom", c.zoomButton}, {"flash", c.flashButton}, {"thumbnail", c.lastTakenImageView}, {"settings", c.settingsButton},
        {"textScroll", c.textPromptScrollButton}, {"meter", screen.meteringView()}, {"microphone", c.microphoneStack}};
    auto idle = always, recording = always;
    idle.push_back({"captureMode", c.captureModeButton});
    recording.push_back({"miniPhoto", c.miniTakePhotoButton});
    recording.push_back({"duration", c.durationLabel});
    return {idle, recording};
}

// What is wrong with the screen's layout in a window of `window` points, one line per fault;
// empty when the column has its size and place, the preview fills its top (or its height), the rows beside the
// record button keep their spacing, and the controls of each group lie inside the column apart
// from one another, none under the teleprompter's text.
inline std::vector<std::string> layoutFaults(const bivista::MainViewController& screen, uikit::CGSize window)
{
    using bivista::MainViewController;
    std::vector<std::string> faults;
    const uikit::CGRect bounds{0, 0, window.width, window.height};
    const auto column = screen.columnFrame();
    // The phone's proportions, but never narrower than the rows need while the window is as wide.
    const double width = std::min(window.width,
        std::max(MainViewController::kMinimumColumnWidth, window.height * MainViewController::kColumnWidth / MainViewController::kColumnHeight));
    if (std::abs(column.width - width) > 1e-3 || std::abs(column.height - window.height) > 1e-3 || std::abs(column.y) > 1e-3
        || std::abs(column.x + column.width / 2 - window.width / 2) > 1e-3)
        faults.push_back("the column lies at " + describe(column) + ", not " + std::to_string(width) + " wide, centred, full height");
    // Across the column's top, or in a column too short for that, as tall as the column and centred.
    const auto preview = inWindow(*screen.metalCompositeView());
    const double previewWidth = std::min(column.width, column.height / MainViewController::kScreenRatio);
    if (std::abs(preview.x + preview.width / 2 - (column.x + column.width / 2)) > 1e-3 || std::abs(preview.y) > 1e-3
        || std::abs(preview.width - previewWidth) > 1e-3 || std::abs(preview.height - previewWidth * MainViewController::kScreenRatio) > 1e-3)
        faults.push_back("the preview lies at " + describe(preview) + ", not " + std::to_string(previewWidth) + " wide at the column's top");
    const auto teleprompter = inWindow(*screen.controls().textPromptView);
    if (!inside(teleprompter, column))
        faults.push_back("the teleprompter " + describe(teleprompter) + " runs out of the column");
    // The rows beside the record button keep their buttons' spacing: closer, they crowd and then
    // cover one another.
    const auto& c = screen.controls();
    const double spacing = bivista::CameraScreenControls::controlRowSpacing - 1e-6;
    const auto record = inWindow(*c.recordButton);
    const auto switchLayout = inWindow(*c.switchLayoutButton), layout = inWindow(*c.layoutButton);
    const auto zoom = inWindow(*c.zoomButton), flash = inWindow(*c.flashButton);
    if (layout.x - switchLayout.maxX() < spacing || record.x - layout.maxX() < spacing || zoom.x - record.maxX() < spacing
        || flash.x - zoom.maxX() < spacing)
        faults.push_back("the rows close up: " + describe(switchLayout) + " " + describe(layout) + " | " + describe(record) + " | "
            + describe(zoom) + " " + describe(flash));
    for (const auto& together : controlsShownTogether(screen))
        for (std::size_t i = 0; i < together.size(); ++i) {
            const auto a = inWindow(*together[i].view);
            if (!inside(a, bounds) || !inside(a, column) || a.width <= 0 || a.height <= 0)
                faults.push_back(together[i].name + " " + describe(a) + " lies outside the column " + describe(column));
            if (overlap(a, teleprompter))
                faults.push_back(together[i].name + " " + describe(a) + " lies under the teleprompter " + describe(teleprompter));
            for (std::size_t j = i + 1; j < together.size(); ++j)
                if (const auto b = inWindow(*together[j].view); overlap(a, b))
                    faults.push_back(together[i].name + " " + describe(a) + " overlaps " + together[j].name + " " + describe(b));
        }
    std::sort(faults.begin(), faults.end());
    faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
    return faults;
}

} // namespace testing_support
