#pragma once
// Counts the commands posted on the default notification centre (DeeplinkManager's four), with
// whether each came on the main thread and what the key window looked like then.

#include <string>
#include <vector>

#include <QWidget>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/ViewWidget.h"

namespace testing_support {

struct CommandRecorder {
    struct Post {
        std::string name;
        bool onMainThread = false;
        bool windowShown = false; // a key window, visible and not minimised
    };
    std::vector<Post> posts;
    std::vector<foundation::ObserverToken> tokens;

    CommandRecorder()
    {
        for (auto command : bivista::DeeplinkManager::commands)
            tokens.push_back(foundation::NotificationCenter::defaultCenter().addObserver(std::string(command),
                [this](const foundation::Notification& notification) {
                    auto window = uikit::UIWindow::keyWindow();
                    auto* widget = window ? static_cast<QWidget*>(window->widget()) : nullptr;
                    posts.push_back({notification.name, foundation::DispatchQueue::main()->isCurrent(),
                        widget && widget->isVisible() && !widget->isMinimized()});
                }));
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> result;
        for (auto& post : posts)
            result.push_back(post.name);
        return result;
    }
};

} // namespace testing_support
