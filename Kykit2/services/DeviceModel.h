#pragma once
// The device models the house library knows by name, with the machine identifiers the kernel
// reports for each (such as "iPhone11,8"); every identifier names exactly one model, and
// identifiers compare as exact, case-sensitive texts. The identifier table is built once, lazily
// and thread-safely; everything else keeps no state, so every function may be called from any
// thread. The current model is never cached: each call reads the machine identifier again.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kykit {

// The platform device's model (its raw value is the display name, see rawValue). Equality and
// hashing follow the case, since all display names differ.
enum class UIDeviceModel {
    simulator,
    iPod1, iPod2, iPod3, iPod4, iPod5, iPod6, iPod7,
    iPad2, iPad3, iPad4, iPadAir, iPadAir2, iPadAir3, iPad5, iPad6, iPadAir4, iPad7, iPad8, iPad9,
    iPadMini, iPadMini2, iPadMini3, iPadMini4, iPadMini5, iPadMini6,
    iPadPro9_7, iPadPro10_5, iPadPro11, iPadPro12_9, iPadPro2_12_9, iPadPro3_12_9, iPadPro4_12_9,
    iPadPro2_11, iPadPro3_11, iPadPro5_12_9,
    iPhone4, iPhone4S, iPhone5, iPhone5S, iPhone5C, iPhone6, iPhone6Plus, iPhone6S, iPhone6SPlus,
    iPhoneSE, iPhone7, iPhone7Plus, iPhone8, iPhone8Plus, iPhoneX, iPhoneXS, iPhoneXSMax, iPhoneXR,
    iPhone11, iPhone11Pro, iPhone11ProMax, iPhoneSE2, iPhone12Mini, iPhone12, iPhone12Pro,
    iPhone12ProMax, iPhone13Mini, iPhone13, iPhone13Pro, iPhone13ProMax,
    AppleTV, AppleTV_4K,
    unknown,
};

// Every case, in declaration order.
std::span<const UIDeviceModel> allDeviceModels();

// The display name of a case, such as "iPhone XR" or "iPad Pro 9.7\"".
std::string_view rawValue(UIDeviceModel model);

// The case whose display name is exactly `text`; none for any other text (other letter case too).
std::optional<UIDeviceModel> deviceModelFromRawValue(std::string_view text);

// The machine identifiers that stand for a case (none for `unknown`).
std::span<const std::string_view> machineIdentifiers(UIDeviceModel model);

// The model an identifier stands for; none when the identifier is not in the table.
std::optional<UIDeviceModel> deviceModelForIdentifier(std::string_view identifier);

// The device's machine identifier (the kernel's machine field) decoded as UTF-8; none when it is
// not valid UTF-8. Callers that store it use the empty text when it is absent.
std::optional<std::string> machine();

// The model of this device, `unknown` when its identifier is not in the table. The simulator
// identifiers (i386, x86_64, so also an ordinary Linux PC) defer to the environment variable
// "SIMULATOR_MODEL_IDENTIFIER" when it names a model of the table.
UIDeviceModel currentModel();

// The display name of currentModel().
std::string currentModelName();

// The rule behind currentModel(), with its two inputs given: the machine identifier and the value
// of "SIMULATOR_MODEL_IDENTIFIER" (none when unset).
UIDeviceModel resolveDeviceModel(const std::optional<std::string>& machine,
                                 const std::optional<std::string>& simulatorModelIdentifier);

} // namespace kykit
