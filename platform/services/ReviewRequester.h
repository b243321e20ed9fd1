#pragma once
// The system's in-app review prompt. Whether a prompt is shown is the platform's decision and
// nothing is reported back. This platform has no store to rate the program in, so it decides
// never to show one; tests install a requester of their own to see every request and when it
// came.
//
// Safe from any thread: the requester in force is guarded by a lock.

#include <cstddef>
#include <functional>
#include <memory>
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

// The program's requester: shows no prompt (see above).
class PendingReviewRequester : public ReviewRequester {
public:
    static std::shared_ptr<PendingReviewRequester> shared();

    void requestReview(const std::optional<WindowScene>& scene) override;
};

} // namespace services
