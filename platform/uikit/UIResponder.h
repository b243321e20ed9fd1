#pragma once
// The base of the objects the platform makes and calls for the program: the application and
// scene delegates (and, in the interface layer, views and view controllers).
//
// The platform makes delegates by class name, as Info.json's scene manifest and the program's
// entry name them ("AppDelegate", "SceneDelegate"): a program registers each such class under its
// name before it calls UIApplicationMain. The registry is safe from any thread; a name registered
// again replaces the earlier factory.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace uikit {

class UIResponder {
public:
    virtual ~UIResponder() = default;
};

using UIResponderFactory = std::function<std::shared_ptr<UIResponder>()>;

void registerResponderClass(std::string className, UIResponderFactory make);

template <class T>
void registerResponderClass(std::string className)
{
    registerResponderClass(std::move(className), [] { return std::make_shared<T>(); });
}

// A new object of the class registered under the name; null when none is.
std::shared_ptr<UIResponder> makeResponder(std::string_view className);

} // namespace uikit
