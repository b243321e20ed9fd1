#pragma once
// The system's in-app review prompt. Whether a prompt is shown is the platform's decision and
// nothing is reported back. On this platform a request is kept as pending for the interface,
// which shows its own prompt when it next looks (takePendingRequest) or when its listener is
// called; tests install a requester of their own to see every request and when it came.
//
// Safe from any thread: the requester in force and the pending request are guarded by a lock,
// and the listener is called without it, on the requesting thread.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.h"

namespace services {

// A window scene of the interface, named by its identifier.
struct WindowScene {
    std::string identifier;
    bool operator==(const WindowScene&) const = default;
};

struct ReviewRequest {
    std::optional<WindowScene> scene;
    foundation::Date date; // the wall clock when it was asked for
};

class ReviewRequester {
public:
    virtual ~ReviewRequester() = default;
    virtual void requestReview(const std::optional<WindowScene>& scene) = 0;

    // The requester in force (a PendingReviewRequester unless a test installed another).
    static std::shared_ptr<ReviewRequester> current();
    // Null restores the pending requester.
    static void install(std::shared_ptr<ReviewRequester> requester);
};

// The program's requester: remembers the latest request until the interface takes it.
class PendingReviewRequester : public ReviewRequester {
public:
    using Listener = std::function<void(const ReviewRequest&)>;
    static std::shared_ptr<PendingReviewRequester> shared();

    void requestReview(const std::optional<WindowScene>& scene) override;
    // The request waiting to be shown, removed from the requester.
    std::optional<ReviewRequest> takePendingRequest();
    // Called for each request (the interface's hook); null removes it.
    void setListener(Listener listener);

private:
    std::mutex m_mutex;
    std::optional<ReviewRequest> m_pending;
    Listener m_listener;
};

} // namespace services
