/*
 * Keeps the requester in force in a process-wide ReplaceableSlot. current reads the slot, giving
 * the shared PendingReviewRequester as its fallback, and install replaces the slot's content.
 */
#include "platform/services/ReviewRequester.h"

#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NoDestructor.h"
#include "platform/foundation/ReplaceableSlot.h"

namespace services {

namespace {

foundation::ReplaceableSlot<ReviewRequester>& installed()
{
    static foundation::NoDestructor<foundation::ReplaceableSlot<ReviewRequester>> slot;
    return *slot;
}

} // namespace

std::shared_ptr<ReviewRequester> ReviewRequester::current()
{
    return installed().current([] { return PendingReviewRequester::shared(); });
}

void ReviewRequester::install(std::shared_ptr<ReviewRequester> requester)
{
    installed().replace(std::move(requester));
}

std::shared_ptr<PendingReviewRequester> PendingReviewRequester::shared()
{
    // Made on the first call and kept for the process, so every fallback answer is the same
    // object.
    static const auto requester = std::make_shared<PendingReviewRequester>();
    return requester;
}

// Ignores every request: no prompt is shown and nothing is recorded.
void PendingReviewRequester::requestReview(const std::optional<WindowScene>&)
{
}

} // namespace services
