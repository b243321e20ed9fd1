#pragma once
// A one-line editable text: the platform's text field. Its text, font, colour and alignment; a
// placeholder (plain or with attributes) shown while the text is empty. A tap gives it the
// keyboard (first responder), taking it from whoever had it.
//
// Editing: each change the user makes (a key, a paste, an input method's commit) sends
// editingChanged; text set in code is no change. Return sends primaryActionTriggered. Becoming
// and ending first responder send editingDidBegin and editingDidEnd. The delegate is the
// interface a kit's field extends to tell its own listeners (UITextField itself asks it nothing).
//
// While it is first responder the field shows its input view (in place of the keyboard, which on
// the desktop is the real one) and its input accessory view docked at the bottom of its window,
// the accessory above the input view, both as wide as the window; resigning takes them away.
//
// The caret is drawn where caretRect puts it; a subclass whose caretRect answers a zero
// rectangle has no visible caret. The field is not meant to be turned (no transform). Main
// thread only; the delegate is held weakly.

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/interface/NSAttributedString.h"
#include "platform/uikit/interface/UIControl.h"

namespace uikit {

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
};

namespace detail {
class TextFieldWidget;
class DockedInputViews;
} // namespace detail

class UITextField : public UIControl {
public:
    static std::shared_ptr<UITextField> make(CGRect frame = {});
    ~UITextField() override;

    std::string text() const;
    void setText(const std::string& text);
    std::optional<std::string> placeholder() const;
    // Also sets the attributed placeholder to the text in the placeholder's grey; none removes both.
    void setPlaceholder(std::optional<std::string> placeholder);
    const std::optional<NSAttributedString>& attributedPlaceholder() const { return m_attributedPlaceholder; }
    void setAttributedPlaceholder(std::optional<NSAttributedString> placeholder);
    UIFont font() const { return m_font; }
    void setFont(UIFont font);
    UIColor textColor() const { return m_textColor; }
    void setTextColor(UIColor color);
    NSTextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(NSTextAlignment alignment);

    void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<UITextFieldDelegate> delegate() const { return m_delegate.lock(); }

    // Views shown while the field is first responder; changing one while it is shows the new one.
    std::shared_ptr<UIView> inputView() const { return m_inputView; }
    void setInputView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> inputAccessoryView() const { return m_inputAccessoryView; }
    void setInputAccessoryView(std::shared_ptr<UIView> view);
    void reloadInputViews();

    // The caret's rectangle (bounds space) when it stands at that position (between UTF-16
    // units, 0 before the first).
    virtual CGRect caretRect(std::size_t position) const;

    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override { return m_editing; }

    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void layoutSubviews() override;
    CGSize intrinsicContentSize() const override;

    UITextField(Private, CGRect frame);

protected:
    void drawContents(CGContext& context) override;
    void forceResignFirstResponder() override;
    void sizeDidChange() override;
    void stateDidChange() override;
    UIControlEvents touchUpInsideEvents() const override { return UIControlEvents::touchUpInside; }

private:
    // The caret's place between UTF-16 units and the selection's start.
    std::size_t caretPosition() const;
    friend class detail::TextFieldWidget;
    // From the editor: the user changed the text.
    void editorEdited();
    void editorReturned();
    // The editor lost the keyboard to something else of this program.
    void editorLostFocus();
    void endEditingNow();
    void dockInputViews();
    void applyStyle();
    void updateCaret();

    detail::TextFieldWidget* m_host;
    std::optional<NSAttributedString> m_attributedPlaceholder;
    UIFont m_font;
    UIColor m_textColor = UIColor::black();
    NSTextAlignment m_alignment = NSTextAlignment::natural;
    bool m_secure = false;
    bool m_editing = false;
    std::weak_ptr<UITextFieldDelegate> m_delegate;
    std::shared_ptr<UIView> m_inputView;
    std::shared_ptr<UIView> m_inputAccessoryView;
    std::unique_ptr<detail::DockedInputViews> m_docked;
};

using UITextFieldPtr = std::shared_ptr<UITextField>;

} // namespace uikit
