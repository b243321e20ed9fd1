#pragma once
// Lays the text of its storage into its containers, in order, and answers where the text lies:
// the rectangle the lines use in a container, and the character under a point. Lines are laid
// from the container's top left, each as wide as the container less its padding at both ends,
// with the alignment of the paragraph style at the text's start (natural is left here), and with
// the same Qt layout the label draws with (detail/TextDrawing.h): a label of width w lays its
// lines as a container of width w with no padding does. Fonts: the font attribute where the text
// has one, else the system font of 17 points, as on the phone.
//
// Holds its containers; knows its storage weakly (the storage holds the manager). Lays out again
// at each question. Main thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/uikit/interface/NSTextContainer.h"
#include "platform/uikit/interface/NSTextStorage.h"

namespace uikit {

class NSLayoutManager : public std::enable_shared_from_this<NSLayoutManager> {
public:
    static std::shared_ptr<NSLayoutManager> make() { return std::make_shared<NSLayoutManager>(); }

    void addTextContainer(const NSTextContainerPtr& container);
    std::shared_ptr<NSTextStorage> textStorage() const { return m_storage.lock(); }

    // The rectangle of the container that the lines laid in it take, padding included; zero when
    // no line lies there.
    CGRect usedRect(const NSTextContainer& container) const;
    // The UTF-16 index of the character under the point (container space), or of the nearest
    // one when the point lies beside, above or below the text; a character outside the Basic
    // Multilingual Plane answers with the index of its first unit. 0 when the container holds
    // no text.
    std::size_t characterIndex(CGPoint point, const NSTextContainer& container) const;
    // The number of lines laid in the container.
    int numberOfLines(const NSTextContainer& container) const;

private:
    friend class NSTextStorage;
    struct Layout;
    Layout layOut() const;

    std::vector<NSTextContainerPtr> m_containers;
    std::weak_ptr<NSTextStorage> m_storage;
};

using NSLayoutManagerPtr = std::shared_ptr<NSLayoutManager>;

} // namespace uikit
