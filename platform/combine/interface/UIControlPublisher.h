#pragma once
// A control's target-action events as a publisher: `publisher(control, events)` gives a
// `UIControlPublisher` whose subscribers receive the control itself for every event it sends.
// Each subscription is a `UIControlSubscription`, registered with the control as a target for
// the events; cancelling it, or dropping the handle that keeps it, removes that target, so the
// control never calls into a subscription that is gone. Demand is not counted: every event is
// delivered. Main thread only, like the events themselves.
//
//   publisher(tile, UIControlEvents::touchUpInside)
//       .sink([weak](const std::shared_ptr<UIButton>&) { ... }).store(cancellables);
//
// The publisher and the subscription keep the control strongly; the control keeps its targets
// weakly, so the subscription's owner (the returned handle) decides how long it lives.

#include <functional>
#include <memory>
#include <utility>

#include "platform/combine/AnyCancellable.h"
#include "platform/combine/AnyPublisher.h"
#include "platform/uikit/interface/UIControl.h"

namespace uikit {

// Base of every subscription: the part that needs no knowledge of the control's type.
class UIControlSubscriptionBase : public UIResponder {
public:
    ~UIControlSubscriptionBase() override;
    // Stops deliveries and leaves the control's targets. Later calls do nothing.
    void cancel();
    // Demand is not counted; kept for the publisher protocol's shape.
    void request(std::size_t) {}

protected:
    UIControlSubscriptionBase(std::shared_ptr<UIControl> control, UIControlEvents events,
        std::function<void()> receive);
    void registerTarget(const std::shared_ptr<UIControlSubscriptionBase>& self);

private:
    void eventHandler();

    std::shared_ptr<UIControl> m_control;
    UIControlEvents m_events;
    std::function<void()> m_receive;
};

template <class Control>
class UIControlSubscription : public UIControlSubscriptionBase {
public:
    using Subscriber = std::function<void(const std::shared_ptr<Control>&)>;

    static std::shared_ptr<UIControlSubscription> make(Subscriber subscriber,
        std::shared_ptr<Control> control, UIControlEvents events)
    {
        auto subscription = std::shared_ptr<UIControlSubscription>(
            new UIControlSubscription(std::move(subscriber), std::move(control), events));
        subscription->registerTarget(subscription);
        return subscription;
    }

    const std::shared_ptr<Control>& control() const { return m_control; }

private:
    UIControlSubscription(Subscriber subscriber, std::shared_ptr<Control> control, UIControlEvents events)
        : UIControlSubscriptionBase(control, events,
              [subscriber = std::move(subscriber), weak = std::weak_ptr<Control>(control)] {
                  if (auto strong = weak.lock())
                      subscriber(strong);
              })
        , m_control(std::move(control))
    {
    }

    std::shared_ptr<Control> m_control;
};

template <class Control>
class UIControlPublisher : public combine::AnyPublisher<std::shared_ptr<Control>> {
    using Base = combine::AnyPublisher<std::shared_ptr<Control>>;

public:
    UIControlPublisher(std::shared_ptr<Control> control, UIControlEvents events)
        : Base([control, events](typename Base::Receive receive) {
            auto subscription = UIControlSubscription<Control>::make(std::move(receive), control, events);
            return combine::AnyCancellable([subscription] { subscription->cancel(); });
        })
        , m_control(std::move(control))
        , m_controlEvents(events)
    {
    }

    const std::shared_ptr<Control>& control() const { return m_control; }

private:
    std::shared_ptr<Control> m_control;
    UIControlEvents m_controlEvents;
};

// The events of any control as a publisher of that control.
template <class Control>
    requires std::derived_from<Control, UIControl>
UIControlPublisher<Control> publisher(std::shared_ptr<Control> control, UIControlEvents events)
{
    return UIControlPublisher<Control>(std::move(control), events);
}

} // namespace uikit
