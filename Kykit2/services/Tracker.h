#pragma once
// The house usage tracker (`Tracker`): counts named events, times them, remembers when they last
// happened, keeps named properties and the user's reward-point total, and forwards every recorded
// event, error and property to its delegate (the application's analytics and crash reporting).
// It also keeps its own launch, version and session bookkeeping (TrackerLifecycle.cpp).
//
// Everything it records lives in its user defaults under keys that begin with "tracker-" (see
// TrackerName); only the running timers live in memory, measured on the monotonic clock so that a
// clock change neither loses nor invents time. Stored dates are wall-clock dates.
//
// Threads: every recording operation (track, end, trackError, setProperty, the launch and session
// work) returns at once and runs on the tracker's own serial queue, labelled "tracker", in the
// order it was queued; delegate calls, completions and "rewardPointsDidChange" happen there.
// Reads (count, event, property, summaryLine, integerValue, doubleValue) and reset run on the
// caller's thread straight against the store. Each queued body keeps the tracker alive until it
// has run; the delegate is held weakly and looked up afresh in every body.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Kykit2/services/TrackerDelegate.h"
#include "Kykit2/services/TrackerName.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/PropertyList.h"

namespace foundation {
class DispatchQueue;
class UserDefaults;
} // namespace foundation

namespace kykit {

// Posted on the tracker's queue when reward points were added; user info "RewardPoints" holds
// the new total as std::int64_t, which the store already holds too when it is posted.
inline constexpr std::string_view rewardPointsDidChangeNotification = "rewardPointsDidChange";

class Tracker : public std::enable_shared_from_this<Tracker> {
public:
    using Name = TrackerName;
    using Parameters = TrackerParameters;
    // The result map of track and end: "NewRewardPoints" (std::int64_t) when points were added.
    using Result = foundation::Dictionary;
    using Completion = std::function<void(const Result&)>;

    // A snapshot of one name, built by event(for:).
    struct Event {
        Name name;
        std::int64_t count = 0;
        std::optional<double> duration;           // seconds
        std::optional<foundation::Date> lastOccurAt;

        // "launch: 3 [total duration: 2m 5s]", then a space and the date when there is one.
        std::string description() const;
    };

    static constexpr std::string_view rewardPointsUserInfoKey = "RewardPoints";
    static constexpr std::string_view newRewardPointsKey = "NewRewardPoints";

    // The shared tracker, over the standard user defaults; created on first use.
    static const std::shared_ptr<Tracker>& shared();
    // A tracker over `userDefaults`, already observing the application's life cycle.
    static std::shared_ptr<Tracker> create(std::shared_ptr<foundation::UserDefaults> userDefaults);

    virtual ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // The log every tracker writes to: category "Tracker", subsystem the main bundle's identifier.
    static const foundation::OSLog& log();

    std::shared_ptr<TrackerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<TrackerDelegate>& delegate);
    const std::shared_ptr<foundation::UserDefaults>& userDefaults() const { return m_userDefaults; }
    const std::shared_ptr<foundation::DispatchQueue>& queue() const { return m_queue; }

    // Launches and sessions (TrackerLifecycle.cpp).
    virtual void observeAppLifecycle();
    // Keeps `delegate` (weakly) and queues the launch bookkeeping.
    virtual void start(const std::shared_ptr<TrackerDelegate>& delegate);
    // One process-wide session flag, shared by every tracker.
    static bool isSessionActive();

    // Recording operations: queued, return at once.
    virtual void track(const Name& name, std::optional<Parameters> parameters = std::nullopt,
        bool delegateFlag = false, bool recordLastOccurAt = false, std::int64_t rewardPoints = 0,
        Completion completion = {});
    virtual void end(const Name& name, std::optional<Parameters> parameters = std::nullopt,
        std::int64_t rewardPoints = 0, Completion completion = {});
    virtual void trackError(const Name& name, std::optional<Parameters> parameters, foundation::NSError error);
    virtual void setProperty(const Name& name, foundation::PropertyList value);

    // Tracker queue only: stops the name's timer, adds a positive elapsed time to its "-Duration"
    // total and returns the elapsed seconds (0 when no timer ran).
    virtual double stopTimer(const Name& name);
    // Tracker queue only: adds points to the total, stores it, posts "rewardPointsDidChange" and
    // returns the new total. The sum saturates at the largest 64-bit value.
    virtual std::int64_t addRewardPoints(std::int64_t points);

    // Caller's thread: removes the name's count or property, its "-Duration" and "-LastOccurAt".
    virtual void reset(const Name& name);

    // Reads, on the caller's thread.
    virtual std::int64_t rewardPoints() const;
    virtual std::optional<Event> event(const Name& name) const;
    virtual std::int64_t count(const Name& name) const;
    virtual std::optional<foundation::PropertyList> property(const Name& name) const;
    std::optional<std::int64_t> integerValue(const Name& name) const;
    std::optional<double> doubleValue(const Name& name) const;
    // "1;<first use, seconds since 1970>;<sessions>;<session seconds>;<launches>;<significant
    // events>;<reward points>"; none before the first session.
    std::optional<std::string> summaryLine() const;

    // The name as an analytics event name: "-" and "." become "_", spaces go.
    static std::string sanitizedName(const Name& name);

    // Forgets the process-wide session flag (tests only: a test binary run as one process).
    static void resetSessionStateForTesting();

protected:
    explicit Tracker(std::shared_ptr<foundation::UserDefaults> userDefaults);

    // Makes a tracker of a derived type and lets it observe the life cycle.
    template <class T, class... Args>
    static std::shared_ptr<T> make(Args&&... args)
    {
        std::shared_ptr<T> tracker(new T(std::forward<Args>(args)...));
        tracker->observeAppLifecycle();
        return tracker;
    }

    // The application's version text, read afresh for each launch bookkeeping.
    virtual std::string applicationVersion() const;

    // The bodies that run on the queue.
    void recordLaunch();
    void beginSession();
    void endSession(std::string_view word);
    void resetTimers();

    // Runs `body` on the queue, keeping this tracker alive until it has run.
    void enqueue(std::function<void(Tracker&)> body);

private:
    void incrementCount(const Name& name);
    // The setProperty body. `announceOnly`: the delegate and the log only, for the reward total,
    // which addRewardPoints has already stored.
    enum class PropertyWrite { store, announceOnly };
    void applyProperty(const Name& name, const foundation::PropertyList& value, PropertyWrite write);
    void dropRewardCache() const;
    void writeLog(std::string_view message) const;

    void applicationBecomeActive();
    void applicationResignActive();
    void applicationTerminating();

    mutable std::mutex m_delegateMutex;
    std::weak_ptr<TrackerDelegate> m_delegate;
    const std::shared_ptr<foundation::UserDefaults> m_userDefaults;
    const std::shared_ptr<foundation::DispatchQueue> m_queue;
    // Start of each running timer, monotonic seconds. Tracker queue only.
    std::unordered_map<Name, double> m_startedAt;
    // The cached reward total; reset on other threads drops it, hence the lock.
    mutable std::mutex m_rewardMutex;
    mutable std::optional<std::int64_t> m_rewardPoints;
    std::vector<foundation::ObserverToken> m_lifecycleObservers;
};

} // namespace kykit
