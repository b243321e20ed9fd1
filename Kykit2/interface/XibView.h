#pragma once
// A view whose content comes from the interface file named after its class (without namespace):
// "XibView.xib.json" for this class, "<Subclass>.xib.json" for a subclass, in the main bundle,
// with the view as the file's owner. The file connects the owner's outlet "contentView"; that
// view then fills the bounds, stretching with them. Without it (no file, a file that does not
// connect it) the console gets "Warning: contentView is not connected to <Name>.xib" and the view
// stays empty. Made with make<T>(), which loads once the object is whole (the class's name is
// known only then). Main thread only.

#include <memory>
#include <string>

#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace kykit {

class XibView : public uikit::UIView, public uikit::NSKeyValueCoding {
public:
    template <class T = XibView>
    static std::shared_ptr<T> make(uikit::CGRect frame = {})
    {
        auto view = std::make_shared<T>(Private{}, frame);
        view->loadContentFromNib();
        return view;
    }
    XibView(Private, uikit::CGRect frame);

    std::shared_ptr<uikit::UIView> contentView() const { return m_contentView; }
    void setContentView(std::shared_ptr<uikit::UIView> view) { m_contentView = std::move(view); }

    // The name of the object's own class, without its namespace.
    std::string className() const;
    virtual void loadContentFromNib();

    bool setOutletForKey(const std::shared_ptr<uikit::UIView>& object, std::string_view key) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<uikit::UIView> m_contentView;
};

} // namespace kykit
