#pragma once
// An object whose changes others can follow: `objectWillChange()` sends a bare event before each
// change of the object, synchronously on the changing thread. A published property joins it with
// `announce`, so that every assignment of the property (an equal value too) is announced first,
// while the property still holds the old value; code that changes other state calls
// `objectWillChange().send()` itself.
//
//   class MeteringModel : public combine::ObservableObject {
//   public:
//       MeteringModel() { announce(percentage); }
//       combine::Published<float> percentage{0};
//   };
//
// The object owns its subject and the subscriptions that forward its properties; it is neither
// copied nor moved (share it by pointer). Thread use follows its properties'.

#include <vector>

#include "platform/combine/AnyCancellable.h"
#include "platform/combine/PassthroughSubject.h"
#include "platform/combine/Published.h"

namespace combine {

class ObservableObject {
public:
    ObservableObject() = default;
    ObservableObject(const ObservableObject&) = delete;
    ObservableObject& operator=(const ObservableObject&) = delete;
    virtual ~ObservableObject() = default;

    PassthroughSubject<void>& objectWillChange() { return m_objectWillChange; }

protected:
    // Every later assignment of `property` is announced through objectWillChange.
    template <class T>
    void announce(const Published<T>& property)
    {
        m_forwarding.push_back(property.publisher().dropFirst().sink(
            [subject = m_objectWillChange](const T&) {
                // Copies share the one subject.
                auto announcer = subject;
                announcer.send();
            }));
    }

private:
    PassthroughSubject<void> m_objectWillChange;
    std::vector<AnyCancellable> m_forwarding;
};

} // namespace combine
