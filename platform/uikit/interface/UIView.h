#pragma once
// A rectangle of a window that draws and holds subviews: the platform's view, a thin shell over a
// private Qt widget. Geometry is the platform's: a centre in the superview's space, bounds of the
// view's own (origin top left, y down; one point is one Qt device-independent pixel) and a
// transform applied about the centre. The frame is the box around the turned bounds. A QWidget
// cannot turn, so a turned view's widget covers that box and the view paints through its
// transform (its subviews with it); touches reach it through the inverse (hitTest).
//
// One difference from the phone: a widget is cut to its parent's, so a subview that reaches out
// of its superview's bounds shows only the part inside them, clipsToBounds or not. Lay views out
// inside their superviews (every screen of this program does).
//
// Layout: a change of size, setNeedsLayout, or a change to the constraints of the tree asks for a
// layout pass at the next turn of the main loop (or at layoutIfNeeded). A pass runs on the whole
// tree: the window's constraints (NSLayoutConstraint.h) are solved together and the frames of
// views that do not translate their autoresizing mask are set from the solution; then every view
// that needs it runs layoutSubviews, top down, until nothing changes.
//
// Animations (animate) run on the platform clock: a test drives them with ManualRunLoop.
// Properties read back their final values at once; the drawing follows the animation.
//
// Main thread only. Views are shared: a superview keeps its subviews, a subview knows its
// superview weakly. Make them with `make` (or a subclass's own), never on the stack.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/interface/CALayer.h"
#include "platform/uikit/interface/NSLayoutAnchor.h"
#include "platform/uikit/interface/UIGeometry.h"
#include "platform/uikit/interface/UILayoutGuide.h"
#include "platform/uikit/interface/UITouch.h"

namespace uikit {

class CGContext;
class UIGestureRecognizer;
class UIWindow;

class ViewWidget;
namespace detail {
struct ViewAccess;
} // namespace detail

enum class Animated : bool { no, yes };

enum class UIViewAnimationOptions : unsigned {
    none = 0,
    curveEaseInOut = 0,
    curveLinear = 3 << 16,
};
template <>
struct EnableFlags<UIViewAnimationOptions> : std::true_type {};

// Which of a view's lengths follow its superview's: when the superview's size changes, a view
// that translates its autoresizing mask grows or shrinks by the same amount along each flexible
// axis (its origin stays).
enum class UIViewAutoresizing : unsigned {
    none = 0,
    flexibleWidth = 1 << 1,
    flexibleHeight = 1 << 4,
};
template <>
struct EnableFlags<UIViewAutoresizing> : std::true_type {};

// How endEditing treats a text view that would rather keep the keyboard.
enum class EndEditing { ifAllowed, force };

// The platform's default tint: system blue.
inline constexpr UIColor kSystemBlue{0, 122.0 / 255, 1, 1};

class UIView : public UIResponder, public UILayoutItem, public std::enable_shared_from_this<UIView> {
public:
    static std::shared_ptr<UIView> make(CGRect frame = {});
    ~UIView() override;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    // Geometry.
    CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const;
    void setBounds(CGRect bounds);
    CGPoint center() const { return m_model.center; }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return m_model.transform; }
    void setTransform(const CGAffineTransform& transform);

    // Look.
    UIColor backgroundColor() const { return m_model.background; }
    void setBackgroundColor(UIColor color);
    double alpha() const { return m_model.alpha; }
    void setAlpha(double alpha);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool hidden);
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool clips);
    // The view's own tint, else its superview's, else system blue.
    UIColor tintColor() const;
    void setTintColor(std::optional<UIColor> color);
    virtual void tintColorDidChange() {}
    UIViewContentMode contentMode() const { return m_contentMode; }
    void setContentMode(UIViewContentMode mode);
    CALayer& layer() { return m_layer; }
    const CALayer& layer() const { return m_layer; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool enabled) { m_userInteraction = enabled; }

    // Hierarchy. Adding puts the view on top of its new siblings; a view that had another
    // superview leaves it first.
    void addSubview(std::shared_ptr<UIView> view);
    void insertSubview(std::shared_ptr<UIView> view, std::size_t index);
    void insertSubviewBelow(std::shared_ptr<UIView> view, const std::shared_ptr<UIView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    // Also deactivates the constraints that tie the view's subtree to the views it leaves.
    void removeFromSuperview();
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    std::shared_ptr<UIView> superview() const { return m_superview ? m_superview->weak_from_this().lock() : nullptr; }
    std::shared_ptr<UIWindow> window() const;
    bool isDescendant(const UIView& view) const;
    virtual void didMoveToSuperview() {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(UIView&) {}
    virtual void willRemoveSubview(UIView&) {}

    // Margins (8 points a side by default) and the safe area, the part of the view that the
    // window's safe-area insets leave free (zero on the desktop unless set on the window).
    UIEdgeInsets layoutMargins() const { return m_layoutMargins; }
    void setLayoutMargins(UIEdgeInsets margins);
    virtual UIEdgeInsets safeAreaInsets() const;
    std::shared_ptr<UILayoutGuide> layoutMarginsGuide();
    std::shared_ptr<UILayoutGuide> safeAreaLayoutGuide();
    void addLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide);
    void removeLayoutGuide(const std::shared_ptr<UILayoutGuide>& guide);

    // Layout.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    // The size that suits the view within `size`; by default its intrinsic size where it has one,
    // else its current size.
    virtual CGSize sizeThatFits(CGSize size) const;
    void sizeToFit();
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    // The intrinsic size the view would have at that width (text that wraps grows taller).
    virtual CGSize intrinsicContentSizeForWidth(double) const { return intrinsicContentSize(); }
    void invalidateIntrinsicContentSize();
    UILayoutPriority contentHuggingPriority(NSLayoutConstraintAxis axis) const;
    void setContentHuggingPriority(UILayoutPriority priority, NSLayoutConstraintAxis axis);
    UILayoutPriority contentCompressionResistancePriority(NSLayoutConstraintAxis axis) const;
    void setContentCompressionResistancePriority(UILayoutPriority priority, NSLayoutConstraintAxis axis);
    UIViewAutoresizing autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(UIViewAutoresizing mask) { m_autoresizingMask = mask; }
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    // The active constraints this view holds (see NSLayoutConstraint.h).
    const std::vector<NSLayoutConstraintPtr>& constraints() const { return m_constraints; }
    void addConstraint(const NSLayoutConstraintPtr& constraint);
    // The size the view's subtree of constraints gives it when its width and height are drawn
    // toward `target` at the given priorities (not required: as small or as large as the content
    // lets it be).
    CGSize systemLayoutSizeFitting(CGSize target, UILayoutPriority horizontal = LayoutPriority::fittingSizeLevel,
        UILayoutPriority vertical = LayoutPriority::fittingSizeLevel);
    static constexpr CGSize layoutFittingCompressedSize{0, 0};
    static constexpr CGSize layoutFittingExpandedSize{1e6, 1e6};
    std::shared_ptr<UIView> owningView() const override { return std::const_pointer_cast<UIView>(shared_from_this()); }
    std::shared_ptr<UILayoutItem> sharedItem() override { return shared_from_this(); }
    std::string layoutName() const override;

    // Drawing: override draw to paint the view's contents with the current context
    // (UIGraphicsGetCurrentContext); it runs again after setNeedsDisplay.
    virtual void draw(CGRect rect);
    void setNeedsDisplay();
    // The view and its subviews as drawn now (after a layout pass), at the window's scale.
    std::shared_ptr<const UIImage> snapshot();

    // Hit testing: the deepest visible, enabled subview under the point (bounds space), front to
    // back; none for a hidden view, one that takes no touches, or one nearly transparent.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, const UIEvent* event);
    virtual bool pointInside(CGPoint point, const UIEvent* event) const;
    // From this view's bounds space to another view's (to the window's space for none), through
    // every transform on the way, and back.
    CGPoint convertPoint(CGPoint point, const UIView* to) const;
    CGPoint convertPointFrom(CGPoint point, const UIView* from) const;
    CGRect convertRect(const CGRect& rect, const UIView* to) const;

    // Touches reach the hit view after its recognisers and its ancestors' have seen them; by
    // default a view passes them on to its superview.
    virtual void touchesBegan(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, const UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, const UIEvent* event);
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

    // Text input: the view that has the keyboard.
    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return false; }
    virtual bool resignFirstResponder() { return true; }
    virtual bool isFirstResponder() const { return false; }
    // Takes the keyboard from the first responder in the subtree; true when none keeps it.
    bool endEditing(EndEditing how);

    // Animations on the platform clock. The completion runs once every animated property has
    // arrived (at once, at the next turn, when nothing animates), with whether they finished.
    static void animate(double duration, const std::function<void()>& animations,
        std::function<void(bool)> completion = {});
    static void animate(double duration, double delay, UIViewAnimationOptions options,
        const std::function<void()>& animations, std::function<void(bool)> completion = {});
    static void performWithoutAnimation(const std::function<void()>& actions);

    // The interface layer's own handle on the widget.
    ViewWidget* widget() const { return m_widget; }

protected:
    struct Private {};
    // Subclasses backed by a widget of their own (a window, a text view) hand it over here.
    UIView(Private, ViewWidget* widget, CGRect frame);
    // Paints what lies between the background and the border; by default it calls draw.
    virtual void drawContents(CGContext& context);
    // A subview was hidden, shown or removed (stack views rearrange).
    virtual void subviewVisibilityChanged(UIView&) {}
    // endEditing with EndEditing::force: gives the keyboard up whatever the view would rather.
    virtual void forceResignFirstResponder() {}
    // The size changed (after the change, before the next layout pass).
    virtual void sizeDidChange() {}

public:
    UIView(Private, CGRect frame);

private:
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    friend class ViewWidget;
    friend struct detail::ViewAccess;
    friend class UIWindow;
    friend class NSLayoutConstraint;
    friend class CALayer;

    // What animations move: the model holds the values set, `m_shown` what is drawn now.
    struct Animatable {
        CGPoint center;
        CGSize size;
        CGAffineTransform transform;
        double alpha = 1;
        UIColor background = kDefaultColor;
    };

    void applyGeometry(const Animatable& from);
    void resizeSubviews(CGSize from, CGSize to);
    void syncWidget();
    void syncVisibility();
    void moveToSuperview(UIView* superview);
    void markLayoutDirty();
    void scheduleLayoutPass();
    void layoutPass();
    static bool anyNeedsLayout(const UIView& view);
    static void clearNeedsLayout(UIView& view);
    UIView& root();
    void viewChanged();
    // Turned and rasterised views paint their subviews themselves (their widgets stay hidden).
    bool paintsItsSubviews() const;
    void paintsSubviewsChanged();
    // Whatever this view shows changed: the widget that paints it repaints.
    void requestRepaint();

    ViewWidget* m_widget;
    Animatable m_model;
    Animatable m_shown;
    CGPoint m_boundsOrigin;
    CALayer m_layer;
    bool m_hidden = false;
    bool m_clipsToBounds = false;
    bool m_userInteraction = true;
    std::optional<UIColor> m_tintColor;
    UIViewContentMode m_contentMode = UIViewContentMode::scaleToFill;
    int m_tag = 0;
    UIEdgeInsets m_layoutMargins = UIEdgeInsets::all(8);

    std::vector<std::shared_ptr<UIView>> m_subviews;
    // Cleared by the superview when it goes; a raw pointer so that views can hold subviews while
    // they are being made.
    UIView* m_superview = nullptr;

    bool m_translatesMask = true;
    UIViewAutoresizing m_autoresizingMask = UIViewAutoresizing::none;
    UILayoutPriority m_hugging[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
    UILayoutPriority m_compression[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
    std::vector<NSLayoutConstraintPtr> m_constraints;
    std::vector<std::shared_ptr<UILayoutGuide>> m_layoutGuides;
    std::shared_ptr<UILayoutGuide> m_marginsGuide;
    std::shared_ptr<UILayoutGuide> m_safeAreaGuide;
    bool m_needsLayout = false;
    bool m_layoutPosted = false;
    bool m_constraintsDirty = false;
    bool m_inLayoutPass = false;
    // Whether the last constraint solve of this view's tree gave it variables (its frame was an
    // input, or the solve placed it). A frame set on a view the solve never read cannot change the
    // solution: the level meter's bars move 15 times a second without the screen solving again.
    bool m_frameFeedsLayout = true;

    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
};

using UIViewPtr = std::shared_ptr<UIView>;

} // namespace uikit
