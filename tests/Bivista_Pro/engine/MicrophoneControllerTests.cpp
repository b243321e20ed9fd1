/*
 * Tests MicrophoneController against the emulated audio session, device profile, preferences and
 * captured log. They cover how the text stored under "lastUsedMicrophone" reads and writes, how
 * the route name and option list follow the plugged inputs, what a selection does to the preferred
 * input and the setup-completed signal, and how route-change notifications are handled by reason.
 * Each test builds a Fixture, which resets shared state before the controller exists and counts
 * every setup-completed emission.
 */
#include "Bivista_Pro/engine/MicrophoneController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/AVAudioSession.h"
#include "platform/avfoundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/UserDefaults.h"
#include "support/LogCapture.h"

using namespace bivista;
using avfoundation::AVAudioSession;
using avfoundation::DeviceProfile;

namespace {

constexpr const char* kBuiltIn = "Built-in Microphone";
constexpr const char* kHeadset = "Headset Microphone";
constexpr const char* kHeadsetID = "wired-headset";

// A controller over its own preferences, the embedded device profile (fresh devices and audio
// session inputs), and the console and log captured.
struct Fixture {
    // Members initialise in declaration order, so the embedded profile is installed before the
    // controller is built, even after a test that installed a profile without microphones; the
    // bool only exists to run the lambda.
    bool fresh = [] {
        DeviceProfile::install(DeviceProfile::embeddedDefault());
        return true;
    }();
    // Nothing stored and an inactive audio session, also after an earlier test in this process.
    std::shared_ptr<foundation::UserDefaults> defaults = [] {
        auto d = foundation::UserDefaults::openForTesting("microphone-tests");
        d->removeObject("lastUsedMicrophone");
        (void)AVAudioSession::sharedInstance().setActive(false);
        return d;
    }();
    std::shared_ptr<testing_support::LogCapture> log = testing_support::LogCapture::install();
    MicrophoneController controller{defaults};
    int setupsCompleted = 0;
    // Declared after controller so the controller exists when the sink subscribes; each emission
    // of setupCompleted adds one.
    combine::AnyCancellable subscription = controller.setupCompleted().sink([this] { ++setupsCompleted; });

    // Ends the capture that the log member's initialiser installed.
    ~Fixture() { log->uninstall(); }

    void storeRaw(std::optional<foundation::PropertyList> value) { defaults->set("lastUsedMicrophone", std::move(value)); }
    // Gives the stored value only when it is text; an absent value or a value of another kind
    // gives nullopt.
    std::optional<std::string> storedText() const
    {
        auto value = defaults->object("lastUsedMicrophone");
        if (!value)
            return std::nullopt;
        const auto* text = value->text();
        return text ? std::optional(*text) : std::nullopt;
    }
    // Matches a whole console line exactly, not a substring.
    bool printed(const std::string& line) const
    {
        auto lines = log->consoleLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The port name of the session's preferred input, or nullopt when none is set.
    std::optional<std::string> preferredName() const
    {
        auto preferred = AVAudioSession::sharedInstance().preferredInput();
        return preferred ? std::optional(preferred->portName) : std::nullopt;
    }
};

// The reason is a std::any so tests can post reasons of the wrong type, such as int or string, and
// check that they are ignored.
void postRouteChange(std::any reason)
{
    foundation::Notification notification;
    notification.name = avfoundation::AVAudioSessionRouteChangeNotification;
    notification.userInfo[avfoundation::AVAudioSessionRouteChangeReasonKey] = std::move(reason);
    foundation::NotificationCenter::defaultCenter().post(std::move(notification));
}

// Same as the embedded default but with no microphones, which gives a route with no inputs.
DeviceProfile profileWithoutMicrophones()
{
    auto profile = DeviceProfile::embeddedDefault();
    profile.microphones.clear();
    return profile;
}

} // namespace

// Matching is case-sensitive: only exact "AUTO" and "MUTE" give the special choices, any other
// text becomes a device name, and nothing stored reads as automatic.
TEST(MicrophoneOptionTests, StoredTextsReadExactly)
{
    struct Case {
        std::optional<foundation::PropertyList> stored;
        MicrophoneOption expected;
    } cases[] = {
        {std::nullopt, MicrophoneOption::auto_()},
        {foundation::PropertyList("AUTO"), MicrophoneOption::auto_()},
        {foundation::PropertyList("MUTE"), MicrophoneOption::mute()},
        {foundation::PropertyList("mute"), MicrophoneOption::device("mute")},
        {foundation::PropertyList("Auto"), MicrophoneOption::device("Auto")},
        {foundation::PropertyList(kHeadset), MicrophoneOption::device(kHeadset)},
        // Values of another kind read as the text they give, or as nothing.
        {foundation::PropertyList(true), MicrophoneOption::auto_()},
        {foundation::PropertyList(7), MicrophoneOption::device("7")},
    };
    // One fixture serves every case, and each storeRaw overwrites the value the previous case
    // stored.
    Fixture f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? foundation::describe(*c.stored) : "nothing");
        f.storeRaw(c.stored);
        EXPECT_EQ(f.controller.savedMicrophoneOption(), c.expected);
    }
}

TEST(MicrophoneOptionTests, WritingStoresTheTextAndReadsBack)
{
    Fixture f;
    for (const auto& [option, text] : std::vector<std::pair<MicrophoneOption, std::string>>{
             {MicrophoneOption::mute(), "MUTE"}, {MicrophoneOption::device(kHeadset), kHeadset}, {MicrophoneOption::auto_(), "AUTO"}}) {
        SCOPED_TRACE(text);
        f.controller.setSavedMicrophoneOption(option);
        EXPECT_EQ(f.storedText(), text);
        EXPECT_EQ(f.controller.savedMicrophoneOption(), option);
    }
    // A port called "MUTE" is stored by its name and comes back as the mute choice.
    f.controller.setSavedMicrophoneOption(MicrophoneOption::device("MUTE"));
    EXPECT_EQ(f.controller.savedMicrophoneOption(), MicrophoneOption::mute());
    // Device options compare by their port name.
    EXPECT_NE(MicrophoneOption::device("a"), MicrophoneOption::device("b"));
}

// With the headset plugged but the built-in chosen, the name gains " (mono)", e.g. "Built-in
// Microphone (mono)"; mute names the route "Mute".
TEST(MicrophoneControllerTests, RouteNameFollowsChoiceAndInputs)
{
    struct Case {
        const char* name;
        bool headsetPlugged;
        MicrophoneOption choice;
        std::string expected;
    } cases[] = {
        {"built-in only", false, MicrophoneOption::auto_(), kBuiltIn},
        {"headset, automatic", true, MicrophoneOption::auto_(), kHeadset},
        {"headset, built-in chosen", true, MicrophoneOption::device(kBuiltIn), std::string(kBuiltIn) + " (mono)"},
        {"mute", false, MicrophoneOption::mute(), "Mute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Fixture reinstalls the embedded profile, so a headset plugged in an earlier case
        // does not carry over.
        Fixture f;
        if (c.headsetPlugged) {
            ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID));
        }
        f.controller.selectMicrophoneOption(c.choice);
        EXPECT_EQ(f.controller.currentRouteName(), c.expected);
    }
}

// When a refresh finds no input it prints "Strangely, no route" and leaves the previous name in
// place.
TEST(MicrophoneControllerTests, ARouteWithoutInputsKeepsTheFormerName)
{
    Fixture f;
    f.controller.refreshRouteName();
    ASSERT_EQ(f.controller.currentRouteName(), kBuiltIn);
    DeviceProfile::install(profileWithoutMicrophones());
    f.controller.refreshRouteName();
    EXPECT_TRUE(f.printed("Strangely, no route"));
    EXPECT_EQ(f.controller.currentRouteName(), kBuiltIn);
}

// Built-in only means the built-in microphone is the sole input; with no microphones at all, both
// answers are false.
TEST(MicrophoneControllerTests, BuiltInOnlyAndExternalMicrophone)
{
    Fixture f;
    EXPECT_FALSE(f.controller.hasExternalMicrophone());
    EXPECT_TRUE(f.controller.isUsingBuiltInMicrophoneOnly());

    ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID));
    EXPECT_TRUE(f.controller.hasExternalMicrophone());
    EXPECT_FALSE(f.controller.isUsingBuiltInMicrophoneOnly()); // the headset carries the route
    f.controller.selectMicrophoneOption(MicrophoneOption::device(kBuiltIn));
    EXPECT_FALSE(f.controller.isUsingBuiltInMicrophoneOnly()); // built-in routed, but not alone

    DeviceProfile::install(profileWithoutMicrophones());
    EXPECT_FALSE(f.controller.hasExternalMicrophone());
    EXPECT_FALSE(f.controller.isUsingBuiltInMicrophoneOnly());
}

// Automatic comes first, then each input in the session's order, then mute; without microphones
// only automatic and mute remain.
TEST(MicrophoneControllerTests, OptionsListAutoInputsInOrderMute)
{
    Fixture f;
    using O = MicrophoneOption;
    EXPECT_EQ(f.controller.availableMicrophoneOptions(), (std::vector{O::auto_(), O::device(kBuiltIn), O::mute()}));
    ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID));
    EXPECT_EQ(f.controller.availableMicrophoneOptions(),
        (std::vector{O::auto_(), O::device(kBuiltIn), O::device(kHeadset), O::mute()}));
    DeviceProfile::install(profileWithoutMicrophones());
    EXPECT_EQ(f.controller.availableMicrophoneOptions(), (std::vector{O::auto_(), O::mute()}));
}

// Each selection emits setupCompleted once, including mute, which stores "MUTE" and renames the
// route but leaves the preferred input as it was.
TEST(MicrophoneControllerTests, SelectingMuteKeepsThePreferredInputAndTellsTheCaptureSide)
{
    Fixture f;
    f.controller.selectMicrophoneOption(MicrophoneOption::device(kBuiltIn));
    EXPECT_TRUE(f.printed(std::string("Set preferred audio input to: ") + kBuiltIn));
    ASSERT_EQ(f.preferredName(), kBuiltIn);
    EXPECT_EQ(f.setupsCompleted, 1);

    f.controller.selectMicrophoneOption(MicrophoneOption::mute());
    EXPECT_EQ(f.storedText(), "MUTE");
    EXPECT_EQ(f.controller.currentRouteName(), "Mute");
    EXPECT_EQ(f.preferredName(), kBuiltIn);
    EXPECT_EQ(f.setupsCompleted, 2);
    // A choice does not reconfigure the audio session.
    EXPECT_FALSE(AVAudioSession::sharedInstance().isActive());
}

TEST(MicrophoneControllerTests, AnInputNoLongerThereSelectsAndPrintsNothing)
{
    Fixture f;
    // Clears what construction printed, so the emptiness check below sees only what the selection
    // printed.
    f.log->clear();
    f.controller.selectMicrophoneOption(MicrophoneOption::device("USB Microphone"));
    EXPECT_EQ(f.preferredName(), std::nullopt);
    EXPECT_TRUE(f.log->consoleLines().empty());
    EXPECT_EQ(f.controller.currentRouteName(), kBuiltIn);
    // Setup still completes once even though the named input could not be found.
    EXPECT_EQ(f.setupsCompleted, 1);
}

// Automatic prefers the built-in while it is the only input; plugging the headset posts route
// change reason 1, which reapplies the automatic choice and now prefers the external input.
TEST(MicrophoneControllerTests, AutomaticPrefersExternalThenBuiltIn)
{
    Fixture f;
    f.controller.selectMicrophoneOption(MicrophoneOption::auto_());
    EXPECT_TRUE(f.printed("Set preferred audio input to BUILT-IN MIC"));
    EXPECT_EQ(f.preferredName(), kBuiltIn);
    ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID)); // reason 1, handled
    EXPECT_TRUE(f.printed(std::string("Set preferred audio input to EXTERNAL MIC: ") + kHeadset));
    EXPECT_EQ(f.preferredName(), kHeadset);
}

// Only a std::uint64_t reason is read, so int 1 and string "1" print nothing. Reasons 1 and 2
// configure the session, apply the saved choice and send setup completed; reasons 3 and 4 only
// print.
TEST(MicrophoneControllerTests, RouteChangeReasons)
{
    struct Case {
        const char* name;
        std::any reason;
        const char* printedLine; // null: nothing printed
        bool configures;
        bool sends;
    } cases[] = {
        {"new device", std::uint64_t{1}, "Route changed: 1", true, true},
        {"old device gone", std::uint64_t{2}, "Route changed: 2", true, true},
        {"category change", std::uint64_t{3}, "Route changed: 3", false, false},
        {"override", std::uint64_t{4}, "Route changed: 4", false, false},
        {"not an unsigned integer", 1, nullptr, false, false},
        {"a text", std::string("1"), nullptr, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The audio session is a shared singleton, so state left by one case reaches the next
        // unless it is reset at the end of the loop.
        Fixture f;
        postRouteChange(c.reason);
        auto& session = AVAudioSession::sharedInstance();
        if (c.printedLine) {
            EXPECT_TRUE(f.printed(c.printedLine));
        } else {
            EXPECT_TRUE(f.log->consoleLines().empty());
        }
        EXPECT_EQ(f.setupsCompleted, c.sends ? 1 : 0);
        if (c.configures) {
            EXPECT_EQ(session.category(), avfoundation::AVAudioSessionCategoryPlayAndRecord);
            EXPECT_EQ(session.mode(), avfoundation::AVAudioSessionModeVideoRecording);
            EXPECT_EQ(session.categoryOptions(), avfoundation::AVAudioSessionCategoryOptionAllowBluetooth);
            EXPECT_TRUE(session.prefersNoInterruptionsFromSystemAlerts());
            EXPECT_TRUE(session.isActive());
            EXPECT_EQ(f.preferredName(), kBuiltIn); // the saved choice (automatic) was applied
        }
        // Reasons 1 to 3 refresh the name; others leave it empty.
        bool refreshes = c.printedLine && std::string(c.printedLine) != "Route changed: 4";
        EXPECT_EQ(f.controller.currentRouteName(), refreshes ? kBuiltIn : "");
        // Each case starts from an unconfigured session.
        (void)session.setActive(false);
        (void)session.setCategory(avfoundation::AVAudioSessionCategorySoloAmbient, avfoundation::AVAudioSessionModeDefault, 0);
    }
}

// plugInput and unplugInput post route changes themselves (reasons 1 and 2), and each one sends
// setup completed once.
TEST(MicrophoneControllerTests, PluggingAHeadsetMakesItPreferredAndRenamesTheRoute)
{
    Fixture f;
    ASSERT_TRUE(AVAudioSession::sharedInstance().plugInput(kHeadsetID));
    EXPECT_TRUE(f.printed("Route changed: 1"));
    EXPECT_EQ(f.preferredName(), kHeadset);
    EXPECT_EQ(f.controller.currentRouteName(), kHeadset);
    EXPECT_EQ(f.setupsCompleted, 1);

    ASSERT_TRUE(AVAudioSession::sharedInstance().unplugInput(kHeadsetID));
    EXPECT_TRUE(f.printed("Route changed: 2"));
    EXPECT_EQ(f.controller.currentRouteName(), kBuiltIn);
    EXPECT_EQ(f.setupsCompleted, 2);
}
