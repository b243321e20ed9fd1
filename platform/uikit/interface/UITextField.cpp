/*
 * Runs a text field on a Qt line editor held by its host widget. applyStyle pushes font, colour,
 * alignment, secure entry and enabled state to the editor and keeps it over the bounds. Outside
 * editing, drawContents paints the text or placeholder itself. becomeFirstResponder asks the
 * window to end other editing, then focuses the editor and docks the input views; endEditingNow
 * undoes this. The editor's callbacks turn into editingChanged, primaryActionTriggered and the end
 * of editing.
 */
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
// The line editor keeps this much room at both ends of its text; painted text keeps the same.
constexpr double kEditorMargin = 2;

std::size_t utf16Length(const QString& text)
{
    // QString::size counts UTF-16 code units, the units the editor's cursor positions use.
    return static_cast<std::size_t>(text.size());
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
    // The editor emits no signals for a programmatic change; the earlier blocking state is
    // restored rather than forced off.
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
    // A plain placeholder gets the placeholder grey; nullopt clears it.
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

void UITextField::applyStyle()
{
    auto* editor = m_host->editor();
    editor->setFont(detail::qFont(m_font));
    QPalette palette = editor->palette();
    // When disabled, the text is at half alpha and the editor read-only.
    palette.setColor(QPalette::Text, detail::qColor(isEnabled() ? m_textColor : m_textColor.withAlphaComponent(m_textColor.alpha * 0.5)));
    // Transparent base and window let the field's own background show behind the editor.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    editor->setPalette(palette);
    editor->setAlignment(detail::qtAlignment(m_alignment) | Qt::AlignVCenter);
    editor->setEchoMode(m_secure ? QLineEdit::Password : QLineEdit::Normal);
    editor->setReadOnly(!isEnabled());
    const CGRect r = bounds();
    editor->setGeometry(detail::qRect(r));
    setNeedsDisplay();
}

void UITextField::sizeDidChange()
{
    applyStyle();
}

void UITextField::layoutSubviews()
{
    m_host->editor()->setGeometry(detail::qRect(bounds()));
}

void UITextField::stateDidChange()
{
    applyStyle();
    // Disabling the field while it edits ends the editing.
    if (!isEnabled() && m_editing)
        endEditingNow();
}

CGSize UITextField::intrinsicContentSize() const
{
    const QFontMetricsF metrics(detail::qFont(m_font));
    // An empty field is sized by its placeholder; otherwise by displayText, which shows mask
    // characters in password mode.
    const QString shown = m_host->editor()->text().isEmpty() && m_attributedPlaceholder
        ? QString::fromStdString(m_attributedPlaceholder->string())
        : m_host->editor()->displayText();
    // Example: a 50.3-point advance gives 51 + 4 = 55 wide, and the height gets 8 extra points.
    return {std::ceil(metrics.horizontalAdvance(shown)) + 2 * kEditorMargin, std::ceil(metrics.height()) + 8};
}

std::size_t UITextField::caretPosition() const
{
    auto* editor = m_host->editor();
    // With a selection, the caret counts as its start.
    return static_cast<std::size_t>(editor->hasSelectedText() ? editor->selectionStart() : editor->cursorPosition());
}

CGRect UITextField::caretRect(std::size_t position) const
{
    // The editor's own rectangle is for its caret where it stands; move it there for a moment.
    auto* editor = m_host->editor();
    const bool blocked = editor->blockSignals(true);
    const int kept = editor->cursorPosition();
    const int start = editor->selectionStart();
    const int length = static_cast<int>(editor->selectedText().size());
    // The position is clamped to the text length.
    editor->setCursorPosition(static_cast<int>(std::min(position, utf16Length(editor->text()))));
    const QRect rect = editor->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The editor's selection is restored with the cursor at the same end. Example: selection 3 to
    // 7 with the cursor at 3 becomes setSelection(7, -4); with the cursor at 7, it becomes
    // setSelection(3, 4).
    if (length > 0)
        editor->setSelection(start == kept ? start + length : start, start == kept ? -length : length);
    else
        editor->setCursorPosition(kept);
    editor->blockSignals(blocked);
    const CGRect text = bounds();
    // A zero-width rectangle is widened to 2 points.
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
    // Whoever has the keyboard gives it up first, or keeps it and this field stays as it is.
    if (!window()->endEditing(EndEditing::ifAllowed))
        return false;
    // Holds the field alive while action handlers run, since they may drop the last other
    // reference.
    auto self = shared_from_this();
    m_editing = true;
    updateCaret();
    m_host->focusEditor();
    dockInputViews();
    setNeedsDisplay();
    sendActions(UIControlEvents::editingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!m_editing)
        return true;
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
    // Cleared before unfocusing, so a re-entrant editorLostFocus or resignFirstResponder finds
    // editing over and does nothing.
    m_editing = false;
    m_host->unfocusEditor();
    m_docked->hide();
    setNeedsDisplay();
    sendActions(UIControlEvents::editingDidEnd);
}

void UITextField::editorLostFocus()
{
    if (m_editing)
        endEditingNow();
}

void UITextField::editorEdited()
{
    auto self = shared_from_this();
    setNeedsDisplay();
    invalidateIntrinsicContentSize();
    updateCaret();
    sendActions(UIControlEvents::editingChanged);
}

void UITextField::editorReturned()
{
    auto self = shared_from_this();
    sendActions(UIControlEvents::primaryActionTriggered);
}

void UITextField::touchesEnded(const UITouchSet& touches, const UIEvent* event)
{
    UIControl::touchesEnded(touches, event);
    // Only the first touch counts, and only when it lifts inside the field and the field can take
    // the keyboard.
    if (!isEnabled() || touches.empty())
        return;
    const CGPoint at = (*touches.begin())->location(this);
    if (!pointInside(at, event))
        return;
    if (!becomeFirstResponder())
        return;
    // The caret goes where the finger lifted.
    const CGRect text = bounds();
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
    // Input views change on screen only while editing; otherwise the next becomeFirstResponder
    // docks them.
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
    const QString shown = m_host->editor()->text();
    const CGRect text = bounds();
    // Painted text keeps the editor's 2-point margins at both ends, so it does not shift when
    // editing starts.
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
    // displayText, so secure text is painted masked.
    const auto block = detail::textBlock(NSAttributedString(m_host->editor()->displayText().toStdString()), m_font,
        isEnabled() ? m_textColor : m_textColor.withAlphaComponent(m_textColor.alpha * 0.5), 1, detail::qtAlignment(m_alignment));
    detail::draw(painterOf(context), block, area);
}

} // namespace uikit
