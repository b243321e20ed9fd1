#include "platform/uikit/interface/UITextField.h"

#include <QFontMetricsF>
#include <QPalette>

#include "platform/uikit/interface/CGContext.h"
#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/InputDock.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/TextDrawing.h"
#include "platform/uikit/interface/detail/TextFieldWidget.h"

namespace uikit {

namespace {

// The platform's placeholder grey.
constexpr UIColor kPlaceholderColor{60.0 / 255, 60.0 / 255, 67.0 / 255, 0.3};
// Room between a rounded border and the text.
constexpr double kBorderInset = 7;
// The line editor keeps this much room at both ends of its text; painted text keeps the same.
constexpr double kEditorMargin = 2;

std::size_t utf16Length(const QString& text)
{
    return static_cast<std::size_t>(text.size());
}

// The change from `before` to `after` as a range of `before` and its replacement, placed where
// the edit happened: it cannot start after the old selection's start nor after the new caret
// (a backspace removes what lies before the caret).
std::pair<NSRange, QString> difference(const QString& before, const QString& after, qsizetype selectionStart, qsizetype caret)
{
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    prefix = std::min({prefix, selectionStart, caret});
    qsizetype suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix
        && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const NSRange range{static_cast<std::size_t>(prefix), static_cast<std::size_t>(before.size() - prefix - suffix)};
    return {range, after.mid(prefix, after.size() - prefix - suffix)};
}

} // namespace

std::shared_ptr<UITextField> UITextField::make(CGRect frame)
{
    return std::make_shared<UITextField>(Private{}, frame);
}

UITextField::UITextField(Private, CGRect frame)
    : UIControl(Private{}, new detail::TextFieldWidget(this), frame)
    , m_host(static_cast<detail::TextFieldWidget*>(widget()))
    , m_docked(std::make_unique<detail::DockedInputViews>())
{
    applyStyle();
}

UITextField::~UITextField()
{
    m_host->forgetField();
}

std::string UITextField::text() const
{
    return m_host->editor()->text().toStdString();
}

void UITextField::setText(const std::string& text)
{
    auto* editor = m_host->editor();
    const bool blocked = editor->blockSignals(true);
    editor->setText(QString::fromStdString(text));
    editor->blockSignals(blocked);
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
}

std::optional<std::string> UITextField::placeholder() const
{
    if (!m_attributedPlaceholder)
        return std::nullopt;
    return m_attributedPlaceholder->string();
}

void UITextField::setPlaceholder(std::optional<std::string> placeholder)
{
    if (!placeholder) {
        setAttributedPlaceholder(std::nullopt);
        return;
    }
    NSAttributes grey;
    grey.foregroundColor = kPlaceholderColor;
    setAttributedPlaceholder(NSAttributedString(std::move(*placeholder), grey));
}

void UITextField::setAttributedPlaceholder(std::optional<NSAttributedString> placeholder)
{
    m_attributedPlaceholder = std::move(placeholder);
    setNeedsDisplay();
}

void UITextField::setFont(UIFont font)
{
    m_font = font;
    applyStyle();
    invalidateIntrinsicContentSize();
}

void UITextField::setTextColor(UIColor color)
{
    m_textColor = color;
    applyStyle();
}

void UITextField::setTextAlignment(NSTextAlignment alignment)
{
    m_alignment = alignment;
    applyStyle();
}

void UITextField::setBorderStyle(UITextBorderStyle style)
{
    m_borderStyle = style;
    if (style == UITextBorderStyle::roundedRect && backgroundColor() == UIColor{0, 0, 0, 0})
        setBackgroundColor(UIColor::white());
    applyStyle();
}

void UITextField::applyStyle()
{
    auto* editor = m_host->editor();
    editor->setFont(detail::qFont(m_font));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, detail::qColor(isEnabled() ? m_textColor : m_textColor.withAlphaComponent(m_textColor.alpha * 0.5)));
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    editor->setPalette(palette);
    editor->setAlignment(detail::qtAlignment(m_alignment) | Qt::AlignVCenter);
    editor->setEchoMode(m_secure ? QLineEdit::Password : QLineEdit::Normal);
    editor->setReadOnly(!isEnabled());
    const CGRect r = textRect();
    editor->setGeometry(detail::qRect(r));
    setNeedsDisplay();
}

CGRect UITextField::textRect() const
{
    const CGRect b = bounds();
    const double inset = m_borderStyle == UITextBorderStyle::none ? 0 : kBorderInset;
    return {b.x + inset, b.y, std::max(0.0, b.width - 2 * inset), b.height};
}

void UITextField::sizeDidChange()
{
    applyStyle();
}

void UITextField::layoutSubviews()
{
    m_host->editor()->setGeometry(detail::qRect(textRect()));
}

void UITextField::stateDidChange()
{
    applyStyle();
    if (!isEnabled() && m_editing)
        endEditingNow();
}

CGSize UITextField::intrinsicContentSize() const
{
    const QFontMetricsF metrics(detail::qFont(m_font));
    const double inset = m_borderStyle == UITextBorderStyle::none ? 0 : kBorderInset;
    const QString shown = m_host->editor()->text().isEmpty() && m_attributedPlaceholder
        ? QString::fromStdString(m_attributedPlaceholder->string())
        : m_host->editor()->displayText();
    return {std::ceil(metrics.horizontalAdvance(shown)) + 2 * (inset + kEditorMargin), std::ceil(metrics.height()) + 8};
}

std::size_t UITextField::caretPosition() const
{
    auto* editor = m_host->editor();
    return static_cast<std::size_t>(editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition());
}

void UITextField::setCaretPosition(std::size_t position)
{
    auto* editor = m_host->editor();
    editor->setCursorPosition(static_cast<int>(std::min(position, utf16Length(editor->text()))));
}

CGRect UITextField::caretRect(std::size_t position) const
{
    // The editor's own rectangle is for its caret where it stands; move it there for a moment.
    auto* editor = m_host->editor();
    const bool blocked = editor->blockSignals(true);
    const int kept = editor->cursorPosition();
    const int start = editor->selectionStart();
    const int length = static_cast<int>(editor->selectedText().size());
    editor->setCursorPosition(static_cast<int>(std::min(position, utf16Length(editor->text()))));
    const QRect rect = editor->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    if (length > 0)
        editor->setSelection(start == kept ? start + length : start, start == kept ? -length : length);
    else
        editor->setCursorPosition(kept);
    editor->blockSignals(blocked);
    const CGRect text = textRect();
    return {text.x + rect.x(), text.y + rect.y(), double(rect.width() > 0 ? rect.width() : 2), double(rect.height())};
}

void UITextField::updateCaret()
{
    const CGRect rect = caretRect(caretPosition());
    m_host->setCaretHidden(rect.width <= 0 && rect.height <= 0);
}

bool UITextField::canBecomeFirstResponder() const
{
    return isEnabled();
}

bool UITextField::becomeFirstResponder()
{
    if (m_editing)
        return true;
    if (!canBecomeFirstResponder() || !window())
        return false;
    if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this))
        return false;
    // Whoever has the keyboard gives it up first, or keeps it and this field stays as it is.
    if (!window()->endEditing(EndEditing::ifAllowed))
        return false;
    auto self = shared_from_this();
    m_editing = true;
    updateCaret();
    m_host->focusEditor();
    dockInputViews();
    setNeedsDisplay();
    sendActions(UIControlEvents::editingDidBegin);
    if (auto d = delegate())
        d->textFieldDidBeginEditing(*this);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!m_editing)
        return true;
    if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this))
        return false;
    endEditingNow();
    return true;
}

void UITextField::forceResignFirstResponder()
{
    if (m_editing)
        endEditingNow();
}

void UITextField::endEditingNow()
{
    auto self = shared_from_this();
    m_editing = false;
    m_host->unfocusEditor();
    m_docked->hide();
    setNeedsDisplay();
    sendActions(UIControlEvents::editingDidEnd);
    if (auto d = delegate())
        d->textFieldDidEndEditing(*this);
}

void UITextField::editorLostFocus()
{
    if (m_editing)
        endEditingNow();
}

void UITextField::editorEdited(const std::string& before, std::size_t selectionStart)
{
    auto* editor = m_host->editor();
    const QString old = QString::fromStdString(before);
    const QString now = editor->text();
    const auto [range, replacement] = difference(old, now, static_cast<qsizetype>(selectionStart), editor->cursorPosition());
    auto self = shared_from_this();
    if (auto d = delegate(); d && !d->textFieldShouldChangeCharacters(*this, range, replacement.toStdString())) {
        const bool blocked = editor->blockSignals(true);
        editor->setText(old);
        editor->setCursorPosition(static_cast<int>(std::min(selectionStart, utf16Length(old))));
        editor->blockSignals(blocked);
        return;
    }
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    updateCaret();
    sendActions(UIControlEvents::editingChanged);
}

void UITextField::editorReturned()
{
    auto self = shared_from_this();
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(*this))
        return;
    sendActions(UIControlEvents::primaryActionTriggered);
}

void UITextField::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesEnded(touches, event);
    if (!isEnabled() || touches.empty())
        return;
    const CGPoint at = (*touches.begin())->location(this);
    if (!pointInside(at, event))
        return;
    if (!becomeFirstResponder())
        return;
    // The caret goes where the finger lifted.
    const CGRect text = textRect();
    auto* editor = m_host->editor();
    editor->setCursorPosition(editor->cursorPositionAt(QPoint(int(std::lround(at.x - text.x)), int(std::lround(at.y - text.y)))));
    updateCaret();
}

void UITextField::setInputView(std::shared_ptr<UIView> view)
{
    m_inputView = std::move(view);
    reloadInputViews();
}

void UITextField::setInputAccessoryView(std::shared_ptr<UIView> view)
{
    m_inputAccessoryView = std::move(view);
    reloadInputViews();
}

void UITextField::reloadInputViews()
{
    if (m_editing)
        dockInputViews();
}

void UITextField::dockInputViews()
{
    if (auto window = this->window())
        m_docked->show(*window, m_inputView, m_inputAccessoryView);
}

void UITextField::drawContents(CGContext& context)
{
    UIControl::drawContents(context);
    const CGRect b = bounds();
    if (m_borderStyle == UITextBorderStyle::roundedRect || m_borderStyle == UITextBorderStyle::bezel
        || m_borderStyle == UITextBorderStyle::line) {
        context.setStrokeColor(m_borderStyle == UITextBorderStyle::line ? UIColor::black() : UIColor{0.8, 0.8, 0.8, 1});
        context.setLineWidth(1);
        const CGRect edge{b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1};
        context.addPath(m_borderStyle == UITextBorderStyle::roundedRect ? UIBezierPath::roundedRect(edge, 5) : UIBezierPath::rect(edge));
        context.strokePath();
    }
    const QString shown = m_host->editor()->text();
    const CGRect text = textRect();
    const QRectF area(text.x + kEditorMargin, text.y, std::max(0.0, text.width - 2 * kEditorMargin), text.height);
    if (shown.isEmpty()) {
        if (!m_attributedPlaceholder || m_attributedPlaceholder->string().empty())
            return;
        // A paragraph style of the placeholder's own aligns it; otherwise the field's alignment does.
        const auto style = m_attributedPlaceholder->attributesAt(0).paragraphStyle;
        const auto block = detail::textBlock(*m_attributedPlaceholder, m_font, kPlaceholderColor, 1,
            detail::qtAlignment(style ? style->alignment : m_alignment));
        detail::draw(painterOf(context), block, area);
        return;
    }
    // While editing, the line editor over the field shows the text and its caret.
    if (m_editing)
        return;
    const auto block = detail::textBlock(NSAttributedString(m_host->editor()->displayText().toStdString()), m_font,
        isEnabled() ? m_textColor : m_textColor.withAlphaComponent(m_textColor.alpha * 0.5), 1, detail::qtAlignment(m_alignment));
    detail::draw(painterOf(context), block, area);
}

} // namespace uikit
