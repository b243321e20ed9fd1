#include "Kykit2/interface/XibView.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/UINib.h"

namespace kykit {

using namespace uikit;

XibView::XibView(Private, CGRect frame) : UIView(Private{}, frame) {}

std::string XibView::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    if (auto colon = name.rfind("::"); colon != std::string::npos)
        name.erase(0, colon + 2);
    return name;
}

void XibView::loadContentFromNib()
{
    const std::string name = className();
    // The file's outcome shows in the outlet: a missing or faulty file connects nothing, and the
    // loader has logged why.
    if (auto bundle = foundation::Bundle::main())
        (void)UINib::loadNibNamed(name, *bundle, this);
    if (!m_contentView) {
        foundation::printLine("Warning: contentView is not connected to " + name + ".xib");
        return;
    }
    m_contentView->setFrame(bounds());
    addSubview(m_contentView);
}

bool XibView::setOutletForKey(const std::shared_ptr<UIView>& object, std::string_view key)
{
    if (key != "contentView")
        return false;
    m_contentView = object;
    return true;
}

void XibView::layoutSubviews()
{
    UIView::layoutSubviews();
    // Stretches with the view, as a flexible width and height would.
    if (m_contentView && m_contentView->superview().get() == this)
        m_contentView->setFrame(bounds());
}

} // namespace kykit
