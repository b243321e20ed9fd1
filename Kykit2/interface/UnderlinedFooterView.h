#pragma once
// A table section footer holding one UnderlinedLabel: small grey text, centred, on as many lines
// as it needs, with links in it. Registered and dequeued under "UnderlinedFooterView" like the
// kit's other header/footer views; the label is made with the view and kept for its life.
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "Kykit2/interface/UnderlinedLabel.h"
#include "platform/uikit/interface/UITableViewCell.h"

namespace kykit {

class UnderlinedFooterView : public uikit::UITableViewHeaderFooterView {
public:
    static std::shared_ptr<UnderlinedFooterView> make(std::string reuseIdentifier = "UnderlinedFooterView");
    UnderlinedFooterView(Private, std::string reuseIdentifier);

    // Sets the text, replaces the links and applies them.
    virtual void configure(std::string text, std::vector<UnderlinedText> underlinedTexts);
    virtual std::shared_ptr<UnderlinedLabel> textView();

private:
    std::shared_ptr<UnderlinedLabel> m_textView;
};

} // namespace kykit
