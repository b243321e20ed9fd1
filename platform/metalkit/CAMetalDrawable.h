#pragma once
// A drawable of a view: one texture of the view's small chain (detail/DrawableChain.h) lent out
// for one frame. Presenting it hands the texture to the view, which shows it at its next paint;
// a drawable given back unpresented (the view lets its current drawable go after each draw)
// returns to the chain. The chain reuses the same drawable objects frame after frame, so a
// drawable must not be kept past the frame it was taken for. Main thread only.

#include <cstdint>
#include <memory>

#include "platform/metalkit/MTLTexture.h"

namespace metalkit {

namespace detail {
class DrawableChain;
}

class CAMetalDrawable {
public:
    MTLTexture& texture() const { return *m_texture; }
    std::shared_ptr<MTLTexture> sharedTexture() const { return m_texture; }
    // Counts the frames this drawable object was lent out for (it is reused).
    // Shows the texture at the view's next paint (once per lending; later calls do nothing).
    void present();

    CAMetalDrawable(std::weak_ptr<detail::DrawableChain> chain, int slot, std::shared_ptr<MTLTexture> texture);

private:
    friend class detail::DrawableChain;

    std::weak_ptr<detail::DrawableChain> m_chain;
    int m_slot;
    std::shared_ptr<MTLTexture> m_texture;
    std::uint64_t m_drawableID = 0;
};

} // namespace metalkit
