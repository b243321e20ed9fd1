/*
 * A text is a list of runs, each a string with its own optional font, weight, colour and
 * underline. The modifiers copy the text and change every run, and + joins the runs of two texts.
 * Its element fills a label: the environment gives the base font (body by default) and colour
 * (black by default), and each run's attributes are laid over its range of the joined string. The
 * label's text is replaced only when the string or the run attributes differ, and sizing asks the
 * label for its size at the offered width.
 */
#include "platform/swiftui/Text.h"

#include <algorithm>
#include <cmath>

#include "platform/swiftui/detail/Node.h"
#include "platform/uikit/interface/UILabel.h"

namespace swiftui {

namespace {

constexpr UIColor kLabelColor = UIColor::black();

class TextElement final : public detail::Element {
public:
    explicit TextElement(Text text, std::optional<int> lineLimit) : m_text(std::move(text)), m_lineLimit(lineLimit) {}

    uikit::UIViewPtr makeView(detail::Node&) const override { return uikit::UILabel::make(); }
    void update(detail::Node& node) const override
    {
        auto& label = static_cast<uikit::UILabel&>(node.view());
        const auto& environment = node.environment();
        const UIFont base = environment.font.value_or(UIFont::preferredFont(UIFont::TextStyle::body));
        const UIColor color = environment.foregroundColor.value_or(kLabelColor);
        uikit::NSAttributes plain;
        plain.foregroundColor = color;
        plain.font = base;
        uikit::NSAttributedString attributed(m_text.string(), plain);
        std::size_t start = 0;
        for (const auto& run : m_text.runs()) {
            // The length is taken from an attributed string so the range is counted in the same
            // units as attributed.
            const std::size_t length = uikit::NSAttributedString(run.string).length();
            uikit::NSAttributes attributes;
            UIFont font = run.font.value_or(base);
            // A run's own weight wins over the environment's, and it is applied to the run's font
            // or to the base font.
            if (auto weight = run.weight ? run.weight : environment.fontWeight)
                font.weight = *weight;
            attributes.font = font;
            attributes.foregroundColor = run.color.value_or(color);
            if (run.underline) {
                attributes.underlineStyle = uikit::NSUnderlineStyle::single;
                // Underlines default to the run's text colour.
                attributes.underlineColor = run.underlineColor.value_or(*attributes.foregroundColor);
            }
            attributed.addAttributes(attributes, {start, length});
            start += length;
        }
        label.setNumberOfLines(m_lineLimit.value_or(0));
        label.setFont(base);
        label.setTextColor(color);
        // The run-count check comes first because sameRuns indexes both strings by the first one's
        // runs.
        if (label.attributedText().string() != attributed.string() || label.attributedText().runs().size() != attributed.runs().size()
            || !sameRuns(label.attributedText(), attributed))
            label.setAttributedText(attributed);
    }
    CGSize sizeThatFits(detail::Node& node, ProposedViewSize proposal) const override
    {
        const auto& label = static_cast<const uikit::UILabel&>(node.view());
        if (m_text.string().empty())
            return {0, 0};
        // An open width is passed as 0 and a given one is kept at least 0.001, so an offer of 0
        // stays distinct from an open one.
        const double width = proposal.width ? std::max(*proposal.width, 0.001) : 0;
        const CGSize size = label.sizeThatFits({width, 0});
        double height = size.height;
        // Offered less height, the text shows the lines that fit, but always its first.
        if (proposal.height && *proposal.height < height)
            height = std::max(*proposal.height, firstLineHeight(node, label));
        // Rounded up to whole points: 20.3 becomes 21.
        return {std::ceil(size.width), std::ceil(height)};
    }

private:
    // Measures the text in a second label, made once and kept in node.data, so the shown label's
    // settings are left alone.
    static double firstLineHeight(detail::Node& node, const uikit::UILabel& label)
    {
        if (!node.data)
            node.data = uikit::UILabel::make();
        auto& oneLine = *std::static_pointer_cast<uikit::UILabel>(node.data);
        oneLine.setAttributedText(label.attributedText());
        return oneLine.sizeThatFits({0, 0}).height;
    }
    static bool sameRuns(const uikit::NSAttributedString& a, const uikit::NSAttributedString& b)
    {
        for (std::size_t i = 0; i < a.runs().size(); ++i) {
            const auto &x = a.runs()[i].attributes, &y = b.runs()[i].attributes;
            if (a.runs()[i].range.location != b.runs()[i].range.location || a.runs()[i].range.length != b.runs()[i].range.length
                || x.foregroundColor != y.foregroundColor || x.font != y.font || x.underlineStyle != y.underlineStyle)
                return false;
        }
        return true;
    }
    Text m_text;
    std::optional<int> m_lineLimit;
};

} // namespace

Text::Text(std::string string) : m_runs{Run{std::move(string)}} {}

Text Text::font(UIFont font) const
{
    Text text = *this;
    // Only the runs present now change; runs joined later with + keep their own settings.
    for (auto& run : text.m_runs)
        run.font = font;
    return text;
}

Text Text::fontWeight(UIFont::Weight weight) const
{
    Text text = *this;
    for (auto& run : text.m_runs)
        run.weight = weight;
    return text;
}

Text Text::foregroundColor(UIColor color) const
{
    Text text = *this;
    for (auto& run : text.m_runs)
        run.color = color;
    return text;
}

Text Text::underline(bool active, std::optional<UIColor> color) const
{
    Text text = *this;
    for (auto& run : text.m_runs) {
        run.underline = active;
        run.underlineColor = color;
    }
    return text;
}

Text Text::lineLimit(std::optional<int> lines) const
{
    Text text = *this;
    text.m_lineLimit = lines;
    return text;
}

Text Text::operator+(const Text& other) const
{
    Text text = *this;
    // The line limit of the left text is kept.
    text.m_runs.insert(text.m_runs.end(), other.m_runs.begin(), other.m_runs.end());
    return text;
}

std::string Text::string() const
{
    std::string joined;
    for (const auto& run : m_runs)
        joined += run.string;
    return joined;
}

detail::ElementPtr Text::element() const
{
    return std::make_shared<TextElement>(*this, m_lineLimit);
}

} // namespace swiftui
