#pragma once
// The delegate of the watch session (the remote: `bivista-remote`, or a paired watch), made once
// for the process; making it makes it the default session's delegate, and the application delegate
// activates the session at launch. A message's "action" text is written to the console on the
// session's queue; on the main queue, one of the four commands is posted on the default
// notification centre under its own name, with no object and no user info. A message without a
// text "action" is ignored without a word; an unknown action is written and posts nothing.

#include <array>
#include <memory>
#include <string_view>

#include "platform/foundation/PropertyList.h"
#include "platform/watchconnectivity/WCSession.h"

namespace bivista {

class RemoteMessageReceiver : public watchconnectivity::WCSessionDelegate {
public:
    static constexpr std::array<std::string_view, 4> kCommands = {
        "startVideoRecording", "stopVideoRecording", "takePhoto", "teleprompterScrollToNext"};

    static const std::shared_ptr<RemoteMessageReceiver>& shared();

    const std::shared_ptr<watchconnectivity::WCSession>& session() const { return m_session; }

    void sessionDidReceiveMessage(watchconnectivity::WCSession& session, const foundation::Dictionary& message) override;
    // Main thread: posts the command's notification when `action` names one.
    static void postRemoteCommand(std::string_view action);

private:
    struct Private {};

public:
    RemoteMessageReceiver(Private, std::shared_ptr<watchconnectivity::WCSession> session);

private:
    std::shared_ptr<watchconnectivity::WCSession> m_session;
};

} // namespace bivista
