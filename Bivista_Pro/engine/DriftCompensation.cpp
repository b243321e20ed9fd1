#include "Bivista_Pro/engine/DriftCompensation.h"

#include <string>

#include "Kykit2/services/Logging.h"
#include "Kykit2/services/NumberExtensions.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/PropertyList.h"

namespace bivista {

using coremedia::CMSampleBufferRef;
using coremedia::CMTime;

namespace {

// Seconds of a media time, rounded to two places (half away from zero), as the drift lines show them.
std::string roundedSeconds(CMTime time)
{
    return foundation::realTextForm(kykit::roundedToPlaces(time.seconds(), 2));
}

} // namespace

DriftCompensation DriftCompensation::decide(CMTime currentVideoTime, std::optional<CMTime> lastVideoRecordedEndTime,
    std::optional<CMTime> lastAudioRecordedEndTime, std::span<const CMSampleBufferRef> backAudio, std::size_t frontAudioCount,
    std::optional<CMTime> offset, CMTime frameDuration)
{
    DriftCompensation result;
    result.currentVideoTime = currentVideoTime;
    if (!lastVideoRecordedEndTime || !lastAudioRecordedEndTime)
        return result;
    const CMTime lastVideo = *lastVideoRecordedEndTime;
    const CMTime lastAudio = *lastAudioRecordedEndTime;
    result.lastVideoRecordedEndTime = lastVideo;
    result.lastAudioRecordedEndTime = lastAudio;
    const double lag = (currentVideoTime - lastVideo).seconds();
    if (lag <= kSignificantLag || lag <= 2 * frameDuration.seconds())
        return result;

    // The queue splits into the older audio (dropped) and the audio from the frame on (kept);
    // `split` is the first kept buffer.
    const double now = currentVideoTime.seconds();
    std::size_t split = 0;
    while (split < backAudio.size() && backAudio[split]->presentationTimeStamp().seconds() < now)
        ++split;

    // Older audio is taken back, newest first, until the frame, moved earlier by the gap the audio
    // keeps, still comes at least a frame duration after the last one written.
    while (true) {
        if (split == backAudio.size()) {
            if (split == 0) {
                result.outcome = Outcome::allEmpty;
                return result;
            }
            --split;
            continue;
        }
        const CMTime audioGap = backAudio[split]->presentationTimeStamp() - lastAudio;
        if (currentVideoTime - audioGap - lastVideo >= frameDuration)
            break;
        if (split == 0) {
            result.outcome = Outcome::nothingToBorrow;
            return result;
        }
        --split;
    }

    result.outcome = Outcome::compensated;
    result.backAudioDropped = split;
    result.backAudioKept = backAudio.size() - split;
    result.frontAudioDropped = frontAudioCount > result.backAudioKept ? frontAudioCount - result.backAudioKept : 0;
    result.frontAudioKept = frontAudioCount - result.frontAudioDropped;
    result.newOffset = backAudio[split]->presentationTimeStamp() - lastAudio;
    result.totalOffset = offset ? *offset + result.newOffset : result.newOffset;
    return result;
}

void DriftCompensation::log() const
{
    if (outcome == Outcome::noLag)
        return;
    foundation::printLine("Significant lag at currentVideoTime: " + roundedSeconds(currentVideoTime) + ", lastVideoRecordedTime="
        + roundedSeconds(lastVideoRecordedEndTime) + ", lastAudioRecordedEndTime=" + roundedSeconds(lastAudioRecordedEndTime));
    switch (outcome) {
    case Outcome::noLag:
        return;
    case Outcome::allEmpty:
        kykit::logError("🧨 ABORT: All empty!", kykit::Logs::app());
        return;
    case Outcome::nothingToBorrow:
        kykit::logError("🧨 ABORT: No more in Delete to borrow!", kykit::Logs::app());
        return;
    case Outcome::compensated:
        break;
    }
    foundation::printLine("Offset OK. Breaking loop.");
    foundation::printLine("currentBackAudioSampleBuffers count " + std::to_string(backAudioKept) + ", front "
        + std::to_string(frontAudioKept));
    kykit::logInfo("⚠️ There is a newOffset of " + roundedSeconds(newOffset) + "s! Now total offset is " + roundedSeconds(totalOffset)
            + "s.",
        kykit::Logs::app());
}

} // namespace bivista
