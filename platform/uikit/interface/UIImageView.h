#pragma once
// A view that shows an image by its content mode (stretched by default); a template image is
// drawn in the view's tint colour. Its intrinsic size is the image's size in points. Unlike other
// views it takes no touches until told to (isUserInteractionEnabled). Main thread only.

#include <memory>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIImageView : public UIView {
public:
    static std::shared_ptr<UIImageView> make(UIImagePtr image = nullptr);
    static std::shared_ptr<UIImageView> make(CGRect frame);

    UIImagePtr image() const { return m_image; }
    void setImage(UIImagePtr image);

    CGSize intrinsicContentSize() const override;

    UIImageView(Private, CGRect frame);

protected:
    void drawContents(CGContext& context) override;

private:
    UIImagePtr m_image;
};

using UIImageViewPtr = std::shared_ptr<UIImageView>;

} // namespace uikit
