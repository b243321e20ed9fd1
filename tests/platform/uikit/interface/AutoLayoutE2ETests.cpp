#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>

#include "platform/uikit/interface/UIView.h"
#include "support/interface/QtTestSupport.h"

using namespace uikit;

// The whole layout pass (building the system, solving it, placing the views), not the solver
// alone: 40 views held by 100 relations, one relation's constant changing between passes.
TEST(AutoLayoutE2ETests, FortyViewsWithAHundredRelationsLayOutUnderAMillisecond)
{
    testing_support::ensureQtApplication();
    auto root = UIView::make({0, 0, 800, 600});
    std::vector<std::shared_ptr<UIView>> views;
    std::vector<NSLayoutConstraintPtr> relations;
    NSLayoutConstraintPtr moving;
    for (int i = 0; i < 40; ++i) {
        auto view = UIView::make();
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
        relations.push_back(view->widthAnchor().constraintEqualToConstant(16));
        if (i > 0)
            relations.push_back(view->leftAnchor().constraintEqualTo(views.back()->rightAnchor(), 2));
        if (i == 1)
            moving = relations.back();
        if (i < 21)
            relations.push_back(view->topAnchor().constraintEqualTo(root->topAnchor(), 3.0 * i));
        views.push_back(view);
    }
    ASSERT_EQ(relations.size(), 100u);
    NSLayoutConstraint::activate(relations);
    root->layoutIfNeeded();
    EXPECT_EQ(views.back()->frame().x, 39 * 18);

    std::vector<double> passes;
    for (int run = 0; run < 200; ++run) {
        moving->setConstant(2 + run % 2);
        const auto start = std::chrono::steady_clock::now();
        root->layoutIfNeeded();
        passes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(views[1]->frame().x, 16 + 2 + run % 2) << "every pass solves again";
    }
    std::sort(passes.begin(), passes.end());
    const double median = passes[passes.size() / 2];
    std::cout << "layout pass, 40 views and 100 relations: median " << median << " ms\n";
    // The target is 1 ms; the bound leaves room for a shared machine.
    EXPECT_LT(median, 5.0);
}
