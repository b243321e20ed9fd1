#pragma once
// The program as UIApplicationMain starts it, on the real Info.json, without the main loop: the
// manual run loop drives the main queue.

#include <memory>

#include "Bivista_Pro/app/AppDelegate.h"
#include "Bivista_Pro/app/MainViewController.h"
#include "Bivista_Pro/app/SceneDelegate.h"
#include "Kykit2/services/Tracker.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/services/BackendServices.h"
#include "platform/uikit/ApplicationManifest.h"
#include "platform/uikit/interface/ApplicationHost.h"
#include "support/interface/QtTestSupport.h"

namespace testing_support {

struct ProgramFixture {
    foundation::ManualRunLoop loop;
    uikit::ApplicationManifest manifest = uikit::ApplicationManifest::read(*foundation::Bundle::main());
    std::shared_ptr<uikit::ApplicationHost> host;

    explicit ProgramFixture(uikit::UISceneConnectionOptions options = {})
    {
        ensureQtApplication();
        bivista::registerApplicationClasses();
        host = uikit::ApplicationHost::create({manifest, "AppDelegate", std::move(options)});
        host->launch();
        pumpEvents();
    }
    ~ProgramFixture()
    {
        // As the program ends: the screen quiets the camera's queues before the process goes.
        host->quit();
        host.reset();
        // The launch left work on the house services' queues; it must not outlive the test.
        settleServices();
    }

    // Runs what the tracker, the backend services and the main queue still have to do.
    void settleServices()
    {
        std::vector<std::shared_ptr<foundation::DispatchQueue>> queues{kykit::Tracker::shared()->queue()};
        if (auto services = services::BackendServices::defaultApp()) {
            queues.push_back(services->installations().queue());
            for (auto queue : {services->analytics().queue(), services->crashReporter().queue()})
                if (queue)
                    queues.push_back(queue);
        }
        loop.drain(queues);
    }

    std::shared_ptr<bivista::SceneDelegate> sceneDelegate() const
    {
        return std::dynamic_pointer_cast<bivista::SceneDelegate>(host->scene()->delegate());
    }
    std::shared_ptr<bivista::MainViewController> root() const
    {
        return std::dynamic_pointer_cast<bivista::MainViewController>(sceneDelegate()->window()->rootViewController());
    }
};

} // namespace testing_support
