/*
 * Cells and supplementary views share one factory map and one pool map, both keyed by
 * "kind:identifier", where a cell's kind is "cell". Dequeuing takes the most recently returned
 * view from the key's pool and calls prepareForReuse on it. When the pool is empty it builds a new
 * view with the registered factory. enqueue strips a view from its superview and files it back
 * under its own reuse identifier, so views go registerCell, then dequeue, then enqueue, then
 * dequeue again.
 */
#include "platform/uikit/interface/UICollectionView.h"

#include "platform/foundation/NSError.h"

namespace uikit {

UICollectionViewCell::UICollectionViewCell(Private, std::string reuseIdentifier)
    : UICollectionReusableView(Private{}, std::move(reuseIdentifier)), m_contentView(UIView::make())
{
    // The content view is the cell's only subview from the start, so callers add their views to it
    // rather than to the cell.
    addSubview(m_contentView);
}

void UICollectionViewCell::layoutSubviews()
{
    m_contentView->setFrame(bounds());
}

std::shared_ptr<UICollectionView> UICollectionView::make(CGRect frame)
{
    return std::make_shared<UICollectionView>(Private{}, frame);
}

void UICollectionView::registerCell(const std::string& reuseIdentifier, Factory make)
{
    m_factories["cell:" + reuseIdentifier] = std::move(make);
}

void UICollectionView::registerSupplementary(const std::string& kind, const std::string& reuseIdentifier, Factory make)
{
    m_factories[kind + ":" + reuseIdentifier] = std::move(make);
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeue(const std::string& key, const std::string& what)
{
    // Pools are used last in, first out: the view enqueued most recently is handed out first.
    if (auto& pool = m_pools[key]; !pool.empty()) {
        auto view = pool.back();
        pool.pop_back();
        view->prepareForReuse();
        return view;
    }
    auto factory = m_factories.find(key);
    if (factory == m_factories.end())
        foundation::fatalError("could not dequeue a view of kind: " + what + " - must register a nib or a class for the identifier");
    // The factory gets the identifier without its kind prefix, for example "Photo" from
    // "cell:Photo". That value becomes the new view's reuseIdentifier, and enqueue later rebuilds
    // the key from it.
    return factory->second(key.substr(key.find(':') + 1));
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(const std::string& reuseIdentifier, IndexPath)
{
    return std::dynamic_pointer_cast<UICollectionViewCell>(dequeue("cell:" + reuseIdentifier, "UICollectionElementKindCell with identifier " + reuseIdentifier));
}

std::shared_ptr<UICollectionReusableView> UICollectionView::dequeueReusableSupplementaryView(const std::string& kind,
    const std::string& reuseIdentifier, IndexPath)
{
    return dequeue(kind + ":" + reuseIdentifier, kind + " with identifier " + reuseIdentifier);
}

void UICollectionView::enqueue(const std::shared_ptr<UICollectionReusableView>& view, const std::string& kind)
{
    if (!view)
        return;
    view->removeFromSuperview();
    // An empty kind files the view as a cell, matching the "cell:" keys that registerCell and
    // dequeueReusableCell use. A supplementary view must be passed with its kind, or it lands in a
    // cell pool.
    m_pools[(kind.empty() ? std::string("cell") : kind) + ":" + view->reuseIdentifier()].push_back(view);
}

} // namespace uikit
