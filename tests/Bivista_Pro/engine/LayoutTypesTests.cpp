/*
 * Checks the value types behind layouts and errors. This covers the swipe tables that move between
 * layouts and picture-in-picture positions, and the split into side-by-side and picture-in-picture
 * modes. It also covers raw string names with exact-match parsing, generated button images, camera
 * error codes and texts, the app error notification, and preferences stores keyed by case names.
 * The swipe tests compare results through describe, so an absent result prints as "none" beside
 * the case names.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/CameraError.h"
#include "Bivista_Pro/engine/CaptureMode.h"
#include "Bivista_Pro/engine/LayoutMode.h"
#include "Bivista_Pro/engine/LayoutSwitch.h"
#include "Bivista_Pro/engine/PipPosition.h"
#include "Bivista_Pro/engine/ZoomLens.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIImage.h"

using namespace bivista;

namespace {

// Short names for the four single swipe directions, used as the table columns below.
constexpr SwipeDirection kRight = SwipeDirection::right;
constexpr SwipeDirection kLeft = SwipeDirection::left;
constexpr SwipeDirection kUp = SwipeDirection::up;
constexpr SwipeDirection kDown = SwipeDirection::down;

// Values a gesture never reports alone: nothing, combinations, and bits beyond the four.
constexpr std::uint32_t kNoDirections[] = {0, 3, 5, 6, 9, 12, 15, 16, 0xffffffffu};

// Prints an optional case as its raw name, or as "none" when empty, so a table mismatch reads as
// names rather than enum values.
template <class T>
std::string describe(std::optional<T> value)
{
    return value ? std::string(rawValue(*value)) : std::string("none");
}

} // namespace

// Each row gives the layout reached by a right, left, up and down swipe, and none means the swipe
// does nothing. Right moves a picture-in-picture layout to its side-by-side partner and left moves
// back. Up and down step within a column: pipSquare goes up to pipCircle and down to pipRect.
TEST(LayoutTypesTests, LayoutSwipeTable)
{
    using enum LayoutMode;
    const std::optional<LayoutMode> none;
    struct Case {
        LayoutMode from;
        std::optional<LayoutMode> right, left, up, down;
    } cases[] = {
        {pipSquare, sbs1_1, none, pipCircle, pipRect},
        {pipRect, sbs2_1, none, pipSquare, pipNone},
        {pipCircle, sbs1_2, none, none, pipSquare},
        {pipNone, none, none, pipRect, none},
        {sbs1_1, none, pipSquare, sbs1_2, sbs2_1},
        {sbs2_1, none, pipRect, sbs1_1, none},
        {sbs1_2, none, pipCircle, none, sbs1_1},
    };
    // The row count must equal the number of layouts, so adding a case without a row fails here
    // before the loop runs.
    ASSERT_EQ(std::size(cases), allCases<LayoutMode>().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.from)));
        EXPECT_EQ(describe(nextLayout(c.from, kRight)), describe(c.right));
        EXPECT_EQ(describe(nextLayout(c.from, kLeft)), describe(c.left));
        EXPECT_EQ(describe(nextLayout(c.from, kUp)), describe(c.up));
        EXPECT_EQ(describe(nextLayout(c.from, kDown)), describe(c.down));
        // Zero, combined directions and bits beyond the four single flags must give no layout from
        // every starting layout.
        for (std::uint32_t bits : kNoDirections)
            EXPECT_EQ(nextLayout(c.from, static_cast<SwipeDirection>(bits)), std::nullopt) << bits;
    }
}

// Checks that the table is symmetric: whenever a swipe leads somewhere, the opposite swipe
// returns. For example, sbs1_1 down gives sbs2_1, and sbs2_1 up gives sbs1_1. Swipes with no
// result are skipped.
TEST(LayoutTypesTests, OppositeSwipesReturnToTheStart)
{
    for (LayoutMode mode : allCases<LayoutMode>()) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        for (auto [there, back] : {std::pair{kRight, kLeft}, {kLeft, kRight}, {kUp, kDown}, {kDown, kUp}}) {
            if (auto next = nextLayout(mode, there)) {
                EXPECT_EQ(nextLayout(*next, back), mode);
            }
        }
    }
}

// The nine positions form a three-by-three grid. Right and left move one column, up and down move
// one row, and a swipe past an edge gives none. For example, topRight swiped right is none, while
// mid can move every way.
TEST(LayoutTypesTests, PositionSwipeTable)
{
    using enum PipPosition;
    const std::optional<PipPosition> none;
    struct Case {
        PipPosition from;
        std::optional<PipPosition> right, left, up, down;
    } cases[] = {
        {topLeft, top, none, none, midLeft},
        {top, topRight, topLeft, none, mid},
        {topRight, none, top, none, midRight},
        {midLeft, mid, none, topLeft, bottomLeft},
        {mid, midRight, midLeft, top, bottom},
        {midRight, none, mid, topRight, bottomRight},
        {bottomLeft, bottom, none, midLeft, none},
        {bottom, bottomRight, bottomLeft, mid, none},
        {bottomRight, none, bottom, midRight, none},
    };
    // Guards that every position has a row, as the layout table does.
    ASSERT_EQ(std::size(cases), allCases<PipPosition>().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.from)));
        EXPECT_EQ(describe(moved(c.from, kRight)), describe(c.right));
        EXPECT_EQ(describe(moved(c.from, kLeft)), describe(c.left));
        EXPECT_EQ(describe(moved(c.from, kUp)), describe(c.up));
        EXPECT_EQ(describe(moved(c.from, kDown)), describe(c.down));
        for (std::uint32_t bits : kNoDirections)
            EXPECT_EQ(moved(c.from, static_cast<SwipeDirection>(bits)), std::nullopt) << bits;
    }
}

// isSideBySide holds for exactly the three sbs layouts and isPip for the other four, so each
// layout falls in exactly one group.
TEST(LayoutTypesTests, PipAndSideBySideSplitTheLayouts)
{
    using enum LayoutMode;
    for (LayoutMode mode : allCases<LayoutMode>()) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        const bool sideBySide = mode == sbs1_1 || mode == sbs2_1 || mode == sbs1_2;
        EXPECT_EQ(isSideBySide(mode), sideBySide);
        // pipNone counts as picture-in-picture: the position grid may open for it.
        EXPECT_EQ(isPip(mode), !sideBySide);
    }
}

// The joiner adds a trailing space after each name. The expected strings fix both the spelling and
// the order of allCases, so reordering a declaration fails here.
TEST(LayoutTypesTests, RawValuesAreTheCaseNamesInDeclarationOrder)
{
    auto names = [](auto cases) {
        std::string joined;
        for (auto value : cases)
            joined += std::string(rawValue(value)) + " ";
        return joined;
    };
    EXPECT_EQ(names(allCases<LayoutMode>()), "pipSquare pipRect pipCircle pipNone sbs1_1 sbs2_1 sbs1_2 ");
    EXPECT_EQ(names(allCases<LayoutSwitch>()), "ab ba ");
    EXPECT_EQ(names(allCases<PipPosition>()), "topLeft top topRight midLeft mid midRight bottomLeft bottom bottomRight ");
    EXPECT_EQ(names(allCases<CaptureMode>()), "video photo ");
    EXPECT_EQ(names(allCases<ZoomLens>()), "ultrawide wide telephoto ");
}

// fromRawValue accepts only the exact raw name. Different case, surrounding whitespace, a trailing
// newline, an empty string or a near name all give nullopt.
TEST(LayoutTypesTests, OnlyTheExactCaseNameBuildsACase)
{
    EXPECT_EQ(fromRawValue<ZoomLens>("wide"), ZoomLens::wide);
    EXPECT_EQ(fromRawValue<LayoutMode>("sbs2_1"), LayoutMode::sbs2_1);
    EXPECT_EQ(fromRawValue<CaptureMode>("photo"), CaptureMode::photo);
    EXPECT_EQ(fromRawValue<PipPosition>("bottomRight"), PipPosition::bottomRight);
    for (const char* text : {"Wide", "WIDE", " wide", "wide ", "", "wide\n", "tele"})
        EXPECT_EQ(fromRawValue<ZoomLens>(text), std::nullopt) << '"' << text << '"';
    for (const char* text : {"PipSquare", "pipsquare", "sbs2-1", "3", ""})
        EXPECT_EQ(fromRawValue<LayoutMode>(text), std::nullopt) << '"' << text << '"';
    // Of the ten candidate texts only "ab" and "ba" parse, so the count must be two.
    int switches = 0;
    for (const char* text : {"ab", "ba", "AB", "Ab", "BA", "a", "b", "aba", "", " ab"})
        switches += fromRawValue<LayoutSwitch>(text).has_value();
    EXPECT_EQ(switches, 2);
    // toggled swaps the two switch values in both directions.
    EXPECT_EQ(toggled(LayoutSwitch::ab), LayoutSwitch::ba);
    EXPECT_EQ(toggled(LayoutSwitch::ba), LayoutSwitch::ab);
}

// Names are joined in allCases order, so the expected string pairs each layout with its image
// name, for example sbs2_1 with layout-sbs-2-1.
TEST(LayoutTypesTests, ButtonImageNamesFollowTheCaseOrder)
{
    std::string joined;
    for (LayoutMode mode : allCases<LayoutMode>())
        joined += std::string(buttonImageName(mode)) + " ";
    EXPECT_EQ(joined, "layout-pip-square layout-pip-rect layout-pip-circle layout-pip-none layout-sbs-1-1 layout-sbs-2-1 layout-sbs-1-2 ");
}

// At scales 2 and 3 each image must report that scale and a 30 by 30 size. The pixel loops stop at
// the first fully opaque white pixel.
TEST(LayoutTypesTests, EveryLayoutHasItsButtonImageAtBothScales)
{
    for (LayoutMode mode : allCases<LayoutMode>()) {
        SCOPED_TRACE(std::string(rawValue(mode)));
        for (double scale : {2.0, 3.0}) {
            auto image = buttonImage(mode, scale);
            // ASSERT ends the test here, so a null image is never dereferenced below.
            ASSERT_TRUE(image);
            EXPECT_EQ(image->scale(), scale);
            EXPECT_EQ(image->width(), 30.0);
            EXPECT_EQ(image->height(), 30.0);
            // A white glyph on transparency: something is drawn, and the corners are clear.
            EXPECT_EQ(image->pixelAt(0, 0).a, 0);
            bool drawn = false;
            for (int y = 0; y < image->pixelHeight() && !drawn; ++y)
                for (int x = 0; x < image->pixelWidth() && !drawn; ++x)
                    drawn = image->pixelAt(x, y) == uikit::UIImage::Pixel{255, 255, 255, 255};
            EXPECT_TRUE(drawn);
        }
    }
    // The images differ from each other.
    std::set<std::vector<std::uint8_t>> distinct;
    // Collects each layout's pixel bytes at scale 2. A set with one entry per layout means no two
    // images are identical.
    for (LayoutMode mode : allCases<LayoutMode>())
        distinct.insert(buttonImage(mode, 2)->pixels());
    EXPECT_EQ(distinct.size(), allCases<LayoutMode>().size());
}

// Error codes follow declaration order, 0 for multiCamNotSupported and 1 for configurationFailed,
// under the Bivista_Pro.CameraError domain. The multi-cam text must be the localized
// device-not-support-multicam string with the fixed apology appended.
TEST(LayoutTypesTests, CameraErrorsAreCodedByPositionAndTheMultiCamTextEndsWithTheApology)
{
    EXPECT_EQ(toNSError(CameraError::multiCamNotSupported).code(), 0);
    EXPECT_EQ(toNSError(CameraError::configurationFailed).code(), 1);
    EXPECT_EQ(toNSError(CameraError::configurationFailed).domain(), "Bivista_Pro.CameraError");
    const std::string apology =
        "\n\n🙏🏻🙏🏻 We apologize to you for downloading an app that couldn't work on your iPhone (even though it is "
        "listed in App Store)! We want Bivista to work for you, but there is a hardware limitation. 😞";
    const std::string multiCam = errorText(CameraError::multiCamNotSupported);
    // Checked first so that the prefix length computed below cannot wrap around as an unsigned
    // value.
    ASSERT_GT(multiCam.size(), apology.size());
    EXPECT_TRUE(multiCam.ends_with(apology));
    EXPECT_EQ(multiCam.substr(0, multiCam.size() - apology.size()),
        kykit::localizedString("device-not-support-multicam", std::nullopt, *foundation::Bundle::main()));
    // The apology is appended only to the multi-cam text.
    EXPECT_EQ(errorText(CameraError::configurationFailed).find("apologize"), std::string::npos);
    // Whoever shows the posted error shows its description: the alert text, not the platform's
    // generic sentence with the domain and code.
    for (CameraError error : {CameraError::multiCamNotSupported, CameraError::configurationFailed}) {
        EXPECT_EQ(toNSError(error).localizedDescription(), errorText(error));
        EXPECT_EQ(toNSError(error).localizedDescription().find("Bivista_Pro.CameraError"), std::string::npos);
    }
    // The configuration failure text is checked word for word.
    EXPECT_EQ(toNSError(CameraError::configurationFailed).localizedDescription(),
        "The cameras could not be set up. Please close the app and try again.");
}

// A recording refused for want of space has its own text: the one for a stop while recording
// says that movies were saved, which is false when nothing was recorded.
TEST(LayoutTypesTests, ARecordingRefusedForSpaceHasATextOfItsOwn)
{
    // Both keys must resolve to real texts. Only the text for a stop while recording may mention
    // saving.
    const auto& bundle = *foundation::Bundle::main();
    const std::string refused = kykit::localizedString("recording-not-started-low-space", std::nullopt, bundle);
    const std::string stopped = kykit::localizedString("recording-stopped-low-space", std::nullopt, bundle);
    // These checks fail if the lookup hands back the key unchanged.
    EXPECT_NE(refused, "recording-not-started-low-space");
    EXPECT_NE(stopped, "recording-stopped-low-space");
    EXPECT_EQ(refused.find("saved"), std::string::npos) << refused;
    EXPECT_NE(stopped.find("saved"), std::string::npos) << stopped;
}

// Every capture mode title must be non-empty with no lowercase ASCII letter, and the two titles
// must differ.
TEST(LayoutTypesTests, CaptureModeTitleIsUpperCase)
{
    for (CaptureMode mode : allCases<CaptureMode>()) {
        const std::string text = title(mode);
        EXPECT_FALSE(text.empty());
        for (char c : text)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
    }
    EXPECT_NE(title(CaptureMode::video), title(CaptureMode::photo));
    // The shipped English table gives the words, not the keys.
    EXPECT_EQ(title(CaptureMode::video), "VIDEO");
    EXPECT_EQ(title(CaptureMode::photo), "PHOTO");
}

TEST(LayoutTypesTests, PostAppErrorPostsOneNotificationCarryingTheError)
{
    // A local center keeps other posts away from the observer. postAppError must deliver exactly
    // one appHasError notification with no sender and a userInfo holding only the error under
    // "error".
    foundation::NotificationCenter center;
    std::vector<foundation::Notification> received;
    auto token = center.addObserver("", [&](const foundation::Notification& n) { received.push_back(n); });
    const auto error = foundation::NSError::withDescription("Photos", 3, "Saving failed");
    postAppError(center, error);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].name, "appHasError");
    EXPECT_EQ(received[0].object, nullptr);
    EXPECT_EQ(received[0].userInfo.size(), 1u);
    const auto* carried = received[0].value<foundation::NSError>("error");
    // ASSERT ends the test here, so the dereference below never sees null.
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, error);
}

// Stores write the case name as text and read it back. A stored value that is not an exact case
// name, such as "Telephoto", a number or an empty string, reads as the store's default, wide.
TEST(LayoutTypesTests, PreferenceStoresKeepTheCaseName)
{
    auto defaults = foundation::UserDefaults::openForTesting("layout-types-store");
    kykit::UserDefaultsRawStore<ZoomLens> lens(kykit::UserDefaultsName("lastUsedZoomLens"), ZoomLens::wide, defaults);
    kykit::UserDefaultsRawStore<CaptureMode> mode(kykit::UserDefaultsName("captureMode"), CaptureMode::video, defaults);
    lens.setWrappedValue(ZoomLens::telephoto);
    mode.setWrappedValue(CaptureMode::photo);
    EXPECT_EQ(defaults->object("lastUsedZoomLens"), foundation::PropertyList("telephoto"));
    EXPECT_EQ(lens.wrappedValue(), ZoomLens::telephoto);
    EXPECT_EQ(mode.wrappedValue(), CaptureMode::photo);
    for (const auto& stored : {foundation::PropertyList("Telephoto"), foundation::PropertyList(2), foundation::PropertyList("")}) {
        defaults->set("lastUsedZoomLens", stored);
        EXPECT_EQ(lens.wrappedValue(), ZoomLens::wide);
    }
}
