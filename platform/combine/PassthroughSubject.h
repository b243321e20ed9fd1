#pragma once
// A subject that passes each sent value to the subscribers it has at that moment, synchronously on
// the sending thread; a new subscriber gets nothing until the next send. `PassthroughSubject<void>`
// sends bare events (`send()`).
//
// Copies share one subject (it is a reference, as the system treats it). Any thread may send and
// subscribe; a subscriber may cancel itself or others while being notified. Sends from several
// threads at once are delivered concurrently, in no defined order between them.

#include <memory>

#include "platform/combine/AnyPublisher.h"

namespace combine {

template <class T>
class PassthroughSubject : public AnyPublisher<T> {
    using Element = typename AnyPublisher<T>::Element;
    using List = detail::SubscriberList<Element>;

public:
    PassthroughSubject() : PassthroughSubject(List::create()) {}

    void send(const Element& value)
        requires(!std::is_void_v<T>)
    {
        m_subscribers->send(value);
    }

    void send()
        requires std::is_void_v<T>
    {
        m_subscribers->send(detail::Void{});
    }

    // How many subscriptions are alive now (what a test or a diagnostic wants to know).
    std::size_t subscriberCount() const { return m_subscribers->count(); }

private:
    explicit PassthroughSubject(std::shared_ptr<List> subscribers)
        : AnyPublisher<T>([subscribers](typename AnyPublisher<T>::Receive receive) {
            return subscribers->cancellable(subscribers->add(std::move(receive)));
        })
        , m_subscribers(std::move(subscribers))
    {
    }

    std::shared_ptr<List> m_subscribers;
};

} // namespace combine
