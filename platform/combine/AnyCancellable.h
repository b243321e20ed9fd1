#pragma once
// A subscription's handle: cancelling it stops further deliveries to the subscriber and releases
// the subscriber's closure. It cancels when destroyed, so a subscription lives exactly as long as
// its handle; owners keep handles in a `std::set<AnyCancellable>` (identity order) or as a member.
//
// Cancelling runs the cancel action once; later calls do nothing. A handle may be cancelled from
// inside its own subscriber's callback (the closure is kept alive until that callback returns).
// Like any C++ object, one handle is not to be used from two threads at once.

#include <compare>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <unordered_set>

namespace combine {

class AnyCancellable {
public:
    AnyCancellable() = default;
    explicit AnyCancellable(std::move_only_function<void()> cancel);
    AnyCancellable(AnyCancellable&&) noexcept = default;
    // Cancels the subscription this handle held before taking the other's.
    AnyCancellable& operator=(AnyCancellable&& other) noexcept;
    AnyCancellable(const AnyCancellable&) = delete;
    AnyCancellable& operator=(const AnyCancellable&) = delete;
    ~AnyCancellable();

    void cancel();
    // False for an empty (default-constructed or moved-from) handle.
    explicit operator bool() const { return m_state != nullptr; }

    // Moves the handle into a set that keeps it alive.
    void store(std::set<AnyCancellable>& set) &&;
    void store(std::unordered_set<AnyCancellable>& set) &&;

    // Identity, not contents: two handles are equal only when they are the same handle.
    friend bool operator==(const AnyCancellable& a, const AnyCancellable& b) { return a.m_state == b.m_state; }
    friend std::strong_ordering operator<=>(const AnyCancellable& a, const AnyCancellable& b)
    {
        return std::compare_three_way{}(a.m_state.get(), b.m_state.get());
    }

private:
    friend struct std::hash<AnyCancellable>;
    std::size_t identityHash() const { return std::hash<const void*>{}(m_state.get()); }
    struct State {
        std::move_only_function<void()> cancel;
    };
    std::unique_ptr<State> m_state;
};

} // namespace combine

template <>
struct std::hash<combine::AnyCancellable> {
    std::size_t operator()(const combine::AnyCancellable& c) const noexcept { return c.identityHash(); }
};
