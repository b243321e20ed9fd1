/*
 * Tests the share sheet for a link. Fixture builds a window with a titled screen, turns on the
 * mail-availability variable and installs a recording URL opener in place of the real one. share()
 * presents a sheet with the desktop's unsupported activities excluded and records every
 * completion-handler call in Outcome. The tests tap activity buttons, press Esc or tap outside the
 * panel, then check the clipboard, the opened URLs, the handler's arguments, the log records and
 * sampled colours. Each tap advances the run loop so the dismissal and the handler run before the
 * checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QClipboard>
#include <QGuiApplication>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/services/URLOpener.h"
#include "platform/uikit/interface/UIActivityViewController.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"
#include "support/RecordingURLOpener.h"

using namespace uikit;

namespace {

const std::string kLink = "https://apps.vantrel.com/app/id1234567890?ct=inapp-share";

// Holds what the completion handler last received, plus how many times it ran, so that a second
// call would show.
struct Outcome {
    int calls = 0;
    std::optional<UIActivityType> type;
    bool completed = false;
    std::optional<foundation::NSError> error;
};

struct Fixture {
    // Members are initialised in declaration order. This comma expression therefore creates the Qt
    // application before the scene and window members below are built.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> root = std::make_shared<UIViewController>();
    // Installed in the constructor and uninstalled in the destructor, so each Fixture's opener
    // only sees URLs opened during its own test.
    testing_support::RecordingURLOpener opener;
    Outcome outcome;

    Fixture()
    {
        ::setenv("BIVISTA_CANSENDMAIL", "true", 1);
        window->setFrame({0, 0, 390, 844});
        auto title = UILabel::make({16, 60, 358, 40});
        title->setText("Settings");
        title->setFont(UIFont::systemFont(28, UIFont::Weight::bold));
        root->view()->setBackgroundColor(UIColor::white());
        root->view()->addSubview(title);
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        opener.install();
    }
    ~Fixture() { opener.uninstall(); }

    // The application-page link, with the phone's activities that the desktop lacks excluded.
    std::shared_ptr<UIActivityViewController> share()
    {
        // The link is parsed and dereferenced, so kLink must stay a valid URL.
        auto sheet = UIActivityViewController::make({*foundation::URL::parse(kLink)});
        sheet->setExcludedActivityTypes({UIActivityType::print(), UIActivityType::assignToContact(), UIActivityType::saveToCameraRoll(),
            UIActivityType::addToReadingList()});
        // The handler captures this, so the sheet must not call it after the Fixture is gone.
        sheet->setCompletionWithItemsHandler([this](std::optional<UIActivityType> type, bool completed, const auto& error) {
            ++outcome.calls;
            outcome.type = std::move(type);
            outcome.completed = completed;
            outcome.error = error;
        });
        root->present(sheet, Animated::yes);
        // One second on the manual loop finishes the animated presentation. The layout then gives
        // the buttons their frames.
        loop.advance(1);
        window->layoutIfNeeded();
        return sheet;
    }

    void tap(const std::shared_ptr<UIView>& button)
    {
        // The button's bounds are converted into window coordinates, and the click lands at their
        // centre.
        const CGRect box = button->convertRect(button->bounds(), nullptr);
        pointer::click(*window, {box.midX(), box.midY()});
        loop.advance(1);
    }

    // Finds a button by its normal-state title and returns null if none matches.
    std::shared_ptr<UIButton> button(UIActivityViewController& sheet, const std::string& title)
    {
        for (const auto& b : sheet.activityButtons())
            if (b->title(UIControlState::normal) == title)
                return b;
        return nullptr;
    }
};

} // namespace

TEST(UIActivityViewControllerTests, CopyPutsTheLinkOnTheClipboardAndTellsTheHandler)
{
    Fixture f;
    // The clipboard is set to other text first, so the check below proves that Copy replaced it.
    QGuiApplication::clipboard()->setText("something else");
    auto sheet = f.share();
    f.tap(f.button(*sheet, "Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kLink);
    EXPECT_EQ(f.outcome.calls, 1);
    EXPECT_EQ(f.outcome.type, UIActivityType::copyToPasteboard());
    EXPECT_TRUE(f.outcome.completed);
    EXPECT_FALSE(f.root->presentedViewController()) << "the handler runs once the sheet is gone";
    EXPECT_TRUE(f.opener.opened().empty());
}

TEST(UIActivityViewControllerTests, OpenInBrowserAndMailGoThroughTheURLOpener)
{
    struct Case {
        const char* title;
        UIActivityType type;
        std::string opened;
    } cases[] = {
        {"Open in Browser", UIActivityType::openInBrowser(), kLink},
        {"Mail", UIActivityType::mail(), "mailto:?body=https%3A%2F%2Fapps.vantrel.com%2Fapp%2Fid1234567890%3Fct%3Dinapp-share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The opener's answer decides the outcome. True gives a completed share. False gives a
        // not-completed call with an error and exactly one log record.
        for (bool programStarts : {true, false}) {
            Fixture f;
            f.opener.setAnswer(programStarts);
            // Installed per pass and uninstalled at its end, so each pass counts only its own
            // records.
            auto capture = testing_support::LogCapture::install();
            auto sheet = f.share();
            f.tap(f.button(*sheet, c.title));
            EXPECT_EQ(f.opener.opened(), (std::vector<std::string>{c.opened}));
            EXPECT_EQ(f.outcome.type, c.type);
            EXPECT_EQ(f.outcome.completed, programStarts);
            EXPECT_EQ(f.outcome.error.has_value(), !programStarts);
            EXPECT_EQ(capture->records().size(), programStarts ? 0u : 1u);
            capture->uninstall();
        }
    }
}

TEST(UIActivityViewControllerTests, OffersWhatTheItemsAllowMinusTheExcludedTypes)
{
    testing_support::ensureQtApplication();
    ::setenv("BIVISTA_CANSENDMAIL", "true", 1);
    auto link = UIActivityViewController::make({*foundation::URL::parse(kLink)});
    // Links allow copying, opening in a browser and mail, in that order.
    EXPECT_EQ(link->availableActivityTypes(),
        (std::vector{UIActivityType::copyToPasteboard(), UIActivityType::openInBrowser(), UIActivityType::mail()}));
    link->setExcludedActivityTypes({UIActivityType::mail(), UIActivityType::print()});
    EXPECT_EQ(link->availableActivityTypes(), (std::vector{UIActivityType::copyToPasteboard(), UIActivityType::openInBrowser()}));

    // Text and file links have nothing to open in a browser; without mail there is no mail.
    ::setenv("BIVISTA_CANSENDMAIL", "false", 1);
    // A string and a file URL allow only copying, and mail is gone because the variable now reads
    // "false".
    auto text = UIActivityViewController::make({std::string("Try Bivista Pro"), foundation::URL::fileURL("/tmp/movie.mov")});
    EXPECT_EQ(text->availableActivityTypes(), (std::vector{UIActivityType::copyToPasteboard()}));
}

TEST(UIActivityViewControllerTests, CancelEscAndATapAboveThePanelCloseTheSheetWithNothingDone)
{
    for (const char* how : {"Cancel", "Esc", "above"}) {
        SCOPED_TRACE(how);
        Fixture f;
        auto sheet = f.share();
        // how is a const char*, so it is compared through std::string to compare text rather than
        // pointers.
        if (how == std::string("Esc")) {
            pointer::key(*f.window, Qt::Key_Escape);
            f.loop.advance(1);
        } else if (how == std::string("above")) {
            // A tap on the panel itself, away from its buttons, does nothing.
            const CGRect panel = sheet->panelView()->convertRect(sheet->panelView()->bounds(), nullptr);
            // A point 4 points inside the panel's corner misses its buttons. The sheet must still
            // be presented afterwards.
            pointer::click(*f.window, {panel.x + 4, panel.y + 4});
            f.loop.advance(1);
            ASSERT_EQ(f.root->presentedViewController(), sheet);
            // The point (195, 200) lies above the panel, which starts below y = 400 in the
            // screenshot test.
            pointer::click(*f.window, {195, 200});
            f.loop.advance(1);
        } else {
            f.tap(sheet->cancelButton());
        }
        EXPECT_FALSE(f.root->presentedViewController());
        EXPECT_EQ(f.outcome.calls, 1);
        // A cancel leaves the activity type empty and the share not completed.
        EXPECT_FALSE(f.outcome.type);
        EXPECT_FALSE(f.outcome.completed);
        EXPECT_TRUE(f.opener.opened().empty());
    }
}

TEST(UIActivityViewControllerTests, ScreenshotOfTheShareSheetOverASimpleScreen)
{
    Fixture f;
    auto sheet = f.share();
    auto picture = f.window->snapshot();
    ASSERT_TRUE(picture);
    testing_support::saveScreenshot(*picture, "share-sheet.png");

    // Three activities in one card, Cancel beneath it, on a panel at the bottom of the window; the
    // screen above it shows through, dimmed.
    ASSERT_EQ(sheet->activityButtons().size(), 3u);
    const CGRect panel = sheet->panelView()->convertRect(sheet->panelView()->bounds(), nullptr);
    const CGRect card = sheet->cardView()->convertRect(sheet->cardView()->bounds(), nullptr);
    const CGRect cancel = sheet->cancelButton()->convertRect(sheet->cancelButton()->bounds(), nullptr);
    EXPECT_GT(cancel.y, card.maxY());
    EXPECT_LT(cancel.maxY(), 844);
    EXPECT_GT(panel.y, 400) << "the panel takes the lower part only";
    const double scale = picture->scale();
    auto at = [&](double x, double y) { return picture->pixelAt(int(x * scale), int(y * scale)); };
    // The card's grey reads about 242 in red, and the panel's white reads 255.
    EXPECT_NEAR(at(card.x + 4, card.y + 26).r, 242, 6) << "the card's light grey";
    EXPECT_NEAR(at(panel.x + 4, panel.y + 30).r, 255, 2) << "the panel's white";
    // The white screen under black dimming at 0.4 keeps 60% of 255, which is 153.
    EXPECT_NEAR(at(5, 300).r, 153, 6) << "the screen's white, dimmed";
}
