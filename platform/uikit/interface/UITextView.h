#pragma once
// A scrolling, editable text: the teleprompter's script, notes. Its editor is a real
// Qt text editor shown through a one-item graphics view, so it turns with the view's transform
// and stays editable when turned (clicks reach the caret through the inverse of the turn).
//
// The content offset is the editor's scroll position and the content size its text's size; the
// text container inset pads the text inside the view, plus 5 points of line-fragment padding on
// each side, as on the phone. The delegate is asked about each edit made by the user (not text
// set in code) and may refuse it, and hears the end of editing. Attributed text keeps its attributes where the user
// types into them (typed text takes the attributes before it, as on the phone).
//
// The text system's view of the text (textStorage, layoutManager, textContainer) is brought up
// to date with the editor at each call of these accessors: take them afresh after an edit. The
// container is the text's width inside the insets, its padding the line-fragment padding, so a
// point of the view less the insets' left and top is a point of the container. While it edits, its input view and input accessory view
// dock at the bottom of its window, as a text field's do (UITextField.h). Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/interface/NSLayoutManager.h"
#include "platform/uikit/interface/UIFont.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIScrollView.h"

namespace uikit {

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual void textViewDidEndEditing(UITextView&) {}
    // Asked after each edit by the user: `range` (UTF-16 units of the text before the edit) is
    // what was replaced and `text` what replaced it. A refused edit is undone at once (the text,
    // the caret and the scroll position as they were).
    virtual bool textViewShouldChangeText(UITextView&, NSRange, const std::string&) { return true; }
};

class TextViewWidget;
namespace detail {
class DockedInputViews;
} // namespace detail

class UITextView : public UIScrollView {
public:
    static constexpr double kLineFragmentPadding = 5;

    static std::shared_ptr<UITextView> make(CGRect frame = {});
    ~UITextView() override;

    std::string text() const;
    void setText(const std::string& text);
    NSAttributedString attributedText() const;
    void setAttributedText(const NSAttributedString& text);
    std::shared_ptr<NSTextStorage> textStorage() const;
    std::shared_ptr<NSLayoutManager> layoutManager() const;
    std::shared_ptr<NSTextContainer> textContainer() const;
    UIFont font() const { return m_font; }
    void setFont(UIFont font);
    UIColor textColor() const { return m_textColor; }
    void setTextColor(UIColor color);
    NSTextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(NSTextAlignment alignment);
    // Kept as set: a text view here is always editable, and so always selectable.
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable);
    UIEdgeInsets textContainerInset() const { return m_inset; }
    void setTextContainerInset(UIEdgeInsets inset);
    bool adjustsFontForContentSizeCategory() const { return m_followsContentSize; }
    void setAdjustsFontForContentSizeCategory(bool follows) { m_followsContentSize = follows; }

    // Shown while the text view edits; changing one while it does shows the new one.
    std::shared_ptr<UIView> inputView() const { return m_inputView; }
    void setInputView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> inputAccessoryView() const { return m_inputAccessoryView; }
    void setInputAccessoryView(std::shared_ptr<UIView> view);
    void reloadInputViews();

    void setDelegate(std::weak_ptr<UITextViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<UITextViewDelegate> delegate() const { return m_delegate.lock(); }

    // The editor's scroll position, from the top of the text (the insets do not scroll).
    CGPoint contentOffset() const override;
    void setContentOffset(CGPoint offset) override;
    using UIScrollView::setContentOffset;
    // From the top of the text to where its end meets the view's bottom inset.
    CGPoint minimumContentOffset() const override { return {}; }
    CGPoint maximumContentOffset() const override;
    // The text's size at the view's width (with the insets).
    // The height the text needs at `size.width` (insets included); the width stays.
    CGSize sizeThatFits(CGSize size) const override;

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;

    UITextView(Private, CGRect frame);

protected:
    void forceResignFirstResponder() override;
    void sizeDidChange() override;

private:
    friend class TextViewWidget;
    void editorChanged();
    void editingBegan();
    void editingEnded();
    void applyStyle();

    TextViewWidget* m_editorHost;
    UIFont m_font;
    UIColor m_textColor = UIColor::black();
    NSTextAlignment m_alignment = NSTextAlignment::natural;
    bool m_selectable = true;
    UIEdgeInsets m_inset{8, 0, 8, 0};
    bool m_followsContentSize = false;
    // Between the beginning and the end of editing told to the delegate.
    bool m_editing = false;
    std::weak_ptr<UITextViewDelegate> m_delegate;
    // The attributes of the editor's runs, by the index each run carries in its format.
    std::vector<NSAttributes> m_runAttributes;
    std::shared_ptr<NSTextStorage> m_storage;
    std::shared_ptr<NSLayoutManager> m_layoutManager;
    std::shared_ptr<NSTextContainer> m_container;
    std::shared_ptr<UIView> m_inputView;
    std::shared_ptr<UIView> m_inputAccessoryView;
    std::unique_ptr<detail::DockedInputViews> m_docked;
};

using UITextViewPtr = std::shared_ptr<UITextView>;

} // namespace uikit
