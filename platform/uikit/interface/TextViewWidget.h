#pragma once
// The widget of a UITextView, which tests of the screens that hold one type into. Over the painted view lies a
// transparent graphics view the size of the widget whose one item is the text editor, placed
// and turned like the view's bounds (the view's transform about its centre), so a turned text
// view shows turned text and takes clicks and keys in its own frame of reference.

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTextEdit>

#include "platform/uikit/interface/ViewWidget.h"

namespace uikit {

class UITextView;

class TextViewWidget : public ViewWidget {
public:
    explicit TextViewWidget(UITextView* view);

    QTextEdit* editor() const { return m_editor; }
    QGraphicsView* graphicsView() const { return m_graphics; }
    void viewGeometryChanged() override;
    // The editor's own margins, outside its scrolled text.
    void setEditorMargins(const QMargins& margins);

    // The text as last set in code or accepted from the user, to which a refused edit returns.
    QString accepted;

private:
    UITextView* m_textView;
    QGraphicsView* m_graphics;
    QGraphicsScene* m_scene;
    QTextEdit* m_editor;
    QGraphicsProxyWidget* m_proxy;
};

} // namespace uikit
