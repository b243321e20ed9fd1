/*
 * Builds view trees from JSON interface files in two passes. A Checker first walks the whole
 * document, requiring a registered class for every view, unique text ids and outlets that name
 * existing ids, so a malformed file fails before any view is made. A Builder then makes each view
 * through the class registry and applies its properties by key-value coding or the loader's own
 * setters, logging any it cannot apply. Outlets are connected once every view exists, views first
 * and then the file's owner, and awakeFromNib runs last.
 */
#include "platform/uikit/interface/UINib.h"

#include <map>
#include <set>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/UIImageView.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/foundation/NoDestructor.h"

namespace uikit {

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
// Error codes in the Cocoa error domain: one for a missing file and one for a malformed file.
constexpr long kNoSuchFile = 260;
constexpr long kCorruptFile = 4865;

// Like the registry, the log is never destroyed, so a load late in process exit can still use it.
const foundation::OSLog& nibLog()
{
    static const foundation::NoDestructor<foundation::OSLog> log("", "Interface files");
    return *log;
}

foundation::NSError nibError(long code, const std::string& message)
{
    return foundation::NSError(kCocoaErrorDomain, code,
        foundation::Dictionary{{foundation::NSLocalizedDescriptionKey, foundation::PropertyList(message)}});
}

using Registry = std::map<std::string, UINib::Factory, std::less<>>;

// Never destroyed: an interface file may still be read while the process exits.
Registry& registry()
{
    // The registry starts with these three built-in classes; registerClass adds or replaces
    // entries by name.
    static foundation::NoDestructor<Registry> classes(Registry{
        {"UIView", [] { return UIView::make(); }},
        {"UILabel", [] { return std::static_pointer_cast<UIView>(UILabel::make()); }},
        {"UIImageView", [] { return std::static_pointer_cast<UIView>(UIImageView::make()); }},
    });
    return *classes;
}

// The file's structure, checked whole before any view is made.
struct Checker {
    // Every id seen anywhere in the document, shared across all views, so duplicates in different
    // subtrees are caught.
    std::set<std::string> ids;
    // Outlets are only recorded during the walk and resolved at the end, because one may name an
    // id that appears later in the file.
    std::vector<std::pair<std::string, std::string>> outlets; // (where, id)

    // Checks one view and then its subviews recursively. `where` is a path such as
    // objects[0].subviews[2] for messages, and the first problem found is returned.
    std::expected<void, foundation::NSError> view(const nlohmann::json& v, const std::string& where)
    {
        if (!v.is_object())
            return std::unexpected(nibError(kCorruptFile, where + " is not an object"));
        auto cls = v.find("class");
        if (cls == v.end() || !cls->is_string())
            return std::unexpected(nibError(kCorruptFile, where + " has no class"));
        if (!registry().contains(cls->get_ref<const std::string&>()))
            return std::unexpected(nibError(kCorruptFile, where + " names the unknown class " + cls->get<std::string>()));
        if (auto id = v.find("id"); id != v.end()) {
            if (!id->is_string())
                return std::unexpected(nibError(kCorruptFile, where + " has an id that is not text"));
            if (!ids.insert(id->get<std::string>()).second)
                return std::unexpected(nibError(kCorruptFile, where + " repeats the id " + id->get<std::string>()));
        }
        if (auto properties = v.find("properties"); properties != v.end() && !properties->is_object())
            return std::unexpected(nibError(kCorruptFile, where + " has properties that are not an object"));
        if (auto result = outletList(v, "outlets", where); !result)
            return result;
        if (auto subviews = v.find("subviews"); subviews != v.end()) {
            if (!subviews->is_array())
                return std::unexpected(nibError(kCorruptFile, where + " has subviews that are not a list"));
            for (std::size_t i = 0; i < subviews->size(); ++i)
                if (auto result = view((*subviews)[i], where + ".subviews[" + std::to_string(i) + "]"); !result)
                    return result;
        }
        return {};
    }

    // A missing list is fine; otherwise it must map each outlet name to an id string.
    std::expected<void, foundation::NSError> outletList(const nlohmann::json& v, const char* key, const std::string& where)
    {
        auto list = v.find(key);
        if (list == v.end())
            return {};
        if (!list->is_object())
            return std::unexpected(nibError(kCorruptFile, where + "." + key + " is not an object"));
        for (const auto& [name, target] : list->items()) {
            if (!target.is_string())
                return std::unexpected(nibError(kCorruptFile, where + "." + key + "." + name + " is not an id"));
            outlets.emplace_back(where + "." + key + "." + name, target.get<std::string>());
        }
        return {};
    }

    std::expected<void, foundation::NSError> outletsResolve() const
    {
        for (const auto& [where, id] : outlets)
            if (!ids.contains(id))
                return std::unexpected(nibError(kCorruptFile, where + " names the unknown id " + id));
        return {};
    }
};

// The loader's own properties of every view and label.
bool setOwnProperty(UIView& view, std::string_view key, const nlohmann::json& value, const foundation::Bundle& bundle)
{
    // Label keys come first; a label key with an unsuitable value returns false at once instead of
    // trying the general view keys.
    if (auto* label = dynamic_cast<UILabel*>(&view)) {
        if (key == "text") {
            auto text = InterfaceValue::text(value);
            // Each branch returns true only when it applied the value; the comma expression runs
            // the setter and then yields true.
            return text && (label->setText(*text), true);
        }
        if (key == "textColor") {
            auto color = InterfaceValue::color(value);
            return color && (label->setTextColor(*color), true);
        }
        if (key == "fontSize") {
            auto size = InterfaceValue::number(value);
            return size && *size > 0 && (label->setFont(UIFont::systemFont(*size)), true);
        }
        if (key == "numberOfLines") {
            auto lines = InterfaceValue::number(value);
            // The line count must be a whole number of zero or more: 2 applies, while 2.5 and -1
            // are refused.
            return lines && *lines >= 0 && *lines == int(*lines) && (label->setNumberOfLines(int(*lines)), true);
        }
        if (key == "textAlignment") {
            static const std::map<std::string, NSTextAlignment, std::less<>> alignments = {{"left", NSTextAlignment::left},
                {"center", NSTextAlignment::center}, {"right", NSTextAlignment::right}, {"natural", NSTextAlignment::natural},
                {"justified", NSTextAlignment::justified}};
            auto name = InterfaceValue::text(value);
            auto found = name ? alignments.find(*name) : alignments.end();
            return found != alignments.end() && (label->setTextAlignment(found->second), true);
        }
    }
    if (auto* imageView = dynamic_cast<UIImageView*>(&view); imageView && key == "image") {
        auto name = InterfaceValue::text(value);
        // The image is looked up by name in the file's bundle; a name with no image is refused.
        auto image = name ? UIImage::named(*name, bundle) : nullptr;
        return image && (imageView->setImage(image), true);
    }
    if (key == "backgroundColor" || key == "tintColor") {
        auto color = InterfaceValue::color(value);
        if (!color)
            return false;
        key == "backgroundColor" ? view.setBackgroundColor(*color) : view.setTintColor(*color);
        return true;
    }
    if (key == "alpha") {
        auto alpha = InterfaceValue::number(value);
        // Alpha outside 0 to 1 is refused rather than clamped.
        return alpha && *alpha >= 0 && *alpha <= 1 && (view.setAlpha(*alpha), true);
    }
    if (key == "hidden" || key == "clipsToBounds" || key == "userInteractionEnabled") {
        auto on = InterfaceValue::boolean(value);
        if (!on)
            return false;
        if (key == "hidden")
            view.setHidden(*on);
        else if (key == "clipsToBounds")
            view.setClipsToBounds(*on);
        else
            view.setUserInteractionEnabled(*on);
        return true;
    }
    if (key == "tag") {
        auto tag = InterfaceValue::number(value);
        // A tag must be a whole number: 3 applies, 3.5 is refused.
        return tag && *tag == int(*tag) && (view.setTag(int(*tag)), true);
    }
    if (key == "frame") {
        auto frame = InterfaceValue::rect(value);
        return frame && (view.setFrame(*frame), true);
    }
    if (key == "cornerRadius") {
        auto radius = InterfaceValue::number(value);
        return radius && *radius >= 0 && (view.layer().setCornerRadius(*radius), true);
    }
    // An unknown key returns false so the builder can log it.
    return false;
}

// Makes the views of a checked document. byId maps ids to views for outlets, and inOrder lists
// each made view with its JSON node in creation order, parents before their subviews. The node
// pointers are only used inside instantiate, while the document is alive.
struct Builder {
    const foundation::Bundle& bundle;
    std::map<std::string, std::shared_ptr<UIView>, std::less<>> byId;
    std::vector<std::pair<std::shared_ptr<UIView>, const nlohmann::json*>> inOrder;

    std::shared_ptr<UIView> view(const nlohmann::json& v)
    {
        const auto& cls = v.at("class").get_ref<const std::string&>();
        // The class is known to be registered because the checker ran first.
        auto made = registry().find(cls)->second();
        // A factory that returns null drops that view and its whole subtree.
        if (!made)
            return nullptr;
        inOrder.emplace_back(made, &v);
        if (auto id = v.find("id"); id != v.end())
            byId[id->get<std::string>()] = made;
        if (auto properties = v.find("properties"); properties != v.end())
            for (const auto& [key, value] : properties->items()) {
                // Key-value coding gets the first chance at each property; only when it declines
                // does the loader's own setter try, and a key neither accepts is logged and
                // skipped without failing the load.
                auto* coding = dynamic_cast<NSKeyValueCoding*>(made.get());
                if ((coding && coding->setValueForKey(value, key)) || setOwnProperty(*made, key, value, bundle))
                    continue;
                foundation::writeLog(nibLog(), foundation::OSLogType::error,
                    cls + " has no property " + key + " that takes " + value.dump() + "; skipped");
            }
        if (auto subviews = v.find("subviews"); subviews != v.end())
            for (const auto& sub : *subviews)
                if (auto child = view(sub))
                    made->addSubview(child);
        return made;
    }

    // Connects each outlet name to the view with that id, relying on the checker having resolved
    // every id. A null target, such as a view without key-value coding or no owner, logs each
    // outlet instead.
    void connect(NSKeyValueCoding* target, const std::string& targetName, const nlohmann::json& outlets)
    {
        for (const auto& [name, id] : outlets.items()) {
            auto object = byId.find(id.get_ref<const std::string&>())->second;
            if (!target || !target->setOutletForKey(object, name))
                foundation::writeLog(nibLog(), foundation::OSLogType::error, targetName + " has no outlet " + name + "; skipped");
        }
    }
};

} // namespace

void UINib::registerClass(std::string name, Factory factory)
{
    // Registration must happen on the main queue, which is also where instantiate runs.
    foundation::DispatchQueue::main()->assertCurrent();
    registry()[std::move(name)] = std::move(factory);
}


std::expected<std::vector<std::shared_ptr<UIView>>, foundation::NSError> UINib::loadNibNamed(std::string_view name,
    const foundation::Bundle& bundle, NSKeyValueCoding* owner)
{
    // Looks for <name>.xib.json in the bundle; a missing file gives the no-such-file code.
    auto path = bundle.pathForResource(name, "xib.json");
    if (!path)
        return std::unexpected(nibError(kNoSuchFile, "No interface file " + std::string(name) + ".xib.json in " + bundle.bundlePath().string()));
    auto document = foundation::readJSONFile(*path);
    if (!document)
        return std::unexpected(document.error());
    auto objects = instantiate(*document, bundle, owner);
    if (!objects)
        return std::unexpected(nibError(objects.error().code(), path->filename().string() + ": " + objects.error().localizedDescription()));
    return objects;
}

std::expected<std::vector<std::shared_ptr<UIView>>, foundation::NSError> UINib::instantiate(const nlohmann::json& document,
    const foundation::Bundle& bundle, NSKeyValueCoding* owner)
{
    foundation::DispatchQueue::main()->assertCurrent();
    // The document must be an object with an objects array, each element a top-level view.
    if (!document.is_object())
        return std::unexpected(nibError(kCorruptFile, "the file is not an object"));
    auto objects = document.find("objects");
    if (objects == document.end() || !objects->is_array())
        return std::unexpected(nibError(kCorruptFile, "the file has no list of objects"));
    // All checks finish before the builder runs, so a checking error leaves no partly built views.
    Checker checker;
    for (std::size_t i = 0; i < objects->size(); ++i)
        if (auto result = checker.view((*objects)[i], "objects[" + std::to_string(i) + "]"); !result)
            return std::unexpected(result.error());
    if (auto result = checker.outletList(document, "ownerOutlets", "file"); !result)
        return std::unexpected(result.error());
    if (auto result = checker.outletsResolve(); !result)
        return std::unexpected(result.error());

    Builder builder{bundle, {}, {}};
    // Only top-level objects are returned; subviews are reachable through their parents.
    std::vector<std::shared_ptr<UIView>> top;
    for (const auto& v : *objects)
        if (auto made = builder.view(v))
            top.push_back(made);
    // Outlets are connected only after all views exist, so an outlet may point at a view made
    // later in the file.
    for (const auto& [made, v] : builder.inOrder)
        if (auto outlets = v->find("outlets"); outlets != v->end())
            builder.connect(dynamic_cast<NSKeyValueCoding*>(made.get()), v->at("class").get<std::string>(), *outlets);
    if (auto outlets = document.find("ownerOutlets"); outlets != document.end())
        builder.connect(owner, "The file's owner", *outlets);
    // awakeFromNib runs in creation order, after every outlet, the owner's included, has been
    // connected.
    for (const auto& [made, v] : builder.inOrder)
        if (auto* coding = dynamic_cast<NSKeyValueCoding*>(made.get()))
            coding->awakeFromNib();
    return top;
}

} // namespace uikit
