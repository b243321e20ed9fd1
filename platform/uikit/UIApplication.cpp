/*
 * Holds the process-wide application object: its life-cycle state, the idle timer and badge it
 * forwards to the desktop, the delegate, URL opening and background tasks. Fields shared across
 * threads are atomic or sit behind m_mutex; callbacks are copied out under the lock and run after
 * it is released, or are posted to the main queue. State changes and the idle-timer flag meet in
 * updateScreenSaver. The task calls meet in handOverIfNoTasks, which posts the waiting handler
 * once no task is open.
 */
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <cctype>
#include <expected>
#include <filesystem>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/services/URLOpener.h"
#include "platform/desktop/DesktopURL.h"
#include "platform/desktop/LauncherEntry.h"
#include "platform/desktop/ScreenSaverInhibitor.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

using desktop::DesktopURLSchemeHandlers;
using desktop::LauncherEntry;
using desktop::ScreenSaverInhibitor;
using desktop::desktopURL;

namespace {

// What an opening hands over, as a person names it: the kind of program that opens it, and the
// page's address or the folder's path.
struct OpenedThing {
    std::string handler;
    std::string name;
};

OpenedThing openedThing(const foundation::URL& url)
{
    auto scheme = url.scheme();
    // Schemes compare case-insensitively, so an address starting with HTTPS: is still named a
    // browser's page.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (scheme == "http" || scheme == "https")
        return {"browser", url.absoluteString()};
    if (url.isFileURL()) {
        // The system's places (the photo library, the settings) are folders, even one missing.
        std::error_code error;
        // The error_code overload does not throw; a missing path, or one that cannot be read, is
        // not a regular file and so is named a folder for the file manager.
        const bool file = std::filesystem::is_regular_file(url.path(), error);
        return {file ? "program" : "file manager", url.path()};
    }
    if (scheme == "mailto")
        return {"mail program", url.absoluteString()};
    return {"program", url.absoluteString()};
}

} // namespace

UIApplication& UIApplication::shared()
{
    // Never destroyed, so it stays usable from code that runs while other statics are torn down.
    static foundation::NoDestructor<UIApplication> application;
    return *application;
}

void UIApplication::setApplicationState(UIApplicationState state)
{
    const UIApplicationState before = m_state.exchange(state);
    // Only a move into or out of the background matters to the screen saver; going from active to
    // inactive and back leaves it alone.
    if ((before == UIApplicationState::background) != (state == UIApplicationState::background))
        updateScreenSaver();
}

void UIApplication::setIdleTimerDisabled(bool disabled)
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (disabled == m_idleTimerDisabled)
        return;
    m_idleTimerDisabled = disabled;
    updateScreenSaver();
}

void UIApplication::updateScreenSaver()
{
    // As on the phone, the idle timer counts only while the program is in front.
    const bool wanted = m_idleTimerDisabled && applicationState() != UIApplicationState::background;
    // Example: a disabled idle timer while active wants inhibition; entering the background makes
    // wanted false and the inhibitor is released; coming back sets it again.
    if (wanted == m_inhibitingScreenSaver)
        return;
    m_inhibitingScreenSaver = wanted;
    // Made on first use and kept until exit, so that nothing waits on its queue while statics go.
    static foundation::NoDestructor<ScreenSaverInhibitor> inhibitor(foundation::Paths::kBundleIdentifier, "Showing the cameras");
    inhibitor->setInhibited(wanted);
}

void UIApplication::setApplicationIconBadgeNumber(std::int64_t number)
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (number == m_badge)
        return;
    m_badge = number;
    static foundation::NoDestructor<LauncherEntry> entry(std::string(foundation::Paths::kBundleIdentifier) + ".desktop");
    entry->setCount(number);
}

std::shared_ptr<UIApplicationDelegate> UIApplication::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate;
}

void UIApplication::setDelegate(std::shared_ptr<UIApplicationDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

bool UIApplication::canOpenURL(const foundation::URL& url) const
{
    CanOpenURLAnswerer answerer;
    {
        std::lock_guard lock(m_mutex);
        // The answerer is copied out and called with the lock released, so it may itself call back
        // into the application without deadlocking on m_mutex.
        answerer = m_answerer;
    }
    if (answerer)
        return answerer(url);
    auto scheme = url.scheme();
    if (scheme.empty())
        return false;
    return DesktopURLSchemeHandlers(DesktopURLSchemeHandlers::fromEnvironment()).hasHandler(scheme);
}

void UIApplication::setCanOpenURLAnswerer(CanOpenURLAnswerer answerer)
{
    std::lock_guard lock(m_mutex);
    m_answerer = std::move(answerer);
}

void UIApplication::open(const foundation::URL& url, std::function<void(bool)> completion)
{
    const foundation::URL target = desktopURL(url);
    const OpenedThing thing = openedThing(target);
    // Captures the names by value, since the opener may call this later, after open has returned.
    // Success stays silent; a failure is worded here and shown on the main queue.
    auto ending = [thing](const std::expected<void, foundation::NSError>& ended) {
        if (ended)
            return;
        foundation::DispatchQueue::main()->async([why = "No " + thing.handler + " could open " + thing.name + ": " + ended.error().localizedDescription()] {
            UIApplication::shared().presentOpenFailure(why);
        });
    };
    const bool handedOver = services::URLOpener::shared().open(target, std::move(ending));
    // Posted even on success, so completion always runs on the main queue after open returns, and
    // before any failure sentence.
    foundation::DispatchQueue::main()->async([handedOver, thing, completion = std::move(completion)] {
        if (completion)
            completion(handedOver);
        if (!handedOver)
            UIApplication::shared().presentOpenFailure("No " + thing.handler + " could be started for " + thing.name);
    });
}

void UIApplication::presentOpenFailure(const std::string& why) const
{
    foundation::DispatchQueue::main()->assertCurrent();
    if (m_openFailurePresenter)
        m_openFailurePresenter(why);
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(std::string name, std::function<void()> expirationHandler)
{
    std::lock_guard lock(m_mutex);
    // Pre-increment from UIBackgroundTaskInvalid (0) makes the first identifier 1, so 0 is never
    // handed out.
    const auto identifier = ++m_lastTask;
    m_tasks.emplace(identifier, BackgroundTask{std::move(name), std::move(expirationHandler)});
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier)
{
    std::unique_lock lock(m_mutex);
    // An unknown or already ended identifier erases nothing and returns without touching the
    // hand-over.
    if (m_tasks.erase(identifier) == 0)
        return;
    handOverIfNoTasks(lock);
}

std::size_t UIApplication::backgroundTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return m_tasks.size();
}

void UIApplication::whenBackgroundTasksEnd(std::function<void()> handler)
{
    std::unique_lock lock(m_mutex);
    m_tasksEnded = std::move(handler);
    handOverIfNoTasks(lock);
}

void UIApplication::handOverIfNoTasks(std::unique_lock<std::mutex>& lock)
{
    if (!m_tasks.empty() || !m_tasksEnded)
        return;
    auto handler = std::move(m_tasksEnded);
    // A moved-from std::function is valid but unspecified; clearing it makes sure the handler runs
    // at most once.
    m_tasksEnded = nullptr;
    // The lock is dropped before posting, and the handler runs later on the main queue, where it
    // may begin or end tasks.
    lock.unlock();
    foundation::DispatchQueue::main()->async(std::move(handler));
}

void UIApplication::expireBackgroundTasks()
{
    // Handlers are copied, not moved, and the tasks stay open until endBackgroundTask; running
    // them outside the lock lets them call endBackgroundTask, which takes the non-recursive
    // m_mutex.
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [identifier, task] : m_tasks) {
            if (task.expirationHandler)
                handlers.push_back(task.expirationHandler);
        }
    }
    for (auto& handler : handlers)
        handler();
}

} // namespace uikit
