#pragma once
// Target-action by name: a selector pairs the name the platform reports ("toggleRecord:") with the
// member function it calls. Controls, bar button items and gesture recognisers keep a target
// (weakly) and a selector, and call the method with themselves as sender; a target that is gone,
// or is not of the method's class, is skipped.
//
//   button->addTarget(self, Selector::make<&MainViewController::toggleRecord>("toggleRecord:"),
//       UIControlEvents::touchUpInside);
//
// The method takes no argument, or the sender as a reference of its own type (`UIButton&`,
// `UIGestureRecognizer&`, ...). Main thread only, like everything that sends actions.

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/uikit/UIResponder.h"

namespace uikit {

namespace detail {
template <class M>
struct MethodTraits;
template <class T>
struct MethodTraits<void (T::*)()> {
    using Class = T;
    using Sender = void;
};
template <class T, class S>
struct MethodTraits<void (T::*)(S&)> {
    using Class = T;
    using Sender = S;
};
} // namespace detail

class Selector {
public:
    using Call = std::function<bool(UIResponder& target, UIResponder* sender)>;

    template <auto Method>
    static Selector make(std::string name)
    {
        using Traits = detail::MethodTraits<decltype(Method)>;
        using T = typename Traits::Class;
        using S = typename Traits::Sender;
        return Selector(std::move(name), [](UIResponder& target, UIResponder* sender) {
            auto* object = dynamic_cast<T*>(&target);
            if (!object)
                return false;
            if constexpr (std::is_void_v<S>) {
                (object->*Method)();
            } else {
                auto* typed = dynamic_cast<S*>(sender);
                if (!typed)
                    return false;
                (object->*Method)(*typed);
            }
            return true;
        });
    }

    Selector() = default;
    Selector(std::string name, Call call) : m_name(std::move(name)), m_call(std::move(call)) {}

    const std::string& name() const { return m_name; }
    // Calls the method; false when the target does not answer to it.
    bool perform(UIResponder& target, UIResponder* sender) const { return m_call && m_call(target, sender); }

private:
    std::string m_name;
    Call m_call;
};

// A target and its action, as the senders keep them.
struct TargetAction {
    std::weak_ptr<UIResponder> target;
    Selector action;

    bool send(UIResponder* sender) const
    {
        auto object = target.lock();
        return object && action.perform(*object, sender);
    }
};

} // namespace uikit
