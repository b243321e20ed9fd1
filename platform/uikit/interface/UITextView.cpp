/*
 * Implements UITextView on a Qt text editor hosted by TextViewWidget: the text, its formats and
 * the scroll position live in the editor's document, and the view's font, colour, alignment and
 * insets are pushed into it by applyStyle. Each attributed run's attributes are kept in
 * m_runAttributes, and the run's character format carries its index, so attributedText can read
 * them back after the user has edited. m_editorHost->accepted holds the last text the delegate let
 * stand; editorChanged diffs against it, so every path that sets text in code does so with signals
 * blocked and then refreshes it. The Qt focus is the first-responder state, and editingBegan and
 * editingEnded dock and hide the input views around it.
 */
#include "platform/uikit/interface/UITextView.h"

#include <algorithm>
#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QGraphicsProxyWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <set>

#include "platform/uikit/interface/TextViewWidget.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/InputDock.h"
#include "platform/uikit/interface/detail/QtValues.h"

namespace uikit {

std::shared_ptr<UITextView> UITextView::make(CGRect frame)
{
    return std::make_shared<UITextView>(Private{}, frame);
}

UITextView::UITextView(Private, CGRect frame)
    : UIScrollView(Private{}, new TextViewWidget(this), frame)
    , m_editorHost(static_cast<TextViewWidget*>(widget()))
    , m_docked(std::make_unique<detail::DockedInputViews>())
{
    setBackgroundColor(UIColor::white());
    // Gives the editor the default font, black text, the 8-point top and bottom insets and the
    // line-fragment padding before anything is shown.
    applyStyle();
    m_editorHost->viewGeometryChanged();
}

namespace {

// The index of a run's attributes in the text view's list, kept in the run's character format.
constexpr int kRunProperty = QTextFormat::UserProperty + 1;

} // namespace

UITextView::~UITextView() = default;

void UITextView::setAttributedText(const NSAttributedString& text)
{
    // setText has already cleared the old run list and reapplied the base style, so the formats
    // below merge over plain text.
    setText(text.string());
    m_runAttributes.clear();
    // Overlapping runs are cut into pieces with one set of attributes each.
    std::set<std::size_t> edges{0, text.length()};
    for (const auto& run : text.runs()) {
        edges.insert(run.range.location);
        edges.insert(run.range.location + run.range.length);
    }
    auto* editor = m_editorHost->editor();
    // Merging formats raises no editor signals while this runs.
    const bool blocked = editor->blockSignals(true);
    for (auto it = edges.begin(); it != edges.end() && std::next(it) != edges.end(); ++it) {
        const std::size_t from = *it;
        const std::size_t to = *std::next(it);
        if (from >= to)
            continue;
        const NSAttributes attributes = text.attributesAt(from);
        QTextCharFormat format;
        if (attributes.foregroundColor)
            format.setForeground(detail::qColor(*attributes.foregroundColor));
        if (attributes.font)
            format.setFont(detail::qFont(*attributes.font));
        if (attributes.underlineStyle != NSUnderlineStyle::none)
            format.setFontUnderline(true);
        if (attributes.underlineColor)
            format.setUnderlineColor(detail::qColor(*attributes.underlineColor));
        if (attributes.link) {
            format.setAnchor(true);
            format.setAnchorHref(QString::fromStdString(*attributes.link));
        }
        // The index is the entry's position before push_back, so property i always names
        // m_runAttributes[i].
        format.setProperty(kRunProperty, static_cast<int>(m_runAttributes.size()));
        m_runAttributes.push_back(attributes);
        QTextCursor cursor(editor->document());
        cursor.setPosition(static_cast<int>(from));
        cursor.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    editor->blockSignals(blocked);
    // The next user edit is then diffed against this text, not the one before it.
    m_editorHost->accepted = editor->toPlainText();
}

NSAttributedString UITextView::attributedText() const
{
    const QTextDocument* document = m_editorHost->editor()->document();
    NSAttributedString result(document->toPlainText().toStdString());
    // Typed text takes the format of the text before it, index included, so it comes back with
    // that run's attributes; fragments without an index, or with one past the list, stay plain.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QVariant index = fragment.charFormat().property(kRunProperty);
            if (!fragment.isValid() || !index.isValid())
                continue;
            const auto at = static_cast<std::size_t>(index.toInt());
            if (at < m_runAttributes.size())
                result.addAttributes(m_runAttributes[at], {static_cast<std::size_t>(fragment.position()), static_cast<std::size_t>(fragment.length())});
        }
    return result;
}

std::shared_ptr<NSTextStorage> UITextView::textStorage() const
{
    // The accessor is const but creates the text system on first use and refreshes it on every
    // call, hence the cast.
    auto* self = const_cast<UITextView*>(this);
    if (!m_storage) {
        self->m_storage = NSTextStorage::make();
        self->m_layoutManager = NSLayoutManager::make();
        self->m_container = NSTextContainer::make({});
        self->m_container->setLineFragmentPadding(kLineFragmentPadding);
        self->m_layoutManager->addTextContainer(m_container);
        self->m_storage->addLayoutManager(m_layoutManager);
    }
    NSAttributedString text = attributedText();
    // The editor's own font, colour and alignment stand where the text has none of its own.
    NSAttributes base;
    // Base attributes span the whole text and the runs are laid over them, so a run's own font
    // wins. Example: a 320-point-wide view with zero side insets gets a 320-point container of
    // unbounded height.
    base.font = m_font;
    base.paragraphStyle = NSParagraphStyle{m_alignment, NSLineBreakMode::byWordWrapping};
    NSAttributedString measured(text.string(), base);
    for (const auto& run : text.runs())
        measured.addAttributes(run.attributes, run.range);
    m_storage->setAttributedString(std::move(measured));
    m_container->setSize({std::max(0.0, bounds().width - m_inset.left - m_inset.right), 0});
    return m_storage;
}

std::shared_ptr<NSLayoutManager> UITextView::layoutManager() const
{
    // Called only to create or refresh the objects; the result is dropped.
    textStorage();
    return m_layoutManager;
}

std::shared_ptr<NSTextContainer> UITextView::textContainer() const
{
    textStorage();
    return m_container;
}

void UITextView::setInputView(std::shared_ptr<UIView> view)
{
    m_inputView = std::move(view);
    reloadInputViews();
}

void UITextView::setInputAccessoryView(std::shared_ptr<UIView> view)
{
    m_inputAccessoryView = std::move(view);
    reloadInputViews();
}

void UITextView::reloadInputViews()
{
    auto window = this->window();
    // Outside editing the views are only stored; becomeFirstResponder calls this again to dock
    // them.
    if (window && isFirstResponder())
        m_docked->show(*window, m_inputView, m_inputAccessoryView);
}

std::string UITextView::text() const
{
    return m_editorHost->editor()->toPlainText().toStdString();
}

void UITextView::setText(const std::string& text)
{
    auto* editor = m_editorHost->editor();
    // Text set in code reaches neither editorChanged's diff nor the delegate, and the old formats
    // and run list are dropped.
    const bool blocked = editor->blockSignals(true);
    editor->setPlainText(QString::fromStdString(text));
    editor->blockSignals(blocked);
    m_editorHost->accepted = editor->toPlainText();
    m_runAttributes.clear();
    // Reapplies the alignment to the blocks the new text created.
    applyStyle();
}

void UITextView::setFont(UIFont font)
{
    m_font = font;
    applyStyle();
}

void UITextView::setTextColor(UIColor color)
{
    m_textColor = color;
    applyStyle();
}

void UITextView::setTextAlignment(NSTextAlignment alignment)
{
    m_alignment = alignment;
    applyStyle();
}

void UITextView::setSelectable(bool selectable)
{
    // Only stored; the editor stays editable and selectable whatever this is.
    m_selectable = selectable;
}

void UITextView::setTextContainerInset(UIEdgeInsets inset)
{
    m_inset = inset;
    applyStyle();
}

void UITextView::applyStyle()
{
    auto* editor = m_editorHost->editor();
    const bool blocked = editor->blockSignals(true);
    editor->setFont(detail::qFont(m_font));
    // The document's default font is what new and unformatted text is laid out in.
    editor->document()->setDefaultFont(detail::qFont(m_font));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, detail::qColor(m_textColor));
    // A transparent base lets the view's own background colour show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    QTextOption option = editor->document()->defaultTextOption();
    option.setAlignment(detail::qtAlignment(m_alignment));
    // Words longer than a line are broken anywhere rather than overflowing.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->document()->setDefaultTextOption(option);
    // Text already there takes the alignment too.
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(detail::qtAlignment(m_alignment));
    cursor.mergeBlockFormat(format);
    // Margins are the insets plus the padding on each side, rounded to whole pixels. Example: the
    // default insets {8,0,8,0} give margins of 5 left, 8 top, 5 right and 8 bottom.
    m_editorHost->setEditorMargins(QMargins(int(std::lround(m_inset.left + kLineFragmentPadding)), int(std::lround(m_inset.top)),
        int(std::lround(m_inset.right + kLineFragmentPadding)), int(std::lround(m_inset.bottom))));
    editor->blockSignals(blocked);
    // Repaints so palette changes show without waiting for another update.
    editor->viewport()->update();
}

void UITextView::editorChanged()
{
    auto* editor = m_editorHost->editor();
    const QString before = m_editorHost->accepted;
    const QString now = editor->toPlainText();
    // Compared with the accepted text, not the previous signal, so a format change does not reach
    // the delegate.
    if (now == before)
        return; // a change of format only
    auto d = delegate();
    if (d) {
        // The edit lies before the caret it leaves: a typed or pasted text ends there, a deletion
        // left the caret where it began.
        const qsizetype caret = editor->textCursor().position();
        qsizetype prefix = 0;
        const qsizetype shorter = std::min(before.size(), now.size());
        while (prefix < shorter && before[prefix] == now[prefix])
            ++prefix;
        // Clamping to the caret places an edit inside repeated characters at the caret. Example:
        // "aa" becoming "aaa" with the caret at 2 gives prefix 1 and suffix 1, so range {1,0} with
        // replacement "a"; "abcd" becoming "abXd" gives range {2,1} with "X".
        prefix = std::min(prefix, caret);
        qsizetype suffix = 0;
        while (suffix < before.size() - prefix && suffix < now.size() - prefix
            && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
            ++suffix;
        const NSRange range{static_cast<std::size_t>(prefix), static_cast<std::size_t>(before.size() - prefix - suffix)};
        const QString replacement = now.mid(prefix, now.size() - prefix - suffix);
        if (!d->textViewShouldChangeText(*this, range, replacement.toStdString())) {
            // Only the edited stretch is put back, so the rest keeps its formats, and the view
            // stays where the user was reading.
            auto* bar = editor->verticalScrollBar();
            const int scrolled = bar->value();
            const bool blocked = editor->blockSignals(true);
            QTextCursor cursor(editor->document());
            cursor.setPosition(static_cast<int>(prefix));
            cursor.setPosition(static_cast<int>(prefix + replacement.size()), QTextCursor::KeepAnchor);
            // Puts back the replaced UTF-16 stretch; since the text then equals `before` again,
            // accepted needs no update.
            cursor.insertText(before.mid(prefix, static_cast<qsizetype>(range.length)));
            QTextCursor caretBack(editor->document());
            // The caret goes to the end of the restored stretch.
            caretBack.setPosition(static_cast<int>(prefix + static_cast<qsizetype>(range.length)));
            editor->setTextCursor(caretBack);
            editor->blockSignals(blocked);
            bar->setValue(scrolled);
            return;
        }
    }
    // With no delegate, every edit is accepted.
    m_editorHost->accepted = now;
}

void UITextView::editingBegan()
{
    // Guarded so repeated calls dock once and the delegate is told of the end only after a
    // beginning.
    if (m_editing)
        return;
    m_editing = true;
    reloadInputViews();
}

void UITextView::editingEnded()
{
    if (!m_editing)
        return;
    m_editing = false;
    // The docked views go before the delegate hears of the end.
    m_docked->hide();
    if (auto d = delegate())
        d->textViewDidEndEditing(*this);
}

CGPoint UITextView::contentOffset() const
{
    // Only vertical scrolling exists; x is always 0.
    return {0, static_cast<double>(m_editorHost->editor()->verticalScrollBar()->value())};
}

CGPoint UITextView::maximumContentOffset() const
{
    // Asking the document for its size finishes its layout, which sets the scroll range.
    auto* editor = m_editorHost->editor();
    editor->document()->size();
    return {0, static_cast<double>(editor->verticalScrollBar()->maximum())};
}

void UITextView::setContentOffset(CGPoint offset)
{
    // The editor scrolls its own text; the view's bounds stay where they are. Its range is set
    // once the text is laid out.
    maximumContentOffset();
    auto* bar = m_editorHost->editor()->verticalScrollBar();
    bar->setValue(int(std::lround(offset.y)));
}

CGSize UITextView::sizeThatFits(CGSize size) const
{
    QTextDocument document;
    document.setDocumentMargin(0);
    // Measured on a throwaway plain-text document in the view's font, so attributed fonts do not
    // enlarge the result; its margin is 0 because insets and padding are added here.
    document.setDefaultFont(detail::qFont(m_font));
    document.setPlainText(m_editorHost->editor()->toPlainText());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    // Example: width 320 with zero side insets leaves 310 for the text; the floor of 1 keeps tiny
    // or negative widths laid out.
    const double textWidth = std::max(1.0, size.width - m_inset.left - m_inset.right - 2 * kLineFragmentPadding);
    document.setTextWidth(textWidth);
    const double height = std::ceil(document.size().height()) + m_inset.top + m_inset.bottom;
    return {size.width, height};
}

bool UITextView::becomeFirstResponder()
{
    if (!canBecomeFirstResponder())
        return false;
    // The graphics view takes the keyboard focus first, then the editor inside it.
    m_editorHost->graphicsView()->setFocus(Qt::OtherFocusReason);
    m_editorHost->editor()->setFocus(Qt::OtherFocusReason);
    // Editing begins only if the focus really arrived, yet the call still answers true.
    if (isFirstResponder())
        editingBegan();
    reloadInputViews();
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (isFirstResponder()) {
        // Through the item that shows the editor: only from there does the editor hear that it
        // lost the focus, which is what stops its caret. Cleared on the editor alone, the focus
        // leaves it silently and the caret goes on blinking in a text nobody edits.
        if (auto* proxy = m_editorHost->editor()->graphicsProxyWidget())
            proxy->clearFocus();
        m_editorHost->editor()->clearFocus();
    }
    // Cleared even when the editor did not have the focus.
    m_editorHost->graphicsView()->clearFocus();
    // Editing ends here whether or not the editor told it (it tells once at most).
    editingEnded();
    return true;
}

void UITextView::forceResignFirstResponder()
{
    resignFirstResponder();
}

bool UITextView::isFirstResponder() const
{
    // Reads the live Qt focus, not m_editing, so the two can disagree between a focus change and
    // the editor's notice of it.
    return m_editorHost->editor()->hasFocus();
}

void UITextView::sizeDidChange()
{
    // A new size is passed on to the host widget.
    m_editorHost->viewGeometryChanged();
}

} // namespace uikit
