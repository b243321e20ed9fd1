/*
 * Checks the layout engine on whole view trees. Fixed-size views are built with helper functions,
 * and relations are activated in groups. Each test lays the tree out with layoutIfNeeded, or by
 * running a ManualRunLoop until idle, and then compares frames, mostly within 0.01 point. The
 * camera screen case works out each expected frame from the window size, so its arithmetic mirrors
 * the relations stated in CameraScreen. Other tests cover how priorities, hugging and compression
 * resistance decide contests, and which changes start a new solve. The last ones check conflicting
 * relations, relations across two trees and layouts that never settle.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/foundation/ManualRunLoop.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UIButton.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UIViewController.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/ViewAccess.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;

namespace {

// Takes a braced list, so one group of relations is activated in one call.
void activate(std::initializer_list<NSLayoutConstraintPtr> constraints)
{
    NSLayoutConstraint::activate(constraints);
}

// Sets the priority before activation and hands the relation back, so it can sit inside an
// activate list.
NSLayoutConstraintPtr at(NSLayoutConstraintPtr constraint, UILayoutPriority priority)
{
    constraint->setPriority(priority);
    return constraint;
}

// Turns autoresizing-mask translation off, so the view's frame comes from the engine, and fixes
// the size with two required relations.
std::shared_ptr<UIView> sized(double width, double height)
{
    auto view = UIView::make();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    activate({view->widthAnchor().constraintEqualToConstant(width), view->heightAnchor().constraintEqualToConstant(height)});
    return view;
}

// The camera screen's view tree with the relations it states, on plain views of the same sizes.
struct CameraScreen {
    // The expected frames in the camera-screen test use these same numbers: 64 for the record and
    // control buttons, 12 for the image inset, 50 for the small buttons and 40 for the thumbnail.
    static constexpr double recordButtonSize = 64, controlImageInset = 12, controlButtonSize = 64, smallButtonSize = 50,
                            thumbnailSize = 40;
    std::shared_ptr<UIView> root = UIView::make();
    std::shared_ptr<UIView> preview = UIView::make();
    std::shared_ptr<UIView> record = UIView::make();
    std::shared_ptr<UIView> miniPhoto = UIView::make();
    std::shared_ptr<UIView> captureMode = UIView::make();
    std::shared_ptr<UIView> duration = UIView::make();
    std::shared_ptr<UIView> switchLayout = sized(controlButtonSize, controlButtonSize);
    std::shared_ptr<UIView> layout = sized(controlButtonSize, controlButtonSize);
    std::shared_ptr<UIView> flash = sized(controlButtonSize, controlButtonSize);
    std::shared_ptr<UIView> zoom = sized(controlButtonSize, controlButtonSize);
    // Zero-size views at each stack's inner end. Equal spacing splits the free room into two gaps:
    // (stack width − 128) / 2, so the real buttons sit at the outer end and in the middle.
    std::shared_ptr<UIView> leftBuffer = sized(0, 0);
    std::shared_ptr<UIView> rightBuffer = sized(0, 0);
    std::shared_ptr<UIStackView> leftStack = UIStackView::make({switchLayout, layout, leftBuffer});
    std::shared_ptr<UIStackView> rightStack = UIStackView::make({rightBuffer, zoom, flash});
    std::shared_ptr<UIView> thumbnail = UIView::make();
    std::shared_ptr<UIView> settings = UIView::make();
    std::shared_ptr<UIView> scroll = UIView::make();
    std::shared_ptr<UIView> prompt = UIView::make();
    std::shared_ptr<UIView> meter = UIView::make();

    CameraScreen()
    {
        for (auto& stack : {leftStack, rightStack}) {
            stack->setAxis(NSLayoutConstraintAxis::horizontal);
            stack->setAlignment(UIStackView::Alignment::center);
            stack->setDistribution(UIStackView::Distribution::equalSpacing);
            stack->setSpacing(4);
        }
        // The stacks are made into plain UIView pointers so that one initializer list can hold
        // them with the other views.
        for (auto& view : {preview, record, miniPhoto, captureMode, duration, std::shared_ptr<UIView>(leftStack),
                 std::shared_ptr<UIView>(rightStack), thumbnail, settings, scroll, prompt, meter}) {
            view->setTranslatesAutoresizingMaskIntoConstraints(false);
            root->addSubview(view);
        }
        auto& v = *root;
        // The high priority (750) is the one the camera-screen test's comment weighs against the
        // preview's width.
        const double high = LayoutPriority::defaultHigh;
        // The preview is pinned to the top and centred. It spans the width at high priority but
        // never past the root's sides or bottom, and its height is 1.78 times its width. On a tall
        // window it therefore fills the width; on a short one it narrows and stays centred.
        activate({preview->topAnchor().constraintEqualTo(v.topAnchor()), preview->centerXAnchor().constraintEqualTo(v.centerXAnchor()),
            at(preview->leftAnchor().constraintEqualTo(v.leftAnchor()), high), at(preview->rightAnchor().constraintEqualTo(v.rightAnchor()), high),
            preview->leftAnchor().constraintGreaterThanOrEqualTo(v.leftAnchor()), preview->rightAnchor().constraintLessThanOrEqualTo(v.rightAnchor()),
            preview->bottomAnchor().constraintLessThanOrEqualTo(v.bottomAnchor()),
            preview->heightAnchor().constraintEqualTo(preview->widthAnchor(), Multiplier{1.78})});
        // The record button is centred, 64 points square, with its bottom 8 points above the safe
        // area's bottom.
        activate({record->centerXAnchor().constraintEqualTo(v.centerXAnchor()),
            record->bottomAnchor().constraintEqualTo(v.safeAreaLayoutGuide()->bottomAnchor(), -8),
            record->widthAnchor().constraintEqualToConstant(recordButtonSize), record->heightAnchor().constraintEqualTo(record->widthAnchor())});
        // The small photo button sits left of the record button, with its bottom 12 points below
        // the record button's top.
        activate({miniPhoto->widthAnchor().constraintEqualToConstant(48), miniPhoto->heightAnchor().constraintEqualTo(miniPhoto->widthAnchor()),
            miniPhoto->rightAnchor().constraintEqualTo(record->leftAnchor()), miniPhoto->bottomAnchor().constraintEqualTo(record->topAnchor(), 12)});
        activate({captureMode->centerXAnchor().constraintEqualTo(record->centerXAnchor()), captureMode->bottomAnchor().constraintEqualTo(record->topAnchor()),
            captureMode->widthAnchor().constraintEqualToConstant(140), captureMode->heightAnchor().constraintEqualToConstant(50)});
        // The duration label wants to sit 8 points above the preview's bottom, at high priority,
        // but must stay at least 8 points above the small photo button. This pair limits the
        // preview's height in the test below.
        activate({duration->centerXAnchor().constraintEqualTo(preview->centerXAnchor()),
            at(duration->bottomAnchor().constraintEqualTo(preview->bottomAnchor(), -8), high),
            duration->bottomAnchor().constraintLessThanOrEqualTo(miniPhoto->topAnchor(), -8),
            duration->widthAnchor().constraintEqualToConstant(60), duration->heightAnchor().constraintEqualToConstant(30)});
        // Each stack runs from a root edge to the record button, with its bottom 12 points below
        // the record button's bottom, which puts its top 12 points below the record button's top.
        activate({leftStack->leftAnchor().constraintEqualTo(v.leftAnchor()), leftStack->rightAnchor().constraintEqualTo(record->leftAnchor()),
            leftStack->bottomAnchor().constraintEqualTo(record->bottomAnchor(), controlImageInset),
            rightStack->leftAnchor().constraintEqualTo(record->rightAnchor()), rightStack->rightAnchor().constraintEqualTo(v.rightAnchor()),
            rightStack->bottomAnchor().constraintEqualTo(leftStack->bottomAnchor())});
        activate({thumbnail->widthAnchor().constraintEqualToConstant(thumbnailSize), thumbnail->heightAnchor().constraintEqualToConstant(thumbnailSize),
            thumbnail->centerXAnchor().constraintEqualTo(switchLayout->centerXAnchor()), thumbnail->bottomAnchor().constraintEqualTo(switchLayout->topAnchor())});
        activate({settings->widthAnchor().constraintEqualToConstant(smallButtonSize), settings->heightAnchor().constraintEqualTo(settings->widthAnchor()),
            settings->centerXAnchor().constraintEqualTo(flash->centerXAnchor()), settings->bottomAnchor().constraintEqualTo(flash->topAnchor())});
        activate({scroll->widthAnchor().constraintEqualToConstant(smallButtonSize), scroll->heightAnchor().constraintEqualTo(scroll->widthAnchor()),
            scroll->centerXAnchor().constraintEqualTo(zoom->centerXAnchor()), scroll->bottomAnchor().constraintEqualTo(zoom->topAnchor())});
        activate({prompt->leftAnchor().constraintEqualTo(v.leftAnchor()), prompt->rightAnchor().constraintEqualTo(v.rightAnchor()),
            prompt->topAnchor().constraintEqualTo(v.topAnchor()), prompt->heightAnchor().constraintEqualTo(prompt->widthAnchor())});
        // The meter is 8 × 32 and lines up with the thumbnail's left edge. Like the duration
        // label, it wants the preview's bottom at high priority but must stay 8 points above the
        // thumbnail.
        activate({meter->heightAnchor().constraintEqualToConstant(32), meter->widthAnchor().constraintEqualToConstant(8),
            meter->leftAnchor().constraintEqualTo(thumbnail->leftAnchor()), at(meter->bottomAnchor().constraintEqualTo(preview->bottomAnchor(), -4), high),
            meter->bottomAnchor().constraintLessThanOrEqualTo(thumbnail->topAnchor(), -8)});
    }

    // A frame in the root's space.
    CGRect inRoot(const std::shared_ptr<UIView>& view) const { return view->convertRect(view->bounds(), root.get()); }
};

// Checks each component within 0.01 point, because solved values are fractions such as 800 / 1.78;
// the trace names the view when a check fails.
void expectRect(const CGRect& actual, const CGRect& expected, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x, expected.x, 0.01);
    EXPECT_NEAR(actual.y, expected.y, 0.01);
    EXPECT_NEAR(actual.width, expected.width, 0.01);
    EXPECT_NEAR(actual.height, expected.height, 0.01);
}

} // namespace

TEST(AutoLayoutTests, ThePreviewsRelationsAloneFillTheWidthOrNarrowItCentred)
{
    testing_support::ensureQtApplication();
    struct Case {
        double width, height;
        CGRect preview;
    } const cases[] = {
        {390, 844, {0, 0, 390, 694.2}},
        {600, 800, {(600 - 800 / 1.78) / 2, 0, 800 / 1.78, 800}},
        {1024, 600, {(1024 - 600 / 1.78) / 2, 0, 600 / 1.78, 600}},
    };
    // At 390 × 844, 1.78 × 390 = 694.2 fits the height, so the preview spans the width. At 600 ×
    // 800, 1.78 × 600 = 1068 does not fit, so the height is 800, the width is 800 / 1.78 ≈ 449.4,
    // and x ≈ 75.3 keeps it centred.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto root = UIView::make({0, 0, c.width, c.height});
        auto preview = UIView::make();
        preview->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(preview);
        auto& v = *root;
        activate({preview->topAnchor().constraintEqualTo(v.topAnchor()), preview->centerXAnchor().constraintEqualTo(v.centerXAnchor()),
            at(preview->leftAnchor().constraintEqualTo(v.leftAnchor()), LayoutPriority::defaultHigh),
            at(preview->rightAnchor().constraintEqualTo(v.rightAnchor()), LayoutPriority::defaultHigh),
            preview->leftAnchor().constraintGreaterThanOrEqualTo(v.leftAnchor()), preview->rightAnchor().constraintLessThanOrEqualTo(v.rightAnchor()),
            preview->bottomAnchor().constraintLessThanOrEqualTo(v.bottomAnchor()),
            preview->heightAnchor().constraintEqualTo(preview->widthAnchor(), Multiplier{1.78})});
        root->layoutIfNeeded();
        expectRect(preview->frame(), c.preview, "preview");
    }
}

// The whole screen. The duration label's and the meter's "stay on the preview's bottom edge" carry
// the same priority (750) as the preview's "span the width", so where both cannot hold the solver
// weighs their violations together: one point of preview height costs 1/1.78 point of width on
// each side less than one point of the label hanging off the edge. The preview therefore stops
// at the height where the label (or the meter) would have to leave its edge: h = min(the height
// the window allows, the label's lowest bottom + 8, the meter's lowest bottom + 4).
TEST(AutoLayoutTests, TheCameraScreensRelationsHoldAtThreeWindowSizes)
{
    testing_support::ensureQtApplication();
    struct Case {
        double width, height, safeBottom;
    } const cases[] = {
        {390, 844, 0},   // a phone: the preview spans the width
        {600, 800, 0},   // shorter than 1.78 × the width
        {1024, 600, 20}, // a wide desktop window with a safe-area bottom
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        auto scene = UIWindowScene::make({}, nullptr);
        auto window = UIWindow::make(scene);
        window->setFrame({0, 0, c.width, c.height});
        window->setSafeAreaInsets({0, 0, c.safeBottom, 0});
        CameraScreen screen;
        auto controller = std::make_shared<UIViewController>();
        controller->setView(screen.root);
        window->setRootViewController(controller);
        window->layoutIfNeeded();

        const double W = c.width, H = c.height, sb = c.safeBottom;
        // The record button's top is 8 points above the safe bottom and 64 points up from there:
        // 844 − 8 − 64 = 772 on the phone.
        const double recordTop = H - sb - 8 - 64;
        // The stack's top is the record button's bottom plus the 12-point inset, less its own 64
        // points: 772 + 12 = 784 on the phone.
        const double stackTop = recordTop + 64 + 12 - 64;
        // Each stack spans half the width less half the record button: 195 − 32 = 163 on the
        // phone.
        const double stackWidth = W / 2 - 32;
        // The gap is 17.5 on the phone: (163 − 128) / 2.
        const double gap = (stackWidth - 128) / 2;
        // The label's lowest allowed bottom is the small photo button's top (recordTop + 12 − 48)
        // less 8: 728 on the phone.
        const double durationLowest = recordTop + 12 - 48 - 8;
        // The meter's lowest allowed bottom is the thumbnail's top (stackTop − 40) less 8: 736 on
        // the phone.
        const double meterLowest = stackTop - 40 - 8;
        // On the phone this is min(694.2, 736, 740) = 694.2, so the preview fills the width. At
        // 600 × 800 the record top is 728, which gives min(800, 692, 696) = 692, so the label sets
        // the limit. At 1024 × 600 with a 20-point safe bottom, the record top is 508, which gives
        // min(600, 472, 476) = 472.
        const double previewHeight = std::min({std::min(H, 1.78 * W), durationLowest + 8, meterLowest + 4});
        const double previewWidth = previewHeight / 1.78;
        const CGRect preview{(W - previewWidth) / 2, 0, previewWidth, previewHeight};
        expectRect(screen.inRoot(screen.preview), preview, "preview");
        expectRect(screen.inRoot(screen.record), {W / 2 - 32, recordTop, 64, 64}, "record button");
        expectRect(screen.inRoot(screen.miniPhoto), {W / 2 - 32 - 48, recordTop + 12 - 48, 48, 48}, "small photo button");
        expectRect(screen.inRoot(screen.captureMode), {W / 2 - 70, recordTop - 50, 140, 50}, "capture mode");
        // The label sits 8 points above the preview's bottom unless that would take it below its
        // lowest allowed place.
        expectRect(screen.inRoot(screen.duration), {W / 2 - 30, std::min(previewHeight - 8, durationLowest) - 30, 60, 30}, "duration label");
        expectRect(screen.inRoot(screen.leftStack), {0, stackTop, stackWidth, 64}, "left controls");
        expectRect(screen.inRoot(screen.switchLayout), {0, stackTop, 64, 64}, "switch-layout button");
        expectRect(screen.inRoot(screen.layout), {64 + gap, stackTop, 64, 64}, "layout button");
        expectRect(screen.inRoot(screen.rightStack), {W / 2 + 32, stackTop, stackWidth, 64}, "right controls");
        expectRect(screen.inRoot(screen.zoom), {W / 2 + 32 + gap, stackTop, 64, 64}, "zoom button");
        expectRect(screen.inRoot(screen.flash), {W - 64, stackTop, 64, 64}, "flash button");
        // The switch-layout button is centred at x 32, so the 40-point thumbnail starts at 12.
        expectRect(screen.inRoot(screen.thumbnail), {12, stackTop - 40, 40, 40}, "thumbnail");
        // The settings button is centred on the flash button's centre, W − 32, and is 50 points
        // wide.
        expectRect(screen.inRoot(screen.settings), {W - 32 - 25, stackTop - 50, 50, 50}, "settings button");
        // The scroll button is centred on the zoom button's centre, which is the right stack's
        // start plus the gap plus 32.
        expectRect(screen.inRoot(screen.scroll), {W / 2 + 32 + gap + 32 - 25, stackTop - 50, 50, 50}, "teleprompter scroll button");
        // The teleprompter is a square as wide as the root, pinned to the top.
        expectRect(screen.inRoot(screen.prompt), {0, 0, W, W}, "teleprompter");
        expectRect(screen.inRoot(screen.meter), {12, std::min(previewHeight - 4, meterLowest) - 32, 8, 32}, "meter");
    }
}

TEST(AutoLayoutTests, IntrinsicSizesYieldByHuggingAndCompressionResistance)
{
    testing_support::ensureQtApplication();
    auto row = UIView::make({0, 0, 300, 40});
    auto first = UILabel::make();
    auto second = UILabel::make();
    first->setText("Short");
    second->setText("Another short");
    for (auto& label : {first, second}) {
        label->setTranslatesAutoresizingMaskIntoConstraints(false);
        row->addSubview(label);
    }
    activate({first->leadingAnchor().constraintEqualTo(row->leadingAnchor()), second->leadingAnchor().constraintEqualTo(first->trailingAnchor()),
        second->trailingAnchor().constraintEqualTo(row->trailingAnchor()), first->topAnchor().constraintEqualTo(row->topAnchor()),
        second->topAnchor().constraintEqualTo(row->topAnchor())});
    // The widths are read before any priority changes, so they are each label's own text width.
    const double firstWidth = first->intrinsicContentSize().width;
    const double secondWidth = second->intrinsicContentSize().width;

    // Room to spare: the label that hugs less takes it.
    second->setContentHuggingPriority(LayoutPriority::defaultLow - 1, NSLayoutConstraintAxis::horizontal);
    // Both labels are pinned edge to edge across 300 points, so one must stretch. The second's
    // hugging, lowered below defaultLow, makes it the one that grows to 300 less the first's
    // width.
    row->layoutIfNeeded();
    EXPECT_NEAR(first->frame().width, firstWidth, 0.01);
    EXPECT_NEAR(second->frame().width, 300 - firstWidth, 0.01);
    EXPECT_NEAR(first->frame().height, first->intrinsicContentSize().height, 0.01) << "height from the text";

    // Too little room: the label that resists less gives way.
    row->setFrame({0, 0, firstWidth + secondWidth - 20, 40});
    // The row is now 20 points too narrow. The first label's resistance, raised above defaultHigh,
    // leaves the second to lose all 20 points.
    first->setContentCompressionResistancePriority(LayoutPriority::defaultHigh + 1, NSLayoutConstraintAxis::horizontal);
    row->layoutIfNeeded();
    EXPECT_NEAR(first->frame().width, firstWidth, 0.01);
    EXPECT_NEAR(second->frame().width, secondWidth - 20, 0.01);
}

TEST(AutoLayoutTests, AFittingSizeFollowsAWrappingLabelAndTheWidthGiven)
{
    testing_support::ensureQtApplication();
    auto content = UIView::make();
    auto label = UILabel::make();
    label->setNumberOfLines(0);
    label->setText("Words enough to need more than one line when the width is narrow, and fewer when it is wide");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(label);
    activate({label->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16), label->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
        label->topAnchor().constraintEqualTo(content->topAnchor(), 11), label->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -11)});
    // No width given to the label beforehand: the fitting finds the width, then the height at it.
    const CGSize narrow = content->systemLayoutSizeFitting({200, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel);
    // The width given is required while the height may fall as low as the content allows, so the
    // height follows the wrapped lines at each width.
    const CGSize wide = content->systemLayoutSizeFitting({600, 0}, LayoutPriority::required, LayoutPriority::fittingSizeLevel);
    EXPECT_EQ(narrow.width, 200);
    EXPECT_EQ(wide.width, 600);
    // 168 is 200 less the 16-point side margins; 22 is the two 11-point top and bottom margins.
    EXPECT_NEAR(narrow.height, label->sizeThatFits({168, 0}).height + 22, 0.01);
    EXPECT_GT(narrow.height, wide.height + 10) << "narrower means more lines";

    // Compressed without a width: as small as the content lets it be.
    auto box = UIView::make();
    auto inner = sized(30, 20);
    box->addSubview(inner);
    activate({inner->leadingAnchor().constraintEqualTo(box->leadingAnchor(), 5), inner->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -5),
        inner->topAnchor().constraintEqualTo(box->topAnchor(), 5), inner->bottomAnchor().constraintEqualTo(box->bottomAnchor(), -5)});
    // 30 × 20 plus 5 points on every side gives 40 × 30.
    EXPECT_EQ(box->systemLayoutSizeFitting(UIView::layoutFittingCompressedSize), (CGSize{40, 30}));
}

TEST(AutoLayoutTests, ConflictingRequiredRelationsAreLoggedAndTheEarlierOneHolds)
{
    testing_support::ensureQtApplication();
    auto capture = testing_support::LogCapture::install();
    auto root = UIView::make({0, 0, 200, 200});
    auto view = sized(50, 20);
    root->addSubview(view);
    // Conflicts with the required 50-point width that sized already activated; its identifier is
    // what the log should name.
    auto second = view->widthAnchor().constraintEqualToConstant(80);
    second->setIdentifier("too wide");
    activate({view->leadingAnchor().constraintEqualTo(root->leadingAnchor()), view->topAnchor().constraintEqualTo(root->topAnchor()), second});
    root->layoutIfNeeded();
    // The engine keeps the relation activated first and reports the later one.
    EXPECT_EQ(view->frame().width, 50) << "the relation activated first wins";
    bool logged = false;
    for (const auto& message : capture->messages())
        logged = logged || (message.find("Unable to simultaneously satisfy constraints") != std::string::npos && message.find("too wide") != std::string::npos);
    EXPECT_TRUE(logged);
    capture->uninstall();
}

TEST(AutoLayoutTests, ChangesLayOutAgainAtTheNextPassAndLeavingATreeDropsItsRelations)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto root = UIView::make({0, 0, 300, 300});
    auto view = sized(40, 40);
    root->addSubview(view);
    auto left = view->leftAnchor().constraintEqualTo(root->leftAnchor(), 10);
    activate({left, view->topAnchor().constraintEqualTo(root->topAnchor(), 10)});
    root->layoutIfNeeded();
    EXPECT_EQ(view->frame(), (CGRect{10, 10, 40, 40}));

    // Changing a constant marks the tree for layout but does not lay it out.
    left->setConstant(100);
    EXPECT_EQ(view->frame().x, 10) << "nothing moves before the pass";
    // The loop's turn runs the pending pass; no explicit layoutIfNeeded is called.
    loop.runUntilIdle();
    EXPECT_EQ(view->frame().x, 100) << "the main loop's next turn lays the tree out";

    // Removing the view drops the relations that tie it to its old superview, including the top
    // one, while its own size relations stay with it.
    view->removeFromSuperview();
    EXPECT_FALSE(left->isActive()) << "a relation to the views left behind goes with the view";
    EXPECT_TRUE(root->constraints().empty());
    EXPECT_EQ(view->constraints().size(), 2u) << "its own size stays";
}

// A frame set by hand solves the tree again only where the last solve read or placed that view:
// the hosted level meter moves its bars 15 times a second and must not solve the whole screen.
TEST(AutoLayoutTests, OnlyAFrameTheSolveReadsOrPlacesSolvesTheTreeAgain)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    auto root = UIView::make({0, 0, 300, 300});
    auto anchor = UIView::make({10, 10, 50, 20});    // placed by its frame, read by a relation
    auto box = sized(40, 40);                          // placed by the engine
    auto container = UIView::make({0, 100, 100, 100}); // placed by its frame, holds a constrained view
    auto inner = sized(20, 20);
    auto loose = UIView::make({0, 250, 60, 30}); // placed by its frame, nothing relates to it
    auto looseChild = UIView::make({5, 5, 10, 10});
    root->addSubview(anchor);
    root->addSubview(box);
    root->addSubview(container);
    container->addSubview(inner);
    root->addSubview(loose);
    loose->addSubview(looseChild);
    activate({box->leftAnchor().constraintEqualTo(anchor->rightAnchor(), 5), box->topAnchor().constraintEqualTo(anchor->topAnchor()),
        inner->leftAnchor().constraintEqualTo(container->leftAnchor(), 3), inner->topAnchor().constraintEqualTo(container->topAnchor(), 3)});
    root->layoutIfNeeded();
    // The box goes 5 points after the anchor's right edge: 10 + 50 + 5 = 65.
    ASSERT_EQ(box->frame(), (CGRect{65, 10, 40, 40}));

    const struct {
        const char* name;
        std::shared_ptr<UIView> view;
        CGRect frame;
        bool solves;
    } cases[] = {
        {"a view a relation reads, moved", anchor, {20, 10, 50, 20}, true},
        {"a view a relation reads, resized", anchor, {10, 10, 70, 20}, true},
        {"a constrained view, moved by hand", box, {0, 0, 40, 40}, true},
        {"the holder of a constrained view", container, {0, 120, 100, 100}, true},
        {"the root, resized", root, {0, 0, 320, 300}, true},
        {"a view nothing relates to, moved", loose, {0, 260, 60, 30}, false},
        {"a view nothing relates to, resized", loose, {0, 250, 80, 30}, false},
        {"inside a view nothing relates to", looseChild, {8, 5, 12, 10}, false},
    };
    // Each case starts from a clean solve, so the dirty flag shows only what that one frame change
    // caused.
    for (const auto& c : cases) {
        root->layoutIfNeeded();
        ASSERT_FALSE(uikit::detail::ViewAccess::constraintsDirty(*root)) << c.name;
        c.view->setFrame(c.frame);
        EXPECT_EQ(uikit::detail::ViewAccess::constraintsDirty(*root), c.solves) << c.name;
        loop.runUntilIdle();
        // A box moved by hand is put back after the anchor by the next solve; any other view keeps
        // the x it was given.
        EXPECT_EQ(c.view == box ? box->frame().x : c.view->frame().x, c.view == box ? anchor->frame().maxX() + 5 : c.frame.x) << c.name;
    }
    // The last anchor frame is {10, 10, 70, 20}, so its right edge is 80 and the box's x is 85.
    EXPECT_EQ(box->frame().x, 85) << "the relation follows the view it reads";
    // The inner view keeps its 3-point offsets inside its container, wherever the container moves.
    EXPECT_EQ(inner->frame(), (CGRect{3, 3, 20, 20}));

    // A relation added later makes the loose view an input from the next solve on.
    auto follower = sized(10, 10);
    root->addSubview(follower);
    activate({follower->leftAnchor().constraintEqualTo(loose->rightAnchor()), follower->topAnchor().constraintEqualTo(root->topAnchor())});
    root->layoutIfNeeded();
    // The loose view's last frame is 80 wide from x 0, so the follower starts at 80.
    EXPECT_EQ(follower->frame().x, 80);
    loose->setFrame({0, 250, 90, 30});
    EXPECT_TRUE(uikit::detail::ViewAccess::constraintsDirty(*root));
    loop.runUntilIdle();
    EXPECT_EQ(follower->frame().x, 90);
}

TEST(AutoLayoutTests, ATurnedViewKeepsItsPlaceAndSizeAndItsFrameIsTheTurnedBox)
{
    testing_support::ensureQtApplication();
    auto root = UIView::make({0, 0, 300, 300});
    auto label = sized(60, 30);
    root->addSubview(label);
    activate({label->centerXAnchor().constraintEqualTo(root->centerXAnchor()), label->centerYAnchor().constraintEqualTo(root->centerYAnchor())});
    // A quarter turn around the view's centre.
    label->setTransform(CGAffineTransform::rotation(std::numbers::pi / 2));
    root->layoutIfNeeded();
    // The centre relations place the centre at the root's middle, and the bounds keep the size the
    // relations give; only the frame reflects the turn.
    EXPECT_EQ(label->center(), (CGPoint{150, 150}));
    EXPECT_EQ(label->bounds().size(), (CGSize{60, 30}));
    const CGRect frame = label->frame();
    EXPECT_NEAR(frame.width, 30, 1e-9);
    EXPECT_NEAR(frame.height, 60, 1e-9);
    // The frame is the turned box, 30 × 60 around the centre: 150 − 15 = 135.
    EXPECT_NEAR(frame.x, 135, 1e-9);
}

TEST(AutoLayoutTests, AHiddenArrangedViewTakesNoRoomInItsStack)
{
    testing_support::ensureQtApplication();
    auto root = UIView::make({0, 0, 300, 100});
    auto a = sized(50, 20), b = sized(60, 30), c = sized(70, 40);
    auto stack = UIStackView::make({a, b, c});
    stack->setSpacing(10);
    stack->setAlignment(UIStackView::Alignment::center);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(stack);
    activate({stack->leadingAnchor().constraintEqualTo(root->leadingAnchor()), stack->topAnchor().constraintEqualTo(root->topAnchor())});
    root->layoutIfNeeded();
    // The length is 50 + 60 + 70 plus two 10-point gaps, which is 200; the stack is 40 points
    // thick, like its thickest view.
    EXPECT_EQ(stack->frame(), (CGRect{0, 0, 200, 40})) << "as long as its views and gaps, as thick as the thickest";
    // b starts after a and one gap, at 60; it is 30 tall in a 40-point stack, so y is 5.
    EXPECT_EQ(b->frame(), (CGRect{60, 5, 60, 30})) << "centred across";
    b->setHidden(true);
    root->layoutIfNeeded();
    // With b hidden, its room and one gap go: c starts at 50 + 10 = 60, and the stack is 50 + 10 +
    // 70 = 130 wide.
    EXPECT_EQ(c->frame().x, 60);
    EXPECT_EQ(stack->frame().width, 130);
}

TEST(AutoLayoutTests, RelatingViewsOfTwoTreesStopsTheProgram)
{
    testing_support::ensureQtApplication();
    // The statement runs in a child process. Two views with no superview are related, and
    // activating that relation must end the process with this message.
    EXPECT_DEATH(
        {
            auto one = UIView::make();
            auto other = UIView::make();
            one->leftAnchor().constraintEqualTo(other->leftAnchor())->setActive(true);
        },
        "because they have no common ancestor");
}

TEST(AutoLayoutTests, ALayoutThatNeverSettlesStopsAndIsLoggedInsteadOfRunningForEver)
{
    testing_support::ensureQtApplication();
    foundation::ManualRunLoop loop;
    struct Restless : UIView {
        // Private is the tag UIView requires for construction, so this nested type builds through
        // make like the library's own views.
        explicit Restless(Private) : UIView(Private{}, CGRect{0, 0, 10, 10}) {}
        static std::shared_ptr<Restless> make() { return std::make_shared<Restless>(Private{}); }
        int passes = 0;
        // Each pass asks for another pass, so the layout never settles by itself.
        void layoutSubviews() override
        {
            ++passes;
            setNeedsLayout();
        }
    };
    auto capture = testing_support::LogCapture::install();
    auto restless = Restless::make();
    restless->setNeedsLayout();
    loop.runUntilIdle();
    // The loop stops after eight passes and logs the failure instead of running for ever.
    EXPECT_EQ(restless->passes, 8);
    bool logged = false;
    for (const auto& message : capture->messages())
        logged = logged || message.find("did not settle") != std::string::npos;
    EXPECT_TRUE(logged);
    capture->uninstall();
}
