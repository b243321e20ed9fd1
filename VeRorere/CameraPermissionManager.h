#pragma once
// Asks, before the capture session is configured, whether the application may use the camera.
// The answer comes from the platform's camera authorisation (the platform setting
// "cameraAuthorization", authorised by default). When the user has not decided yet the platform
// asks; meanwhile the given queue is held suspended, so work on it runs only after the answer.
// Keeps no state; the shared instance lives for the rest of the process.

#include <functional>
#include <memory>

namespace foundation {
class DispatchQueue;
}

namespace verorere {

class CameraPermissionManager {
public:
    static CameraPermissionManager& shared();
    CameraPermissionManager() = default;

    // Calls `completion` exactly once with whether the camera may be used: at once, on the calling
    // thread, when the status is decided (denied: false; restricted, authorised or anything else:
    // true); otherwise from the platform's answer, on a global queue, and only then resumes `queue`
    // (suspended before the request). The completion must not wait for work on `queue`.
    void checkVideoAuthorization(const std::shared_ptr<foundation::DispatchQueue>& queue,
        std::function<void(bool)> completion);
};

} // namespace verorere
