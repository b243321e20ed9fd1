/*
 * Maps texts and URLs to the four command names and posts them as notifications on the main
 * thread. Both handleURL and remote commands end in post.
 */
#include "Bivista_Pro/app/DeeplinkManager.h"

#include <algorithm>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"

namespace bivista {

std::optional<std::string_view> DeeplinkManager::command(std::string_view text)
{
    auto found = std::ranges::find(commands, text);
    // Returns the array's own view, not the caller's text, so the result outlives the argument.
    return found == commands.end() ? std::nullopt : std::optional(*found);
}

bool DeeplinkManager::isRecordURL(const foundation::URL& url)
{
    return url.host() == std::optional<std::string>("record");
}

bool DeeplinkManager::handleURL(const foundation::URL& url)
{
    if (!isRecordURL(url))
        return false;
    post(startVideoRecording);
    return true;
}

void DeeplinkManager::post(std::string_view command)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // A log object is built for each call; each post writes one line before it notifies.
    foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "Commands"), foundation::OSLogType::default_,
        "Posting the command " + std::string(command));
    foundation::NotificationCenter::defaultCenter().post(std::string(command));
}

} // namespace bivista
