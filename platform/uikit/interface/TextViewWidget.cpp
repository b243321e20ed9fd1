/*
 * Builds the Qt side of a text view: a frameless, transparent graphics view fills the widget, and
 * its scene holds the editor through a single proxy item. The editor reports gaining focus as
 * editingBegan, losing it as editingEnded, and text changes as editorChanged. viewGeometryChanged
 * has to run after each change of the view's shown geometry, so that the proxy's size and
 * transform follow the view's bounds.
 */
#include "platform/uikit/interface/TextViewWidget.h"

#include <QFocusEvent>
#include <QScrollBar>

#include "platform/uikit/interface/Painting.h"
#include "platform/uikit/interface/UITextView.h"
#include "platform/uikit/interface/detail/ViewAccess.h"

namespace uikit {

using detail::ViewAccess;

namespace {

// Tells its text view when it gains and loses the keyboard.
class Editor : public QTextEdit {
public:
    // The callback gets true when the editor gains focus and false when it loses it.
    explicit Editor(std::function<void(bool)> focus) : m_focus(std::move(focus)) {}
    void setMargins(const QMargins& margins) { setViewportMargins(margins); }

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        // The base handler runs first, so the editor's own focus handling is done before the text
        // view hears of the change.
        QTextEdit::focusInEvent(event);
        m_focus(true);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTextEdit::focusOutEvent(event);
        m_focus(false);
    }

private:
    std::function<void(bool)> m_focus;
};

} // namespace

TextViewWidget::TextViewWidget(UITextView* view) : ViewWidget(view), m_textView(view)
{
    // With no frame and no scroll bars, the graphics view shows only its scene and adds no chrome
    // around the editor.
    m_graphics = new QGraphicsView(this);
    m_graphics->setFrameShape(QFrame::NoFrame);
    m_graphics->setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none; }"));
    m_graphics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_graphics->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_graphics->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_graphics->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scene = new QGraphicsScene(m_graphics);
    m_graphics->setScene(m_scene);
    // The lambda checks m_textView, so a widget built with a null view never calls into it.
    m_editor = new Editor([this](bool focused) {
        if (!m_textView)
            return;
        focused ? m_textView->editingBegan() : m_textView->editingEnded();
    });
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAcceptRichText(false);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setAttribute(Qt::WA_TranslucentBackground);
    m_editor->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; }"));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(0);
    m_proxy = m_scene->addWidget(m_editor);
    // Using the editor as the connection's context ties the connection to the editor's lifetime.
    QObject::connect(m_editor, &QTextEdit::textChanged, m_editor, [this] {
        if (m_textView && !m_editor->signalsBlocked())
            m_textView->editorChanged();
    });
}

void TextViewWidget::setEditorMargins(const QMargins& margins)
{
    // The cast holds because the constructor always creates m_editor as an Editor.
    // setViewportMargins is protected in Qt's scroll area, which is why Editor wraps it.
    static_cast<Editor*>(m_editor)->setMargins(margins);
}

void TextViewWidget::viewGeometryChanged()
{
    if (!m_textView)
        return;
    m_graphics->setGeometry(rect());
    // The scene rect equals the widget rect, and the view is aligned top-left, so scene
    // coordinates are widget coordinates.
    m_scene->setSceneRect(QRectF(rect()));
    const auto& shown = ViewAccess::shown(*m_textView);
    m_proxy->resize(QSizeF(shown.size.width, shown.size.height));
    // The editor's own space maps onto the widget as the view's bounds do.
    QTransform place;
    // Example: size 100x40, centre (200,120), superview bounds origin (0,0), widget at (150,100).
    // The translation is (50,20), so the corner (0,0) maps to (-50,-20) and then back to (0,0),
    // the widget's origin.
    if (auto superview = m_textView->superview()) {
        const CGPoint superOrigin = ViewAccess::boundsOrigin(*superview);
        place.translate(shown.center.x - superOrigin.x - x(), shown.center.y - superOrigin.y - y());
    } else {
        place.translate(shown.size.width / 2, shown.size.height / 2);
    }
    // Qt applies the left factor first. A point is moved so the size's centre is at the origin,
    // then given the view's transform, then moved to the centre's place in the widget.
    place = qTransform(shown.transform) * place;
    place = QTransform::fromTranslate(-shown.size.width / 2, -shown.size.height / 2) * place;
    m_proxy->setTransform(place);
    m_proxy->setOpacity(1);
}

} // namespace uikit
