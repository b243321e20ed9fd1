#pragma once
// Settings by name, as interface files give them: a view (or a file's owner) that takes part
// implements this beside UIView. The interface-file loader (UINib.h) calls setValueForKey for each
// property of the file that is not one of the loader's own (the UIView and UILabel properties it
// sets itself), setOutletForKey for each outlet, and awakeFromNib once everything in the file is
// built and connected. The values are the file's JSON values; InterfaceValue.h reads the usual
// kinds (colours, numbers, truth values, texts, rectangles).
//
// An implementation answers false for a key it does not have or a value that does not fit; the
// loader then logs the fault and goes on (a property is a setting, not the file's structure).
// A property a class sets here is tried before the loader's own, so a class can take over one
// (a view that does more when hidden). Main thread only.

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace uikit {

class UIView;

class NSKeyValueCoding {
public:
    virtual ~NSKeyValueCoding() = default;
    virtual bool setValueForKey(const nlohmann::json& /*value*/, std::string_view /*key*/) { return false; }
    virtual bool setOutletForKey(const std::shared_ptr<UIView>& /*object*/, std::string_view /*key*/) { return false; }
    virtual void awakeFromNib() {}
};

} // namespace uikit
