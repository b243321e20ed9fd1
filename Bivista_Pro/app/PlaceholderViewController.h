#pragma once
// The root screen until the camera screen comes: the program's name, a line saying what this
// screen is, and the list of what reached the program from outside (URLs and launcher actions),
// newest last. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace bivista {

class PlaceholderViewController : public uikit::UIViewController {
public:
    void loadView() override;

    // Adds one line to the list ("URL bivista://record", "Action recordVideo").
    void addEntry(std::string entry);
    const std::vector<std::string>& entries() const { return m_entries; }
    // The list as shown.
    std::string listText() const;

private:
    std::vector<std::string> m_entries;
    std::shared_ptr<uikit::UILabel> m_list;
};

} // namespace bivista
