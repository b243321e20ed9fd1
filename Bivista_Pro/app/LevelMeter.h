#pragma once
// The microphone level meter: `MeteringModel` holds the level from 0 (silence) to 1, written by
// the camera screen 15 times a second on the main thread; `LevelMeter` shows it as a column of
// `bars` bars with 1 pt between them, bar 1 at the bottom, green while a bar's lower bound is
// under 0.4, yellow under 0.7, red above. A bar fills across its width from the trailing side
// (odd bars) or the leading side (even ones) and is drawn at 0.9 scale unless nearly full.
// Fill and colour are pure functions of the level. A level that is not a number reads 0; above 1
// fills every bar, below 0 none. Every write of the level redraws the meter (an equal value
// too); the host decides the size (8 × 32 pt on the camera screen) and the animation.
//
// Main thread only; the model is shared by pointer.

#include <memory>

#include "platform/combine/ObservableObject.h"
#include "platform/combine/Published.h"
#include "platform/swiftui/Binding.h"
#include "platform/swiftui/State.h"
#include "platform/swiftui/View.h"
#include "platform/uikit/UIColor.h"

namespace bivista {

class MeteringModel : public combine::ObservableObject {
public:
    MeteringModel() { announce(percentage); }
    combine::Published<float> percentage{0};
};

// One bar: its band of the level is [lower, upper].
struct MeterCell : swiftui::View<MeterCell> {
    enum class Alignment { leading, trailing };

    int bars = 1;
    float lower = 0;
    float upper = 1;
    // The model's level, read only here.
    swiftui::Binding<float> percentage = swiftui::Binding<float>::constant(0);
    Alignment alignment = Alignment::trailing;

    // The filled fraction of the bar's width for the level (NaN reads 0).
    float fill() const;
    uikit::UIColor color() const;
    // Drawn at full size only when nearly full.
    double scale() const { return fill() > 0.98f ? 1.0 : 0.9; }

    swiftui::AnyView body() const;
};

struct LevelMeter : swiftui::View<LevelMeter> {
    LevelMeter(std::shared_ptr<MeteringModel> model, int bars) : model(std::move(model)), bars(bars) {}

    swiftui::ObservedObject<MeteringModel> model;
    int bars = 8;

    swiftui::AnyView body() const;
};

} // namespace bivista
