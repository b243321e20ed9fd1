/*
 * A UIKit about screen built in code: a scroll view whose single content view holds the icon, the
 * subtitle and a stack of paragraph labels ending in an underlined link label, plus a full-screen
 * picture view laid over everything. Every subview is created lazily by its accessor and kept in a
 * member, and setupViews, run from viewDidLoad, assembles them with constraints. Five taps on the
 * icon read the hidden picture on the source's queue and show it on the main thread, holding the
 * controller only weakly in between.
 */
#include "Kykit2/interface/AboutViewController.h"

#include <algorithm>
#include <cmath>

#include "Kykit2/services/AppStore.h"
#include "Kykit2/services/Localization.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/ImageCoding.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"
#include "platform/uikit/interface/UIBarButtonItem.h"

namespace kykit {

using namespace uikit;

namespace {

std::string aboutText(const char* key)
{
    return libraryLocalizedString(key, "About");
}

// Scrolls one content view that is as wide as itself and as tall as the content's constraints
// need (at least as tall as itself, so a short content keeps its place at the top).
class ContentScrollView : public UIScrollView {
public:
    // The content view is placed by frame in layoutSubviews, not by constraints to the scroll
    // view; only its own subviews use constraints.
    ContentScrollView(std::shared_ptr<UIView> content) : UIScrollView(Private{}, CGRect{}), m_content(std::move(content))
    {
        addSubview(m_content);
    }

    void layoutSubviews() override
    {
        const CGRect box = bounds();
        // Asks how tall the content must be at exactly the scroll view's width: the width is
        // required, the height may shrink to the fitting size.
        const CGSize fitting = m_content->systemLayoutSizeFitting({box.width, 0}, LayoutPriority::required,
            LayoutPriority::fittingSizeLevel);
        // The tiny subtraction keeps rounding noise from adding a point: 300.0000004 becomes 300
        // while 300.4 becomes 301; a 300-point content in a 500-point box then gets 500.
        const double height = std::max(std::ceil(fitting.height - 1e-6), box.height);
        m_content->setFrame({0, 0, box.width, height});
        // Content size equals the content's frame, so the view scrolls only when the content is
        // taller than the box.
        setContentSize({box.width, height});
    }

private:
    std::shared_ptr<UIView> m_content;
};

} // namespace

std::shared_ptr<AboutViewController> AboutViewController::make(std::optional<About> about, CloseButton closeButton,
    EasterEggSource source)
{
    return std::make_shared<AboutViewController>(Private{}, std::move(about), closeButton, std::move(source));
}

// A missing About becomes a copy of the library's default.
AboutViewController::AboutViewController(Private, std::optional<About> about, CloseButton closeButton, EasterEggSource source)
    : m_about(about ? std::move(*about) : About::libraryDefault())
    , m_showCloseButton(closeButton == CloseButton::shown)
    , m_textFont(UIFont::systemFont(16, UIFont::Weight::light))
    , m_source(std::move(source))
{
    // Missing parts of the source are filled here: the shared URL session does the read, and a
    // background global queue runs it.
    if (!m_source.read)
        m_source.read = [](const foundation::URL& url) { return foundation::URLSession::shared().data(url); };
    if (!m_source.queue)
        m_source.queue = foundation::DispatchQueue::global(foundation::QualityOfService::background);
}

void AboutViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    // The superclass runs first, then setupViews, so the views are built once, when the
    // controller's view first loads.
    setupViews();
}

void AboutViewController::setupViews()
{
    if (m_showCloseButton) {
        navigationItem().setRightBarButtonItem(UIBarButtonItem::make(UIBarButtonItem::SystemItem::done, shared_from_this(),
            Selector::make<&AboutViewController::close>("close:")));
    }
    setTitle(aboutText("About"));
    auto root = view();
    root->setBackgroundColor(UIColor::white());

    // scrollView() must run before m_contentView is read, since it is the accessor that creates
    // the content view.
    auto scroller = scrollView();
    auto content = m_contentView;
    auto icon = appIconImageView();
    auto subtitle = subtitleLabel();
    auto stack = descriptionStack();
    // Each subview opts out of autoresizing masks, so only the constraints below place it inside
    // the content view.
    for (const std::shared_ptr<UIView>& view : std::initializer_list<std::shared_ptr<UIView>>{icon, subtitle, stack}) {
        content->addSubview(view);
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    root->addSubview(scroller);
    scroller->setTranslatesAutoresizingMaskIntoConstraints(false);

    auto safeArea = root->safeAreaLayoutGuide();
    // The scroller starts below the safe area's top but runs to the root's bottom; the content's
    // height comes from the icon, subtitle and stack chain plus the 20-point margin under the
    // stack.
    NSLayoutConstraint::activate({
        scroller->topAnchor().constraintEqualTo(safeArea->topAnchor()),
        scroller->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        scroller->leftAnchor().constraintEqualTo(root->leftAnchor()),
        scroller->rightAnchor().constraintEqualTo(root->rightAnchor()),

        icon->centerXAnchor().constraintEqualTo(content->centerXAnchor()),
        icon->topAnchor().constraintEqualTo(content->topAnchor(), 20),
        icon->widthAnchor().constraintEqualToConstant(appIconImageViewSize),
        icon->heightAnchor().constraintEqualToConstant(appIconImageViewSize),

        // Fixed left and right edges, also in right-to-left languages.
        subtitle->leftAnchor().constraintEqualTo(content->leftAnchor(), 20),
        subtitle->rightAnchor().constraintEqualTo(content->rightAnchor(), -20),
        subtitle->topAnchor().constraintEqualTo(icon->bottomAnchor(), 8),

        stack->leftAnchor().constraintEqualTo(content->leftAnchor(), 30),
        stack->rightAnchor().constraintEqualTo(content->rightAnchor(), -30),
        stack->topAnchor().constraintEqualTo(subtitle->bottomAnchor(), 20),
        // What the content needs below the last line, so that a short window scrolls to it.
        content->bottomAnchor().constraintGreaterThanOrEqualTo(stack->bottomAnchor(), 20),
    });

    // Added after the scroller, so it lies above it and covers the whole root, safe areas
    // included.
    auto egg = easterEggImageView();
    root->addSubview(egg);
    egg->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate({
        egg->leftAnchor().constraintEqualTo(root->leftAnchor()),
        egg->rightAnchor().constraintEqualTo(root->rightAnchor()),
        egg->topAnchor().constraintEqualTo(root->topAnchor()),
        egg->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
    });
}

std::shared_ptr<UIScrollView> AboutViewController::scrollView()
{
    if (!m_scrollView) {
        m_contentView = UIView::make();
        m_scrollView = std::make_shared<ContentScrollView>(m_contentView);
        // Insets are never added, as the scroller's top already sits on the safe area.
        m_scrollView->setContentInsetAdjustmentBehavior(UIScrollViewContentInsetAdjustmentBehavior::never);
    }
    return m_scrollView;
}

std::shared_ptr<UIImageView> AboutViewController::appIconImageView()
{
    if (!m_appIconImageView) {
        m_appIconImageView = UIImageView::make(m_about.appIconImage);
        m_appIconImageView->layer().setCornerRadius(appIconImageViewSize * kIconCornerRatio);
        m_appIconImageView->setClipsToBounds(true);
        // Image views ignore touches unless enabled, and the tap gesture needs them.
        m_appIconImageView->setUserInteractionEnabled(true);
        m_appIconImageView->addGestureRecognizer(easterEggTapGesture());
    }
    return m_appIconImageView;
}

std::shared_ptr<UILabel> AboutViewController::subtitleLabel()
{
    if (!m_subtitleLabel) {
        m_subtitleLabel = UILabel::make();
        m_subtitleLabel->setText(aboutText("Made by Vantrel"));
        m_subtitleLabel->setFont(UIFont::systemFont(14, UIFont::Weight::thin));
        m_subtitleLabel->setTextColor(UIColor::black());
        m_subtitleLabel->setBackgroundColor(UIColor::clear());
        m_subtitleLabel->setTextAlignment(NSTextAlignment::center);
        m_subtitleLabel->setNumberOfLines(1);
        // One line that shrinks its font to fit the width rather than wrapping.
        m_subtitleLabel->setAdjustsFontSizeToFitWidth(true);
        m_subtitleLabel->setAdjustsFontForContentSizeCategory(true);
    }
    return m_subtitleLabel;
}

std::shared_ptr<UILabel> AboutViewController::makeParagraphLabel(const std::string& text) const
{
    auto label = UILabel::make();
    label->setText(text);
    label->setFont(m_textFont);
    label->setTextColor(UIColor::black());
    label->setBackgroundColor(UIColor::clear());
    label->setTextAlignment(NSTextAlignment::left);
    // Zero lines means as many lines as the text needs.
    label->setNumberOfLines(0);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setAdjustsFontForContentSizeCategory(true);
    return label;
}

std::shared_ptr<UIStackView> AboutViewController::descriptionStack()
{
    if (!m_descriptionStack) {
        std::vector<std::shared_ptr<UIView>> arranged;
        for (const auto& paragraph : m_about.descriptions)
            arranged.push_back(makeParagraphLabel(paragraph));
        // The link label always comes last, after however many paragraphs the About holds, even
        // none.
        arranged.push_back(lastDescriptionLabel());
        m_descriptionStack = UIStackView::make(std::move(arranged));
        m_descriptionStack->setAxis(NSLayoutConstraintAxis::vertical);
        m_descriptionStack->setAlignment(UIStackView::Alignment::leading);
        m_descriptionStack->setDistribution(UIStackView::Distribution::fill);
        m_descriptionStack->setSpacing(14);
    }
    return m_descriptionStack;
}

std::shared_ptr<UnderlinedLabel> AboutViewController::lastDescriptionLabel()
{
    if (!m_lastDescriptionLabel) {
        m_lastDescriptionLabel = UnderlinedLabel::make();
        m_lastDescriptionLabel->setNumberOfLines(0);
        m_lastDescriptionLabel->setLineBreakMode(NSLineBreakMode::byWordWrapping);
        m_lastDescriptionLabel->setFont(m_textFont);
        m_lastDescriptionLabel->setText(aboutText("description-4-other-apps"));
        m_lastDescriptionLabel->setTextColor(UIColor::black());
        // The tap action holds the controller weakly, so the label it lives in does not keep the
        // controller alive; once the controller is gone the tap does nothing.
        std::weak_ptr<AboutViewController> weakSelf = std::static_pointer_cast<AboutViewController>(shared_from_this());
        m_lastDescriptionLabel->underlinedTexts().push_back({aboutText("description-4-other-apps-underlined-text"),
            view()->tintColor(), [weakSelf] {
                if (weakSelf.expired())
                    return;
                UIApplication::shared().open(AppStore::shared().developerURL("ky-about"));
            }});
        m_lastDescriptionLabel->applyUnderlines();
    }
    return m_lastDescriptionLabel;
}

std::shared_ptr<UIImageView> AboutViewController::easterEggImageView()
{
    if (!m_easterEggImageView) {
        m_easterEggImageView = UIImageView::make();
        m_easterEggImageView->setBackgroundColor(UIColor::white());
        m_easterEggImageView->setContentMode(UIViewContentMode::scaleAspectFit);
        m_easterEggImageView->setHidden(true);
        // Touches pass through to the scroller beneath, also once the picture is shown; no method
        // here hides it again.
        m_easterEggImageView->setUserInteractionEnabled(false);
    }
    return m_easterEggImageView;
}

std::shared_ptr<UITapGestureRecognizer> AboutViewController::easterEggTapGesture()
{
    if (!m_easterEggTapGesture) {
        m_easterEggTapGesture = UITapGestureRecognizer::make();
        m_easterEggTapGesture->addTarget(shared_from_this(),
            Selector::make<&AboutViewController::tappedEasterEgg>("tappedEasterEgg:"));
        // The action fires only on the fifth tap in a row.
        m_easterEggTapGesture->setNumberOfTapsRequired(5);
    }
    return m_easterEggTapGesture;
}

void AboutViewController::tappedEasterEgg(UIGestureRecognizer&)
{
    loadEasterEggImage();
}

// Reached from the done button, which exists only when the close button was asked for.
void AboutViewController::close()
{
    dismiss(Animated::yes);
}

void AboutViewController::loadEasterEggImage()
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Weak, so a read in flight does not keep the screen alive; each five-tap gesture starts a new
    // read.
    std::weak_ptr<AboutViewController> weakSelf = std::static_pointer_cast<AboutViewController>(shared_from_this());
    // Read here, on the main thread, where the screen's state lives.
    const foundation::URL url = m_about.easterEggImageUrl;
    auto read = m_source.read;
    // The first closure runs on the source's queue and gets only copies of the address and the
    // reader; the second gets its result back and shows it through the controller if it still
    // exists.
    foundation::DispatchQueue::main()->asyncAndReply(
        m_source.queue,
        [weakSelf, url, read]() -> std::expected<UIImagePtr, std::string> {
            // Only asked, never locked: the screen's last owner must let go of it on the main thread.
            if (weakSelf.expired())
                return std::unexpected("The about screen closed before its hidden picture was read");
            auto data = read(url);
            if (!data)
                return std::unexpected("The hidden picture at " + url.absoluteString() + " could not be read: "
                    + data.error().localizedDescription());
            // Data that does not decode, for example a web page, ends as an error naming the
            // address and the byte count.
            if (auto picture = imageWithData(*data))
                return picture;
            return std::unexpected("The hidden picture at " + url.absoluteString() + " is not a picture ("
                + std::to_string(data->size()) + " bytes)");
        },
        [weakSelf](std::expected<UIImagePtr, std::string> picture) {
            // If the screen is gone, the result, picture or error, is dropped without a log.
            if (auto self = weakSelf.lock())
                self->showEasterEgg(picture);
        });
}

void AboutViewController::showEasterEgg(const std::expected<UIImagePtr, std::string>& picture)
{
    // Failures go to the network log and the screen stays as it was, so the next five taps try
    // again.
    if (!picture) {
        logError(picture.error(), Logs::network());
        return;
    }
    auto view = easterEggImageView();
    view->setImage(*picture);
    // Unhidden over everything, on a white background, scaled to fit without cropping.
    view->setHidden(false);
}

} // namespace kykit
