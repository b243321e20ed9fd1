/*
 * Keeps a process-wide audio session whose inputs mirror the device profile's microphones, rebuilt
 * whenever DeviceProfile::generation changes. Methods that touch inputs take m_mutex and call
 * syncWithProfile first, and routeLocked then picks the routed input from the plugged ones.
 * Plugging, unplugging and a change of category take a snapshot of the previous route under the
 * lock, release the lock, and only then post through postRouteChange. Category, mode, options,
 * activation and the interruption preference are only stored and returned.
 */
#include "platform/avfoundation/AVAudioSession.h"

#include <algorithm>

#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NoDestructor.h"

namespace avfoundation {

namespace {
// Both errors this file returns use this domain and code: an empty category or mode, and an
// unavailable preferred input.
constexpr const char* kAudioSessionErrorDomain = "NSOSStatusErrorDomain";
constexpr long kAVAudioSessionErrorCodeBadParam = -50;
} // namespace

AVAudioSession& AVAudioSession::sharedInstance()
{
    // Never destroyed: the capture queues may still ask for the route while the process exits.
    static foundation::NoDestructor<AVAudioSession> session;
    return *session;
}

// The caller must hold m_mutex. Only when the profile generation differs from the last one seen,
// m_inputs is rebuilt from the profile's microphones in profile order. Each input keeps the
// microphone's plugged flag and a pluggedAt of 0. The preferred input is dropped because its port
// may no longer exist. The members are mutable so that const readers can do this.
void AVAudioSession::syncWithProfile() const
{
    auto generation = DeviceProfile::generation();
    if (generation == m_generation)
        return;
    m_generation = generation;
    auto profile = DeviceProfile::current();
    m_inputs.clear();
    m_preferred.reset();
    for (const auto& mic : profile->microphones)
        m_inputs.push_back({{mic.portType, mic.name, mic.uniqueID}, mic.plugged, 0});
}

std::string AVAudioSession::category() const
{
    std::lock_guard lock(m_mutex);
    return m_category;
}

std::string AVAudioSession::mode() const
{
    std::lock_guard lock(m_mutex);
    return m_mode;
}

std::uint64_t AVAudioSession::categoryOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

// Only a change of category counts as a route change; a new mode or new options alone are stored
// without a notification.
std::expected<void, foundation::NSError> AVAudioSession::setCategory(const std::string& category, const std::string& mode,
    std::uint64_t options)
{
    if (category.empty() || mode.empty())
        return std::unexpected(foundation::NSError::withDescription(kAudioSessionErrorDomain, kAVAudioSessionErrorCodeBadParam,
            "The audio session category and mode must not be empty."));
    AVAudioSessionRouteDescription previous;
    bool changed;
    {
        std::lock_guard lock(m_mutex);
        syncWithProfile();
        previous = routeLocked();
        changed = m_category != category;
        m_category = category;
        m_mode = mode;
        m_options = options;
    }
    if (changed)
        postRouteChange(AVAudioSessionRouteChangeReason::categoryChange, previous);
    return {};
}

bool AVAudioSession::prefersNoInterruptionsFromSystemAlerts() const
{
    std::lock_guard lock(m_mutex);
    return m_noInterruptions;
}

std::expected<void, foundation::NSError> AVAudioSession::setPrefersNoInterruptionsFromSystemAlerts(bool prefers)
{
    std::lock_guard lock(m_mutex);
    m_noInterruptions = prefers;
    return {};
}

bool AVAudioSession::isActive() const
{
    std::lock_guard lock(m_mutex);
    return m_active;
}

std::expected<void, foundation::NSError> AVAudioSession::setActive(bool active)
{
    std::lock_guard lock(m_mutex);
    m_active = active;
    return {};
}

std::optional<std::vector<AVAudioSessionPortDescription>> AVAudioSession::availableInputs() const
{
    std::lock_guard lock(m_mutex);
    syncWithProfile();
    // A profile with no microphones gives nullopt, while microphones that are all unplugged give
    // an empty vector.
    if (m_inputs.empty())
        return std::nullopt;
    std::vector<AVAudioSessionPortDescription> result;
    for (const auto& i : m_inputs)
        if (i.plugged)
            result.push_back(i.port);
    return result;
}

std::optional<AVAudioSessionPortDescription> AVAudioSession::preferredInput() const
{
    std::lock_guard lock(m_mutex);
    syncWithProfile();
    return m_preferred;
}

std::expected<void, foundation::NSError> AVAudioSession::setPreferredInput(const std::optional<AVAudioSessionPortDescription>& input)
{
    std::lock_guard lock(m_mutex);
    syncWithProfile();
    // Clearing the preference with nullopt is always accepted. A port is accepted only if it
    // equals a currently plugged input in type, name and UID.
    if (input) {
        bool available = std::any_of(m_inputs.begin(), m_inputs.end(),
            [&](const Input& i) { return i.plugged && i.port == *input; });
        if (!available)
            return std::unexpected(foundation::NSError::withDescription(kAudioSessionErrorDomain, kAVAudioSessionErrorCodeBadParam,
                "The input \"" + input->portName + "\" is not available."));
    }
    m_preferred = input;
    return {};
}

// The caller must hold m_mutex and have synced. The output is always the one speaker. The input is
// the plugged one equal to the preference, or else the plugged one with the greatest pluggedAt;
// the strict comparison keeps the first in profile order on ties. Example: built-in and headset
// both plugged from the profile (pluggedAt 0) give the built-in. Unplugging and replugging the
// headset stamps it 1, so it wins.
AVAudioSessionRouteDescription AVAudioSession::routeLocked() const
{
    AVAudioSessionRouteDescription route;
    route.outputs.push_back({"Speaker", "Speaker", "Speaker"});
    const Input* chosen = nullptr;
    for (const auto& i : m_inputs)
        if (i.plugged && m_preferred && i.port == *m_preferred)
            chosen = &i;
    if (!chosen)
        for (const auto& i : m_inputs)
            if (i.plugged && (!chosen || i.pluggedAt > chosen->pluggedAt))
                chosen = &i;
    if (chosen)
        route.inputs.push_back(chosen->port);
    return route;
}

AVAudioSessionRouteDescription AVAudioSession::currentRoute() const
{
    std::lock_guard lock(m_mutex);
    syncWithProfile();
    return routeLocked();
}

// This goes through currentRoute, which takes the lock, so it must not be called with m_mutex
// held.
std::optional<std::string> AVAudioSession::routedInputID() const
{
    auto route = currentRoute();
    if (route.inputs.empty())
        return std::nullopt;
    return route.inputs.front().UID;
}

bool AVAudioSession::isInputPlugged(const std::string& uniqueID) const
{
    std::lock_guard lock(m_mutex);
    syncWithProfile();
    for (const auto& i : m_inputs)
        if (i.port.UID == uniqueID)
            return i.plugged;
    return false;
}

// Unknown IDs and changes to the current state return false and post nothing. Plugging stamps the
// input with the next counter value so it becomes the most recent; unplugging keeps its old stamp.
bool AVAudioSession::setPlugged(const std::string& uniqueID, bool plugged)
{
    AVAudioSessionRouteDescription previous;
    {
        std::lock_guard lock(m_mutex);
        syncWithProfile();
        auto it = std::find_if(m_inputs.begin(), m_inputs.end(), [&](const Input& i) { return i.port.UID == uniqueID; });
        if (it == m_inputs.end() || it->plugged == plugged)
            return false;
        previous = routeLocked();
        it->plugged = plugged;
        if (plugged)
            it->pluggedAt = ++m_plugCounter;
    }
    postRouteChange(plugged ? AVAudioSessionRouteChangeReason::newDeviceAvailable
                            : AVAudioSessionRouteChangeReason::oldDeviceUnavailable,
        previous);
    return true;
}

bool AVAudioSession::plugInput(const std::string& uniqueID) { return setPlugged(uniqueID, true); }
bool AVAudioSession::unplugInput(const std::string& uniqueID) { return setPlugged(uniqueID, false); }

// This runs without m_mutex held, so observers may call back into the session.
void AVAudioSession::postRouteChange(AVAudioSessionRouteChangeReason reason, const AVAudioSessionRouteDescription& previous)
{
    foundation::Notification n;
    n.name = AVAudioSessionRouteChangeNotification;
    n.userInfo[AVAudioSessionRouteChangeReasonKey] = static_cast<std::uint64_t>(reason);
    n.userInfo[AVAudioSessionRouteChangePreviousRouteKey] = previous;
    foundation::NotificationCenter::defaultCenter().post(std::move(n));
}

} // namespace avfoundation
