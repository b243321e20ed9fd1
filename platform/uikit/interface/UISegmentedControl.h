#pragma once
// A row of titled segments of which one (or none) is selected: an outline in the tint colour, the
// selected segment filled with it, drawn with the desktop style's button bevels and labels. A
// finger lifted on an enabled segment selects it and sends valueChanged when the selection
// changed (a momentary control sends it for every such tap and keeps no selection). With the
// keyboard focus (Tab, or a click) Left and Right select the neighbouring enabled segment, each a
// valueChanged. Inserting and removing segments and setting selectedSegmentIndex from code send
// nothing. Segments share the width equally; the intrinsic size fits the widest title. Main thread
// only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIControl.h"

namespace uikit {

class UISegmentedControl : public UIControl {
public:
    static constexpr int noSegment = -1;
    static constexpr double kHeight = 32;

    static std::shared_ptr<UISegmentedControl> make(std::vector<std::string> items = {});

    int numberOfSegments() const { return static_cast<int>(m_segments.size()); }
    // At `index`, clamped to 0…numberOfSegments; the selection stays on its segment.
    void insertSegment(std::string title, int index, Animated animated = Animated::no);
    void removeAllSegments();
    std::optional<std::string> titleForSegment(int index) const;
    void setTitle(std::string title, int index);
    void setEnabled(bool enabled, int segment);
    using UIControl::setEnabled;

    // noSegment, or a valid index; anything else selects none.
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);

    CGRect segmentRect(int index) const;

    CGSize intrinsicContentSize() const override;
    void tintColorDidChange() override { setNeedsDisplay(); }

    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

    UISegmentedControl(Private, std::vector<std::string> items);

protected:
    void drawContents(CGContext& context) override;

private:
    bool isEnabledForSegment(int index) const;
    // The segment under a point of the bounds; noSegment outside them.
    int segmentAt(CGPoint point) const;
    struct Segment {
        std::string title;
        bool enabled = true;
    };
    void userSelect(int index);
    bool handleKey(int key);
    void changed();

    std::vector<Segment> m_segments;
    int m_selected = noSegment;
    int m_pressed = noSegment;
    bool m_momentary = false;
};

using UISegmentedControlPtr = std::shared_ptr<UISegmentedControl>;

} // namespace uikit
