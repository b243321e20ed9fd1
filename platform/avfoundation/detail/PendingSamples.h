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

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/coremedia/CMSampleBuffer.h"

namespace avfoundation::detail {

enum class LossSpreading { refuseNewest, spread };

class PendingSamples {
public:
    PendingSamples(std::size_t capacity, LossSpreading spreading);

    enum class Offer { queued, queuedInPlaceOfEarlier, refused };
    // What `offer` would do now.
    Offer wouldOffer() const;
    // Queues the sample, taking back an earlier one if it must (see above), or refuses it. The
    // sample taken back goes to `takenBack` (when given), so that the caller lets go of its
    // picture outside its own locks.
    Offer offer(coremedia::CMSampleBufferRef sample, coremedia::CMSampleBufferRef* takenBack = nullptr);
    // The oldest sample, for the encoder; none when every offered one was taken or taken back.
    std::optional<coremedia::CMSampleBufferRef> take();

    std::size_t size() const;
    std::size_t capacity() const { return m_capacity; }

private:
    struct Entry {
        coremedia::CMSampleBufferRef sample;
        std::size_t lostBefore = 0; // pictures lost in a row just before this one
    };
    // Under m_mutex. The entry to take back for the offered one, or none to refuse it.
    std::optional<std::size_t> victim() const;

    const std::size_t m_capacity;
    const LossSpreading m_spreading;
    mutable std::mutex m_mutex;
    std::deque<Entry> m_entries;
    std::size_t m_lostSinceNewest = 0; // pictures lost in a row after the newest queued one
};

} // namespace avfoundation::detail
