#pragma once
// A TrackerDelegate for tests: records every call (with the thread it came on) in order, and can
// run a hook inside each call, so a test can look at the store at the moment of the call.
// Safe to call from the tracker's queue while the test thread reads the record.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Kykit2/services/TrackerDelegate.h"

namespace testing_support {

class RecordingTrackerDelegate : public kykit::TrackerDelegate {
public:
    enum class Kind { track, end, error, property };

    struct Call {
        Kind kind;
        kykit::TrackerName name;
        std::optional<kykit::TrackerParameters> parameters;
        bool delegateFlag = false;
        std::int64_t rewardPoints = 0;
        double duration = 0;
        std::optional<foundation::NSError> error;
        std::optional<foundation::PropertyList> value;
        std::thread::id thread;
    };

    // Runs inside each call, after it was recorded, with no lock held.
    std::function<void(const Call&)> hook;

    void didTrack(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
                  bool delegateFlag, std::int64_t rewardPoints) override
    {
        record({Kind::track, name, parameters, delegateFlag, rewardPoints, 0, std::nullopt, std::nullopt, {}});
    }

    void didEnd(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
                std::int64_t rewardPoints, double duration) override
    {
        record({Kind::end, name, parameters, false, rewardPoints, duration, std::nullopt, std::nullopt, {}});
    }

    void didRecordError(const kykit::TrackerName& name, const std::optional<kykit::TrackerParameters>& parameters,
                        const foundation::NSError& error) override
    {
        record({Kind::error, name, parameters, false, 0, 0, error, std::nullopt, {}});
    }

    void didSetProperty(const kykit::TrackerName& name, const foundation::PropertyList& value) override
    {
        record({Kind::property, name, std::nullopt, false, 0, 0, std::nullopt, value, {}});
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    std::vector<Call> calls(Kind kind) const
    {
        std::vector<Call> result;
        for (auto& call : calls()) {
            if (call.kind == kind)
                result.push_back(call);
        }
        return result;
    }

    // "track launch", "property tier", ...: a compact trace for order checks.
    std::vector<std::string> trace() const
    {
        static const char* const kinds[] = {"track", "end", "error", "property"};
        std::vector<std::string> result;
        for (auto& call : calls())
            result.push_back(std::string(kinds[static_cast<int>(call.kind)]) + " " + call.name.rawValue);
        return result;
    }

private:
    void record(Call call)
    {
        call.thread = std::this_thread::get_id();
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        if (hook)
            hook(call);
    }

    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

} // namespace testing_support
