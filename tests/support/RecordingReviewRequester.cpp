/*
 * Stores each review request with the shared clock's wall time under one mutex, and gives tests a
 * copy of the list.
 */
#include "support/RecordingReviewRequester.h"

#include "platform/foundation/Clock.h"

namespace testing_support {

void RecordingReviewRequester::requestReview(const std::optional<services::WindowScene>& scene)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back({scene, foundation::Clock::current().wallNow()});
}

std::vector<services::ReviewRequest> RecordingReviewRequester::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace testing_support
