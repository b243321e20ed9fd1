#pragma once
// The fields through which a view keeps and follows data between evaluations of its body:
//
// - State<T>: a value the view owns. It lives in the host at the view's place in the tree: it
//   survives every evaluation while a view of the same type stays there, and starts again from
//   the field's initial value when the view is newly placed (a sheet shown again). Setting it
//   evaluates the tree again on the next turn of the main loop.
// - ObservedObject<T>: an object of combine::ObservableObject that the view follows; each
//   announcement of its objectWillChange evaluates the tree again on the next turn of the main
//   loop (several announcements in one turn: once), when the change has been made.
// - Environment<T>: a value of the EnvironmentValues in force where the view is shown.
//
// Copies of a field share what it refers to, so an action captures the field by value:
// `[flag = showSheet] { flag.set(!flag.get()); }`. Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/combine/AnyCancellable.h"
#include "platform/combine/ObservableObject.h"
#include "platform/combine/Published.h"
#include "platform/swiftui/Binding.h"
#include "platform/swiftui/Environment.h"

namespace swiftui {

namespace detail {
class Node;
class DynamicProperty;

// What the host gives a field at its place: the slot it keeps there, a way to ask for another
// evaluation, the environment, and a home for subscriptions.
std::shared_ptr<void>& slotAt(Node& node, std::size_t slot);
std::function<void()> invalidator(Node& node);
const EnvironmentValues& environmentOf(Node& node);

// While one is alive on the main thread, the fields made or copied inside [begin, begin + size)
// register with it, in order: those of the view value being copied there, not the copies that
// its closures hold elsewhere (an action that toggles its parent's State).
class PropertyCollector {
public:
    PropertyCollector(const void* begin, std::size_t size);
    ~PropertyCollector();
    PropertyCollector(const PropertyCollector&) = delete;
    PropertyCollector& operator=(const PropertyCollector&) = delete;
    static void note(DynamicProperty* property);
    std::vector<DynamicProperty*> take() { return std::move(m_properties); }

private:
    std::vector<DynamicProperty*> m_properties;
    const char* m_begin;
    const char* m_end;
    PropertyCollector* m_outer;
};

class DynamicProperty {
public:
    virtual ~DynamicProperty() = default;
    // Ties the field to what the host keeps at `slot` of the view's node.
    virtual void attach(Node& node, std::size_t slot) = 0;

protected:
    DynamicProperty() { PropertyCollector::note(this); }
    DynamicProperty(const DynamicProperty&) { PropertyCollector::note(this); }
    DynamicProperty& operator=(const DynamicProperty&) = default;
};

struct StateCellBase {
    virtual ~StateCellBase() = default;
    std::function<void()> changed;
};

template <class T>
struct StateCell : StateCellBase {
    explicit StateCell(T initial) : value(std::move(initial)) {}
    T value;
};

struct Observation {
    std::shared_ptr<void> object;
    combine::AnyCancellable subscription;
};

} // namespace detail

template <class T>
class State : public detail::DynamicProperty {
public:
    State(T initial = T{}) : m_cell(std::make_shared<detail::StateCell<T>>(std::move(initial))) {}

    const T& get() const { return m_cell->value; }
    void set(T value) const
    {
        m_cell->value = std::move(value);
        if (m_cell->changed)
            m_cell->changed();
    }
    Binding<T> binding() const
    {
        return Binding<T>([cell = m_cell] { return cell->value; }, [self = *this](T value) { self.set(std::move(value)); });
    }

    void attach(detail::Node& node, std::size_t slot) override
    {
        auto& stored = detail::slotAt(node, slot);
        auto cell = std::static_pointer_cast<detail::StateCellBase>(stored);
        auto typed = std::dynamic_pointer_cast<detail::StateCell<T>>(cell);
        if (!typed) {
            typed = m_cell;
            typed->changed = detail::invalidator(node);
            stored = std::static_pointer_cast<detail::StateCellBase>(typed);
        }
        m_cell = typed;
    }

private:
    std::shared_ptr<detail::StateCell<T>> m_cell;
};

template <class T>
class ObservedObject : public detail::DynamicProperty {
public:
    ObservedObject(std::shared_ptr<T> object) : m_object(std::move(object)) {}

    T& get() const { return *m_object; }
    T* operator->() const { return m_object.get(); }
    const std::shared_ptr<T>& object() const { return m_object; }
    // A binding to one of the object's published properties (`$model.percentage`).
    template <class U>
    Binding<U> binding(combine::Published<U> T::* property) const
    {
        return Binding<U>([object = m_object, property] { return ((*object).*property).value(); },
            [object = m_object, property](U value) { ((*object).*property).set(std::move(value)); });
    }

    void attach(detail::Node& node, std::size_t slot) override
    {
        auto& stored = detail::slotAt(node, slot);
        auto observation = std::static_pointer_cast<detail::Observation>(stored);
        if (observation && observation->object == m_object)
            return;
        observation = std::make_shared<detail::Observation>();
        observation->object = m_object;
        if (m_object)
            observation->subscription = m_object->objectWillChange().sink(detail::invalidator(node));
        stored = observation;
    }

private:
    std::shared_ptr<T> m_object;
};

template <class T>
class Environment : public detail::DynamicProperty {
public:
    explicit Environment(T EnvironmentValues::* key) : m_key(key), m_value(EnvironmentValues{}.*key) {}

    const T& get() const { return m_value; }
    void attach(detail::Node& node, std::size_t) override { m_value = detail::environmentOf(node).*m_key; }

private:
    T EnvironmentValues::* m_key;
    T m_value;
};

} // namespace swiftui
