#pragma once
// Anchors: the edges, centres and sizes of a layout item (a view or a layout guide) from which
// constraints are made. Horizontal anchors relate only to horizontal ones, vertical to vertical,
// dimensions to dimensions (or to constants). The constraints come back inactive; activate them
// (NSLayoutConstraint::activate) once the items are in one view tree. Main thread only.

#include <memory>

#include "platform/uikit/interface/NSLayoutConstraint.h"

namespace uikit {

class UILayoutItem;

class NSLayoutAnchorBase {
public:
    NSLayoutAnchorBase(std::weak_ptr<UILayoutItem> item, NSLayoutAttribute attribute)
        : m_item(std::move(item)), m_attribute(attribute) {}
    std::shared_ptr<UILayoutItem> item() const { return m_item.lock(); }
    NSLayoutAttribute attribute() const { return m_attribute; }

protected:
    NSLayoutConstraintPtr relate(NSLayoutRelation relation, const NSLayoutAnchorBase* other, double multiplier,
        double constant) const;

private:
    std::weak_ptr<UILayoutItem> m_item;
    NSLayoutAttribute m_attribute;
};

template <class Self>
class NSLayoutAnchor : public NSLayoutAnchorBase {
public:
    using NSLayoutAnchorBase::NSLayoutAnchorBase;
    NSLayoutConstraintPtr constraintEqualTo(const Self& anchor, double constant = 0) const
    {
        return relate(NSLayoutRelation::equal, &anchor, 1, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualTo(const Self& anchor, double constant = 0) const
    {
        return relate(NSLayoutRelation::greaterThanOrEqual, &anchor, 1, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualTo(const Self& anchor, double constant = 0) const
    {
        return relate(NSLayoutRelation::lessThanOrEqual, &anchor, 1, constant);
    }
};

class NSLayoutXAxisAnchor : public NSLayoutAnchor<NSLayoutXAxisAnchor> {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
};

class NSLayoutYAxisAnchor : public NSLayoutAnchor<NSLayoutYAxisAnchor> {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
};

// A dimension times a factor: `height.constraintEqualTo(width, Multiplier{1.78})`.
struct Multiplier {
    double value = 1;
};

class NSLayoutDimension : public NSLayoutAnchor<NSLayoutDimension> {
public:
    using NSLayoutAnchor::NSLayoutAnchor;
    using NSLayoutAnchor::constraintEqualTo;
    using NSLayoutAnchor::constraintGreaterThanOrEqualTo;
    using NSLayoutAnchor::constraintLessThanOrEqualTo;

    NSLayoutConstraintPtr constraintEqualTo(const NSLayoutDimension& anchor, Multiplier multiplier, double constant = 0) const
    {
        return relate(NSLayoutRelation::equal, &anchor, multiplier.value, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualTo(const NSLayoutDimension& anchor, Multiplier multiplier, double constant = 0) const
    {
        return relate(NSLayoutRelation::greaterThanOrEqual, &anchor, multiplier.value, constant);
    }
    NSLayoutConstraintPtr constraintLessThanOrEqualTo(const NSLayoutDimension& anchor, Multiplier multiplier, double constant = 0) const
    {
        return relate(NSLayoutRelation::lessThanOrEqual, &anchor, multiplier.value, constant);
    }
    NSLayoutConstraintPtr constraintEqualToConstant(double constant) const
    {
        return relate(NSLayoutRelation::equal, nullptr, 0, constant);
    }
    NSLayoutConstraintPtr constraintGreaterThanOrEqualToConstant(double constant) const
    {
        return relate(NSLayoutRelation::greaterThanOrEqual, nullptr, 0, constant);
    }
};

// What constraints can hold: views and layout guides.
class UILayoutItem {
public:
    virtual ~UILayoutItem() = default;

    NSLayoutXAxisAnchor leadingAnchor() { return {weakItem(), NSLayoutAttribute::leading}; }
    NSLayoutXAxisAnchor trailingAnchor() { return {weakItem(), NSLayoutAttribute::trailing}; }
    NSLayoutXAxisAnchor leftAnchor() { return {weakItem(), NSLayoutAttribute::left}; }
    NSLayoutXAxisAnchor rightAnchor() { return {weakItem(), NSLayoutAttribute::right}; }
    NSLayoutXAxisAnchor centerXAnchor() { return {weakItem(), NSLayoutAttribute::centerX}; }
    NSLayoutYAxisAnchor topAnchor() { return {weakItem(), NSLayoutAttribute::top}; }
    NSLayoutYAxisAnchor bottomAnchor() { return {weakItem(), NSLayoutAttribute::bottom}; }
    NSLayoutYAxisAnchor centerYAnchor() { return {weakItem(), NSLayoutAttribute::centerY}; }
    NSLayoutDimension widthAnchor() { return {weakItem(), NSLayoutAttribute::width}; }
    NSLayoutDimension heightAnchor() { return {weakItem(), NSLayoutAttribute::height}; }

    // The view itself, or the view that owns the guide (none for a guide not yet added).
    virtual std::shared_ptr<UIView> owningView() const = 0;
    virtual std::shared_ptr<UILayoutItem> sharedItem() = 0;
    // "UIButton", "UILayoutGuide(safe area)": for logs.
    virtual std::string layoutName() const = 0;

private:
    std::weak_ptr<UILayoutItem> weakItem() { return sharedItem(); }
};

} // namespace uikit
