#pragma once
// Moving a sample buffer in time, for the drift compensation of a recording: the engine keeps
// capture-clock times and moves a buffer only when it hands it to a writer. A moved buffer is a
// copy sharing the picture or sound; every timing entry moves by the same amount, so the
// distances between entries and between decode and presentation times stay as they were.

#include <memory>
#include <optional>

#include "platform/coremedia/CMSampleBuffer.h"
#include "platform/coremedia/CMTime.h"

namespace verorere {

// A copy whose presentation time is `presentationTime`; none (with the error printed to the
// console) when the buffer has no timing or cannot be copied (an invalidated buffer).
coremedia::CMSampleBufferRef retimed(const coremedia::CMSampleBufferRef& buffer, coremedia::CMTime presentationTime);

// The buffer moved earlier by `offset`; the very same buffer without an offset or when moving fails.
coremedia::CMSampleBufferRef offsettingTime(const coremedia::CMSampleBufferRef& buffer, std::optional<coremedia::CMTime> offset);

// time − offset, or the time itself without an offset.
coremedia::CMTime offsetTime(coremedia::CMTime time, std::optional<coremedia::CMTime> offset);

} // namespace verorere
