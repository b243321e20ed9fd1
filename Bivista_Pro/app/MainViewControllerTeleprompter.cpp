#include "Bivista_Pro/app/MainViewController.h"

#include <string>

#include "Bivista_Pro/app/CameraScreenControls.h"
#include "Bivista_Pro/engine/App.h"
#include "Kykit2/interface/Alerts.h"
#include "Kykit2/services/Localization.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/interface/UITextView.h"

// The teleprompter: the script over the preview, stored as it is edited, and its page scroll.

namespace bivista {

namespace {

// How much of the previous page stays in view after a scroll.
constexpr double kPageOverlap = 40;

// The length the phone gives a text: its UTF-16 units.
std::size_t utf16Length(const std::string& utf8)
{
    std::size_t units = 0;
    for (unsigned char byte : utf8) {
        if ((byte & 0xC0) != 0x80)
            ++units; // the first byte of a code point
        if ((byte & 0xF8) == 0xF0)
            ++units; // beyond the basic plane: a surrogate pair
    }
    return units;
}

} // namespace

// Keeps the script: stores it when editing ends and refuses an edit that would pass the limit.
class MainViewController::ScriptDelegate : public uikit::UITextViewDelegate {
public:
    explicit ScriptDelegate(std::weak_ptr<MainViewController*> screen) : m_screen(std::move(screen)) {}

    void textViewDidEndEditing(uikit::UITextView&) override
    {
        if (auto screen = m_screen.lock())
            (*screen)->storeScript();
    }

    bool textViewShouldChangeText(uikit::UITextView& view, uikit::NSRange range, const std::string& text) override
    {
        // Asked with the edit made: the length before it follows from what was replaced.
        const std::size_t after = utf16Length(view.text());
        const std::size_t before = after - utf16Length(text) + range.length;
        // A script stored longer (by an older program) is kept and may still be shortened.
        if (after <= kScriptLimit || after <= before)
            return true;
        notifyTooLong();
        return false;
    }

private:
    // One notice at a time: keys typed while it is on its way or shown are refused without another.
    void notifyTooLong()
    {
        auto screen = m_screen.lock();
        if (!screen || *m_noticeShown)
            return;
        *m_noticeShown = true;
        kykit::showAlert(std::nullopt, kykit::localizedString("script-too-long", std::nullopt, *foundation::Bundle::main()),
            kykit::libraryLocalizedString("Okay", "Pack-1"), std::nullopt, (*screen)->shared_from_this(),
            [shown = m_noticeShown](uikit::UIAlertAction&) { *shown = false; });
    }

    std::weak_ptr<MainViewController*> m_screen;
    std::shared_ptr<bool> m_noticeShown = std::make_shared<bool>(false);
};

void MainViewController::attachTeleprompterActions()
{
    const auto& c = *m_controls;
    m_scriptDelegate = std::make_shared<ScriptDelegate>(m_selfHandle);
    c.textPromptView->setDelegate(m_scriptDelegate);
    c.textPromptScrollButton->addAction(
        [handle = std::weak_ptr<MainViewController*>(m_selfHandle)](uikit::UIControl&) {
            if (auto screen = handle.lock())
                (*screen)->tapTextPromptScroll();
        },
        uikit::UIControlEvents::touchUpInside);
    // Editing may still be under way when the program leaves: the script is kept then too. Both
    // are posted on the main thread.
    auto store = [handle = std::weak_ptr<MainViewController*>(m_selfHandle)](const foundation::Notification&) {
        if (auto screen = handle.lock())
            (*screen)->storeScript();
    };
    auto& center = foundation::NotificationCenter::defaultCenter();
    m_scriptBackgroundObserver = center.addObserver(std::string(uikit::UIApplicationDidEnterBackgroundNotification), store);
    m_scriptQuitObserver = center.addObserver(std::string(uikit::UIApplicationWillTerminateNotification), store);
}

void MainViewController::storeScript()
{
    foundation::DispatchQueue::main()->assertCurrent();
    // Nobody edits in a screenshot run, and the window beside it may have stored a newer script
    // since this one read it.
    if (uikit::UIApplication::shared().isScreenshotRun())
        return;
    App& app = *m_environment.app;
    const std::string script = m_controls->textPromptView->text();
    if (script != app.textPrompt())
        app.setTextPrompt(script);
}

void MainViewController::tapTextPromptScroll()
{
    // In the text's own coordinates, so a turned teleprompter scrolls along its lines too.
    auto& text = *m_controls->textPromptView;
    const auto bounds = text.bounds();
    const double y = text.contentOffset().y;
    text.scrollRectToVisible({0, y + bounds.height - kPageOverlap, bounds.width, bounds.height}, uikit::Animated::yes);
}

void MainViewController::setTeleprompterShown(bool shown)
{
    const auto& c = *m_controls;
    c.textPromptView->setHidden(!shown);
    c.textPromptScrollButton->setHidden(!shown);
    // Hidden while being edited, the script would otherwise wait for the next end of editing.
    if (!shown)
        storeScript();
}

} // namespace bivista
