/*
 * One table, kModels, holds each model with its display name and machine identifiers, placed so
 * that a model's enum value is its row index, which is checked at compile time. Lookups by model
 * index the table directly, lookups by display name scan it, and lookups by identifier go through
 * a hash map built from it on first use. currentModel reads the kernel's machine field, rejects it
 * unless it is valid UTF-8, reads the simulator variable, and hands both to resolveDeviceModel,
 * the only step that decides the result.
 */
#include "Kykit2/services/DeviceModel.h"

#include <array>
#include <cstdlib>
#include <unordered_map>

#include "platform/uikit/UIDevice.h"

namespace kykit {

namespace {

using M = UIDeviceModel;

// A row of kModels; identifiers has room for four, so a model with more identifiers cannot be
// listed.
struct ModelEntry {
    UIDeviceModel model;
    std::string_view name;
    std::array<std::string_view, 4> identifiers; // unused slots stay empty
    // How many leading identifier slots are filled; machineIdentifiers and identifierTable read
    // exactly this many, so it must match the filled slots.
    std::size_t identifierCount;
};

// In declaration order of UIDeviceModel, so that kModels[int(model)] is the model's entry.
constexpr std::array<ModelEntry, 69> kModels{{
    {M::simulator, "simulator/sandbox", {"i386", "x86_64"}, 2},
    {M::iPod1, "iPod 1", {"iPod1,1"}, 1},
    {M::iPod2, "iPod 2", {"iPod2,1"}, 1},
    {M::iPod3, "iPod 3", {"iPod3,1"}, 1},
    {M::iPod4, "iPod 4", {"iPod4,1"}, 1},
    {M::iPod5, "iPod 5", {"iPod5,1"}, 1},
    {M::iPod6, "iPod 6", {"iPod7,1"}, 1},
    {M::iPod7, "iPod 7", {"iPod9,1"}, 1},
    {M::iPad2, "iPad 2", {"iPad2,1", "iPad2,2", "iPad2,3", "iPad2,4"}, 4},
    {M::iPad3, "iPad 3", {"iPad3,1", "iPad3,2", "iPad3,3"}, 3},
    {M::iPad4, "iPad 4", {"iPad3,4", "iPad3,5", "iPad3,6"}, 3},
    {M::iPadAir, "iPad Air", {"iPad4,1", "iPad4,2", "iPad4,3"}, 3},
    {M::iPadAir2, "iPad Air 2", {"iPad5,3", "iPad5,4"}, 2},
    {M::iPadAir3, "iPad Air 3", {"iPad11,3", "iPad11,4"}, 2},
    {M::iPad5, "iPad 5", {"iPad6,11", "iPad6,12"}, 2},
    {M::iPad6, "iPad 6", {"iPad7,5", "iPad7,6"}, 2},
    {M::iPadAir4, "iPad Air 4", {"iPad13,1", "iPad13,2"}, 2},
    {M::iPad7, "iPad 7", {"iPad7,11", "iPad7,12"}, 2},
    {M::iPad8, "iPad 8", {"iPad11,6", "iPad11,7"}, 2},
    {M::iPad9, "iPad 9", {"iPad12,1", "iPad12,2"}, 2},
    {M::iPadMini, "iPad Mini", {"iPad2,5", "iPad2,6", "iPad2,7"}, 3},
    {M::iPadMini2, "iPad Mini 2", {"iPad4,4", "iPad4,5", "iPad4,6"}, 3},
    {M::iPadMini3, "iPad Mini 3", {"iPad4,7", "iPad4,8", "iPad4,9"}, 3},
    {M::iPadMini4, "iPad Mini 4", {"iPad5,1", "iPad5,2"}, 2},
    {M::iPadMini5, "iPad Mini 5", {"iPad11,1", "iPad11,2"}, 2},
    {M::iPadMini6, "iPad Mini 6", {"iPad14,1", "iPad14,2"}, 2},
    {M::iPadPro9_7, "iPad Pro 9.7\"", {"iPad6,3", "iPad6,4"}, 2},
    {M::iPadPro10_5, "iPad Pro 10.5\"", {"iPad7,3", "iPad7,4"}, 2},
    {M::iPadPro11, "iPad Pro 11\"", {"iPad8,1", "iPad8,2", "iPad8,3", "iPad8,4"}, 4},
    {M::iPadPro12_9, "iPad Pro 12.9\"", {"iPad6,7", "iPad6,8"}, 2},
    {M::iPadPro2_12_9, "iPad Pro 2 12.9\"", {"iPad7,1", "iPad7,2"}, 2},
    {M::iPadPro3_12_9, "iPad Pro 3 12.9\"", {"iPad8,5", "iPad8,6", "iPad8,7", "iPad8,8"}, 4},
    {M::iPadPro4_12_9, "iPad Pro 4 12.9\"", {"iPad8,11", "iPad8,12"}, 2},
    {M::iPadPro2_11, "iPad Pro 2 11\"", {"iPad8,9", "iPad8,10"}, 2},
    {M::iPadPro3_11, "iPad Pro 11\" 3rd gen", {"iPad13,4", "iPad13,5", "iPad13,6", "iPad13,7"}, 4},
    {M::iPadPro5_12_9, "iPad Pro 5 12.9\"", {"iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11"}, 4},
    {M::iPhone4, "iPhone 4", {"iPhone3,1", "iPhone3,2", "iPhone3,3"}, 3},
    {M::iPhone4S, "iPhone 4S", {"iPhone4,1"}, 1},
    {M::iPhone5, "iPhone 5", {"iPhone5,1", "iPhone5,2"}, 2},
    {M::iPhone5S, "iPhone 5S", {"iPhone6,1", "iPhone6,2"}, 2},
    {M::iPhone5C, "iPhone 5C", {"iPhone5,3", "iPhone5,4"}, 2},
    {M::iPhone6, "iPhone 6", {"iPhone7,2"}, 1},
    {M::iPhone6Plus, "iPhone 6 Plus", {"iPhone7,1"}, 1},
    {M::iPhone6S, "iPhone 6S", {"iPhone8,1"}, 1},
    {M::iPhone6SPlus, "iPhone 6S Plus", {"iPhone8,2"}, 1},
    {M::iPhoneSE, "iPhone SE", {"iPhone8,4"}, 1},
    {M::iPhone7, "iPhone 7", {"iPhone9,1", "iPhone9,3"}, 2},
    {M::iPhone7Plus, "iPhone 7 Plus", {"iPhone9,2", "iPhone9,4"}, 2},
    {M::iPhone8, "iPhone 8", {"iPhone10,1", "iPhone10,4"}, 2},
    {M::iPhone8Plus, "iPhone 8 Plus", {"iPhone10,2", "iPhone10,5"}, 2},
    {M::iPhoneX, "iPhone X", {"iPhone10,3", "iPhone10,6"}, 2},
    {M::iPhoneXS, "iPhone XS", {"iPhone11,2"}, 1},
    {M::iPhoneXSMax, "iPhone XS Max", {"iPhone11,4", "iPhone11,6"}, 2},
    {M::iPhoneXR, "iPhone XR", {"iPhone11,8"}, 1},
    {M::iPhone11, "iPhone 11", {"iPhone12,1"}, 1},
    {M::iPhone11Pro, "iPhone 11 Pro", {"iPhone12,3"}, 1},
    {M::iPhone11ProMax, "iPhone 11 Pro Max", {"iPhone12,5"}, 1},
    {M::iPhoneSE2, "iPhone SE 2nd gen", {"iPhone12,8"}, 1},
    {M::iPhone12Mini, "iPhone 12 Mini", {"iPhone13,1"}, 1},
    {M::iPhone12, "iPhone 12", {"iPhone13,2"}, 1},
    {M::iPhone12Pro, "iPhone 12 Pro", {"iPhone13,3"}, 1},
    {M::iPhone12ProMax, "iPhone 12 Pro Max", {"iPhone13,4"}, 1},
    {M::iPhone13Mini, "iPhone 13 Mini", {"iPhone14,4"}, 1},
    {M::iPhone13, "iPhone 13", {"iPhone14,5"}, 1},
    {M::iPhone13Pro, "iPhone 13 Pro", {"iPhone14,2"}, 1},
    {M::iPhone13ProMax, "iPhone 13 Pro Max", {"iPhone14,3"}, 1},
    {M::AppleTV, "Apple TV", {"AppleTV5,3"}, 1},
    {M::AppleTV_4K, "Apple TV 4K", {"AppleTV6,2"}, 1},
    {M::unknown, "Unknown", {}, 0},
}};

// True only when each row's model equals its index and the last row is unknown; since unknown is
// declared last, this also proves the table has one row per case, which keeps entry() in range.
constexpr bool entriesFollowDeclarationOrder()
{
    for (std::size_t i = 0; i < kModels.size(); ++i) {
        if (static_cast<std::size_t>(kModels[i].model) != i)
            return false;
    }
    return kModels.back().model == UIDeviceModel::unknown;
}
static_assert(entriesFollowDeclarationOrder(), "the model table must list every case in declaration order");

// Copy of the models in table order, which the check above makes declaration order; it is a static
// array, so the span allDeviceModels returns stays valid for the whole program.
constexpr auto kAllModels = [] {
    std::array<UIDeviceModel, kModels.size()> all{};
    for (std::size_t i = 0; i < kModels.size(); ++i)
        all[i] = kModels[i].model;
    return all;
}();

// Plain indexing by enum value; a declared case is always in range, so the caller must pass one of
// them.
const ModelEntry& entry(UIDeviceModel model)
{
    return kModels[static_cast<std::size_t>(model)];
}

const std::unordered_map<std::string_view, UIDeviceModel>& identifierTable()
{
    // Built once, on first use; a function-local static is initialised exactly once even when
    // several threads ask at the same time.
    static const auto table = [] {
        // The keys are views of the table's string literals, which live for the whole program;
        // emplace keeps the first model if an identifier were listed twice.
        std::unordered_map<std::string_view, UIDeviceModel> map;
        for (const auto& e : kModels) {
            for (std::size_t i = 0; i < e.identifierCount; ++i)
                map.emplace(e.identifiers[i], e.model);
        }
        return map;
    }();
    return table;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // The lead byte gives the sequence length and its own payload bits: 110xxxxx keeps 5,
        // 1110xxxx keeps 4 and 11110xxx keeps 3.
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length;
        char32_t value;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            value = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            value = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            value = byte & 0x07;
        } else {
            // A stray continuation byte (10xxxxxx) or a lead of 0xF8 or above cannot start a
            // sequence.
            return false;
        }
        // A sequence cut off by the end of the text is rejected, not read past.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            // Every following byte must be 10xxxxxx; its 6 low bits are shifted into the value.
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // The smallest value each length may carry, indexed by length, rejects overlong forms: C0
        // 80 decodes to 0, below 0x80, so fails. ED A0 80 decodes to 0xD800, a surrogate, and F4
        // 90 80 80 to 0x110000, above the limit.
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

std::span<const UIDeviceModel> allDeviceModels()
{
    return kAllModels;
}

std::string_view rawValue(UIDeviceModel model)
{
    return entry(model).name;
}

// A linear scan with exact, case-sensitive comparison; "Unknown" matches the last row and gives
// unknown, not none.
std::optional<UIDeviceModel> deviceModelFromRawValue(std::string_view text)
{
    for (const auto& e : kModels) {
        if (e.name == text)
            return e.model;
    }
    return std::nullopt;
}

// A span over only the filled slots: two for simulator, none for unknown.
std::span<const std::string_view> machineIdentifiers(UIDeviceModel model)
{
    const auto& e = entry(model);
    return std::span<const std::string_view>(e.identifiers.data(), e.identifierCount);
}

std::optional<UIDeviceModel> deviceModelForIdentifier(std::string_view identifier)
{
    const auto& table = identifierTable();
    if (auto it = table.find(identifier); it != table.end())
        return it->second;
    return std::nullopt;
}

// A machine field that is missing or not valid UTF-8 both come out as none.
std::optional<std::string> machine()
{
    auto raw = uikit::UIDevice::current().unameMachine();
    if (!raw || !isValidUtf8(*raw))
        return std::nullopt;
    return raw;
}

UIDeviceModel resolveDeviceModel(const std::optional<std::string>& machine,
                                 const std::optional<std::string>& simulatorModelIdentifier)
{
    // No identifier and an identifier not in the table both give unknown.
    if (!machine)
        return UIDeviceModel::unknown;
    auto model = deviceModelForIdentifier(*machine);
    if (!model)
        return UIDeviceModel::unknown;
    // Only a simulator identifier consults the override, and an override not in the table falls
    // back to simulator: x86_64 with iPhone11,8 gives iPhoneXR, and x86_64 with a text not in the
    // table gives simulator.
    if (*model == UIDeviceModel::simulator && simulatorModelIdentifier) {
        if (auto simulated = deviceModelForIdentifier(*simulatorModelIdentifier))
            return *simulated;
    }
    return *model;
}

UIDeviceModel currentModel()
{
    std::optional<std::string> simulated;
    // getenv's pointer is copied into a std::string at once, so later changes to the environment
    // do not affect it.
    if (const char* value = std::getenv("SIMULATOR_MODEL_IDENTIFIER"))
        simulated = value;
    return resolveDeviceModel(machine(), simulated);
}

std::string currentModelName()
{
    // The name is copied out of the static table into an owned string.
    return std::string(rawValue(currentModel()));
}

} // namespace kykit
