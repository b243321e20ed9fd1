#pragma once
// The device object: what the system asks about the machine it runs on. The machine identifier
// is the kernel's own (the machine field of uname), read afresh on every call; the system version
// is what the phone would report and Linux cannot, so it comes from the platform setting
// "systemVersion" (default "17.0"). Stateless apart from the shared instance; safe from any thread.

#include <optional>
#include <string>

namespace foundation {
template <class T>
class NoDestructor;
} // namespace foundation

namespace uikit {

class UIDevice {
public:
    static UIDevice& current();

    // The operating-system version text ("17.0" unless the platform setting says otherwise).
    std::string systemVersion() const;

    // The machine field of uname(2), as raw bytes (not checked for UTF-8); none when uname fails.
    std::optional<std::string> unameMachine() const;

private:
    friend class foundation::NoDestructor<UIDevice>;
    UIDevice() = default;
};

} // namespace uikit
