#pragma once
// Interface files: views described in JSON in place of built in code, loaded by class name from a
// bundle, as the phone loads its nibs. The file of a name is "<name>.xib.json" in the bundle
// (Bundle::pathForResource, so a localised one is found too):
//
//   {
//     "objects": [ VIEW, ... ],                      the top-level views, returned in this order
//     "ownerOutlets": { "contentView": "content" }   outlets of the file's owner, by object id
//   }
//   VIEW = { "class": "UILabel",                     a registered class name
//            "id": "title",                          optional, unique in the file
//            "properties": { "text": "Hello" },      set by key, in the keys' (alphabetical) order
//            "subviews": [ VIEW, ... ],              added in order, the last on top
//            "outlets": { "name": "id" } }           outlets of this view (NSKeyValueCoding)
//
// Loading: every view is made by its class's factory, its properties are set (the class's own
// keys first, NSKeyValueCoding.h; then the loader's: UIView "backgroundColor", "tintColor",
// "alpha", "hidden", "tag", "frame", "clipsToBounds", "userInteractionEnabled", "cornerRadius";
// UILabel "text", "textColor", "fontSize", "numberOfLines", "textAlignment"; UIImageView "image",
// an image of the bundle's assets), its subviews added; then the outlets are connected and every
// view that takes part hears awakeFromNib, in file order.
//
// Outside input: a missing, unreadable or malformed file, an unknown class, a duplicate or unknown
// id gives an NSError (domain "NSCocoaErrorDomain") naming the fault and makes no view at all; a
// property the class does not have or a value that does not fit is logged (category "Interface
// files") and skipped, the rest of the file applies. The file is read through the settings-file
// reader, so its size and nesting are capped.
//
// The class registry knows UIView, UILabel and UIImageView; a module registers its own view
// classes by name (the kit's drawn views) before their files load. Main thread only.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/interface/NSKeyValueCoding.h"
#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UINib {
public:
    using Factory = std::function<std::shared_ptr<UIView>()>;

    // Registers (or replaces) the factory of a class name.
    static void registerClass(std::string name, Factory factory);

    // The bundle's file "<name>.xib.json", loaded with `owner` as the file's owner (optional).
    static std::expected<std::vector<std::shared_ptr<UIView>>, foundation::NSError> loadNibNamed(std::string_view name,
        const foundation::Bundle& bundle, NSKeyValueCoding* owner);

    // The same from a parsed document; `bundle` serves the images it names.
    static std::expected<std::vector<std::shared_ptr<UIView>>, foundation::NSError> instantiate(const nlohmann::json& document,
        const foundation::Bundle& bundle, NSKeyValueCoding* owner);
};

} // namespace uikit
