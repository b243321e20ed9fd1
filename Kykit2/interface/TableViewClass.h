#pragma once
// A table cell class or header/footer view class held as a value, as a settings description names
// the classes of its custom rows and sections: its reuse identifier (the type's own name,
// reuseIdentifier<T>()) and how to register it with a table under that name. Two values of the
// same class are equal. Registering a class again is harmless (the table keeps one factory per
// name). Plain values, any thread; registering belongs to the table's (main) thread.

#include <functional>
#include <string>

#include "Kykit2/interface/Identifiable+Cells.h"
#include "platform/uikit/interface/UITableView.h"

namespace kykit {

struct CellClass {
    std::string reuseIdentifier;
    std::function<void(uikit::UITableView&)> registration;

    template <class Cell>
        requires std::derived_from<Cell, uikit::UITableViewCell>
    static CellClass of()
    {
        return {kykit::reuseIdentifier<Cell>(), [](uikit::UITableView& table) { registerCell<Cell>(table); }};
    }

    void registerWith(uikit::UITableView& table) const { registration(table); }
    bool operator==(const CellClass& other) const { return reuseIdentifier == other.reuseIdentifier; }
};

struct HeaderFooterClass {
    std::string reuseIdentifier;
    std::function<void(uikit::UITableView&)> registration;

    template <class View>
        requires std::derived_from<View, uikit::UITableViewHeaderFooterView>
    static HeaderFooterClass of()
    {
        return {kykit::reuseIdentifier<View>(), [](uikit::UITableView& table) { registerHeaderFooter<View>(table); }};
    }

    void registerWith(uikit::UITableView& table) const { registration(table); }
    bool operator==(const HeaderFooterClass& other) const { return reuseIdentifier == other.reuseIdentifier; }
};

} // namespace kykit
