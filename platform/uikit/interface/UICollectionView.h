/*
 * Reusable views carry the reuse identifier they were made with, and the collection view pools
 * them by that identifier. The register calls store one factory per "kind:identifier" key; the
 * class-based variants build the given type from Private and the identifier. Dequeue calls take a
 * pooled view or build a new one, and enqueue puts a view back. Layout and the index paths passed
 * to the dequeue calls play no part here.
 */
#pragma once
// A collection view, as far as this program needs one: cells and supplementary views registered
// by reuse identifier and dequeued from their pools (or made new). Laying them out is not part of
// it. Dequeuing an identifier nobody registered stops the program. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/interface/IndexPath.h"
#include "platform/uikit/interface/UIScrollView.h"

namespace uikit {

class UICollectionReusableView : public UIView {
public:
    UICollectionReusableView(Private, std::string reuseIdentifier) : UIView(Private{}, CGRect{}), m_reuseIdentifier(std::move(reuseIdentifier)) {}
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    // Called on a pooled view just before it is handed out again, and never on a newly built one.
    // Subclasses reset per-item content here.
    virtual void prepareForReuse() {}

private:
    std::string m_reuseIdentifier;
};

class UICollectionViewCell : public UICollectionReusableView {
public:
    UICollectionViewCell(Private, std::string reuseIdentifier);
    std::shared_ptr<UIView> contentView() const { return m_contentView; }
    // Keeps the content view filling the cell's bounds.
    void layoutSubviews() override;

private:
    std::shared_ptr<UIView> m_contentView;
};

class UICollectionView : public UIScrollView {
public:
    using Factory = std::function<std::shared_ptr<UICollectionReusableView>(const std::string& reuseIdentifier)>;

    static std::shared_ptr<UICollectionView> make(CGRect frame = {});
    UICollectionView(Private, CGRect frame) : UIScrollView(Private{}, frame) {}

    void registerCell(const std::string& reuseIdentifier, Factory make);
    void registerSupplementary(const std::string& kind, const std::string& reuseIdentifier, Factory make);
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier)
    {
        // The lambda builds Cell with the identifier it is given, so Cell needs a (Private,
        // std::string) constructor.
        registerCell(reuseIdentifier, [](const std::string& id) { return std::make_shared<Cell>(Private{}, id); });
    }
    template <class View>
    void registerSupplementaryClass(const std::string& kind, const std::string& reuseIdentifier)
    {
        registerSupplementary(kind, reuseIdentifier, [](const std::string& id) { return std::make_shared<View>(Private{}, id); });
    }

    // Checks only for a registration; it says nothing about whether the pool has views.
    bool hasRegisteredCell(const std::string& reuseIdentifier) const { return m_factories.contains("cell:" + reuseIdentifier); }
    bool hasRegisteredSupplementary(const std::string& kind, const std::string& reuseIdentifier) const
    {
        // Kinds are matched exactly against the strings given to registerSupplementary, such as
        // UICollectionElementKindSectionHeader.
        return m_factories.contains(kind + ":" + reuseIdentifier);
    }

    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    std::shared_ptr<UICollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
        const std::string& reuseIdentifier, IndexPath indexPath);
    // A view handed out goes back to its pool.
    void enqueue(const std::shared_ptr<UICollectionReusableView>& view, const std::string& kind = {});

private:
    std::shared_ptr<UICollectionReusableView> dequeue(const std::string& key, const std::string& what);

    // One factory per key; registering the same key again replaces the earlier factory.
    std::map<std::string, Factory> m_factories;
    // Pools are filled only by enqueue. A view that is dequeued and never enqueued is not tracked
    // here.
    std::map<std::string, std::vector<std::shared_ptr<UICollectionReusableView>>> m_pools;
};

inline const std::string UICollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline const std::string UICollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

} // namespace uikit
