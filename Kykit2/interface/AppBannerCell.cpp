/*
 * Lays out and fills the promotion cell. Accessors make each subview on first use, and the
 * constructor runs setupViews to wire them into the content view with fixed constraints.
 * layoutSubviews cuts the rounded masks of banner and strip again on each pass. configure loads
 * pictures through a downloader that a file-level pointer can replace; each load moves a per-view
 * counter in the cell, and a reply sets its picture only while its number is still the latest.
 */
#include "Kykit2/interface/AppBannerCell.h"

#include <cctype>
#include <random>
#include <string_view>
#include <vector>

#include "Kykit2/interface/ViewExtensions.h"
#include "Kykit2/services/ColorExtensions.h"
#include "Kykit2/services/Logging.h"
#include "platform/foundation/StringFormat.h"
#include "platform/uikit/interface/NSLayoutConstraint.h"

namespace kykit {

using uikit::UIFont;

namespace {

// Null means the shared downloader; nothing here deletes what is installed, so it must stay alive
// while cells load through it.
uikit::ImageDownloader* installedDownloader = nullptr;

// The characters of a UTF-8 text: each code point with its continuation bytes.
std::vector<std::string> characters(std::string_view text)
{
    // A byte opens a new character unless it is a continuation byte (10xxxxxx); a stray
    // continuation byte at the start still opens one, so no byte is lost. An emoji such as 🐶 is a
    // lead byte plus three continuation bytes, which join into one string.
    std::vector<std::string> result;
    for (char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 || result.empty())
            result.emplace_back();
        result.back() += c;
    }
    return result;
}

std::string randomEmoji()
{
    // The split is made once, on first call; the engine is per thread and seeded from
    // random_device, so threads share no state here.
    static const std::vector<std::string> emoji = characters(AppBannerCell::kEmoji);
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, emoji.size() - 1);
    return emoji[pick(engine)];
}

} // namespace

// The reuse identifier argument is dropped: the base always gets reuseIdentifier(), so tables must
// dequeue under "AppBannerCell".
AppBannerCell::AppBannerCell(Private, CellStyle style, std::string)
    : UITableViewCell(Private{}, style, reuseIdentifier())
{
    // During construction this call runs AppBannerCell's own setupViews whatever subclass is
    // built, so subviews and constraints exist before any configure.
    setupViews();
}

std::shared_ptr<AppBannerCell> AppBannerCell::make(CellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<AppBannerCell>(Private{}, style, std::move(reuseIdentifier));
}

uikit::ImageDownloader& AppBannerCell::imageDownloader()
{
    // Looked up at each load, so a downloader installed later applies to the next load of any
    // cell.
    return installedDownloader ? *installedDownloader : uikit::ImageDownloader::shared();
}

void AppBannerCell::setImageDownloader(uikit::ImageDownloader* downloader)
{
    installedDownloader = downloader;
}

std::shared_ptr<uikit::UILabel> AppBannerCell::promoteLabel()
{
    if (!m_promoteLabel) {
        m_promoteLabel = uikit::UILabel::make();
        // The emoji goes into the format itself while kPromotion fills %@, giving for example
        // "Hope you try this app 🐶". Because the label is made once, the pick survives reuse.
        m_promoteLabel->setText(foundation::format("%@ " + randomEmoji(), {foundation::PropertyList(kPromotion)}));
        m_promoteLabel->setFont(UIFont::preferredFont(UIFont::TextStyle::footnote));
        m_promoteLabel->setTextAlignment(uikit::NSTextAlignment::center);
    }
    return m_promoteLabel;
}

std::shared_ptr<uikit::UIImageView> AppBannerCell::coverImageView()
{
    if (!m_coverImageView) {
        m_coverImageView = uikit::UIImageView::make();
        // Scales in proportion until the frame is covered, unlike the icon, which fits inside its
        // square.
        m_coverImageView->setContentMode(uikit::UIViewContentMode::scaleAspectFill);
    }
    return m_coverImageView;
}

std::shared_ptr<uikit::UIView> AppBannerCell::infoView()
{
    if (!m_infoView) {
        m_infoView = uikit::UIView::make();
        m_infoView->setBackgroundColor(uikit::UIColor::black());
    }
    return m_infoView;
}

std::shared_ptr<uikit::UIImageView> AppBannerCell::appIconImageView()
{
    if (!m_appIconImageView) {
        m_appIconImageView = uikit::UIImageView::make();
        m_appIconImageView->setContentMode(uikit::UIViewContentMode::scaleAspectFit);
    }
    return m_appIconImageView;
}

std::shared_ptr<uikit::UILabel> AppBannerCell::titleLabel()
{
    if (!m_titleLabel) {
        m_titleLabel = uikit::UILabel::make();
        m_titleLabel->setTextColor(uikit::UIColor::white());
        m_titleLabel->setFont(UIFont::preferredFont(UIFont::TextStyle::headline));
    }
    return m_titleLabel;
}

std::shared_ptr<uikit::UILabel> AppBannerCell::subtitleLabel()
{
    if (!m_subtitleLabel) {
        m_subtitleLabel = uikit::UILabel::make();
        m_subtitleLabel->setTextColor(uikit::UIColor::white());
        m_subtitleLabel->setFont(UIFont::preferredFont(UIFont::TextStyle::footnote));
        // A long slogan shrinks down to half the footnote size before it is cut short.
        m_subtitleLabel->setMinimumScaleFactor(0.5);
        m_subtitleLabel->setAdjustsFontSizeToFitWidth(true);
    }
    return m_subtitleLabel;
}

std::shared_ptr<uikit::UIStackView> AppBannerCell::titlesStack()
{
    if (!m_titlesStack)
        m_titlesStack = makeStackView({titleLabel(), subtitleLabel()}, uikit::NSLayoutConstraintAxis::vertical,
            uikit::UIStackView::Alignment::leading, uikit::UIStackView::Distribution::fill, 2);
    return m_titlesStack;
}

void AppBannerCell::setupViews()
{
    auto content = contentView();
    auto promote = promoteLabel();
    auto cover = coverImageView();
    auto info = infoView();
    auto icon = appIconImageView();
    auto titles = titlesStack();
    // Every subview is placed by constraints alone, so autoresizing masks must not add their own.
    for (const auto& view : std::initializer_list<std::shared_ptr<uikit::UIView>>{promote, cover, info, icon, titles})
        view->setTranslatesAutoresizingMaskIntoConstraints(false);

    content->addSubview(promote);
    content->addSubview(cover);
    content->addSubview(info);
    auto margins = content->layoutMarginsGuide();
    // The top-to-bottom chain sets the cell's height: 8 + promotion line + 8 + 145 + 62 + 8, for
    // example 247 points with a 16-point line. Sideways, banner and strip sit 8 points inside the
    // layout margins.
    uikit::NSLayoutConstraint::activate({
        promote->leadingAnchor().constraintEqualTo(margins->leadingAnchor(), inset),
        promote->trailingAnchor().constraintEqualTo(margins->trailingAnchor(), -inset),
        promote->topAnchor().constraintEqualTo(content->topAnchor(), inset),
        cover->leadingAnchor().constraintEqualTo(margins->leadingAnchor(), inset),
        cover->trailingAnchor().constraintEqualTo(margins->trailingAnchor(), -inset),
        cover->topAnchor().constraintEqualTo(promote->bottomAnchor(), inset),
        cover->heightAnchor().constraintEqualToConstant(coverHeight),
        info->topAnchor().constraintEqualTo(cover->bottomAnchor()),
        info->leadingAnchor().constraintEqualTo(cover->leadingAnchor()),
        info->trailingAnchor().constraintEqualTo(cover->trailingAnchor()),
        info->heightAnchor().constraintEqualToConstant(infoHeight),
        info->bottomAnchor().constraintEqualTo(content->bottomAnchor(), -inset),
    });

    info->addSubview(icon);
    info->addSubview(titles);
    // The icon sits 12 points in from the strip's edge, centred, 38 points square; the titles are
    // centred on it and run from 12 points past it to 8 before the strip's end.
    uikit::NSLayoutConstraint::activate({
        icon->leadingAnchor().constraintEqualTo(info->leadingAnchor(), 12),
        icon->centerYAnchor().constraintEqualTo(info->centerYAnchor()),
        icon->heightAnchor().constraintEqualToConstant(iconSize),
        icon->widthAnchor().constraintEqualToConstant(iconSize),
        titles->centerYAnchor().constraintEqualTo(icon->centerYAnchor()),
        titles->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 12),
        titles->trailingAnchor().constraintEqualTo(info->trailingAnchor(), -inset),
    });
}

void AppBannerCell::layoutSubviews()
{
    // Kept so that the end of the method can tell whether this pass moved or resized the content.
    const uikit::CGRect contentBefore = contentView()->frame();
    UITableViewCell::layoutSubviews();
    // Solves the content's constraints now, so banner and strip have their frames before the masks
    // are cut.
    contentView()->layoutIfNeeded();
    // The masks are cut from the bounds as they are now, so every pass cuts them again.
    roundCorners(*coverImageView(), uikit::UIRectCorner::topLeft | uikit::UIRectCorner::topRight, cornerRadius);
    roundCorners(*infoView(), uikit::UIRectCorner::bottomLeft | uikit::UIRectCorner::bottomRight, cornerRadius);
    // Within a layout pass the constraints that follow a new content frame are solved only in the
    // pass's next round, so masks cut right after a resize fit the old frames: cut them again then.
    if (contentView()->frame() != contentBefore)
        setNeedsLayout();
}

void AppBannerCell::configure(const AppInfo& appInfo)
{
    loadImage(*coverImageView(), m_bannerRequest, appInfo.bannerURL, "banner");
    // With no tint the strip keeps its colour: black on a new cell, or an earlier application's
    // tint on a reused one.
    if (appInfo.tint) {
        const uikit::UIColor tint = colorWithHexString(*appInfo.tint, 1);
        // At full alpha only a text without hexadecimal digits gives the transparent default
        // colour, which would leave white titles on nothing.
        if (tint.alpha > 0)
            infoView()->setBackgroundColor(tint);
        else
            logError("The tint of " + appInfo.name + " is not hexadecimal: \"" + *appInfo.tint + "\"; the strip keeps its colour",
                Logs::ui());
    }
    loadImage(*appIconImageView(), m_iconRequest, appInfo.iconURL, "icon");
    // Set on every configuration, so a reused cell never keeps the previous application's name or
    // slogan.
    titleLabel()->setText(appInfo.name);
    subtitleLabel()->setText(appInfo.slogan);
}

void AppBannerCell::loadImage(uikit::UIImageView& view, std::uint64_t& latest, const std::string& address, const char* what)
{
    // Every configuration counts as the view's latest request, also one that fetches nothing, so
    // a picture still on its way for an earlier configuration of this reused cell is dropped.
    const std::uint64_t request = ++latest;
    // This return comes after the counter moved, so an earlier reply for this view is still
    // dropped.
    auto url = foundation::URL::parse(address);
    if (!url || !url->isHTTPSWithHost()) {
        logError(std::string("The ") + what + " address is no https URL, not loaded: \"" + address + "\"", Logs::network());
        return;
    }
    // Held weakly, so a pending download neither keeps the view alive nor sets a picture into one
    // that is gone.
    std::weak_ptr<uikit::UIView> weakView = view.weak_from_this();
    // For example, configure makes request 1 and a reuse makes request 2; reply 1 then finds
    // latest at 2 and is dropped, while reply 2 sets the picture. The kind is copied into a string
    // for the log line.
    imageDownloader().retrieveImage(*url, [weakView, &latest, request, what = std::string(what), address](const auto& result) {
        auto shown = std::static_pointer_cast<uikit::UIImageView>(weakView.lock());
        // The counter lives in the cell, which owns the view: with the view alive, so is the cell.
        if (!shown || latest != request)
            return;
        // A failed download leaves whatever picture the view already had.
        if (result)
            shown->setImage(*result);
        else
            logError("No " + what + " picture from " + address + ": " + result.error().localizedDescription(), Logs::network());
    });
}

} // namespace kykit
