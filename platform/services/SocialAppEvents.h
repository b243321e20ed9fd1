#pragma once
// The social network's app-events client: it is handed the launch and every URL the program is
// asked to open, so that app installs and ad-driven opens could be attributed. This desktop build
// has no such network: the client records each hand-over (the latest kMaximumHandOvers, oldest
// first; one debug log line each, category "SocialAppEvents") and claims no URL, so every
// hand-over answers false and the program goes on to handle the URL itself.
//
// Callable from any thread; a mutex guards the record and is never held while calling out.

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"

namespace services {

enum class SocialHandOverKind { launch, openURL };

struct SocialHandOver {
    SocialHandOverKind kind;
    std::optional<std::string> url;                 // the URL's text (openURL only)
    std::optional<foundation::Dictionary> options;  // none when the launch came without options

    bool operator==(const SocialHandOver&) const = default;
};

class SocialAppEvents {
public:
    static constexpr std::size_t kMaximumHandOvers = 64;

    // The process's client.
    static SocialAppEvents& shared();
    SocialAppEvents() = default;

    // The launch hand-over, with the launch options when the platform gave any. Answers false.
    bool applicationDidFinishLaunching(const std::optional<foundation::Dictionary>& launchOptions);
    // The URL hand-over. Answers false: no URL is this client's.
    bool applicationOpenURL(const foundation::URL& url, const foundation::Dictionary& options);

    std::vector<SocialHandOver> handOvers() const;

private:
    void record(SocialHandOver handOver);

    mutable std::mutex m_mutex;
    std::deque<SocialHandOver> m_handOvers;
};

} // namespace services
