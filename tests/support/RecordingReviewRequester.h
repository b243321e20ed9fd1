#pragma once
// A review requester for tests (services::ReviewRequester::install): keeps every request with the
// wall-clock time it came at. Any thread.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/services/ReviewRequester.h"

namespace testing_support {

class RecordingReviewRequester : public services::ReviewRequester {
public:
    void requestReview(const std::optional<services::WindowScene>& scene) override;
    std::vector<services::ReviewRequest> requests() const;

private:
    mutable std::mutex m_mutex;
    std::vector<services::ReviewRequest> m_requests;
};

} // namespace testing_support
