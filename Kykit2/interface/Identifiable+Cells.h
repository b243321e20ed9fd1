#pragma once
// Table and collection cells registered and dequeued under their type's own name
// (reuseIdentifier<T>(): "SwitchCell", "AppBannerCell"). A dequeue that gives no view of the
// asked class (one never registered, or another class under that name) is a programming error
// and stops the program with "Failed to dequeue cell: ", "Failed to dequeue a header/footer: " or
// "Failed to dequeue supplementary view: " and the identifier. Main thread only, as the views.
//
// A cell class is made with (Private, CellStyle, reuse identifier), a header/footer or
// collection view class with (Private, reuse identifier), as the platform's own are.

#include <memory>
#include <string>

#include "Kykit2/services/Identifiable.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/interface/UICollectionView.h"
#include "platform/uikit/interface/UITableView.h"

namespace kykit {

template <class Cell>
void registerCell(uikit::UITableView& table)
{
    table.registerCellClass<Cell>(reuseIdentifier<Cell>());
}

template <class View>
void registerHeaderFooter(uikit::UITableView& table)
{
    table.registerHeaderFooterClass<View>(reuseIdentifier<View>());
}

template <class Cell>
std::shared_ptr<Cell> dequeueCell(uikit::UITableView& table, uikit::IndexPath indexPath)
{
    const std::string identifier = reuseIdentifier<Cell>();
    std::shared_ptr<Cell> cell;
    if (table.hasRegisteredCell(identifier))
        cell = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCell(identifier, indexPath));
    if (!cell)
        foundation::fatalError("Failed to dequeue cell: " + identifier);
    return cell;
}

template <class View>
std::shared_ptr<View> dequeueHeaderFooter(uikit::UITableView& table)
{
    const std::string identifier = reuseIdentifier<View>();
    auto view = std::dynamic_pointer_cast<View>(table.dequeueReusableHeaderFooterView(identifier));
    if (!view)
        foundation::fatalError("Failed to dequeue a header/footer: " + identifier);
    return view;
}

template <class Cell>
void registerCell(uikit::UICollectionView& collection)
{
    collection.registerCellClass<Cell>(reuseIdentifier<Cell>());
}

template <class View>
void registerSupplementary(uikit::UICollectionView& collection, const std::string& kind)
{
    collection.registerSupplementaryClass<View>(kind, reuseIdentifier<View>());
}

template <class Cell>
std::shared_ptr<Cell> dequeueCell(uikit::UICollectionView& collection, uikit::IndexPath indexPath)
{
    const std::string identifier = reuseIdentifier<Cell>();
    std::shared_ptr<Cell> cell;
    if (collection.hasRegisteredCell(identifier))
        cell = std::dynamic_pointer_cast<Cell>(collection.dequeueReusableCell(identifier, indexPath));
    if (!cell)
        foundation::fatalError("Failed to dequeue cell: " + identifier);
    return cell;
}

template <class View>
std::shared_ptr<View> dequeueSupplementaryView(uikit::UICollectionView& collection, const std::string& kind, uikit::IndexPath indexPath)
{
    const std::string identifier = reuseIdentifier<View>();
    std::shared_ptr<View> view;
    if (collection.hasRegisteredSupplementary(kind, identifier))
        view = std::dynamic_pointer_cast<View>(collection.dequeueReusableSupplementaryView(kind, identifier, indexPath));
    if (!view)
        foundation::fatalError("Failed to dequeue supplementary view: " + identifier);
    return view;
}

// Cells fixed to one built-in style, whatever style they are asked for.
class UITableViewStyle1Cell : public uikit::UITableViewCell {
public:
    UITableViewStyle1Cell(Private, CellStyle, std::string reuseIdentifier)
        : UITableViewCell(Private{}, CellStyle::value1, std::move(reuseIdentifier)) {}
};

class UITableViewStyle2Cell : public uikit::UITableViewCell {
public:
    UITableViewStyle2Cell(Private, CellStyle, std::string reuseIdentifier)
        : UITableViewCell(Private{}, CellStyle::value2, std::move(reuseIdentifier)) {}
};

class UITableViewSubtitleCell : public uikit::UITableViewCell {
public:
    UITableViewSubtitleCell(Private, CellStyle, std::string reuseIdentifier)
        : UITableViewCell(Private{}, CellStyle::subtitle, std::move(reuseIdentifier)) {}
};

} // namespace kykit
