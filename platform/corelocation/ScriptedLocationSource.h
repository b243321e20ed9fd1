#pragma once
// A location source that tests drive by hand: they set the authorisation status, answer
// permission requests and hand over batches of positions. Every report is made at once, on the
// thread of the test's call, with no lock held. Attaching a client reports nothing by itself; the
// test sends the "status at creation" report with sendAuthorization when it wants it.

#include <vector>

#include "platform/corelocation/LocationSource.h"

namespace corelocation {

class ScriptedLocationSource final : public LocationSource {
public:
    explicit ScriptedLocationSource(CLAuthorizationStatus status = CLAuthorizationStatus::notDetermined)
        : m_status(status) {}

    CLAuthorizationStatus authorizationStatus() const override;
    void requestAuthorization(CLAuthorizationRequest kind) override;

    // The requests made so far, in order.
    std::vector<CLAuthorizationRequest> requests() const;

    // Changes the status without telling anyone (the state before a manager is made).
    void setStatus(CLAuthorizationStatus status);
    // Changes the status and reports it to every client (the user answering, or changing the
    // setting later).
    void sendAuthorization(CLAuthorizationStatus status);
    // Reports a batch of positions to the clients that started updates.
    void sendLocations(const std::vector<CLLocation>& locations);

private:
    void didAttach(const std::shared_ptr<LocationSourceClient>&) override {}

    mutable std::mutex m_mutex;
    CLAuthorizationStatus m_status;
    std::vector<CLAuthorizationRequest> m_requests;
};

} // namespace corelocation
