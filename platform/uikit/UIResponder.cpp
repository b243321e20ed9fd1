/*
 * Holds the process-wide map from class names to responder factories behind one mutex. Registering
 * a name overwrites any earlier entry, and an unknown name makes null.
 */
#include "platform/uikit/UIResponder.h"
#include "platform/foundation/NoDestructor.h"

#include <map>
#include <mutex>

namespace uikit {

namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, UIResponderFactory, std::less<>> factories;
};

Registry& registry()
{
    static foundation::NoDestructor<Registry> instance;
    return *instance;
}

} // namespace

void registerResponderClass(std::string className, UIResponderFactory make)
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.factories[std::move(className)] = std::move(make);
}

std::shared_ptr<UIResponder> makeResponder(std::string_view className)
{
    UIResponderFactory make;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.factories.find(className);
        if (it == r.factories.end())
            return nullptr;
        // Copied out so the factory runs after the lock is released. A factory that itself
        // registers or makes responders would otherwise deadlock on this non-recursive mutex.
        make = it->second;
    }
    return make();
}

} // namespace uikit
