#pragma once
// One preference key's values as a publisher (the key-value observation of a stored setting): the
// subscriber receives the key's current value first (unless `initial` is false), then the value
// after every set of the key made through this UserDefaults object, on the thread that set it
// (changes by another process arrive on the thread whose read notices them). None means the key
// holds nothing.
//
// The current value is read after the observer is registered, so no write is missed; a write on
// another thread racing with the subscription may then arrive before the first value.

#include <memory>
#include <optional>
#include <string>

#include "platform/combine/AnyPublisher.h"
#include "platform/foundation/UserDefaults.h"

namespace combine {

AnyPublisher<std::optional<foundation::PropertyList>> preferencePublisher(
    std::shared_ptr<foundation::UserDefaults> defaults, std::string key, bool initial = true);

} // namespace combine
