#pragma once
// Stand-ins the composer tests share: a photo library that records what it is asked to save and
// answers as told, and a watch of the "appHasError" notifications.

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bivista_Pro/engine/AppError.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace composer_testing {

using bivista::kAppErrorKey;
using bivista::kAppHasErrorNotification;

// What the photo library was asked to do; answers with `failure` when set.
struct LibraryLog {
    std::mutex mutex;
    std::vector<std::pair<foundation::URL, std::optional<corelocation::CLLocation>>> videos;
    std::vector<std::pair<std::vector<std::vector<std::uint8_t>>, std::optional<corelocation::CLLocation>>> photos;
    std::optional<foundation::NSError> failure;

    std::size_t videoCount()
    {
        std::lock_guard lock(mutex);
        return videos.size();
    }
};

class FakeLibrary : public verorere::PhotoLibraryManager {
public:
    explicit FakeLibrary(std::shared_ptr<LibraryLog> log) : PhotoLibraryManager(nullptr), m_log(std::move(log)) {}

    void saveVideos(std::vector<foundation::URL> urls, photos::PHAssetResourceType, std::optional<corelocation::CLLocation> location,
        Completion completion) override
    {
        std::optional<foundation::NSError> failure;
        {
            std::lock_guard lock(m_log->mutex);
            for (auto& url : urls)
                m_log->videos.emplace_back(url, location);
            failure = m_log->failure;
        }
        completion(failure ? Result(std::unexpected(*failure)) : Result());
    }
    void savePhotos(std::vector<std::vector<std::uint8_t>> photos, std::optional<corelocation::CLLocation> location,
        Completion completion) override
    {
        std::optional<foundation::NSError> failure;
        {
            std::lock_guard lock(m_log->mutex);
            m_log->photos.emplace_back(photos, location);
            failure = m_log->failure;
        }
        completion(failure ? Result(std::unexpected(*failure)) : Result());
    }

private:
    std::shared_ptr<LibraryLog> m_log;
};

// The "appHasError" notifications, from any thread.
struct ErrorWatch {
    std::mutex mutex;
    std::vector<foundation::NSError> errors;
    foundation::ObserverToken token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(kAppHasErrorNotification), [this](const foundation::Notification& n) {
            std::lock_guard lock(mutex);
            if (auto* error = n.value<foundation::NSError>(std::string(kAppErrorKey)))
                errors.push_back(*error);
        });
    std::vector<foundation::NSError> all()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
};

} // namespace composer_testing
