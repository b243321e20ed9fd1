#pragma once
// Inside the interface layer only: the widget of a UITextField. A Qt line editor lies over the
// painted field while the field is first responder and takes the keys; pointer events pass
// through it to the window's router like any view's, so taps reach the field as touches. The
// widget reports each edit, Return and a loss of the keyboard to the field.

#include <QLineEdit>

#include "platform/uikit/interface/ViewWidget.h"

namespace uikit {
class UITextField;
}

namespace uikit::detail {

class TextFieldWidget : public ViewWidget {
public:
    explicit TextFieldWidget(UITextField* field);

    QLineEdit* editor() const { return m_editor; }
    void forgetField() { m_field = nullptr; }
    // Gives the editor the keyboard, or takes it away, without telling the field.
    void focusEditor();
    void unfocusEditor();
    // A hidden caret is no caret at all (no width), not one in the background colour.
    void setCaretHidden(bool hidden);

private:
    friend class FieldEditor;
    void editorLostFocus();
    UITextField* m_field;
    QLineEdit* m_editor;
    bool m_unfocusing = false;
};

} // namespace uikit::detail
