/*
 * Keeps a growing list of received commands and shows it as labels under two fixed labels. The
 * constructor starts observing before any view exists, so commands arriving early are stored, and
 * loadView shows them. Each arrival passes through addEntry, which redraws only when the view is
 * loaded. The custom view does all placement in layoutSubviews, so redrawing just swaps the row
 * labels and requests layout.
 */
#include "Bivista_Pro/app/PlaceholderViewController.h"

#include <algorithm>

#include "Bivista_Pro/app/DeeplinkManager.h"
#include "Kykit2/services/BundleExtensions.h"
#include "platform/foundation/Bundle.h"

namespace bivista {

namespace {

constexpr double kMargin = 24;
constexpr double kGap = 12;
// Between the rows of the list, which follows the title and the line under it.
constexpr double kRowGap = 6;
// The name and the description line. Every subview after them is a list row and is followed by the
// tighter kRowGap.
constexpr std::size_t kFixedLabels = 2;

// Stacks its labels from the top, each as tall as its text needs at the view's width; the rows of
// the list lie closer together.
class PlaceholderView : public uikit::UIView {
public:
    explicit PlaceholderView(Private) : UIView(Private{}, {}) {}

    void layoutSubviews() override
    {
        // Each side keeps a margin. The result is clamped at 0, so a view narrower than 48 pt
        // gives no negative width.
        const double width = std::max(0.0, bounds().width - 2 * kMargin);
        double y = kMargin * 2;
        const auto& views = subviews();
        for (std::size_t i = 0; i < views.size(); ++i) {
            // A height of 0 leaves the height open, so a wrapping label reports what its text
            // needs at this width.
            const auto size = views[i]->sizeThatFits({width, 0});
            views[i]->setFrame({kMargin, y, width, size.height});
            // The gap follows subview i. With a 40 pt title the description starts at 48 + 40 + 12
            // = 100, and each row is followed by 6. This relies on the two fixed labels being the
            // first subviews.
            y += size.height + (i < kFixedLabels ? kGap : kRowGap);
        }
    }

    static std::shared_ptr<PlaceholderView> make() { return std::make_shared<PlaceholderView>(Private{}); }
};

std::shared_ptr<uikit::UILabel> makeLabel(std::string text, uikit::UIFont font, uikit::UIColor color)
{
    auto label = uikit::UILabel::make();
    label->setText(std::move(text));
    label->setFont(font);
    label->setTextColor(color);
    // Zero lines lets the label wrap to the height sizeThatFits measured.
    label->setNumberOfLines(0);
    return label;
}

} // namespace

PlaceholderViewController::PlaceholderViewController()
{
    // Posted on the main queue; the tokens end the observation with the screen.
    for (auto command : DeeplinkManager::commands)
        m_commands.push_back(foundation::NotificationCenter::defaultCenter().addObserver(std::string(command),
            [this](const foundation::Notification& notification) { addEntry(notification.name); }));
}

void PlaceholderViewController::loadView()
{
    using uikit::UIFont;
    auto view = PlaceholderView::make();
    view->setBackgroundColor({0.07, 0.09, 0.16, 1});
    const uikit::UIColor white = uikit::UIColor::white();
    const uikit::UIColor muted{0.72, 0.76, 0.84, 1};
    view->addSubview(makeLabel(kykit::displayName(*foundation::Bundle::main()), UIFont::systemFont(28, UIFont::Weight::bold), white));
    view->addSubview(makeLabel("The camera screen comes here. The commands that reached it (deep links, the shortcut, the remote):",
        UIFont::systemFont(15), muted));
    setView(view);
    // Shows the hint or any entries that came before the view loaded.
    showEntries();
}

void PlaceholderViewController::addEntry(std::string entry)
{
    m_entries.push_back(std::move(entry));
    // Before loadView there is no view to add to; the entry waits in m_entries.
    if (isViewLoaded())
        showEntries();
}

void PlaceholderViewController::showEntries()
{
    // Every row is rebuilt on each change, which also removes the hint row when the first entry
    // arrives.
    for (auto& row : m_rows)
        row->removeFromSuperview();
    m_rows.clear();
    const auto font = uikit::UIFont::systemFont(15, uikit::UIFont::Weight::medium);
    if (m_entries.empty())
        m_rows.push_back(makeLabel(listText(), font, uikit::UIColor::white()));
    for (auto& entry : m_entries)
        m_rows.push_back(makeLabel("• " + entry, font, uikit::UIColor::white()));
    for (auto& row : m_rows)
        view()->addSubview(row);
    // The new labels have no frames yet; the next layout pass places them.
    view()->setNeedsLayout();
}

std::string PlaceholderViewController::listText() const
{
    if (m_entries.empty())
        return "Nothing yet. Try: bivista bivista://record";
    std::string text;
    for (auto& entry : m_entries)
        text += (text.empty() ? "• " : "\n• ") + entry;
    return text;
}

} // namespace bivista
