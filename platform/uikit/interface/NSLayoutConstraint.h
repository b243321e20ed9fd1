#pragma once
// A linear relation between two layout attributes, as Auto Layout states it:
//     first.attribute  (= | ≤ | ≥)  second.attribute × multiplier + constant,   at a priority
// or, with no second item, against the constant alone. Items are views and layout guides, held
// weakly: a relation whose item is gone holds nothing.
//
// Activating a constraint hands it to the nearest common ancestor of its items' views (a
// relation between views of different trees is a programming error and stops the program); the
// owning window's layout pass then solves every active relation together (UIView.h). Changing
// the constant or the priority of an active constraint lays the tree out again at the next pass.
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/LayoutSolver.h"

namespace uikit {

class UILayoutItem;
class UIView;

enum class NSLayoutAttribute {
    left, right, top, bottom, leading, trailing, width, height, centerX, centerY, firstBaseline, lastBaseline,
    leftMargin, rightMargin, topMargin, bottomMargin, leadingMargin, trailingMargin, centerXWithinMargins,
    centerYWithinMargins, notAnAttribute,
};

using NSLayoutRelation = LayoutRelation;
using UILayoutPriority = float;

class NSLayoutConstraint : public std::enable_shared_from_this<NSLayoutConstraint> {
public:
    static std::shared_ptr<NSLayoutConstraint> make(const std::shared_ptr<UILayoutItem>& firstItem,
        NSLayoutAttribute firstAttribute, NSLayoutRelation relation, const std::shared_ptr<UILayoutItem>& secondItem,
        NSLayoutAttribute secondAttribute, double multiplier, double constant);

    static void activate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    bool isActive() const { return !m_holder.expired(); }
    void setActive(bool active);

    std::shared_ptr<UILayoutItem> firstItem() const { return m_first.lock(); }
    std::shared_ptr<UILayoutItem> secondItem() const { return m_second.lock(); }
    NSLayoutAttribute firstAttribute() const { return m_firstAttribute; }
    NSLayoutAttribute secondAttribute() const { return m_secondAttribute; }
    NSLayoutRelation relation() const { return m_relation; }
    double multiplier() const { return m_multiplier; }
    double constant() const { return m_constant; }
    void setConstant(double constant);
    UILayoutPriority priority() const { return m_priority; }
    void setPriority(UILayoutPriority priority);
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string identifier) { m_identifier = std::move(identifier); }

    // "UILabel.width == 64 @750", for logs.
    std::string description() const;

private:
    struct Private {};

public:
    NSLayoutConstraint(Private, const std::shared_ptr<UILayoutItem>& first, NSLayoutAttribute firstAttribute,
        NSLayoutRelation relation, const std::shared_ptr<UILayoutItem>& second, NSLayoutAttribute secondAttribute,
        double multiplier, double constant);

private:
    friend class UIView;
    void changed();
    // The view whose list holds the constraint while it is active.
    std::shared_ptr<UIView> holder() const { return m_holder.lock(); }

    std::weak_ptr<UILayoutItem> m_first;
    std::weak_ptr<UILayoutItem> m_second;
    NSLayoutAttribute m_firstAttribute;
    NSLayoutAttribute m_secondAttribute;
    NSLayoutRelation m_relation;
    double m_multiplier;
    double m_constant;
    UILayoutPriority m_priority = LayoutPriority::required;
    std::string m_identifier;
    std::weak_ptr<UIView> m_holder;
};

using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

} // namespace uikit
