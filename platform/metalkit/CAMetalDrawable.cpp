/*
 * Binds a drawable to one slot of its chain and forwards present to that chain, which ignores the
 * call unless that slot is still lent.
 */
#include "platform/metalkit/CAMetalDrawable.h"

#include "platform/metalkit/detail/DrawableChain.h"

namespace metalkit {

CAMetalDrawable::CAMetalDrawable(std::weak_ptr<detail::DrawableChain> chain, int slot, std::shared_ptr<MTLTexture> texture)
    : m_chain(std::move(chain)), m_slot(slot), m_texture(std::move(texture))
{
}

void CAMetalDrawable::present()
{
    // With the chain gone, presenting does nothing.
    if (auto chain = m_chain.lock())
        chain->present(*this);
}

} // namespace metalkit
