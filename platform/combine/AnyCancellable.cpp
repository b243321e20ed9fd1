#include "platform/combine/AnyCancellable.h"

#include <utility>

namespace combine {

AnyCancellable::AnyCancellable(std::move_only_function<void()> cancel)
    : m_state(std::make_unique<State>(State{std::move(cancel)}))
{
}

AnyCancellable& AnyCancellable::operator=(AnyCancellable&& other) noexcept
{
    if (this != &other) {
        // Take the other's state first: the cancel action may destroy things that own `other`.
        auto incoming = std::move(other.m_state);
        cancel();
        m_state = std::move(incoming);
    }
    return *this;
}

AnyCancellable::~AnyCancellable()
{
    cancel();
}

void AnyCancellable::cancel()
{
    if (!m_state || !m_state->cancel)
        return;
    // Taken out before running: the action may reach this handle again (a subscriber erasing its
    // own handle from a set while being cancelled), and must then find nothing left to do.
    auto action = std::exchange(m_state->cancel, nullptr);
    action();
}

void AnyCancellable::store(std::set<AnyCancellable>& set) &&
{
    set.insert(std::move(*this));
}

void AnyCancellable::store(std::unordered_set<AnyCancellable>& set) &&
{
    set.insert(std::move(*this));
}

} // namespace combine
