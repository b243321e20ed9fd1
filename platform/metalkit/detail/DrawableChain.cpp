/*
 * Moves each of three slots through the states free, lent, pending and front. nextDrawable lends a
 * free slot. present makes a lent slot pending and frees any earlier pending one. frontForPaint
 * promotes the pending slot and frees the old front. setFree drops textures of a stale size, so
 * after a resize the textures are rebuilt one by one as slots come free.
 */
#include "platform/metalkit/detail/DrawableChain.h"

#include <algorithm>
#include <utility>

namespace metalkit::detail {

std::shared_ptr<DrawableChain> DrawableChain::create(std::function<void()> requestPaint)
{
    return std::make_shared<DrawableChain>(std::move(requestPaint));
}

void DrawableChain::setSize(int width, int height)
{
    // Negative sizes clamp to zero, at which nextDrawable lends nothing.
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height)
        return;
    m_width = width;
    m_height = height;
    // A frame waiting for the paint was drawn for the old size: it would be shown misplaced.
    if (m_pending >= 0) {
        ++m_replaced;
        setFree(std::exchange(m_pending, -1));
    }
    // Only free slots lose their textures here; lent and front slots lose theirs in setFree when
    // they come back.
    for (int i = 0; i < kMaximumDrawableCount; ++i)
        if (m_slots[i].state == State::free)
            m_slots[i].drawable.reset();
}

void DrawableChain::setFree(int slot)
{
    Slot& s = m_slots[slot];
    s.state = State::free;
    if (s.drawable && !currentSize(s.drawable->texture()))
        s.drawable.reset();
}

std::shared_ptr<CAMetalDrawable> DrawableChain::nextDrawable()
{
    if (m_width <= 0 || m_height <= 0)
        return nullptr;
    // A free slot that already has a texture of the right size first: it costs nothing.
    int chosen = -1;
    for (int i = 0; i < kMaximumDrawableCount; ++i) {
        const Slot& s = m_slots[i];
        if (s.state != State::free)
            continue;
        // Example: slot 0 is free but empty and slot 1 is free with a texture, so slot 1 is
        // chosen; when no free slot has a texture, the first free one is chosen.
        if (s.drawable) {
            chosen = i;
            break;
        }
        if (chosen < 0)
            chosen = i;
    }
    if (chosen < 0)
        return nullptr;
    Slot& s = m_slots[chosen];
    if (!s.drawable)
        s.drawable = std::make_shared<CAMetalDrawable>(weak_from_this(), chosen, MTLTexture::create(m_width, m_height));
    s.state = State::lent;
    // Each lending gets a fresh id from the running count.
    s.drawable->m_drawableID = ++m_lent;
    return s.drawable;
}

void DrawableChain::present(CAMetalDrawable& drawable)
{
    const int slot = drawable.m_slot;
    // A drawable that is no longer in its slot, or is not lent, is ignored, so presenting it a
    // second time does nothing.
    if (m_slots[slot].drawable.get() != &drawable || m_slots[slot].state != State::lent)
        return;
    ++m_presented;
    // A frame drawn before a resize counts as presented and replaced, and is never shown.
    if (!currentSize(drawable.texture())) {
        ++m_replaced;
        setFree(slot);
        return;
    }
    if (m_pending >= 0) {
        ++m_replaced;
        setFree(m_pending);
    }
    m_slots[slot].state = State::pending;
    m_pending = slot;
    if (m_requestPaint)
        m_requestPaint();
}

void DrawableChain::giveBack(CAMetalDrawable& drawable)
{
    const int slot = drawable.m_slot;
    if (m_slots[slot].drawable.get() == &drawable && m_slots[slot].state == State::lent)
        setFree(slot);
}

const MTLTexture* DrawableChain::frontForPaint()
{
    if (m_pending >= 0) {
        if (m_front >= 0)
            setFree(m_front);
        m_front = m_pending;
        m_pending = -1;
        m_slots[m_front].state = State::front;
        ++m_shown;
    }
    if (m_front < 0)
        return nullptr;
    const MTLTexture& texture = m_slots[m_front].drawable->texture();
    // An old-size front stays front until a new frame arrives, but it is not painted.
    return currentSize(texture) ? &texture : nullptr;
}

} // namespace metalkit::detail
