#pragma once
// A button: an image and a title side by side, centred, over an optional background image, each
// chosen by state (a value set for the exact state wins, then the selected state's, then the
// normal state's). A system button draws its title and its images in the tint colour and fades
// while highlighted; a custom button draws images as they are (template images in the tint),
// darkens them while highlighted and dims them while disabled, unless told not to.
//
// The image sits in the bounds less imageEdgeInsets, shrunk to fit if it is larger, keeping its
// proportions. The intrinsic size is the content's. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/interface/UIControl.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"

namespace uikit {

enum class UIButtonType { custom, system };

class UIButton : public UIControl {
public:
    static std::shared_ptr<UIButton> make(UIButtonType type = UIButtonType::system);

    void setTitle(std::optional<std::string> title, UIControlState state);
    std::optional<std::string> title(UIControlState state) const;
    std::optional<std::string> currentTitle() const { return title(this->state()); }
    void setTitleColor(std::optional<UIColor> color, UIControlState state);
    void setImage(UIImagePtr image, UIControlState state);
    UIImagePtr image(UIControlState state) const;
    UIImagePtr currentImage() const { return image(state()); }
    void setBackgroundImage(UIImagePtr image, UIControlState state);
    UIImagePtr backgroundImage(UIControlState state) const;
    UIImagePtr currentBackgroundImage() const { return backgroundImage(state()); }

    std::shared_ptr<UILabel> titleLabel() const { return m_titleLabel; }
    std::shared_ptr<UIImageView> imageView() const { return m_imageView; }

    void setImageEdgeInsets(UIEdgeInsets insets);
    bool adjustsImageWhenHighlighted() const { return m_adjustsHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    void setAdjustsImageWhenDisabled(bool adjusts);

    CGSize intrinsicContentSize() const override;
    CGSize sizeThatFits(CGSize size) const override;
    void layoutSubviews() override;
    void tintColorDidChange() override;

    UIButton(Private, UIButtonType type);

protected:
    void drawContents(CGContext& context) override;
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, UIControlState state);
    UIColor titleColor(UIControlState state) const;
    void refresh();
    CGSize titleSize() const;

    UIButtonType m_type;
    std::map<unsigned, std::string> m_titles;
    std::map<unsigned, UIColor> m_titleColors;
    std::map<unsigned, UIImagePtr> m_images;
    std::map<unsigned, UIImagePtr> m_backgrounds;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_imageView;
    UIEdgeInsets m_imageInsets;
    bool m_adjustsHighlighted = true;
    bool m_adjustsDisabled = true;
};

using UIButtonPtr = std::shared_ptr<UIButton>;

} // namespace uikit
