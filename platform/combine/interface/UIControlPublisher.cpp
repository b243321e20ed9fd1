#include "platform/combine/interface/UIControlPublisher.h"

namespace uikit {

UIControlSubscriptionBase::UIControlSubscriptionBase(std::shared_ptr<UIControl> control, UIControlEvents events,
    std::function<void()> receive)
    : m_control(std::move(control))
    , m_events(events)
    , m_receive(std::move(receive))
{
}

UIControlSubscriptionBase::~UIControlSubscriptionBase()
{
    cancel();
}

void UIControlSubscriptionBase::registerTarget(const std::shared_ptr<UIControlSubscriptionBase>& self)
{
    m_control->addTarget(self, Selector::make<&UIControlSubscriptionBase::eventHandler>("eventHandler"), m_events);
}

void UIControlSubscriptionBase::cancel()
{
    if (!m_receive)
        return;
    // The control keeps its targets weakly, but a target left behind would still be asked for
    // every event; the subscription leaves so that nothing reaches it once cancelled.
    m_receive = nullptr;
    m_control->removeTarget(this, "eventHandler", m_events);
}

void UIControlSubscriptionBase::eventHandler()
{
    if (!m_receive)
        return;
    // The subscriber may cancel from inside its own delivery.
    auto receive = m_receive;
    receive();
}

} // namespace uikit
