/*
 * Records each launch and URL hand-over, logs it, and answers false. record pushes under the mutex
 * and drops the oldest entry beyond kMaximumHandOvers. The log line is written after the lock is
 * released. handOvers copies the deque into a vector under the same mutex.
 */
#include "platform/services/SocialAppEvents.h"

#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace services {

SocialAppEvents& SocialAppEvents::shared()
{
    static foundation::NoDestructor<SocialAppEvents> client;
    return *client;
}

bool SocialAppEvents::applicationDidFinishLaunching(const std::optional<foundation::Dictionary>& launchOptions)
{
    record({SocialHandOverKind::launch, std::nullopt, launchOptions});
    return false;
}

bool SocialAppEvents::applicationOpenURL(const foundation::URL& url, const foundation::Dictionary& options)
{
    record({SocialHandOverKind::openURL, url.absoluteString(), options});
    return false;
}

std::vector<SocialHandOver> SocialAppEvents::handOvers() const
{
    std::lock_guard lock(m_mutex);
    return {m_handOvers.begin(), m_handOvers.end()};
}

void SocialAppEvents::record(SocialHandOver handOver)
{
    // The message is built before handOver is moved away. url is dereferenced only for openURL,
    // which always sets it.
    std::string message = handOver.kind == SocialHandOverKind::launch
        ? std::string(handOver.options ? "Launch handed over, with options." : "Launch handed over.")
        : "URL handed over: " + *handOver.url;
    {
        std::lock_guard lock(m_mutex);
        m_handOvers.push_back(std::move(handOver));
        // The 65th push drops the oldest, so at most 64 entries stay.
        if (m_handOvers.size() > kMaximumHandOvers)
            m_handOvers.pop_front();
    }
    static const foundation::NoDestructor<foundation::OSLog> log("", "SocialAppEvents");
    foundation::writeLog(*log, foundation::OSLogType::debug, message);
}

} // namespace services
