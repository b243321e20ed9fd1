#pragma once
// The root screen until the camera screen comes: the program's name, a line saying what this
// screen is, and the list of the commands that reached it (DeeplinkManager's four, which it
// observes on the default notification centre, as the camera screen will), newest last. Main
// thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIViewController.h"

namespace bivista {

class PlaceholderViewController : public uikit::UIViewController {
public:
    PlaceholderViewController();

    void loadView() override;

    // Adds one line to the list ("startVideoRecording", "takePhoto").
    void addEntry(std::string entry);
    const std::vector<std::string>& entries() const { return m_entries; }
    // The list as text, one entry a line.
    std::string listText() const;

private:
    // One label per entry (or the hint while there is none), below the two fixed labels.
    void showEntries();

    std::vector<std::string> m_entries;
    std::vector<std::shared_ptr<uikit::UILabel>> m_rows;
    std::vector<foundation::ObserverToken> m_commands;
};

} // namespace bivista
