/*
 * Builds the recipe graph behind CIImage. Every image holds a shared pointer to a Node made by
 * makeNode; its memory comes from a locked free list of same-sized blocks, so rebuilt recipes
 * reuse freed node memory. Sources (pixel buffers, bitmaps, colours) become leaf nodes.
 * transformed, cropped and composited wrap existing nodes, folding a chain of transforms or of
 * crops into one node. Colours key on their value and bitmaps on a fresh identity; derived nodes
 * key on kind, parameters and inputs; pixel-buffer nodes have no key, so nothing built on them has
 * one either.
 */
#include "platform/coreimage/CIImage.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "platform/coreimage/detail/Node.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIImage.h"
#include "platform/foundation/NoDestructor.h"

namespace coreimage {

namespace detail {

std::uint64_t nextSourceIdentity()
{
    // Starts at 1 and counts up. Relaxed ordering is enough because only the distinctness of each
    // value matters.
    static std::atomic<std::uint64_t> counter {1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t keyOf(double value)
{
    // +0 and −0 compare equal, so −0 is mapped to +0 to share its key; every other value, NaNs
    // included, keys on its own bits.
    return std::bit_cast<std::uint64_t>(value == 0 ? 0.0 : value);
}

std::optional<std::uint64_t> derivedKey(NodeKind kind, const NodeInputs& inputs, std::uint64_t parameters)
{
    // Different kinds start from different seeds before the parameters and inputs are mixed in.
    std::uint64_t key = mixKey(static_cast<std::uint64_t>(kind) + 1, parameters);
    for (const auto& input : inputs) {
        // A single input without a key leaves the whole result without one.
        if (!input->constantKey)
            return std::nullopt;
        key = mixKey(key, *input->constantKey);
    }
    return key;
}

NodeInputs::NodeInputs(std::initializer_list<std::shared_ptr<const Node>> inputs)
{
    // More inputs than the fixed array holds is a fatal error, never a silent truncation.
    if (inputs.size() > m_items.size())
        foundation::fatalError("A recipe node takes at most three inputs");
    for (const auto& input : inputs)
        m_items[m_count++] = input;
}

namespace {

// Blocks of one size (a node with its shared count) kept for reuse once freed; recipes are made
// and dropped on several threads, so the list has a lock, held for a push or a pop only.
class NodeBlocks {
public:
    // Reuses a freed block only when the request has the one size this list keeps. Otherwise it
    // falls to operator new, after the lock is released.
    void* take(std::size_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            if (bytes == m_bytes && !m_free.empty()) {
                void* block = m_free.back();
                m_free.pop_back();
                return block;
            }
        }
        return ::operator new(bytes);
    }
    void give(void* block, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        // The first block given back fixes the kept size; blocks of other sizes, or beyond
        // kMaxKept, are deleted.
        if (m_bytes == 0)
            m_bytes = bytes;
        // The list only grows while it is below what was ever in use at once; reserving ahead
        // keeps a push from allocating under the lock most of the time.
        if (bytes == m_bytes && m_free.size() < kMaxKept) {
            if (m_free.capacity() == m_free.size())
                m_free.reserve(std::max<std::size_t>(64, m_free.size() * 2));
            m_free.push_back(block);
            return;
        }
        ::operator delete(block);
    }

private:
    static constexpr std::size_t kMaxKept = 4096;
    std::mutex m_mutex;
    std::size_t m_bytes = 0;
    std::vector<void*> m_free;
};

NodeBlocks& nodeBlocks()
{
    // Never destroyed: nodes may outlive static destruction.
    static foundation::NoDestructor<NodeBlocks> blocks;
    return *blocks;
}

// Stateless, so all instances compare equal; allocate_shared rebinds it to its combined
// node-and-count type, whose single size is what NodeBlocks keeps.
template<class T>
struct NodeAllocator {
    using value_type = T;
    NodeAllocator() = default;
    template<class U>
    NodeAllocator(const NodeAllocator<U>&) { }
    T* allocate(std::size_t n) { return static_cast<T*>(nodeBlocks().take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { nodeBlocks().give(p, n * sizeof(T)); }
    template<class U>
    bool operator==(const NodeAllocator<U>&) const { return true; }
};

} // namespace

std::shared_ptr<Node> makeNode(NodeKind kind, CGRect extent, NodeInputs inputs)
{
    // One allocation holds both the node and its shared count.
    auto node = std::allocate_shared<Node>(NodeAllocator<Node> {});
    node->kind = kind;
    node->extent = extent;
    node->inputs = std::move(inputs);
    return node;
}

} // namespace detail

using namespace detail;

namespace {

NodePtr emptyNode()
{
    // One empty node, made once and shared by every empty image. Its key 0 lets empty inputs count
    // as constant.
    static const NodePtr node = [] {
        auto n = makeNode(NodeKind::empty, CGRect::null());
        n->constantKey = 0;
        return n;
    }();
    return node;
}

} // namespace

CIImage::CIImage() : m_node(emptyNode()) { }

CIImage::CIImage(corevideo::CVPixelBufferRef buffer)
{
    if (!buffer) {
        m_node = emptyNode();
        return;
    }
    // This node gets no constantKey, so every recipe built on a camera picture has none.
    auto node = makeNode(NodeKind::pixelBuffer, CGRect {0, 0, double(buffer->width()), double(buffer->height())});
    node->buffer = std::move(buffer);
    m_node = std::move(node);
}

CIImage::CIImage(std::shared_ptr<const uikit::UIImage> image)
{
    if (!image || image->pixelWidth() <= 0 || image->pixelHeight() <= 0) {
        m_node = emptyNode();
        return;
    }
    auto node = makeNode(NodeKind::bitmap, CGRect {0, 0, double(image->pixelWidth()), double(image->pixelHeight())});
    node->bitmap = std::move(image);
    // Drawn fresh on each construction, so two CIImages of the same UIImage get different keys.
    node->constantKey = mixKey(nextSourceIdentity(), 0x5eed);
    m_node = std::move(node);
}

CIImage::CIImage(const CIColor& color)
{
    auto node = makeNode(NodeKind::color, CGRect::infinite());
    // Non-finite components become 0, and all are clamped to 0…1 before premultiplying. For
    // example, red 1.2 with alpha 0.5 stores 1 · 0.5 · 255 = 127.5, unrounded.
    auto unit = [](double v) { return static_cast<float>(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0)); };
    float a = unit(color.alpha);
    node->premultipliedBGRA = {unit(color.blue) * a * 255.f, unit(color.green) * a * 255.f, unit(color.red) * a * 255.f, a * 255.f};
    std::uint64_t key = 0xC010;
    for (float v : node->premultipliedBGRA)
        key = mixKey(key, keyOf(v));
    // The key comes from the stored values, so colours that clamp or premultiply alike share it;
    // any colour with alpha 0 stores four zeros.
    node->constantKey = key;
    m_node = std::move(node);
}

CGRect CIImage::extent() const
{
    return m_node->extent;
}

CIImage CIImage::transformed(const CGAffineTransform& transform) const
{
    if (transform.isIdentity() || m_node->kind == NodeKind::empty)
        return *this;
    if (m_node->kind == NodeKind::color)
        return *this; // a constant colour looks the same however it is moved
    // Successive transforms fold into one, so a chain samples once.
    NodePtr input = m_node;
    CGAffineTransform total = transform;
    if (m_node->kind == NodeKind::affine) {
        input = m_node->inputs[0];
        // The existing transform is applied first and the new one after it, both on the node
        // beneath, so a chain of transforms samples once.
        total = m_node->transform.concatenating(transform);
    }
    auto node = makeNode(NodeKind::affine, total.apply(input->extent), {input});
    node->transform = total;
    std::uint64_t p = 0;
    for (double v : {total.a, total.b, total.c, total.d, total.tx, total.ty})
        p = mixKey(p, keyOf(v));
    node->constantKey = derivedKey(NodeKind::affine, node->inputs, p);
    // When folding cancels out, for example translation (5, 0) followed by (−5, 0), the input
    // beneath is returned and the new node is dropped.
    if (total.isIdentity())
        return CIImage(input);
    return CIImage(NodePtr(std::move(node)));
}

CIImage CIImage::cropped(const CGRect& rect) const
{
    CGRect extent = m_node->extent.intersection(rect);
    // Cropping to a rectangle outside the extent gives the shared empty image.
    if (extent.isEmpty())
        return {};
    // A crop that removes nothing returns the same image; an infinite extent still gets a crop
    // node.
    if (extent == m_node->extent && !m_node->extent.isInfinite())
        return *this;
    NodePtr input = m_node;
    CGRect clip = rect;
    if (m_node->kind == NodeKind::crop) {
        input = m_node->inputs[0];
        // Nested crops fold: the clip is the intersection of both rectangles, applied once to the
        // inner input.
        clip = m_node->rect.intersection(rect);
    }
    auto node = makeNode(NodeKind::crop, extent, {input});
    node->rect = clip;
    std::uint64_t p = 0;
    for (double v : {clip.x, clip.y, clip.width, clip.height})
        p = mixKey(p, keyOf(v));
    node->constantKey = derivedKey(NodeKind::crop, node->inputs, p);
    return CIImage(NodePtr(std::move(node)));
}

CIImage CIImage::composited(const CIImage& background) const
{
    // When either side is empty, the other is returned as it is, with no node.
    if (background.isEmpty())
        return *this;
    if (isEmpty())
        return background;
    // The receiver is the first input (the foreground) and the background is the second; the
    // extent covers both.
    auto node = makeNode(NodeKind::over, m_node->extent.unionWith(background.m_node->extent), {m_node, background.m_node});
    node->constantKey = derivedKey(NodeKind::over, node->inputs, 0);
    return CIImage(NodePtr(std::move(node)));
}

CGAffineTransform CIImage::orientationTransform(CGImagePropertyOrientation orientation) const
{
    CGRect e = extent();
    // Empty and infinite extents have no corners to flip about, so they get the identity.
    if (e.isEmpty() || e.isInfinite())
        return CGAffineTransform::identity();
    double w = e.width, h = e.height;
    // In coordinates relative to the extent's origin; mapping given as (x, y) → (X, Y).
    CGAffineTransform local;
    switch (orientation) {
    case CGImagePropertyOrientation::up: local = {1, 0, 0, 1, 0, 0}; break;
    case CGImagePropertyOrientation::upMirrored: local = {-1, 0, 0, 1, w, 0}; break;       // X = w − x
    case CGImagePropertyOrientation::down: local = {-1, 0, 0, -1, w, h}; break;            // X = w − x, Y = h − y
    case CGImagePropertyOrientation::downMirrored: local = {1, 0, 0, -1, 0, h}; break;     // Y = h − y
    case CGImagePropertyOrientation::leftMirrored: local = {0, -1, -1, 0, h, w}; break;    // X = h − y, Y = w − x
    case CGImagePropertyOrientation::right: local = {0, -1, 1, 0, 0, w}; break;            // X = y, Y = w − x
    case CGImagePropertyOrientation::rightMirrored: local = {0, 1, 1, 0, 0, 0}; break;     // X = y, Y = x
    case CGImagePropertyOrientation::left: local = {0, 1, -1, 0, h, 0}; break;             // X = h − y, Y = x
    }
    // Moves the extent's origin to 0, applies the local mapping, and moves back. For example, a 4
    // × 3 extent at (10, 20) under right becomes 3 × 4 with its lower-left still at (10, 20).
    return CGAffineTransform::translation(-e.x, -e.y).concatenating(local).concatenating(CGAffineTransform::translation(e.x, e.y));
}

CIImage CIImage::oriented(CGImagePropertyOrientation orientation) const
{
    return transformed(orientationTransform(orientation));
}

corevideo::CVPixelBufferRef CIImage::pixelBuffer() const
{
    // Only a pixel-buffer node itself gives its buffer; any image derived from one gives nullptr.
    return m_node->kind == NodeKind::pixelBuffer ? m_node->buffer : nullptr;
}

} // namespace coreimage
