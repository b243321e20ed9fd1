#include "platform/uikit/interface/UITextView.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/detail/InputDock.h"
#include "platform/uikit/interface/detail/QtValues.h"
#include "platform/uikit/interface/detail/TextViewWidget.h"

namespace uikit {

std::shared_ptr<UITextView> UITextView::make(CGRect frame)
{
    return std::make_shared<UITextView>(Private{}, frame);
}

UITextView::UITextView(Private, CGRect frame)
    : UIScrollView(Private{}, new detail::TextViewWidget(this), frame)
    , m_editorHost(static_cast<detail::TextViewWidget*>(widget()))
    , m_docked(std::make_unique<detail::DockedInputViews>())
{
    setBackgroundColor(UIColor::white());
    applyStyle();
    m_editorHost->viewGeometryChanged();
}

UITextView::~UITextView() = default;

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
    const bool blocked = editor->blockSignals(true);
    editor->setPlainText(QString::fromStdString(text));
    editor->blockSignals(blocked);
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

void UITextView::setEditable(bool editable)
{
    m_editable = editable;
    applyStyle();
}

void UITextView::setSelectable(bool selectable)
{
    m_selectable = selectable;
    applyStyle();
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
    editor->document()->setDefaultFont(detail::qFont(m_font));
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Text, detail::qColor(m_textColor));
    palette.setColor(QPalette::Base, Qt::transparent);
    editor->setPalette(palette);
    QTextOption option = editor->document()->defaultTextOption();
    option.setAlignment(detail::qtAlignment(m_alignment));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor->document()->setDefaultTextOption(option);
    // Text already there takes the alignment too.
    QTextCursor cursor(editor->document());
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setAlignment(detail::qtAlignment(m_alignment));
    cursor.mergeBlockFormat(format);
    editor->setReadOnly(!m_editable);
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    if (m_editable)
        flags = Qt::TextEditorInteraction;
    else if (m_selectable)
        flags = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    editor->setTextInteractionFlags(flags);
    m_editorHost->setEditorMargins(QMargins(int(std::lround(m_inset.left + kLineFragmentPadding)), int(std::lround(m_inset.top)),
        int(std::lround(m_inset.right + kLineFragmentPadding)), int(std::lround(m_inset.bottom))));
    editor->blockSignals(blocked);
    editor->viewport()->update();
}

void UITextView::editorChanged()
{
    if (auto d = delegate())
        d->textViewDidChange(*this);
}

void UITextView::editorScrolled()
{
    didScroll();
}

void UITextView::editingBegan()
{
    reloadInputViews();
    if (auto d = delegate())
        d->textViewDidBeginEditing(*this);
}

void UITextView::editingEnded()
{
    m_docked->hide();
    if (auto d = delegate())
        d->textViewDidEndEditing(*this);
}

void UITextView::setContentOffset(CGPoint offset)
{
    // The editor scrolls its own text; the view's bounds stay where they are.
    auto* bar = m_editorHost->editor()->verticalScrollBar();
    bar->setValue(int(std::lround(offset.y)));
}

CGSize UITextView::textContentSize() const
{
    return {bounds().width, sizeThatFits({bounds().width, 0}).height};
}

CGSize UITextView::sizeThatFits(CGSize size) const
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(detail::qFont(m_font));
    document.setPlainText(m_editorHost->editor()->toPlainText());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    const double textWidth = std::max(1.0, size.width - m_inset.left - m_inset.right - 2 * kLineFragmentPadding);
    document.setTextWidth(textWidth);
    const double height = std::ceil(document.size().height()) + m_inset.top + m_inset.bottom;
    return {size.width, height};
}

bool UITextView::becomeFirstResponder()
{
    if (!canBecomeFirstResponder())
        return false;
    if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this))
        return false;
    m_editorHost->graphicsView()->setFocus(Qt::OtherFocusReason);
    m_editorHost->editor()->setFocus(Qt::OtherFocusReason);
    reloadInputViews();
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (isFirstResponder())
        m_editorHost->editor()->clearFocus();
    m_editorHost->graphicsView()->clearFocus();
    // The embedded editor does not always hear that it lost the focus.
    m_docked->hide();
    return true;
}

void UITextView::forceResignFirstResponder()
{
    resignFirstResponder();
}

bool UITextView::isFirstResponder() const
{
    return m_editorHost->editor()->hasFocus();
}

void UITextView::sizeDidChange()
{
    m_editorHost->viewGeometryChanged();
}

} // namespace uikit
