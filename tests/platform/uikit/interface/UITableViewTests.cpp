/*
 * Drives a grouped UITableView from a Source that serves as both data source and delegate, in a
 * 320 by 600 window, and checks the laid-out cells, header, footer and content size. Cells come
 * from identifiers registered in the fixture: a value1 factory for section 0, and NoteCell for
 * section 1, whose wrapping label sets the cell's height through constraints. Further tests cover
 * cell reuse after reloadData, selection by a tap versus scrolling by a drag, failing dequeues,
 * the label layout of the four cell styles, and dequeue and reuse in a UICollectionView.
 */
#include <gtest/gtest.h>

#include "Pointer.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/uikit/interface/UICollectionView.h"
#include "platform/uikit/interface/UITableView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

namespace {

// A cell of its own whose wrapping label sets its height through constraints.
class NoteCell : public UITableViewCell {
public:
    // The label is pinned on all four sides to the layout margins guide and wraps without a line
    // limit, so the cell's height follows the wrapped text plus the margins, 16 points in total in
    // the tests below.
    NoteCell(Private, CellStyle style, std::string id) : UITableViewCell(Private{}, style, std::move(id))
    {
        note->setNumberOfLines(0);
        note->setTranslatesAutoresizingMaskIntoConstraints(false);
        contentView()->addSubview(note);
        auto guide = contentView()->layoutMarginsGuide();
        NSLayoutConstraint::activate({note->leadingAnchor().constraintEqualTo(guide->leadingAnchor()),
            note->trailingAnchor().constraintEqualTo(guide->trailingAnchor()), note->topAnchor().constraintEqualTo(guide->topAnchor()),
            note->bottomAnchor().constraintEqualTo(guide->bottomAnchor())});
    }
    // Counts each time the table hands this cell out again, e.g. 1 after a single reloadData.
    void prepareForReuse() override { ++reuses; }
    std::shared_ptr<UILabel> note = UILabel::make();
    int reuses = 0;
};

class Source : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Section 0 holds two short rows and section 1 one text long enough to wrap; the section and
    // row counts are read from here.
    std::vector<std::vector<std::string>> rows{{"Share", "Review"}, {"A note long enough to need several lines in a narrow table, and then some more words"}};
    std::vector<IndexPath> selected;
    std::shared_ptr<UIView> footer;

    int numberOfSections(UITableView&) override { return int(rows.size()); }
    int numberOfRows(UITableView&, int section) override { return int(rows[section].size()); }
    // Section 1 dequeues the cell registered as NoteCell and casts it; any other section gets a
    // value1 cell with the detail "On" and a chevron.
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, IndexPath path) override
    {
        if (path.section == 1) {
            auto cell = std::dynamic_pointer_cast<NoteCell>(table.dequeueReusableCell("NoteCell", path));
            cell->note->setText(rows[1][path.row]);
            return cell;
        }
        auto cell = table.dequeueReusableCell("Value1", path);
        cell->textLabel()->setText(rows[0][path.row]);
        cell->detailTextLabel()->setText("On");
        cell->setAccessoryType(UITableViewCell::AccessoryType::disclosureIndicator);
        return cell;
    }
    std::optional<std::string> titleForHeader(UITableView&, int section) override
    {
        // Only section 0 has a title; the grouped table shows it in capitals.
        return section == 0 ? std::optional<std::string>("General") : std::nullopt;
    }
    std::shared_ptr<UIView> viewForFooter(UITableView& table, int section) override
    {
        if (section != 1)
            return nullptr;
        auto view = table.dequeueReusableHeaderFooterView("Footer");
        view->textLabel()->setText("version 1.2 build 34");
        // Keeps the footer handed to the table, so a test can check that footerView(1) returns the
        // same object.
        return footer = view;
    }
    void didSelectRow(UITableView&, IndexPath path) override { selected.push_back(path); }
};

struct Fixture {
    // The first member, so the comma expression starts Qt before the window, table and other views
    // are made.
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    std::shared_ptr<UIWindowScene> scene = UIWindowScene::make({}, nullptr);
    std::shared_ptr<UIWindow> window = UIWindow::make(scene);
    std::shared_ptr<UIViewController> screen = std::make_shared<UIViewController>();
    std::shared_ptr<UITableView> table = UITableView::make(UITableView::Style::grouped);
    std::shared_ptr<Source> source = std::make_shared<Source>();

    Fixture()
    {
        window->setFrame({0, 0, 320, 600});
        // value1 cells come from a factory taking the reuse identifier; NoteCell and the footer
        // are registered by class.
        table->registerCell("Value1", [](const std::string& id) { return UITableViewCell::make(UITableViewCell::CellStyle::value1, id); });
        table->registerCellClass<NoteCell>("NoteCell");
        table->registerHeaderFooterClass<UITableViewHeaderFooterView>("Footer");
        // One Source is both data source and delegate, so selections land in the same object that
        // supplies the rows.
        table->setDataSource(source);
        table->setDelegate(source);
        screen->view()->addSubview(table);
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // The table is sized to the window after it is shown, and the layout pass then loads and
        // places its cells.
        table->setFrame(window->bounds());
        window->layoutIfNeeded();
    }
};

} // namespace

TEST(UITableViewTests, AGroupedTableLaysOutTitlesCellsAndFootersFromItsSource)
{
    Fixture f;
    EXPECT_EQ(f.table->numberOfSections(), 2);
    EXPECT_EQ(f.table->numberOfRows(0), 2);
    auto share = f.table->cellForRow({0, 0});
    ASSERT_TRUE(share);
    EXPECT_EQ(share->textLabel()->text(), "Share");
    // A one-line row takes the minimum height.
    EXPECT_EQ(share->frame().height, UITableViewCell::kMinimumHeight);
    // Value 1: the detail on the right of the content view, which leaves room for the chevron.
    EXPECT_LT(share->contentView()->frame().width, 320 - 16);
    EXPECT_GT(share->detailTextLabel()->frame().x, 200);
    EXPECT_EQ(share->textLabel()->frame().x, 16);

    auto header = f.table->headerView(0);
    ASSERT_TRUE(header);
    EXPECT_EQ(std::static_pointer_cast<UILabel>(header)->text(), "GENERAL") << "grouped titles are in capitals";
    // The header ends at or above the first cell's top, with 0.01 allowed for rounding.
    EXPECT_LT(header->frame().maxY(), share->frame().y + 0.01);

    // The note's cell is as tall as its wrapped text and margins.
    auto note = std::static_pointer_cast<NoteCell>(f.table->cellForRow({1, 0}));
    EXPECT_GT(note->frame().height, 60);
    // The cell's height is the label's wrapped height plus 16 points of margin, within 1 point.
    EXPECT_NEAR(note->frame().height, note->note->frame().height + 16, 1);
    EXPECT_EQ(f.table->footerView(1), f.source->footer);
    EXPECT_GE(f.source->footer->frame().y, note->frame().maxY());
    // The content ends exactly at the footer's bottom edge.
    EXPECT_EQ(f.table->contentSize().height, f.source->footer->frame().maxY() + 0);
}

TEST(UITableViewTests, CellsAreReusedAfterAReloadAndATapSelectsARow)
{
    Fixture f;
    auto before = f.table->cellForRow({1, 0});
    f.source->rows[1][0] = "Short";
    // The layout pass after reloadData asks the source again, which dequeues and reuses the same
    // cell.
    f.table->reloadData();
    f.window->layoutIfNeeded();
    auto after = std::static_pointer_cast<NoteCell>(f.table->cellForRow({1, 0}));
    EXPECT_EQ(after, before) << "the same cell, handed out again";
    EXPECT_EQ(after->reuses, 1);
    // The reused cell resizes to the short text: its label's intrinsic height plus 16, rounded up.
    EXPECT_EQ(after->frame().height, std::ceil(after->note->intrinsicContentSize().height + 16));

    // The table sits at the window's origin and has not scrolled yet, so the row's rect serves as
    // window coordinates.
    const CGRect review = f.table->rectForRow({0, 1});
    // Press and release are split so the highlight can be checked while the pointer is down; the
    // selection comes only with the release.
    pointer::press(*f.window, {100, review.midY()});
    EXPECT_TRUE(f.table->cellForRow({0, 1})->isHighlighted());
    pointer::release(*f.window, {100, review.midY()});
    EXPECT_EQ(f.source->selected, (std::vector<IndexPath>{{0, 1}}));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 1}));
    f.table->deselectRow({0, 1}, Animated::yes);
    EXPECT_FALSE(f.table->cellForRow({0, 1})->isSelected());

    // A drag scrolls instead of selecting.
    f.source->selected.clear();
    // Content taller than the 600-point table lets it scroll; dragging up 100 points moves
    // contentOffset to 100 and selects nothing.
    f.table->setContentSize({320, 2000});
    pointer::drag(*f.window, {100, 300}, {100, 200});
    EXPECT_TRUE(f.source->selected.empty());
    EXPECT_EQ(f.table->contentOffset().y, 100);
}

TEST(UITableViewTests, DequeuingTellsAnUnregisteredHeaderFromAnUnregisteredCell)
{
    Fixture f;
    // An unregistered header identifier yields null, while an unregistered cell identifier ends
    // the process with the message checked on the next line.
    EXPECT_FALSE(f.table->dequeueReusableHeaderFooterView("Nobody")) << "a header gives none";
    EXPECT_DEATH(f.table->dequeueReusableCell("Nobody", {0, 0}), "unable to dequeue a cell with identifier Nobody");
}

TEST(UITableViewTests, TheFourCellStylesPlaceTheirLabels)
{
    // Cells here are made and laid out without a window, but the Qt application is still needed
    // before any view.
    testing_support::ensureQtApplication();
    using S = UITableViewCell::CellStyle;
    // The default style has no detail label; the others place it right of the title (value1,
    // value2) or below it (subtitle).
    for (auto style : {S::default_, S::value1, S::value2, S::subtitle}) {
        auto cell = UITableViewCell::make(style, "cell");
        cell->setFrame({0, 0, 320, 44});
        cell->textLabel()->setText("Title");
        if (cell->detailTextLabel())
            cell->detailTextLabel()->setText("Detail");
        cell->layoutIfNeeded();
        const CGRect text = cell->textLabel()->frame();
        SCOPED_TRACE(static_cast<int>(style));
        switch (style) {
        case S::default_: EXPECT_FALSE(cell->detailTextLabel()); break;
        case S::value1: EXPECT_GT(cell->detailTextLabel()->frame().x, text.maxX()); break;
        // value2 gives the title a fixed width of 67.
        case S::value2: EXPECT_GT(cell->detailTextLabel()->frame().x, text.maxX()); EXPECT_EQ(text.width, 67); break;
        case S::subtitle: EXPECT_GE(cell->detailTextLabel()->frame().y, text.maxY()); break;
        }
        // For the one-line styles the title is centred in the 44-point cell, at y 22.
        EXPECT_NEAR(text.midY(), style == S::subtitle ? text.midY() : 22, 1);
    }
}

TEST(UITableViewTests, ACollectionViewDequeuesRegisteredCellsAndSupplementaryViews)
{
    testing_support::ensureQtApplication();
    auto collection = UICollectionView::make();
    collection->registerCellClass<UICollectionViewCell>("Photo");
    collection->registerSupplementaryClass<UICollectionReusableView>(UICollectionElementKindSectionHeader, "Title");
    auto cell = collection->dequeueReusableCell("Photo", {0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "Photo");
    // enqueue returns the cell to the pool, so the next dequeue with the same identifier hands
    // back the same object.
    collection->enqueue(cell);
    EXPECT_EQ(collection->dequeueReusableCell("Photo", {0, 1}), cell);
    EXPECT_TRUE(collection->dequeueReusableSupplementaryView(UICollectionElementKindSectionHeader, "Title", {0, 0}));
    // An unknown identifier ends the process with the message checked here.
    EXPECT_DEATH(collection->dequeueReusableCell("Nobody", {0, 0}), "could not dequeue");
}
