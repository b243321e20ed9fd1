#pragma once
// The samples of one writer input waiting for its encoder, oldest first, at most `capacity` of
// them, and what becomes of a sample offered while they are that many.
//
// With LossSpreading::refuseNewest a full queue refuses what is offered (sound: every sample
// queued is written, none is taken back). With LossSpreading::spread (pictures of a real-time
// movie) a full queue either refuses the offered picture or takes back one it holds, whichever
// leaves the shorter run of pictures lost in a row; on a tie it refuses. So an encoder that is
// a little behind loses single pictures here and there, one that keeps a steady fraction of the
// pace loses the fewest in a row that pace allows, and one that stands still loses every second
// picture, then at most three in a row, instead of one long run: a queue of N pictures rides out
// a stall of 2N + 1 offered pictures with single losses and one of 4N + 3 with runs of three.
//
// Threads: any. Offers come from the writer's callers, `take` from the writer's queue; a small
// lock guards the queue, and nothing is called out under it.
//
// The queue is a ring of `capacity` slots made with it, and a queued sample holds references to
// the picture or sound, not a copy of the sample buffer: once made, offering and taking allocate
// nothing.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/coremedia/CMSampleBuffer.h"

namespace avfoundation::detail {

enum class LossSpreading { refuseNewest, spread };

// What an encoder needs of a sample, taken from it when it is appended, so that the caller may
// invalidate its buffer afterwards: the picture or the sound itself is shared, not copied.
struct QueuedSample {
    coremedia::CMTime presentationTime = coremedia::kCMTimeInvalid;
    coremedia::CMFormatDescriptionRef format;
    std::int64_t numSamples = 0;
    corevideo::CVPixelBufferRef image;                 // video
    coremedia::CMPictureEncoding encoding;             // video
    std::shared_ptr<const std::vector<std::uint8_t>> audio; // audio

    // None when the buffer holds nothing (it was invalidated).
    static std::optional<QueuedSample> of(const coremedia::CMSampleBuffer& sample);
};

class PendingSamples {
public:
    PendingSamples(std::size_t capacity, LossSpreading spreading);

    enum class Offer { queued, queuedInPlaceOfEarlier, refused };
    // What `offer` would do now.
    Offer wouldOffer() const;
    // Queues the sample, taking back an earlier one if it must (see above), or refuses it. The
    // sample taken back goes to `takenBack` (when given), so that the caller lets go of its
    // picture outside its own locks.
    Offer offer(QueuedSample sample, QueuedSample* takenBack = nullptr);
    // The oldest sample, for the encoder; none when every offered one was taken or taken back.
    std::optional<QueuedSample> take();

    std::size_t size() const;
    std::size_t capacity() const { return m_capacity; }

private:
    struct Entry {
        QueuedSample sample;
        std::size_t lostBefore = 0; // pictures lost in a row just before this one
    };
    // Under m_mutex. The entry to take back for the offered one, or none to refuse it.
    std::optional<std::size_t> victim() const;
    // Under m_mutex: the i-th queued entry, oldest first.
    Entry& at(std::size_t i) { return m_slots[(m_head + i) % m_slots.size()]; }
    const Entry& at(std::size_t i) const { return m_slots[(m_head + i) % m_slots.size()]; }
    // Under m_mutex: removes the i-th entry (its sample moved out first), closing the gap.
    void remove(std::size_t i);

    const std::size_t m_capacity;
    const LossSpreading m_spreading;
    mutable std::mutex m_mutex;
    std::vector<Entry> m_slots; // the ring: m_count entries from m_head on
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    std::size_t m_lostSinceNewest = 0; // pictures lost in a row after the newest queued one
};

} // namespace avfoundation::detail
