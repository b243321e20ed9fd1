#include "platform/avfoundation/detail/PendingSamples.h"

#include <iterator>
#include <utility>

namespace avfoundation::detail {

PendingSamples::PendingSamples(std::size_t capacity, LossSpreading spreading) : m_capacity(capacity), m_spreading(spreading) {}

std::optional<std::size_t> PendingSamples::victim() const
{
    if (m_spreading != LossSpreading::spread)
        return std::nullopt;
    // The run that refusing the offered sample would make, against the run each queued sample
    // would join if it were taken back; the newest of the shortest wins, refusing on a tie.
    std::size_t bestRun = m_lostSinceNewest + 1;
    std::optional<std::size_t> best;
    for (std::size_t i = m_entries.size(); i-- > 0;) {
        const std::size_t after = i + 1 < m_entries.size() ? m_entries[i + 1].lostBefore : m_lostSinceNewest;
        const std::size_t run = m_entries[i].lostBefore + 1 + after;
        if (run < bestRun) {
            bestRun = run;
            best = i;
        }
    }
    return best;
}

PendingSamples::Offer PendingSamples::wouldOffer() const
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() < m_capacity)
        return Offer::queued;
    return victim() ? Offer::queuedInPlaceOfEarlier : Offer::refused;
}

PendingSamples::Offer PendingSamples::offer(coremedia::CMSampleBufferRef sample, coremedia::CMSampleBufferRef* takenBack)
{
    coremedia::CMSampleBufferRef dropped; // let go of after the lock: its picture returns to a pool
    std::lock_guard lock(m_mutex);
    Offer outcome = Offer::queued;
    if (m_entries.size() >= m_capacity) {
        auto index = victim();
        if (!index) {
            ++m_lostSinceNewest;
            return Offer::refused;
        }
        auto at = m_entries.begin() + static_cast<std::ptrdiff_t>(*index);
        const std::size_t run = at->lostBefore + 1;
        if (std::next(at) != m_entries.end())
            std::next(at)->lostBefore += run;
        else
            m_lostSinceNewest += run;
        dropped = std::move(at->sample);
        if (takenBack)
            *takenBack = std::move(dropped);
        m_entries.erase(at);
        outcome = Offer::queuedInPlaceOfEarlier;
    }
    m_entries.push_back({std::move(sample), m_lostSinceNewest});
    m_lostSinceNewest = 0;
    return outcome;
}

std::optional<coremedia::CMSampleBufferRef> PendingSamples::take()
{
    std::lock_guard lock(m_mutex);
    if (m_entries.empty())
        return std::nullopt;
    auto sample = std::move(m_entries.front().sample);
    m_entries.pop_front();
    return sample;
}

std::size_t PendingSamples::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace avfoundation::detail
