#include "platform/avfoundation/detail/PendingSamples.h"

#include <algorithm>
#include <utility>

namespace avfoundation::detail {

std::optional<QueuedSample> QueuedSample::of(const coremedia::CMSampleBuffer& sample)
{
    QueuedSample queued;
    queued.presentationTime = sample.presentationTimeStamp();
    queued.format = sample.formatDescription();
    queued.numSamples = sample.numSamples();
    if (sample.mediaType() == coremedia::kCMMediaType_Video) {
        queued.image = sample.imageBuffer();
        queued.encoding = sample.pictureEncoding();
        if (!queued.image)
            return std::nullopt;
    } else {
        queued.audio = sample.audioData();
        if (!queued.audio)
            return std::nullopt;
    }
    return queued;
}

PendingSamples::PendingSamples(std::size_t capacity, LossSpreading spreading)
    : m_capacity(capacity), m_spreading(spreading), m_slots(std::max<std::size_t>(capacity, 1))
{
}

void PendingSamples::remove(std::size_t i)
{
    for (; i + 1 < m_count; ++i)
        at(i) = std::move(at(i + 1));
    at(m_count - 1) = Entry{};
    --m_count;
}

std::optional<std::size_t> PendingSamples::victim() const
{
    if (m_spreading != LossSpreading::spread)
        return std::nullopt;
    // The run that refusing the offered sample would make, against the run each queued sample
    // would join if it were taken back; the newest of the shortest wins, refusing on a tie.
    std::size_t bestRun = m_lostSinceNewest + 1;
    std::optional<std::size_t> best;
    for (std::size_t i = m_count; i-- > 0;) {
        const std::size_t after = i + 1 < m_count ? at(i + 1).lostBefore : m_lostSinceNewest;
        const std::size_t run = at(i).lostBefore + 1 + after;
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
    if (m_count < m_capacity)
        return Offer::queued;
    return victim() ? Offer::queuedInPlaceOfEarlier : Offer::refused;
}

PendingSamples::Offer PendingSamples::offer(QueuedSample sample, QueuedSample* takenBack)
{
    QueuedSample dropped; // let go of after the lock: its picture returns to a pool
    std::lock_guard lock(m_mutex);
    Offer outcome = Offer::queued;
    if (m_count >= m_capacity) {
        auto index = victim();
        if (!index) {
            ++m_lostSinceNewest;
            return Offer::refused;
        }
        const std::size_t run = at(*index).lostBefore + 1;
        if (*index + 1 < m_count)
            at(*index + 1).lostBefore += run;
        else
            m_lostSinceNewest += run;
        dropped = std::move(at(*index).sample);
        if (takenBack)
            *takenBack = std::move(dropped);
        remove(*index);
        outcome = Offer::queuedInPlaceOfEarlier;
    }
    at(m_count) = Entry{std::move(sample), m_lostSinceNewest};
    ++m_count;
    m_lostSinceNewest = 0;
    return outcome;
}

std::optional<QueuedSample> PendingSamples::take()
{
    std::lock_guard lock(m_mutex);
    if (m_count == 0)
        return std::nullopt;
    // Moved out, so the slot holds no reference to the picture or sound any more.
    auto sample = std::move(at(0).sample);
    at(0) = Entry{};
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
    return sample;
}

std::size_t PendingSamples::size() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace avfoundation::detail
