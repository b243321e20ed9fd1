/*
 * Reports through a completion whether video capture is allowed, and asks the platform only when
 * the user has not decided yet. The shared instance is a function-local static that is built once
 * and never destroyed. The check keeps no state, so each call reads the authorisation status
 * afresh.
 */
#include "VeRorere/CameraPermissionManager.h"

#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NoDestructor.h"

namespace verorere {

CameraPermissionManager& CameraPermissionManager::shared()
{
    static foundation::NoDestructor<CameraPermissionManager> instance;
    return *instance;
}

void CameraPermissionManager::checkVideoAuthorization(const std::shared_ptr<foundation::DispatchQueue>& queue,
    std::function<void(bool)> completion)
{
    using avfoundation::AVAuthorizationStatus;
    switch (avfoundation::AVCaptureDevice::authorizationStatus(avfoundation::AVMediaType::video)) {
    case AVAuthorizationStatus::notDetermined:
        // The queue is suspended before the request so that work queued on it waits for the
        // answer. A null queue simply skips the hold.
        if (queue)
            queue->suspend();
        avfoundation::AVCaptureDevice::requestAccess(avfoundation::AVMediaType::video,
            [queue, completion = std::move(completion)](bool granted) {
                // The queue is resumed even when the completion throws, so it is never left held.
                struct Resume {
                    // This refers to the lambda's own captured queue, which outlives this guard.
                    const std::shared_ptr<foundation::DispatchQueue>& queue;
                    ~Resume()
                    {
                        if (queue)
                            queue->resume();
                    }
                } resume{queue};
                if (completion)
                    completion(granted);
            });
        return;
    case AVAuthorizationStatus::denied:
        // A null completion is skipped on every path.
        if (completion)
            completion(false);
        return;
    case AVAuthorizationStatus::restricted:
    case AVAuthorizationStatus::authorized:
        break;
    }
    if (completion)
        completion(true);
}

} // namespace verorere
