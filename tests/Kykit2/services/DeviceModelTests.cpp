/*
 * Checks the device-model table and its lookups. Each model's display name and machine identifiers
 * must map back to that model. Identifier and display-name lookups are exact matches. A simulator
 * defers to the simulated identifier, and DeviceModelCode splits identifiers into a prefix and two
 * numbers. resolveDeviceModel is tested with explicit inputs, while currentModel uses the real
 * environment variable and runs only when the host reports a simulator identifier.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "Kykit2/services/DeviceModel.h"
#include "Kykit2/services/DeviceModelCode.h"

using kykit::DeviceModelCode;
using kykit::UIDeviceModel;

TEST(DeviceModelTests, TableHasEveryModelAndEveryIdentifierOnce)
{
    auto models = kykit::allDeviceModels();
    // The table must hold 69 models. Adding or removing one changes this count and also the
    // identifier total of 124 checked below.
    EXPECT_EQ(models.size(), 69u);

    std::set<std::string_view> names;
    std::set<std::string_view> identifiers;
    std::size_t identifierCount = 0;
    for (auto model : models) {
        SCOPED_TRACE(std::string(kykit::rawValue(model)));
        // Each display name must be unique and must round-trip through deviceModelFromRawValue to
        // the same model.
        EXPECT_TRUE(names.insert(kykit::rawValue(model)).second) << "display name used twice";
        EXPECT_EQ(kykit::deviceModelFromRawValue(kykit::rawValue(model)), model);
        for (auto identifier : kykit::machineIdentifiers(model)) {
            ++identifierCount;
            EXPECT_FALSE(identifier.empty());
            // No identifier may belong to two models, and each must resolve back to the model that
            // lists it.
            EXPECT_TRUE(identifiers.insert(identifier).second) << "identifier listed twice: " << identifier;
            EXPECT_EQ(kykit::deviceModelForIdentifier(identifier), model) << identifier;
        }
    }
    EXPECT_EQ(identifierCount, 124u);
    // unknown lists no machine identifiers.
    EXPECT_TRUE(kykit::machineIdentifiers(UIDeviceModel::unknown).empty());
}

TEST(DeviceModelTests, IdentifiersNameTheirModels)
{
    struct Case {
        const char* identifier;
        std::optional<UIDeviceModel> model;
        const char* name;
    };
    // Lookup is case-sensitive, so "iphone11,8" fails. Identifiers absent from the table, such as
    // "iPhone15,2", "arm64" or the empty string, give nullopt rather than unknown. Both x86_64 and
    // i386 name the simulator.
    const Case cases[] = {
        {"iPhone11,8", UIDeviceModel::iPhoneXR, "iPhone XR"},
        {"iPhone14,5", UIDeviceModel::iPhone13, "iPhone 13"},
        {"iPod7,1", UIDeviceModel::iPod6, "iPod 6"},
        {"iPod9,1", UIDeviceModel::iPod7, "iPod 7"},
        {"iPhone7,2", UIDeviceModel::iPhone6, "iPhone 6"},
        {"iPhone7,1", UIDeviceModel::iPhone6Plus, "iPhone 6 Plus"},
        {"iPad13,11", UIDeviceModel::iPadPro5_12_9, "iPad Pro 5 12.9\""},
        {"iPad13,4", UIDeviceModel::iPadPro3_11, "iPad Pro 11\" 3rd gen"},
        {"iPad3,4", UIDeviceModel::iPad4, "iPad 4"},
        {"AppleTV6,2", UIDeviceModel::AppleTV_4K, "Apple TV 4K"},
        {"x86_64", UIDeviceModel::simulator, "simulator/sandbox"},
        {"i386", UIDeviceModel::simulator, "simulator/sandbox"},
        {"iphone11,8", std::nullopt, nullptr},
        {"iPhone15,2", std::nullopt, nullptr},
        {"arm64", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto model = kykit::deviceModelForIdentifier(c.identifier);
        EXPECT_EQ(model, c.model);
        if (model) {
            EXPECT_EQ(kykit::rawValue(*model), c.name);
        }
    }
}

TEST(DeviceModelTests, ModelFromDisplayNameIsExact)
{
    EXPECT_EQ(kykit::deviceModelFromRawValue("iPhone XR"), UIDeviceModel::iPhoneXR);
    EXPECT_EQ(kykit::deviceModelFromRawValue("iPad Pro 9.7\""), UIDeviceModel::iPadPro9_7);
    // "Unknown" is itself a display name, so it parses to unknown. A different case or a missing
    // closing quote gives nullopt.
    EXPECT_EQ(kykit::deviceModelFromRawValue("Unknown"), UIDeviceModel::unknown);
    EXPECT_EQ(kykit::deviceModelFromRawValue("iphone xr"), std::nullopt);
    EXPECT_EQ(kykit::deviceModelFromRawValue("iPad Pro 9.7"), std::nullopt);
    EXPECT_EQ(kykit::deviceModelFromRawValue(""), std::nullopt);
}

TEST(DeviceModelTests, SimulatorDefersToItsModelIdentifier)
{
    struct Case {
        std::optional<std::string> machine;
        std::optional<std::string> simulated;
        UIDeviceModel expected;
    };
    // On a simulator machine (x86_64 or i386), a known simulated identifier wins, and a missing,
    // empty or unknown one falls back to simulator. Any other machine ignores the simulated value:
    // a known identifier keeps its own model, while "arm64" or no machine string gives unknown.
    const Case cases[] = {
        {"x86_64", "iPhone13,2", UIDeviceModel::iPhone12},
        {"i386", "iPhone11,8", UIDeviceModel::iPhoneXR},
        {"x86_64", std::nullopt, UIDeviceModel::simulator},
        {"x86_64", "iPhone99,1", UIDeviceModel::simulator},
        {"x86_64", "", UIDeviceModel::simulator},
        // Only the simulator asks the environment: a real device stays itself.
        {"iPhone11,8", "iPhone13,2", UIDeviceModel::iPhoneXR},
        {"arm64", "iPhone13,2", UIDeviceModel::unknown},
        {std::nullopt, "iPhone13,2", UIDeviceModel::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine.value_or("<none>") + " / " + c.simulated.value_or("<unset>"));
        EXPECT_EQ(kykit::resolveDeviceModel(c.machine, c.simulated), c.expected);
    }
}

TEST(DeviceModelTests, CurrentModelOnThisMachineReadsTheEnvironment)
{
    auto machine = kykit::machine();
    ASSERT_TRUE(machine.has_value());
    // The test only means something on a simulator identifier, because any other machine ignores
    // the environment variable.
    if (*machine != "x86_64" && *machine != "i386")
        GTEST_SKIP() << "not a simulator identifier: " << *machine;

    // Clearing the variable first keeps an inherited value out of the result. The later setenv
    // calls change the answer, so currentModel reads the variable on each call.
    unsetenv("SIMULATOR_MODEL_IDENTIFIER");
    EXPECT_EQ(kykit::currentModel(), UIDeviceModel::simulator);
    EXPECT_EQ(kykit::currentModelName(), "simulator/sandbox");

    setenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone13,2", 1);
    EXPECT_EQ(kykit::currentModel(), UIDeviceModel::iPhone12);
    EXPECT_EQ(kykit::currentModelName(), "iPhone 12");

    // An unrecognised simulated identifier falls back to simulator, matching the
    // resolveDeviceModel cases.
    setenv("SIMULATOR_MODEL_IDENTIFIER", "not-a-model", 1);
    EXPECT_EQ(kykit::currentModel(), UIDeviceModel::simulator);
}

TEST(DeviceModelTests, ModelCodeParsing)
{
    struct Case {
        const char* text;
        std::optional<DeviceModelCode> expected;
    };
    // Commas separate the pieces, and empty pieces are dropped. A lone letters-only piece gives
    // 1,1, but a letters-only piece followed by a number fails, as do three pieces or a piece
    // starting with a digit. Signs are accepted on the numbers, and blanks only before the whole
    // text, not after a comma.
    const Case cases[] = {
        {"iPhone11,8", DeviceModelCode{"iPhone", 11, 8}},
        {"iPad13,11", DeviceModelCode{"iPad", 13, 11}},
        {"AppleTV6,2", DeviceModelCode{"AppleTV", 6, 2}},
        {"iPhone", DeviceModelCode{"iPhone", 1, 1}},
        {"iPhone,", DeviceModelCode{"iPhone", 1, 1}},        // empty pieces are dropped
        {",,iPad7,,5", DeviceModelCode{"iPad", 7, 5}},
        {"  iPhone11,8", DeviceModelCode{"iPhone", 11, 8}},  // the scanner skips leading blanks
        {"iPhone11,+8", DeviceModelCode{"iPhone", 11, 8}},
        {"iPhone11,-8", DeviceModelCode{"iPhone", 11, -8}},
        {"iPhone11,x", std::nullopt},
        {"iPhone11, 8", std::nullopt},
        {"11,8", std::nullopt},
        {"iPhone,8", std::nullopt},                          // no number after the letters
        {"   ,8", std::nullopt},
        {"iPhone1,2,3", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceModelCode::fromString(c.text), c.expected);
    }
}
