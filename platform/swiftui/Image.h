#pragma once
// A picture: a UIImage at its own size in points, or, once resizable, stretched to the room
// offered (`resizable()`), or kept in proportion and fitted in or filling it
// (`aspectRatio(.fit)`, `scaledToFit()`, `aspectRatio(.fill)`; a filling picture reaches out of
// the room, which an enclosing clip cuts). A system image is drawn by the framework in the foreground colour; it
// knows "xmark". An image without a picture shows nothing and takes no room.

#include <memory>
#include <optional>
#include <string>

#include "platform/swiftui/View.h"
#include "platform/uikit/UIImage.h"

namespace swiftui {

class Image : public View<Image> {
public:
    explicit Image(std::shared_ptr<const uikit::UIImage> image) : m_image(std::move(image)) {}
    static Image systemName(std::string name);

    Image resizable() const;
    Image aspectRatio(ContentMode mode) const;
    Image scaledToFit() const { return aspectRatio(ContentMode::fit); }

    const std::shared_ptr<const uikit::UIImage>& uiImage() const { return m_image; }

    detail::ElementPtr element() const;

private:
    Image() = default;
    std::shared_ptr<const uikit::UIImage> m_image;
    std::optional<std::string> m_systemName;
    bool m_resizable = false;
    std::optional<ContentMode> m_contentMode;
};

} // namespace swiftui
