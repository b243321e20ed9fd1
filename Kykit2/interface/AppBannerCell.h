#pragma once
// The table cell that promotes another application of the maker's family: a line asking the user
// to try it ("Hope you try this app" and an emoji chosen once per cell), the application's banner
// (145 points high) and under it a strip (62 points) in the application's tint with its icon (38
// points), name and slogan. Banner and strip read as one card: their outer corners are rounded
// again at every layout pass, so the masks follow the cell's size.
//
// configure(with:) fills the cell from an AppInfo, which is outside data (the family list):
// - banner and icon load through the image downloader (imageDownloader()), https only: an
//   address that is no https URL is never handed on. The last configuration wins for each view:
//   a late picture for an earlier configuration of a reused cell is dropped, also when the new
//   one asks for none. An address that is no https URL, a failed download or a body that is no
//   picture leaves the view as it is, with one line on the "Network" log;
// - a tint that does not read as hexadecimal leaves the strip's colour as it is (black on a new
//   cell), logged on "UI";
// - what the AppInfo does not supply keeps what the cell showed before.
//
// Whatever identifier it is made with, the cell's reuse identifier is "AppBannerCell", the name
// the settings screen registers it under. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "Kykit2/services/AppInfo.h"
#include "platform/uikit/interface/ImageDownloader.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIStackView.h"
#include "platform/uikit/interface/UITableViewCell.h"

namespace kykit {

class AppBannerCell : public uikit::UITableViewCell {
public:
    static constexpr double coverHeight = 145;
    static constexpr double inset = 8;
    static constexpr double cornerRadius = 8;
    static constexpr double infoHeight = 62;
    static constexpr double iconSize = 38;

    static std::string reuseIdentifier() { return "AppBannerCell"; }

    // The reuse identifier given is not used (see above).
    AppBannerCell(Private, CellStyle style, std::string reuseIdentifier);
    static std::shared_ptr<AppBannerCell> make(CellStyle style = CellStyle::default_, std::string reuseIdentifier = {});

    virtual void setupViews();
    virtual void configure(const AppInfo& appInfo);

    // Made on first use and kept for the life of the cell.
    std::shared_ptr<uikit::UILabel> promoteLabel();
    std::shared_ptr<uikit::UIImageView> coverImageView();
    std::shared_ptr<uikit::UIView> infoView();
    std::shared_ptr<uikit::UIImageView> appIconImageView();
    std::shared_ptr<uikit::UILabel> titleLabel();
    std::shared_ptr<uikit::UILabel> subtitleLabel();
    std::shared_ptr<uikit::UIStackView> titlesStack();

    void layoutSubviews() override;

    // The downloader the cells load pictures through: the shared one unless another is installed
    // (null restores the shared one). Tests install one over their own queue and cache.
    static uikit::ImageDownloader& imageDownloader();
    static void setImageDownloader(uikit::ImageDownloader* downloader);

    // The promotion line's texts: the request and the emoji it may end with.
    static constexpr const char* kPromotion = "Hope you try this app";
    static constexpr const char* kEmoji = "🐣🐶🐱🐨🐹🐧🐼";

private:
    void loadImage(uikit::UIImageView& view, std::uint64_t& latest, const std::string& address, const char* what);

    std::shared_ptr<uikit::UILabel> m_promoteLabel;
    std::shared_ptr<uikit::UIImageView> m_coverImageView;
    std::shared_ptr<uikit::UIView> m_infoView;
    std::shared_ptr<uikit::UIImageView> m_appIconImageView;
    std::shared_ptr<uikit::UILabel> m_titleLabel;
    std::shared_ptr<uikit::UILabel> m_subtitleLabel;
    std::shared_ptr<uikit::UIStackView> m_titlesStack;
    // The latest picture request of each image view; answers to earlier ones are dropped.
    std::uint64_t m_bannerRequest = 0;
    std::uint64_t m_iconRequest = 0;
};

} // namespace kykit
