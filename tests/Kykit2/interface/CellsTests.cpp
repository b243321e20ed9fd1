/*
 * Tests the kit's cell helpers. Table cells, header/footers and collection cells are registered
 * and dequeued under their C++ type names, and a dequeue that finds nothing, or finds another
 * class, ends the process with the kit's message. The tests also check that the top-most screen
 * lookups go down through tab, navigation and split containers and follow presentations from the
 * key window.
 */
#include <gtest/gtest.h>

#include "Kykit2/interface/Identifiable+Cells.h"
#include "Kykit2/interface/TopViewController.h"
#include "platform/uikit/interface/UINavigationController.h"
#include "platform/uikit/interface/UISplitViewController.h"
#include "platform/uikit/interface/UITabBarController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// A bare subclass that passes the Private tag and its reuse identifier to its base; it exists only
// so its type name is a distinct identifier.
class BannerCell : public UITableViewCell {
public:
    BannerCell(Private, CellStyle style, std::string id) : UITableViewCell(Private{}, style, std::move(id)) {}
};

class SectionFooter : public UITableViewHeaderFooterView {
public:
    SectionFooter(Private, std::string id) : UITableViewHeaderFooterView(Private{}, std::move(id)) {}
};

class PhotoCell : public UICollectionViewCell {
public:
    PhotoCell(Private, std::string id) : UICollectionViewCell(Private{}, std::move(id)) {}
};

} // namespace

TEST(CellsTests, CellsAndHeadersGoInAndOutUnderTheirTypeNames)
{
    testing_support::ensureQtApplication();
    auto table = UITableView::make(UITableView::Style::grouped);
    // The identifier is the class name without its namespace, as the checks below show for both
    // kit types and local ones.
    kykit::registerCell<kykit::UITableViewStyle1Cell>(*table);
    kykit::registerCell<BannerCell>(*table);
    kykit::registerHeaderFooter<SectionFooter>(*table);
    EXPECT_TRUE(table->hasRegisteredCell("UITableViewStyle1Cell"));
    EXPECT_TRUE(table->hasRegisteredCell("BannerCell"));

    auto styled = kykit::dequeueCell<kykit::UITableViewStyle1Cell>(*table, {0, 0});
    EXPECT_EQ(styled->style(), UITableViewCell::CellStyle::value1) << "whatever style it was asked for";
    EXPECT_EQ(styled->reuseIdentifier(), "UITableViewStyle1Cell");
    EXPECT_EQ(kykit::dequeueHeaderFooter<SectionFooter>(*table)->reuseIdentifier(), "SectionFooter");
    kykit::registerCell<kykit::UITableViewSubtitleCell>(*table);
    EXPECT_EQ(kykit::dequeueCell<kykit::UITableViewSubtitleCell>(*table, {0, 1})->style(), UITableViewCell::CellStyle::subtitle);

    auto collection = UICollectionView::make();
    kykit::registerCell<PhotoCell>(*collection);
    EXPECT_EQ(kykit::dequeueCell<PhotoCell>(*collection, {0, 0})->reuseIdentifier(), "PhotoCell");
}

TEST(CellsTests, AFailedDequeueStopsWithTheKitsMessage)
{
    testing_support::ensureQtApplication();
    // Each death test builds its own table or collection inside the block, so the child process
    // that dies owns everything it touches.
    EXPECT_DEATH(
        {
            auto table = UITableView::make();
            kykit::dequeueHeaderFooter<SectionFooter>(*table);
        },
        "Failed to dequeue a header/footer: SectionFooter");
    EXPECT_DEATH(
        {
            // Registered under the name, but of another class.
            auto table = UITableView::make();
            table->registerCellClass<UITableViewCell>("BannerCell");
            kykit::dequeueCell<BannerCell>(*table, {0, 0});
        },
        "Failed to dequeue cell: BannerCell");
    EXPECT_DEATH(
        {
            auto collection = UICollectionView::make();
            kykit::dequeueSupplementaryView<PhotoCell>(*collection, UICollectionElementKindSectionHeader, {0, 0});
        },
        "Failed to dequeue supplementary view: PhotoCell");
}

TEST(CellsTests, TheTopMostScreenIsFoundThroughContainersAndPresentations)
{
    testing_support::ensureQtApplication();
    // The window needs a scene; it is made here but becomes key only after the first
    // topPresentedViewController check.
    auto scene = UIWindowScene::make({}, nullptr);
    auto window = UIWindow::make(scene);
    auto x = std::make_shared<UIViewController>();
    auto navigation = UINavigationController::make(x);
    auto tabs = UITabBarController::make();
    tabs->setViewControllers({std::make_shared<UIViewController>(), navigation}, Animated::no);
    tabs->setSelectedIndex(1);
    // Index 1 selects the navigation controller, whose top is x.
    EXPECT_EQ(kykit::topMost(tabs), x) << "tab → navigation → its top";

    auto emptySplit = UISplitViewController::make();
    // An empty split or navigation controller has nothing to go down into, so each returns itself.
    EXPECT_EQ(kykit::topMost(emptySplit), emptySplit);
    auto emptyNavigation = UINavigationController::make();
    EXPECT_EQ(kykit::topMost(emptyNavigation), emptyNavigation);

    EXPECT_FALSE(kykit::topPresentedViewController()) << "no key window yet";
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    auto sheet = std::make_shared<UIViewController>();
    // Presenting on the tab controller puts the sheet above the whole container chain, so both
    // lookups end at it.
    tabs->present(sheet, Animated::no);
    EXPECT_EQ(kykit::topPresentedViewController(), sheet);
    EXPECT_EQ(kykit::topMostViewController(), sheet);
}
