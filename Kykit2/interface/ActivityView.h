#pragma once
// The share sheet shown from a declarative view, usually inside a sheet: the activities for
// `activityItems`, none excluded. Whatever the user picks, or on Cancel, the presentation that
// shows this view ends (through the environment's presentation mode), which sets the sheet's
// Boolean false. The desktop has no application-defined activities, so there are none to pass.
// Main thread only.

#include <memory>
#include <vector>

#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/UIActivityViewController.h"

namespace kykit {

struct ActivityView : swiftui::UIViewControllerRepresentable<ActivityView, uikit::UIActivityViewController> {
    std::vector<uikit::UIActivityItem> activityItems;
    swiftui::Environment<swiftui::Binding<swiftui::PresentationMode>> presentationMode{&swiftui::EnvironmentValues::presentationMode};

    explicit ActivityView(std::vector<uikit::UIActivityItem> activityItems) : activityItems(std::move(activityItems)) {}

    std::shared_ptr<uikit::UIActivityViewController> makeUIViewController(Context& context) const;
};

} // namespace kykit
