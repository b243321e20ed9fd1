/*
 * Implements the tracker's recording, reading and reward-point work over its user defaults. Each
 * recording call captures its arguments into a body, and enqueue runs that body on the serial
 * queue while holding the tracker alive. In the bodies of track and end, the store writes come
 * first, then the reward addition and completion, then the delegate call, then the log line. Reads
 * and reset go straight to the store on the caller's thread. A name's count sits under its
 * persistent key, with "-Duration" and "-LastOccurAt" keys beside it. The reward total is cached
 * under a mutex and dropped whenever a reward key is written directly or reset.
 */
#include "Kykit2/services/Tracker.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "Kykit2/services/DateExtensions.h"
#include "Kykit2/services/Logging.h"
#include "Kykit2/services/UserDefaultsAccess.h"
#include "Kykit2/services/detail/SaturatingInteger.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

namespace {

std::string durationKey(const TrackerName& name)
{
    // A key beside the count: persistent key K gives "K-Duration". stopTimer adds to it and reset
    // removes it together with the count.
    return name.persistentKey() + "-Duration";
}

std::string lastOccurAtKey(const TrackerName& name)
{
    return name.persistentKey() + "-LastOccurAt";
}

bool isRewardKey(const TrackerName& name)
{
    // addRewardPoints writes the same total under both names, so a direct write to or reset of
    // either one must drop the cached total.
    return name == TrackerName::significantEvent() || name == TrackerName::rewardPoints();
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // On overflow, the sign of b tells the direction: a positive b past the top gives the maximum,
    // and a negative b past the bottom gives the minimum.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// A whole number of a real, for texts: exact for any finite value, however large.
std::string wholeNumberText(double value)
{
    double whole = std::trunc(value);
    // trunc(-0.4) is -0.0, which compares equal to 0; assigning 0 clears the sign so the text is
    // "0".
    if (whole == 0)
        whole = 0; // no "-0"
    // The largest finite double prints as 309 digits, so 400 characters hold any whole value with
    // its sign.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    return buffer;
}

// The shortest text that reads back as the same real, always with a decimal point: 0.0, 93.5.
std::string realText(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // When to_chars fails, the text is empty instead of holding garbage.
    std::string text(buffer, ec == std::errc{} ? end : buffer);
    // to_chars prints 93.0 as "93", which gains ".0" here; "93.5" and "1e+300" stay as they are,
    // and so do inf and nan.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The end of a queued recording: adds its reward points (when there are any) and hands the
// completion the new total under newRewardPointsKey (an empty result without points).
void addRewardPointsAndComplete(Tracker& tracker, std::int64_t rewardPoints, const Tracker::Completion& completion)
{
    Tracker::Result result;
    // Zero or negative points add nothing and leave the result empty; 5 points on a total of 10
    // put 15 under "NewRewardPoints".
    if (rewardPoints >= 1)
        result[std::string(Tracker::newRewardPointsKey)] = tracker.addRewardPoints(rewardPoints);
    if (completion)
        completion(result);
}

} // namespace

// MARK: - Creation

const std::shared_ptr<Tracker>& Tracker::shared()
{
    // Built once on first call; NoDestructor keeps the tracker alive through static destruction,
    // and create has already subscribed it to the life-cycle notifications.
    static const foundation::NoDestructor<std::shared_ptr<Tracker>> tracker(create(foundation::UserDefaults::standard()));
    return *tracker;
}

std::shared_ptr<Tracker> Tracker::create(std::shared_ptr<foundation::UserDefaults> userDefaults)
{
    return make<Tracker>(std::move(userDefaults));
}

Tracker::Tracker(std::shared_ptr<foundation::UserDefaults> userDefaults)
    : m_userDefaults(std::move(userDefaults))
    , m_queue(foundation::DispatchQueue::create("tracker", foundation::QualityOfService::background))
{
}

Tracker::~Tracker() = default;

const foundation::OSLog& Tracker::log()
{
    static const foundation::NoDestructor<foundation::OSLog> log(makeOSLog("Tracker"));
    return *log;
}

void Tracker::writeLog(std::string_view message) const
{
    logInfo(message, log());
}

std::shared_ptr<TrackerDelegate> Tracker::delegate() const
{
    std::lock_guard lock(m_delegateMutex);
    return m_delegate.lock();
}

void Tracker::setDelegate(const std::shared_ptr<TrackerDelegate>& delegate)
{
    std::lock_guard lock(m_delegateMutex);
    m_delegate = delegate;
}

void Tracker::enqueue(std::function<void(Tracker&)> body)
{
    // shared_from_this needs the tracker to be owned by a shared_ptr, which make provides; the
    // captured pointer keeps the tracker alive until the body has run.
    m_queue->async([self = shared_from_this(), body = std::move(body)] { body(*self); });
}

// MARK: - Recording (queued)

void Tracker::track(const Name& name, std::optional<Parameters> parameters, bool delegateFlag,
    bool recordLastOccurAt, std::int64_t rewardPoints, Completion completion)
{
    enqueue([name, parameters = std::move(parameters), delegateFlag, recordLastOccurAt, rewardPoints,
                completion = std::move(completion)](Tracker& tracker) {
        // Every track restarts the name's timer, so a later end measures from the latest track of
        // that name.
        tracker.m_startedAt[name] = foundation::Clock::current().monotonicNow();
        tracker.incrementCount(name);
        // A wall-clock date, unlike the monotonic start stored above.
        if (recordLastOccurAt)
            tracker.m_userDefaults->set(lastOccurAtKey(name), foundation::Date::now());
        addRewardPointsAndComplete(tracker, rewardPoints, completion);
        // The delegate is looked up inside the body, after the writes and the completion, so it
        // sees the count already raised.
        if (auto delegate = tracker.delegate())
            delegate->didTrack(name, parameters, delegateFlag, rewardPoints);
        tracker.writeLog("Track: " + name.rawValue);
    });
}

void Tracker::end(const Name& name, std::optional<Parameters> parameters, std::int64_t rewardPoints,
    Completion completion)
{
    enqueue([name, parameters = std::move(parameters), rewardPoints, completion = std::move(completion)](
                Tracker& tracker) {
        // The elapsed time is measured when this body runs on the queue, not when end was called.
        double duration = tracker.stopTimer(name);
        addRewardPointsAndComplete(tracker, rewardPoints, completion);
        if (auto delegate = tracker.delegate())
            delegate->didEnd(name, parameters, rewardPoints, duration);
        tracker.writeLog("End: " + name.rawValue);
    });
}

void Tracker::trackError(const Name& name, std::optional<Parameters> parameters, foundation::NSError error)
{
    enqueue([name, parameters = std::move(parameters), error = std::move(error)](Tracker& tracker) {
        // An error raises the name's count like track does, but touches no timer, date or reward
        // points.
        tracker.incrementCount(name);
        if (auto delegate = tracker.delegate())
            delegate->didRecordError(name, parameters, error);
    });
}

void Tracker::setProperty(const Name& name, foundation::PropertyList value)
{
    enqueue([name, value = std::move(value)](Tracker& tracker) { tracker.applyProperty(name, value, PropertyWrite::store); });
}

void Tracker::applyProperty(const Name& name, const foundation::PropertyList& value, PropertyWrite write)
{
    if (write == PropertyWrite::store) {
        m_userDefaults->set(name.persistentKey(), value);
        // Written directly, a reward key would leave the cached total stale; dropping the cache
        // makes the next rewardPoints read the store.
        if (isRewardKey(name))
            dropRewardCache();
    }
    if (auto delegate = this->delegate())
        delegate->didSetProperty(name, value);
    writeLog("Set property " + name.rawValue + ": " + foundation::textForm(value));
}

void Tracker::incrementCount(const Name& name)
{
    auto current = doubleValue(name);
    // The count is stored as a real: a missing value gives 1.0, and 2.0 becomes 3.0.
    m_userDefaults->set(name.persistentKey(), current ? *current + 1.0 : 1.0);
}

double Tracker::stopTimer(const Name& name)
{
    auto it = m_startedAt.find(name);
    if (it == m_startedAt.end())
        return 0;
    // Monotonic seconds, so a wall-clock change neither adds nor removes time; resetTimers moves
    // every start to now after a significant time change.
    double elapsed = foundation::Clock::current().monotonicNow() - it->second;
    // A zero elapsed time leaves the stored total as it is, but the timer is still dropped below.
    if (elapsed > 0) {
        auto key = durationKey(name);
        // Adds to the stored total, taken as 0 when absent: 30 stored plus 12.5 elapsed stores
        // 42.5.
        m_userDefaults->set(key, kykit::doubleValue(*m_userDefaults, UserDefaultsName(key), 0.0) + elapsed);
    }
    m_startedAt.erase(it);
    return elapsed;
}

std::int64_t Tracker::addRewardPoints(std::int64_t points)
{
    // Additions run only in queued bodies, one after another, so no other addition comes between
    // this read and the writes below.
    std::int64_t total = saturatingAdd(rewardPoints(), points);
    {
        std::lock_guard lock(m_rewardMutex);
        m_rewardPoints = total;
    }
    // The store holds the new total before anyone hears of it, so an observer that reads the store
    // (the user tier's recomputation) sees the same total as the user info.
    m_userDefaults->set(TrackerName::significantEvent().persistentKey(), total);
    m_userDefaults->set(TrackerName::rewardPoints().persistentKey(), total);
    // The two property announcements (delegate, log) still follow this operation. They do not
    // write again: a later addition may already have stored a larger total by the time they run.
    enqueue([total](Tracker& tracker) { tracker.applyProperty(TrackerName::significantEvent(), total, PropertyWrite::announceOnly); });
    enqueue([total](Tracker& tracker) { tracker.applyProperty(TrackerName::rewardPoints(), total, PropertyWrite::announceOnly); });
    // The user info carries the total that both keys already hold.
    foundation::NotificationCenter::defaultCenter().post(std::string(rewardPointsDidChangeNotification), {},
        {{std::string(rewardPointsUserInfoKey), total}});
    return total;
}

// MARK: - Caller's thread

void Tracker::reset(const Name& name)
{
    m_userDefaults->removeObject(name.persistentKey());
    m_userDefaults->removeObject(durationKey(name));
    m_userDefaults->removeObject(lastOccurAtKey(name));
    // Dropping the cache makes the next rewardPoints read the store again, falling back to the
    // other key when this one is gone.
    if (isRewardKey(name))
        dropRewardCache();
}

void Tracker::dropRewardCache() const
{
    std::lock_guard lock(m_rewardMutex);
    m_rewardPoints.reset();
}

std::int64_t Tracker::rewardPoints() const
{
    {
        std::lock_guard lock(m_rewardMutex);
        // A cached total, set by an addition or an earlier read, saves reading the store.
        if (m_rewardPoints)
            return *m_rewardPoints;
    }
    // A store written by an older version may hold only "rewardPoints": that is the total then.
    auto stored = integerValue(TrackerName::significantEvent());
    if (!stored)
        stored = integerValue(TrackerName::rewardPoints());
    // The store is read outside the lock; if another thread cached a total meanwhile, that total
    // wins over this read.
    std::lock_guard lock(m_rewardMutex);
    if (!m_rewardPoints)
        m_rewardPoints = stored.value_or(0);
    return *m_rewardPoints;
}

std::optional<std::int64_t> Tracker::integerValue(const Name& name) const
{
    return integer(*m_userDefaults, name);
}

std::optional<double> Tracker::doubleValue(const Name& name) const
{
    return kykit::doubleValue(*m_userDefaults, name);
}

std::optional<Tracker::Event> Tracker::event(const Name& name) const
{
    auto count = integerValue(name);
    if (!count)
        return std::nullopt;
    Event event{name, *count, std::nullopt, std::nullopt};
    event.duration = kykit::doubleValue(*m_userDefaults, UserDefaultsName(durationKey(name)));
    event.lastOccurAt = date(*m_userDefaults, UserDefaultsName(lastOccurAtKey(name)));
    return event;
}

std::int64_t Tracker::count(const Name& name) const
{
    return integerValue(name).value_or(0);
}

std::optional<foundation::PropertyList> Tracker::property(const Name& name) const
{
    return object(*m_userDefaults, name);
}

std::optional<std::string> Tracker::summaryLine() const
{
    auto session = event(TrackerName::session());
    if (!session)
        return std::nullopt;
    // The first-use date as whole seconds since 1970 (0 when there is none).
    auto firstUsedOn = date(*m_userDefaults, TrackerName::firstUsedOn());
    // A missing first-use date gives the field 0.
    std::string firstUse = std::to_string(firstUsedOn ? detail::saturatingInteger(firstUsedOn->timeIntervalSince1970) : 0);
    // Version 1 of the format. For example, one session of 93.5 seconds, two launches and no
    // first-use date or points give "1;0;1;93.5;2;0;0".
    std::string line = "1;" + firstUse;
    line += ";" + std::to_string(session->count);
    line += ";" + realText(session->duration.value_or(0));
    line += ";" + std::to_string(count(TrackerName::launch()));
    line += ";" + std::to_string(count(TrackerName::significantEvent()));
    line += ";" + std::to_string(count(TrackerName::rewardPoints()));
    return line;
}

std::string Tracker::sanitizedName(const Name& name)
{
    std::string result;
    result.reserve(name.rawValue.size());
    for (char c : name.rawValue) {
        // For example, "ad.shown-now x" becomes "ad_shown_nowx"; every other character passes
        // unchanged.
        if (c == '-' || c == '.')
            result += '_';
        else if (c != ' ')
            result += c;
    }
    return result;
}

std::string Tracker::Event::description() const
{
    std::string text = name.rawValue + ": " + std::to_string(count);
    if (duration) {
        // The quotient printed truncated gives whole minutes, and fmod gives the seconds left:
        // 125.0 gives "2m 5s", and 59.9 gives "0m 59s".
        text += " [total duration: " + wholeNumberText(*duration / 60) + "m " +
            wholeNumberText(std::fmod(*duration, 60.0)) + "s]";
    }
    if (lastOccurAt)
        text += " " + formattedText(*lastOccurAt);
    return text;
}

} // namespace kykit
