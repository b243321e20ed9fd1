#pragma once
// The text that layout managers lay out: an attributed string that keeps the layout managers
// added to it (strongly, as the platform's does; each manager knows its storage weakly). The
// managers lay the text out afresh at each question, so edits need no notice. Main thread only.

#include <memory>
#include <vector>

#include "platform/uikit/interface/NSAttributedString.h"

namespace uikit {

class NSLayoutManager;

class NSTextStorage : public NSAttributedString, public std::enable_shared_from_this<NSTextStorage> {
public:
    static std::shared_ptr<NSTextStorage> make(NSAttributedString text = {});
    explicit NSTextStorage(NSAttributedString text) : NSAttributedString(std::move(text)) {}

    void setAttributedString(NSAttributedString text) { static_cast<NSAttributedString&>(*this) = std::move(text); }

    // A manager added twice is kept once; a manager moves here from the storage it had.
    void addLayoutManager(const std::shared_ptr<NSLayoutManager>& manager);

private:
    void removeLayoutManager(const std::shared_ptr<NSLayoutManager>& manager);
    std::vector<std::shared_ptr<NSLayoutManager>> m_layoutManagers;
};

using NSTextStoragePtr = std::shared_ptr<NSTextStorage>;

} // namespace uikit
