#pragma once
// A timer in step with the screen's frames: it calls its target's action once a frame (60 times
// a second here), or at preferredFramesPerSecond when that is set lower, on the run loop it was
// added to. Frames fall on a fixed grid from the moment it was added; a frame missed while the
// loop was busy is dropped, not made up. Time comes from the platform clock (ManualRunLoop in
// tests).
//
// As on the phone, the link keeps its target alive until it is invalidated, and a link added to a
// run loop keeps itself alive the same way. The desktop's run loop has a single mode, so every
// mode runs it. Main thread only (the run loop's thread for a link added elsewhere).

#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/interface/Selector.h"

namespace uikit {

enum class RunLoopMode { defaultMode, common };

class CADisplayLink : public UIResponder, public std::enable_shared_from_this<CADisplayLink> {
public:
    static constexpr int kMaximumFramesPerSecond = 60;

    // The action takes no argument or the link (`void step(CADisplayLink&)`).
    static std::shared_ptr<CADisplayLink> make(std::shared_ptr<UIResponder> target, Selector selector);
    ~CADisplayLink() override;

    void add(foundation::RunLoop& loop, RunLoopMode mode = RunLoopMode::defaultMode);
    // Stops the frames for good and lets the target go.
    void invalidate();

    // 0 (the default) is the screen's own rate.
    void setPreferredFramesPerSecond(int framesPerSecond);

    // Seconds on the platform's monotonic clock: the frame being handled, and the next one.
    double timestamp() const { return m_timestamp; }
    // The time between frames.
    double duration() const;

    CADisplayLink(std::shared_ptr<UIResponder> target, Selector selector);

private:
    void schedule();
    void frame();

    std::shared_ptr<UIResponder> m_target;
    Selector m_selector;
    foundation::RunLoop* m_loop = nullptr;
    std::shared_ptr<foundation::Timer> m_timer;
    std::shared_ptr<CADisplayLink> m_self;
    int m_preferred = 0;
    bool m_valid = true;
    double m_timestamp = 0;
};

} // namespace uikit
