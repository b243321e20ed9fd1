#include "VeRorere/SampleBufferRetiming.h"

#include "platform/foundation/OSLog.h"

namespace verorere {

using coremedia::CMTime;

coremedia::CMSampleBufferRef retimed(const coremedia::CMSampleBufferRef& buffer, CMTime presentationTime)
{
    if (!buffer)
        return nullptr;
    auto timing = buffer->sampleTimingInfoArray();
    if (timing.empty() || !buffer->presentationTimeStamp().isNumeric()) {
        foundation::printLine("Error: the sample buffer has no timing to move.");
        return nullptr;
    }
    // One shift for every entry: the first entry's presentation time lands on the new time and
    // the entries keep their distances (an audio buffer may carry one entry per sample).
    CMTime shift = coremedia::CMTimeSubtract(buffer->presentationTimeStamp(), presentationTime);
    for (auto& entry : timing) {
        if (entry.presentationTimeStamp.isValid())
            entry.presentationTimeStamp = coremedia::CMTimeSubtract(entry.presentationTimeStamp, shift);
        if (entry.decodeTimeStamp.isValid())
            entry.decodeTimeStamp = coremedia::CMTimeSubtract(entry.decodeTimeStamp, shift);
    }
    auto copy = buffer->copyWithNewTiming(std::move(timing));
    if (!copy) {
        foundation::printLine(copy.error().localizedDescription());
        return nullptr;
    }
    return *copy;
}

coremedia::CMSampleBufferRef offsettingTime(const coremedia::CMSampleBufferRef& buffer, std::optional<CMTime> offset)
{
    if (!offset || !buffer)
        return buffer;
    auto moved = retimed(buffer, coremedia::CMTimeSubtract(buffer->presentationTimeStamp(), *offset));
    return moved ? moved : buffer;
}

CMTime offsetTime(CMTime time, std::optional<CMTime> offset)
{
    return offset ? coremedia::CMTimeSubtract(time, *offset) : time;
}

} // namespace verorere
