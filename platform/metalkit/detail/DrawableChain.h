#pragma once
// Inside metalkit only: the textures behind a view's drawables, at most three, as the platform
// keeps them. Each is free, lent out (a drawable being drawn), pending (presented, waiting for the
// view's paint) or on screen. A frame presented while another still waits replaces it, so no
// more than one frame is ever pending and a slow paint drops frames instead of queuing them; with
// every texture busy there is no drawable and the frame is dropped by its drawer. A change of size
// lets the textures of the old size go as soon as they are free and drops every frame of the old
// size, waiting or presented later. Nothing is allocated per frame once the textures exist. Main
// thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/metalkit/CAMetalDrawable.h"

namespace metalkit::detail {

class DrawableChain : public std::enable_shared_from_this<DrawableChain> {
public:
    static constexpr int kMaximumDrawableCount = 3;

    // `requestPaint` is called when a frame starts waiting for the paint.
    static std::shared_ptr<DrawableChain> create(std::function<void()> requestPaint);

    void setSize(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }

    // A free texture of the current size, lent out; none at size zero or with every texture busy.
    std::shared_ptr<CAMetalDrawable> nextDrawable();
    void present(CAMetalDrawable& drawable);
    // Gives a lent drawable back unpresented (a presented one stays where it went).
    void giveBack(CAMetalDrawable& drawable);

    // For the paint: makes the pending frame the one on screen and returns the texture on screen
    // (none before the first frame, or after a change of size until one of the new size comes).
    const MTLTexture* frontForPaint();

    std::uint64_t presentedCount() const { return m_presented; }
    std::uint64_t shownCount() const { return m_shown; }
    std::uint64_t replacedCount() const { return m_replaced; }
    int pendingCount() const { return m_pending >= 0 ? 1 : 0; }

    DrawableChain(std::function<void()> requestPaint) : m_requestPaint(std::move(requestPaint)) {}

private:
    enum class State { free, lent, pending, front };
    struct Slot {
        std::shared_ptr<CAMetalDrawable> drawable;
        State state = State::free;
    };
    bool currentSize(const MTLTexture& texture) const { return texture.width() == m_width && texture.height() == m_height; }
    void setFree(int slot);

    std::function<void()> m_requestPaint;
    std::array<Slot, kMaximumDrawableCount> m_slots;
    int m_width = 0;
    int m_height = 0;
    int m_pending = -1;
    int m_front = -1;
    std::uint64_t m_lent = 0;
    std::uint64_t m_presented = 0;
    std::uint64_t m_shown = 0;
    std::uint64_t m_replaced = 0;
};

} // namespace metalkit::detail
