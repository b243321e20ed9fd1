#pragma once
// A screen: it owns one view (made on first use by loadView, then viewDidLoad) and hears when it
// comes into sight and leaves it. The window that shows it as its root calls the appearance
// operations. Main thread only; shared, made with std::make_shared by the subclass.

#include <memory>
#include <string>

#include "platform/uikit/UIResponder.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    ~UIViewController() override = default;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // The view, loaded first when it is not yet.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<UIView> view) { m_view = std::move(view); }

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }

    // Makes the view; by default a plain view. An override sets it with setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}

private:
    std::shared_ptr<UIView> m_view;
    std::string m_title;
};

} // namespace uikit
