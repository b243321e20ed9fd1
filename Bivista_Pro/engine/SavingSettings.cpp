/*
 * Keeps the enabled outputs as one bit per output in a single atomic byte. The whole set is
 * therefore read and written at once. The vector form is built in kAllMediaOutputs order.
 */
#include "Bivista_Pro/engine/SavingSettings.h"

namespace bivista {

std::vector<MediaOutput> SavingSettings::enabledOutputs() const
{
    const std::uint8_t enabled = m_enabled.load(std::memory_order_acquire);
    std::vector<MediaOutput> outputs;
    for (MediaOutput output : kAllMediaOutputs)
        if (enabled & bit(output))
            outputs.push_back(output);
    return outputs;
}

void SavingSettings::setEnabledOutputs(const std::vector<MediaOutput>& outputs)
{
    // A repeated output sets the same bit twice. An empty list switches every output off.
    std::uint8_t enabled = 0;
    for (MediaOutput output : outputs)
        enabled |= bit(output);
    m_enabled.store(enabled, std::memory_order_release);
}

} // namespace bivista
