#pragma once
// A location source that tests and benchmarks drive by hand, installed with
// corelocation::LocationSource::setCurrent or given to a manager: they set the authorisation
// status, answer permission requests and hand over batches of positions. Every report is made at
// once, on the thread of the caller, with no lock held. Attaching a client reports nothing by
// itself; the caller sends the "status at creation" report with sendAuthorization when it wants it.

#include <mutex>
#include <vector>

#include "platform/corelocation/LocationSource.h"

namespace testing_support {

class ScriptedLocationSource final : public corelocation::LocationSource {
public:
    explicit ScriptedLocationSource(corelocation::CLAuthorizationStatus status = corelocation::CLAuthorizationStatus::notDetermined)
        : m_status(status) {}

    corelocation::CLAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(corelocation::CLAuthorizationRequest kind) override;

    // The requests made so far, in order.
    std::vector<corelocation::CLAuthorizationRequest> requests() const;

    // Changes the status without telling anyone (the state before a manager is made).
    void setStatus(corelocation::CLAuthorizationStatus status);
    // Changes the status and reports it to every client (the user answering, or changing the
    // setting later).
    void sendAuthorization(corelocation::CLAuthorizationStatus status);
    // Reports a batch of positions to the clients that started updates.
    void sendLocations(const std::vector<corelocation::CLLocation>& locations);

private:
    void didAttach(const std::shared_ptr<corelocation::LocationSourceClient>&) override {}

    mutable std::mutex m_mutex;
    corelocation::CLAuthorizationStatus m_status;
    std::vector<corelocation::CLAuthorizationRequest> m_requests;
};

} // namespace testing_support
