#include "platform/watchconnectivity/WCSession.h"

#include "platform/foundation/OSLog.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/detail/NoDestructor.h"
#include "platform/uikit/InstanceChannel.h"
#include "platform/watchconnectivity/detail/SessionListener.h"

namespace watchconnectivity {

const std::shared_ptr<WCSession>& WCSession::defaultSession()
{
    // Never destroyed: its queue and thread may still be busy while the process's statics go.
    static foundation::detail::NoDestructor<std::shared_ptr<WCSession>> session(make({defaultFolder()}));
    return *session;
}

std::shared_ptr<WCSession> WCSession::make(Configuration configuration)
{
    return std::make_shared<WCSession>(Private{}, std::move(configuration));
}

std::filesystem::path WCSession::defaultFolder()
{
    return uikit::InstanceChannel::defaultFolder();
}

WCSession::WCSession(Private, Configuration configuration)
    : m_configuration(std::move(configuration)), m_queue(foundation::DispatchQueue::create("WCSession"))
{
}

WCSession::~WCSession()
{
    deactivate();
}

std::shared_ptr<WCSessionDelegate> WCSession::delegate() const
{
    std::lock_guard lock(m_mutex);
    return m_delegate.lock();
}

void WCSession::setDelegate(std::weak_ptr<WCSessionDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

WCSessionActivationState WCSession::activationState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void WCSession::activate()
{
    std::optional<foundation::NSError> failure;
    {
        std::lock_guard lock(m_mutex);
        if (m_listener)
            return;
        auto listener = detail::SessionListener::start(*this, m_configuration, m_queue);
        if (listener) {
            m_listener = std::move(*listener);
            m_state = WCSessionActivationState::activated;
        } else {
            failure = listener.error();
        }
    }
    if (failure)
        foundation::writeLog(foundation::OSLog(foundation::Paths::kBundleIdentifier, "WatchConnectivity"),
            foundation::OSLogType::error, "The remote session is not active: " + failure->localizedDescription());
    tellDelegateActivation(failure ? WCSessionActivationState::notActivated : WCSessionActivationState::activated, failure);
}

void WCSession::deactivate()
{
    stopListening(nullptr);
}

void WCSession::socketLost(const detail::SessionListener& listener)
{
    stopListening(&listener);
}

void WCSession::stopListening(const detail::SessionListener* only)
{
    std::shared_ptr<detail::SessionListener> listener;
    {
        std::lock_guard lock(m_mutex);
        // A listener that lost its socket may have been replaced meanwhile; the new one stays.
        if (only && m_listener.get() != only)
            return;
        listener = std::move(m_listener);
        m_state = WCSessionActivationState::notActivated;
    }
    if (!listener)
        return;
    listener->stop();
    m_queue->async([weak = weak_from_this()] {
        auto self = weak.lock();
        auto delegate = self ? self->delegate() : nullptr;
        if (!delegate)
            return;
        delegate->sessionDidBecomeInactive(*self);
        delegate->sessionDidDeactivate(*self);
    });
}

void WCSession::tellDelegateActivation(WCSessionActivationState state, std::optional<foundation::NSError> error)
{
    m_queue->async([weak = weak_from_this(), state, error = std::move(error)] {
        auto self = weak.lock();
        if (auto delegate = self ? self->delegate() : nullptr)
            delegate->sessionActivationDidCompleteWith(*self, state, error);
    });
}

} // namespace watchconnectivity
