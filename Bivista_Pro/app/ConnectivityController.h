#pragma once
// The delegate of the watch session (the remote: `bivista-remote`, or anything that speaks its
// lines): it turns a message {"action": "<command>"} into one of DeeplinkManager's four commands.
//
// Each message is checked on the session's queue and answered there, without waiting for the main
// thread: a text "action" naming a command is written to the console, handed to the main queue
// and answered {"ok": true}; there the command is posted, the window left as it is (minimised,
// behind another). A message without a text "action" is refused and posts nothing; an unknown
// action is written to the console (control characters escaped, cut short) and refused. Each kind
// of refusal is logged, and the unknown actions written, at most once a second (LogLimiter), then
// the latest with the count of the others.
//
// The session is activated at launch (AppDelegate) and listens until endSession() (it claims its
// socket again by itself when the file is removed). Made once per session; the shared one lives
// for the process.

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/LogLimiter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/watchconnectivity/WCSession.h"

namespace bivista {

class ConnectivityController : public watchconnectivity::WCSessionDelegate,
                               public std::enable_shared_from_this<ConnectivityController> {
public:
    // How much of an action the console shows, in characters.
    static constexpr std::size_t kShownActionLength = 64;

    // The controller of the default session, made on first use (and made its delegate).
    static const std::shared_ptr<ConnectivityController>& shared();
    // A controller of a session of one's own (tests); made its delegate.
    static std::shared_ptr<ConnectivityController> make(std::shared_ptr<watchconnectivity::WCSession> session);

    const std::shared_ptr<watchconnectivity::WCSession>& session() const { return m_session; }

    // Deactivates the session (the program ends). Any thread.
    void endSession();

    void sessionActivationDidCompleteWith(watchconnectivity::WCSession& session,
        watchconnectivity::WCSessionActivationState state, const std::optional<foundation::NSError>& error) override;
    void sessionDidReceiveMessageReplyHandler(watchconnectivity::WCSession& session, const foundation::Dictionary& message,
        ReplyHandler replyHandler) override;

    // Main thread: posts the command `action` names (nothing for any other text), without raising
    // or un-minimising the window.
    static void postRemoteCommand(std::string_view action);
    // The action as the console shows it (foundation::printableText): control and invisible
    // formatting characters escaped, at most kShownActionLength characters, then "…".
    static std::string shownAction(std::string_view action);

private:
    struct Private {};

public:
    ConnectivityController(Private, std::shared_ptr<watchconnectivity::WCSession> session);

private:
    // Logs the refusal (see above) and gives its reply. The session's queue.
    foundation::Dictionary refusal(const std::string& kind, std::string message) const;

    const std::shared_ptr<watchconnectivity::WCSession> m_session;
    // The session's queue.
    const std::shared_ptr<foundation::LogLimiter> m_notices;
};

} // namespace bivista
