#pragma once
// Stand-ins the composer tests share: a photo library that records what it is asked to save and
// answers as told, and a watch of the "appHasError" notifications.

#include <functional>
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

// What the photo library was asked to do; answers with `failure` when set. With `holdAnswers` a
// save of videos is not answered until the test calls answerVideos().
struct LibraryLog {
    std::mutex mutex;
    std::vector<std::pair<foundation::URL, std::optional<corelocation::CLLocation>>> videos;
    std::vector<std::pair<std::vector<std::vector<std::uint8_t>>, std::optional<corelocation::CLLocation>>> photos;
    std::optional<foundation::NSError> failure;
    bool holdAnswers = false;
    std::vector<std::function<void()>> heldAnswers;

    std::size_t videoCount()
    {
        std::lock_guard lock(mutex);
        return videos.size();
    }
    // Answers every save held so far and lets go of its completion.
    void answerVideos()
    {
        std::vector<std::function<void()>> answers;
        {
            std::lock_guard lock(mutex);
            answers.swap(heldAnswers);
        }
        for (auto& answer : answers)
            answer();
    }
};

class FakeLibrary : public verorere::PhotoLibraryManager {
public:
    explicit FakeLibrary(std::shared_ptr<LibraryLog> log) : PhotoLibraryManager(nullptr), m_log(std::move(log)) {}

    void saveVideos(std::vector<Movie> movies, photos::PHAssetResourceType, std::optional<corelocation::CLLocation> location,
        Completion completion) override
    {
        std::optional<foundation::NSError> failure;
        std::function<void()> answer;
        {
            std::lock_guard lock(m_log->mutex);
            for (auto& movie : movies)
                m_log->videos.emplace_back(movie->url(), location);
            failure = m_log->failure;
            answer = [completion = std::move(completion), failure] { completion(failure ? Result(std::unexpected(*failure)) : Result()); };
            if (m_log->holdAnswers) {
                m_log->heldAnswers.push_back(std::move(answer));
                return;
            }
        }
        answer();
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
