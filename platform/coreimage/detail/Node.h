#pragma once
// The recipe graph behind CIImage: immutable nodes shared by std::shared_ptr<const Node>. Each
// node knows its extent and, when it depends only on constant sources (asset images and colours,
// never a pixel buffer), a structural key: two recipes built the same way from the same sources
// have the same key, so the context can keep and reuse their rendered pixels across frames.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/coreimage/CGGeometry.h"
#include "platform/corevideo/CVPixelBuffer.h"

namespace uikit {
class UIImage;
}

namespace coreimage::detail {

enum class NodeKind {
    empty,
    pixelBuffer,
    bitmap,
    color,
    crop,
    affine,
    over,
    lanczos,
    blendWithMask,
    multiply,
    colorMatrix,
    hueAdjust,
    pixellate,
    hexagonalPixellate,
    highlightShadow,
};

struct Node;

// A node's inputs, at most three, held in the node itself so that making one allocates no list.
class NodeInputs {
public:
    NodeInputs() = default;
    NodeInputs(std::initializer_list<std::shared_ptr<const Node>> inputs);
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const std::shared_ptr<const Node>& operator[](std::size_t i) const { return m_items[i]; }
    const std::shared_ptr<const Node>* begin() const { return m_items.data(); }
    const std::shared_ptr<const Node>* end() const { return m_items.data() + m_count; }

private:
    std::array<std::shared_ptr<const Node>, 3> m_items;
    std::size_t m_count = 0;
};

struct Node {
    NodeKind kind = NodeKind::empty;
    CGRect extent = CGRect::null();
    std::optional<std::uint64_t> constantKey;
    NodeInputs inputs;

    corevideo::CVPixelBufferRef buffer;               // pixelBuffer
    std::shared_ptr<const uikit::UIImage> bitmap;     // bitmap
    std::array<float, 4> premultipliedBGRA {};        // color, 0…255
    CGRect rect;                                      // crop
    CGAffineTransform transform;                      // affine
    double scaleX = 1, scaleY = 1;                    // lanczos
    // colorMatrix: rows R, G, B, A then the bias, each (r, g, b, a) on straight colour 0…1.
    std::array<float, 20> matrix {};
    double angle = 0;                                 // hueAdjust
    CGPoint center;                                   // pixellate
    double scale = 0;                                 // pixellate
    double highlight = 1, shadow = 0;                 // highlightShadow
};

using NodePtr = std::shared_ptr<const Node>;

// A new source node gets a process-unique identity, so that its derived recipes can be cached.
std::uint64_t nextSourceIdentity();

// Mixes `value` into a running key.
inline std::uint64_t mixKey(std::uint64_t key, std::uint64_t value)
{
    key ^= value + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2);
    return key * 0xff51afd7ed558ccdull;
}
std::uint64_t keyOf(double value);

// The key of a derived node: the kind, its parameters (mixed by the caller) and every input's key;
// none when an input has none.
std::optional<std::uint64_t> derivedKey(NodeKind kind, const NodeInputs& inputs, std::uint64_t parameters);

// A new node. Its memory comes from a process-wide free list of node blocks, so a recipe built
// every frame allocates nothing once as many nodes as a frame holds have come and gone.
std::shared_ptr<Node> makeNode(NodeKind kind, CGRect extent, NodeInputs inputs = {});

} // namespace coreimage::detail
