#include "platform/services/ReviewRequester.h"

#include <utility>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

namespace {

std::mutex& installedMutex()
{
    static foundation::NoDestructor<std::mutex> mutex;
    return *mutex;
}

std::shared_ptr<ReviewRequester>& installed()
{
    static foundation::NoDestructor<std::shared_ptr<ReviewRequester>> requester;
    return *requester;
}

} // namespace

std::shared_ptr<ReviewRequester> ReviewRequester::current()
{
    std::lock_guard lock(installedMutex());
    if (installed())
        return installed();
    return PendingReviewRequester::shared();
}

void ReviewRequester::install(std::shared_ptr<ReviewRequester> requester)
{
    std::lock_guard lock(installedMutex());
    installed() = std::move(requester);
}

std::shared_ptr<PendingReviewRequester> PendingReviewRequester::shared()
{
    static const auto requester = std::make_shared<PendingReviewRequester>();
    return requester;
}

void PendingReviewRequester::requestReview(const std::optional<WindowScene>&)
{
}

void RecordingReviewRequester::requestReview(const std::optional<WindowScene>& scene)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back({scene, foundation::Clock::current().wallNow()});
}

std::vector<ReviewRequest> RecordingReviewRequester::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

} // namespace services
