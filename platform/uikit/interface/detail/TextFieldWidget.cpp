#include "platform/uikit/interface/detail/TextFieldWidget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include "platform/uikit/interface/UITextField.h"

namespace uikit::detail {

namespace {

constexpr const char* kHidesCaret = "hidesCaret";

// The application's style, except for editors that hide their caret.
class CaretStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        // The line editor asks with its style option alone when it paints, so the editor may
        // come as the option's style object rather than as the widget.
        const QObject* editor = widget ? widget : (option ? option->styleObject : nullptr);
        if (metric == PM_TextCursorWidth && editor && editor->property(kHidesCaret).toBool())
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QStyle* caretStyle()
{
    static QPointer<CaretStyle> style;
    if (!style) {
        style = new CaretStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

class FieldEditor : public QLineEdit {
public:
    explicit FieldEditor(TextFieldWidget& host) : QLineEdit(&host), m_host(host) {}

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        // Another window or a menu taking the focus for a while leaves the field editing.
        const auto reason = event->reason();
        if (m_host.m_unfocusing || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        m_host.editorLostFocus();
    }

private:
    TextFieldWidget& m_host;
};

TextFieldWidget::TextFieldWidget(UITextField* field) : ViewWidget(field), m_field(field)
{
    auto* editor = new FieldEditor(*this);
    m_editor = editor;
    editor->setStyle(caretStyle());
    editor->setFrame(false);
    editor->setTextMargins(0, 0, 0, 0);
    editor->setAttribute(Qt::WA_TransparentForMouseEvents);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->setAcceptDrops(false);
    editor->setFocusPolicy(Qt::ClickFocus);
    editor->setAutoFillBackground(false);
    editor->hide();
    QObject::connect(editor, &QLineEdit::textEdited, editor, [this](const QString&) {
        if (m_field)
            m_field->editorEdited();
    });
    QObject::connect(editor, &QLineEdit::returnPressed, editor, [this] {
        if (m_field)
            m_field->editorReturned();
    });
}

void TextFieldWidget::editorLostFocus()
{
    if (m_field)
        m_field->editorLostFocus();
}

void TextFieldWidget::focusEditor()
{
    m_editor->show();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void TextFieldWidget::unfocusEditor()
{
    m_unfocusing = true;
    m_editor->clearFocus();
    m_editor->hide();
    m_unfocusing = false;
}

void TextFieldWidget::setCaretHidden(bool hidden)
{
    if (m_editor->property(kHidesCaret).toBool() == hidden)
        return;
    m_editor->setProperty(kHidesCaret, hidden);
    // The line editor reads its caret's width again on a change of style.
    QEvent change(QEvent::StyleChange);
    QApplication::sendEvent(m_editor, &change);
    m_editor->update();
}

} // namespace uikit::detail
