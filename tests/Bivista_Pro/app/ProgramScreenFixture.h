#pragma once
// The whole program as it starts (its delegate, the shared tracker, the backend services) with its
// camera screen, on the manual clock: the cameras deliver a picture each when a test pumps them,
// and a finger on the window's controls.

#include <QWidget>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/MetalImageView.h"
#include "Bivista_Pro/engine/CameraManager.h"
#include "Bivista_Pro/engine/Composer.h"
#include "ProgramFixture.h"
#include "RecordingWriters.h"
#include "platform/avfoundation/AVAssetWriter.h"
#include "platform/avfoundation/AVCaptureDevice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UIAlertController.h"
#include "support/TempHome.h"

namespace testing_support {

struct ProgramScreen : ProgramFixture {
    std::shared_ptr<bivista::MainViewController> screen = root();
    std::shared_ptr<uikit::UIWindow> window = sceneDelegate()->window();
    RecordingWriters writers;

    ProgramScreen() { settle(); }

    QWidget* widget() const { return static_cast<QWidget*>(window->widget()); }
    bivista::CameraManager& manager() const { return *screen->camera()->manager(); }

    // The camera, the encoders, the movie writers, the preview's renders, the library, the tracker
    // and the backend services have run what they were given, and the main loop too.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            auto& m = manager();
            std::vector<std::shared_ptr<foundation::DispatchQueue>> queues{m.sessionQueue(), m.dataOutputVideoQueue(),
                m.dataOutputAudioQueue(), m.composer()->queue(), foundation::DispatchQueue::global(foundation::QualityOfService::userInitiated),
                foundation::DispatchQueue::global(), photos::PHPhotoLibrary::shared()->queue(), screen->metalCompositeView()->renderQueue(),
                avfoundation::AVAssetWriter::preparationQueue()};
            if (auto thumbnails = screen->thumbnailQueue())
                queues.push_back(thumbnails);
            queues.insert(queues.end(), writers.queues.begin(), writers.queues.end());
            loop.drain(queues);
            writers.note(*m.composer());
            settleServices();
            testing_support::pumpEvents();
        }
    }
    void pumpFrame()
    {
        manager().session()->pumpVideo(avfoundation::AVCaptureDevice::device("front-wide"));
        manager().session()->pumpVideo(avfoundation::AVCaptureDevice::device("back-wide"));
        settle();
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
    void command(std::string_view name)
    {
        foundation::NotificationCenter::defaultCenter().post(std::string(name));
        settle();
    }
    // The alerts shown, the first at the bottom.
    std::vector<std::shared_ptr<uikit::UIAlertController>> alerts() const
    {
        std::vector<std::shared_ptr<uikit::UIAlertController>> shown;
        for (auto presented = screen->presentedViewController(); presented; presented = presented->presentedViewController())
            if (auto alert = std::dynamic_pointer_cast<uikit::UIAlertController>(presented))
                shown.push_back(alert);
        return shown;
    }
};

inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder, const std::string& extension)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.path().extension() == extension)
            files.push_back(entry.path());
    return files;
}

// The names of what a backend-services file got since `from` bytes, one per line.
inline std::vector<std::string> namesIn(const std::filesystem::path& file, std::size_t from, const std::string& field)
{
    std::vector<std::string> names;
    const auto text = testing_support::readFile(file);
    std::istringstream in(text.size() > from ? text.substr(from) : std::string());
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            if (auto json = nlohmann::json::parse(line); json.contains(field))
                names.push_back(json.at(field).get<std::string>());
    return names;
}

} // namespace testing_support
