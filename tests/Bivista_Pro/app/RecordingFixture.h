#pragma once
// The camera screen shown and set up, with what its recordings and photos leave behind: the usage
// events with their numbers and points, the movies and photos in the library folders, and a
// finger on its buttons and the volume keys.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/uikit/interface/Pointer.h"
#include "ScreenFixture.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/photos/PHPhotoLibrary.h"

namespace testing_support {

// Every track and end a tracker forwards, as "track name points=N key=value ..." or "end name
// points=N ..." (keys sorted; numbers as the tracker got them).
class UsageLog : public kykit::TrackerDelegate {
public:
    void didTrack(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters, bool,
        std::int64_t points) override
    {
        add("track " + name.rawValue + " points=" + std::to_string(points) + describe(parameters));
    }
    void didEnd(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters, std::int64_t points,
        double) override
    {
        add("end " + name.rawValue + " points=" + std::to_string(points) + describe(parameters));
    }
    void didRecordError(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>&, const foundation::NSError& error) override
    {
        add("error " + name.rawValue + " " + error.localizedDescription());
    }
    void didSetProperty(const kykit::TrackerName&, const foundation::PropertyList&) override {}

    std::vector<std::string> take()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    static std::string describe(const std::optional<kykit::TrackerParameters>& parameters)
    {
        std::string text;
        if (parameters)
            for (const auto& [key, value] : *parameters) {
                text += " " + key + "=";
                if (const auto* word = value.text())
                    text += *word;
                else if (auto number = value.number())
                    text += std::to_string(static_cast<long long>(*number)) + (value.real() ? ".0" : "");
            }
        return text;
    }
    void add(std::string line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct RecordingFixture : ScreenFixture {
    std::shared_ptr<UsageLog> usage = std::make_shared<UsageLog>();

    enum class Show { now, later };
    explicit RecordingFixture(const ProfileChange& change = {}, const std::function<void(ScreenFixture&)>& before = {},
        Show when = Show::now)
        : ScreenFixture(change, before)
    {
        tracker->setDelegate(usage);
        if (when == Show::now)
            show();
        usage->take();
    }

    // The screen and the engine read the saving choices from two settings objects in tests.
    void setOutputs(bool composite, bool back, bool front)
    {
        for (bivista::App* settings : {&app, &bivista::App::shared()}) {
            settings->setEnableSaveComposite(composite);
            settings->setEnableSaveBackCamera(back);
            settings->setEnableSaveFrontCamera(front);
        }
    }

    // Everything queued anywhere has run: the camera, the encoders, the movie writers, the
    // library, the tracker.
    void settleAll()
    {
        for (int round = 0; round < 3; ++round) {
            settle();
            std::vector<std::shared_ptr<foundation::DispatchQueue>> queues{
                foundation::DispatchQueue::global(foundation::QualityOfService::userInitiated), foundation::DispatchQueue::global(),
                photos::PHPhotoLibrary::shared()->queue(), tracker->queue()};
            if (auto thumbnails = screen->thumbnailQueue())
                queues.push_back(thumbnails);
            loop.drain(queues);
            pumpEvents();
        }
    }

    std::vector<std::string> usageEvents()
    {
        settleAll();
        return usage->take();
    }

    void tap(const std::shared_ptr<uikit::UIView>& view)
    {
        const auto b = view->bounds();
        pointer::click(*window, view->convertPoint({b.x + b.width / 2, b.y + b.height / 2}, nullptr));
        settle();
    }
    void volumeKey()
    {
        pointer::key(*window, Qt::Key_VolumeUp);
        settle();
    }

    // `seconds` of recording: a picture of each camera, then a second of the clock, each second.
    void record(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            pumpFrame();
            loop.advance(1);
        }
        pumpFrame();
    }

    static std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension)
    {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == extension)
                files.push_back(entry.path());
        std::ranges::sort(files);
        return files;
    }
    static std::filesystem::path moviesFolder() { return foundation::Paths::videosDir() / "Bivista"; }
    static std::filesystem::path photosFolder() { return foundation::Paths::picturesDir() / "Bivista"; }

    // Whether the library holds `count` movies once everything has settled: the stopped movies'
    // writers have finished (on their queues, which settle() drains) and the library has moved
    // them in.
    bool moviesSaved(std::size_t count)
    {
        settleAll();
        return filesIn(moviesFolder(), ".mov").size() >= count;
    }
};

} // namespace testing_support
