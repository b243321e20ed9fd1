#pragma once
// The about screen: the application's icon (120 points, rounded), "Made by Vantrel" under it,
// one label per paragraph of the About, and a last line whose underlined words open the maker's
// page in the store (campaign "ky-about"). Five quick taps on the icon fetch the hidden picture
// and lay it over the visible area, white around it.
//
// On the desktop a window may be shorter than the content: the content then scrolls (a scroll
// view under the top of the safe area), while the hidden picture stays over the visible area.
//
// The hidden picture is read and decoded on a background queue (the global one at background
// quality, or the one given), with the screen held weakly, and shown on the main queue while the
// screen is still there. Only a decoded picture is shown: a failed read, or a body that is not a
// picture, is logged ("Network") and leaves the screen as it was. Every tap series starts a new
// read, also while one runs or the picture shows (the picture takes no touches).
//
// The view tree is built once, when the view loads, from `about` as it is then. Made with make();
// shared. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "Kykit2/interface/About.h"
#include "Kykit2/interface/UnderlinedLabel.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UIScrollView.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UITapGestureRecognizer.h"
#include "platform/uikit/interface/UIViewController.h"

namespace kykit {

class AboutViewController : public uikit::UIViewController {
public:
    enum class CloseButton { hidden, shown };

    // Where the hidden picture comes from: a blocking read of the address (URLSession's by
    // default), run on `queue` (the global queue at background quality by default).
    struct EasterEggSource {
        std::function<std::expected<foundation::Data, foundation::NSError>(const foundation::URL&)> read;
        std::shared_ptr<foundation::DispatchQueue> queue;
    };

    static constexpr double appIconImageViewSize = 120;
    // The icon's corner radius is this share of its side (26.844 points at 120).
    static constexpr double kIconCornerRatio = 0.2237;

    // No About: the library's own (About::libraryDefault()).
    static std::shared_ptr<AboutViewController> make(std::optional<About> about, CloseButton closeButton,
        EasterEggSource source = {});

    const About& about() const { return m_about; }
    void setAbout(About about) { m_about = std::move(about); }
    bool showCloseButton() const { return m_showCloseButton; }
    void setShowCloseButton(bool show) { m_showCloseButton = show; }
    const uikit::UIFont& textFont() const { return m_textFont; }

    void viewDidLoad() override;
    virtual void setupViews();
    virtual void loadEasterEggImage();

    virtual std::shared_ptr<uikit::UIImageView> appIconImageView();
    virtual std::shared_ptr<uikit::UILabel> subtitleLabel();
    virtual std::shared_ptr<uikit::UIStackView> descriptionStack();
    virtual std::shared_ptr<UnderlinedLabel> lastDescriptionLabel();
    virtual std::shared_ptr<uikit::UIImageView> easterEggImageView();
    virtual std::shared_ptr<uikit::UITapGestureRecognizer> easterEggTapGesture();
    // What scrolls the icon, the maker's line and the paragraphs.
    std::shared_ptr<uikit::UIScrollView> scrollView();

    // Actions "tappedEasterEgg:" and "close:".
    void tappedEasterEgg(uikit::UIGestureRecognizer& sender);
    void close();

    struct Private {};
    AboutViewController(Private, std::optional<About> about, CloseButton closeButton, EasterEggSource source);

private:
    std::shared_ptr<uikit::UILabel> makeParagraphLabel(const std::string& text) const;
    void showEasterEgg(const std::expected<uikit::UIImagePtr, std::string>& picture);

    About m_about;
    bool m_showCloseButton;
    uikit::UIFont m_textFont;
    EasterEggSource m_source;
    std::shared_ptr<uikit::UIScrollView> m_scrollView;
    std::shared_ptr<uikit::UIView> m_contentView;
    std::shared_ptr<uikit::UIImageView> m_appIconImageView;
    std::shared_ptr<uikit::UILabel> m_subtitleLabel;
    std::shared_ptr<uikit::UIStackView> m_descriptionStack;
    std::shared_ptr<UnderlinedLabel> m_lastDescriptionLabel;
    std::shared_ptr<uikit::UIImageView> m_easterEggImageView;
    std::shared_ptr<uikit::UITapGestureRecognizer> m_easterEggTapGesture;
};

} // namespace kykit
