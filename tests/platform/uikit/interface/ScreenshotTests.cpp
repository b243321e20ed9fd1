/*
 * Builds a test screen with a title label, a two-section grouped table and an orange button turned
 * a quarter turn, then adds an alert, snapshots the window and saves the pictures. Pixels are then
 * sampled to check that the button stands upright, that its arrow points up and that the alert
 * dims everything but its card. The window has to be made key and laid out before the first
 * snapshot, and the alert only shows once the manual run loop is advanced. A second test checks
 * that saveScreenshot writes into the folder named by an environment variable, creating that
 * folder when it is missing, and that it raises nonfatal failures when the folder cannot be made
 * or the file cannot be written.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UIAlertController.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UIGraphics.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UITableView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// Its channels come to about 255,148,0 in 8 bits, the values the dimmed-orange check below is
// built around.
constexpr UIColor kOrange{1, 0.58, 0, 1};

// Feeds the grouped table with two sections, of three rows and two rows, and takes each cell's
// text from a fixed title table indexed by section and row.
class Rows : public UITableViewDataSource {
public:
    int numberOfSections(UITableView&) override { return 2; }
    // These counts must stay within the titles table below, whose second section has only two
    // entries.
    int numberOfRows(UITableView&, int section) override { return section == 0 ? 3 : 2; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, IndexPath path) override
    {
        // "Row" must match the identifier registered on the table before the data source is set.
        auto cell = table.dequeueReusableCell("Row", path);
        static const char* titles[2][3] = {{"Save composite", "Save back camera", "Stabilisation"}, {"Share", "About"}};
        cell->textLabel()->setText(titles[path.section][path.row]);
        // Only first-section rows get a detail value, and only the middle one reads "Off".
        // Second-section rows get a disclosure indicator instead.
        if (path.section == 0)
            cell->detailTextLabel()->setText(path.row == 1 ? "Off" : "On");
        else
            cell->setAccessoryType(UITableViewCell::AccessoryType::disclosureIndicator);
        return cell;
    }
    std::optional<std::string> titleForHeader(UITableView&, int section) override { return section == 0 ? "Recording" : "About"; }
};

// A right-pointing triangle on a clear square: which way it points shows the turn.
UIImagePtr arrow()
{
    // The vertices are (4,2), (22,12) and (4,22): the tip sits at mid-height on the right and the
    // flat base runs down the left side.
    return UIGraphicsImageRenderer({24, 24}, {2, false}).image([](CGContext& context) {
        context.setFillColor(UIColor::white());
        context.move({4, 2});
        context.addLine({22, 12});
        context.addLine({4, 22});
        context.fillPath();
    });
}

} // namespace

TEST(ScreenshotTests, ATestScreenWithATurnedButtonALabelAGroupedTableAndAnAlert)
{
    // The Qt application must exist before any window or view is made.
    testing_support::ensureQtApplication();
    // With a manual loop, time-based work such as the alert's animation only moves when advance is
    // called.
    foundation::ManualRunLoop loop;
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    window->setFrame({0, 0, 390, 844});
    auto screen = std::make_shared<UIViewController>();
    auto root = screen->view();
    root->setBackgroundColor(UIColor::white());

    auto title = UILabel::make({16, 20, 358, 40});
    title->setText("Interface test screen");
    title->setFont(UIFont::systemFont(28, UIFont::Weight::bold));
    root->addSubview(title);

    auto rows = std::make_shared<Rows>();
    // The table covers y from 70 to 450 of the 844-point window, leaving room below for the
    // button.
    auto table = UITableView::make(UITableView::Style::grouped, {0, 70, 390, 380});
    table->registerCell("Row", [](const std::string& id) { return UITableViewCell::make(UITableViewCell::CellStyle::value1, id); });
    table->setDataSource(rows);
    root->addSubview(table);

    // A wide button, turned a quarter to the left as the camera's controls turn in landscape.
    auto button = UIButton::make(UIButtonType::custom);
    // The centre is (135 + 60, 560 + 22) = (195, 582), the centre used for the pixel checks below.
    button->setFrame({135, 560, 120, 44});
    button->setBackgroundColor(kOrange);
    button->layer().setCornerRadius(8);
    button->setImage(arrow(), UIControlState::normal);
    button->setTitle("Record", UIControlState::normal);
    // Rotating by −π/2 about the centre keeps the centre and swaps the extents of the bounding
    // box.
    button->setTransform(CGAffineTransform::rotation(-std::numbers::pi / 2));
    root->addSubview(button);

    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    // The frame reports the turned bounding box, so the 120 × 44 button now measures 44 wide and
    // 120 tall.
    EXPECT_NEAR(button->frame().width, 44, 1e-9);
    EXPECT_NEAR(button->frame().height, 120, 1e-9);

    // This picture is taken before the alert, so it shows the screen undimmed.
    testing_support::saveScreenshot(*window->snapshot(), "interface-test-screen-without-alert.png");

    auto alert = UIAlertController::make("Camera unavailable", "The configuration failed. Open the settings to allow the camera.",
        UIAlertController::Style::alert);
    alert->addAction(UIAlertAction::make("Cancel", UIAlertAction::Style::cancel));
    alert->addAction(UIAlertAction::make("Settings", UIAlertAction::Style::default_));
    // The presentation is animated, so the loop is advanced by one second and the window laid out
    // again before the snapshot.
    screen->present(alert, Animated::yes);
    loop.advance(1);
    window->layoutIfNeeded();

    auto picture = window->snapshot();
    ASSERT_TRUE(picture);
    testing_support::saveScreenshot(*picture, "interface-test-screen.png");

    // The alert's dimming (black at 0.4) lies over everything outside its card: orange 255,148,0
    // becomes about 153,89,0.
    const double scale = picture->scale();
    // Converts points to pixel indices with the snapshot's scale, truncating. At scale 2, the
    // point (195, 532) reads pixel (390, 1064).
    auto at = [&](double x, double y) { return picture->pixelAt(int(x * scale), int(y * scale)); };
    // The bands bracket the dimmed orange 153,89,0 with some room for blending on either side.
    auto isDimmedOrange = [](UIImage::Pixel p) { return p.r > 140 && p.r < 170 && p.g > 75 && p.g < 100 && p.b < 15; };
    const CGPoint centre{195, 582};
    // Turned: the button stands 120 tall and 44 wide about its centre.
    EXPECT_TRUE(isDimmedOrange(at(centre.x, centre.y - 50))) << "orange far above the centre: it stands upright";
    EXPECT_TRUE(isDimmedOrange(at(centre.x, centre.y + 50))) << "and far below";
    EXPECT_FALSE(isDimmedOrange(at(centre.x - 50, centre.y))) << "no orange where the unturned button's ends were";
    EXPECT_FALSE(isDimmedOrange(at(centre.x + 50, centre.y)));
    // The arrow pointed right; turned a quarter to the left it points up: its tip is above its base.
    const CGRect imageBox = button->imageView()->convertRect(button->imageView()->bounds(), nullptr);
    EXPECT_NEAR(imageBox.width, 24, 0.01);
    // The tip is sampled 3 points below the top edge, in the middle. The base corner is sampled
    // near the bottom-left, where the turned triangle's base now lies.
    const auto tip = at(imageBox.midX(), imageBox.y + 3);
    const auto baseCorner = at(imageBox.x + 3, imageBox.maxY() - 5);
    EXPECT_GT(tip.r, 140) << "the arrow's tip, now at the top";
    EXPECT_TRUE(isDimmedOrange(at(imageBox.x + 2, imageBox.y + 2))) << "beside the tip, the button";
    // A dimmed white channel is about 153, so the sum must pass 420. Dimmed orange only adds up to
    // about 242.
    EXPECT_GT(baseCorner.r + baseCorner.g + baseCorner.b, 3 * 140) << "the base, now at the bottom, is wide";
    // The alert's card is light and undimmed in the middle of the window.
    const CGRect card = alert->cardView()->convertRect(alert->cardView()->bounds(), nullptr);
    // The sample is taken 4 points inside the card's left edge, at mid-height, where the card is
    // undimmed and light.
    EXPECT_GT(at(card.x + 4, card.midY()).r, 230);
    // The point (10, 10) lies on the white background, left of and above the title, so the dimming
    // brings it to about 153.
    EXPECT_LT(at(10, 10).r, 160) << "the window behind the alert is dimmed";
}

TEST(ScreenshotTests, AScreenshotGoesWhereAskedAndOneThatCannotBeWrittenFailsTheTest)
{
    // The variable is the process's: put back what it was, whatever happens here.
    struct RestoredShotsDir {
        // Stays empty when the variable was unset, so the destructor removes the variable instead
        // of setting it to an empty string.
        std::optional<std::string> before;
        RestoredShotsDir()
        {
            if (const char* value = std::getenv("BIVISTA_SHOTS_DIR"))
                before = value;
        }
        // Runs on every exit from the test, including after a failed ASSERT, so later tests see
        // the variable as it was.
        ~RestoredShotsDir()
        {
            if (before)
                ::setenv("BIVISTA_SHOTS_DIR", before->c_str(), 1);
            else
                ::unsetenv("BIVISTA_SHOTS_DIR");
        }
    } restore;
    const auto root = testing_support::makeTempDir("shots");
    // A 2 × 1 picture at scale 1, built from raw bytes so the round trip through PNG can be
    // compared exactly.
    auto picture = UIImage::make(2, 1, 1, {0, 0, 255, 255, 255, 0, 0, 255});
    ASSERT_TRUE(picture);

    // Neither folder level exists yet, so saveScreenshot has to create both.
    const auto folder = root / "made" / "here";
    ::setenv("BIVISTA_SHOTS_DIR", folder.c_str(), 1);
    testing_support::saveScreenshot(*picture, "red-blue.png");
    auto back = UIImage::fromPNGFile(folder / "red-blue.png");
    ASSERT_TRUE(back) << "written into the folder asked for, made when missing";
    // Reading the PNG back must give the same pixel bytes, which shows nothing was lost in the
    // round trip.
    EXPECT_EQ(back->pixels(), picture->pixels());

    // A plain file at this path means no folder can be created beneath it.
    testing_support::writeFile(root / "blocker", "a file where the folder should be");
    ::setenv("BIVISTA_SHOTS_DIR", (root / "blocker" / "below").c_str(), 1);
    // The failure must be nonfatal and its message must contain "cannot make", or the check fails.
    EXPECT_NONFATAL_FAILURE(testing_support::saveScreenshot(*picture, "lost.png"), "cannot make");
    ::setenv("BIVISTA_SHOTS_DIR", root.c_str(), 1);
    // The folder "made" already exists under root, so a file of that name cannot be written there.
    EXPECT_NONFATAL_FAILURE(testing_support::saveScreenshot(*picture, "made"), "cannot write");
}
